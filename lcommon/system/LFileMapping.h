#pragma once

// A whole file mapped into memory for reading or writing. Destruction flushes
// the view, unmaps it and closes the mapping and the file.

#include "lcommon/core/LBaseException.h"
#include "lcommon/core/LObject.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/HandleOwner.h"

#include <windows.h>

class LFileMapping : public LObject
{
public:
    // Every failure to open, size or map the file.
    class Exception : public LBaseException
    {
    public:
        using LBaseException::LBaseException;
    };

    enum AccessType
    {
        kRead = 0,            // an existing file, read sharing allowed
        kReadWrite = 1,       // opened or created, not shared
        kReadWriteCreate = 2, // created anew with the given size, not shared
    };

    // `size` is used by kReadWriteCreate only. An empty file cannot be mapped
    // and throws Exception as well.
    LFileMapping(LUnicodeString fileName, AccessType access, unsigned int size);
    ~LFileMapping() noexcept(false) override;

    LFileMapping(const LFileMapping&) = delete;
    LFileMapping& operator=(const LFileMapping&) = delete;

    void* GetAddress() const { return m_view.get(); }
    unsigned int GetSize() const { return m_size; }

private:
    // Declared in the order of creation, so that they are released the other way round.
    LCommon::System::KernelHandle m_file;
    LCommon::System::KernelHandle m_mapping;
    unsigned int m_size;
    LCommon::System::FileView m_view;
};
