#pragma once

// A named block of memory shared between processes (backed by the paging file).

#include "lcommon/core/LException.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/HandleOwner.h"

#include <windows.h>

class LSharedMemory : public LRefObject
{
public:
    class Exception : public LUnicodeStringException
    {
    public:
        using LUnicodeStringException::LUnicodeStringException;
    };
    class UnableToCreateException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class UnableToOpenException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class UnableToMapException : public Exception
    {
    public:
        using Exception::Exception;
    };

    // Creates (`create` != 0, `size` bytes) or opens (`create` == 0, `size`
    // unused) the block `name` and maps all of it for reading and writing.
    LSharedMemory(const LUnicodeString name, unsigned int size, unsigned int create);
    ~LSharedMemory() noexcept(false) override;

    LSharedMemory(const LSharedMemory&) = delete;
    LSharedMemory& operator=(const LSharedMemory&) = delete;

    void* GetAddress() const { return m_view.get(); }

private:
    // The view goes before the mapping it belongs to.
    LCommon::System::KernelHandle m_mapping;
    LCommon::System::FileView m_view;
};
