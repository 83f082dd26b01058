/*
 * Obtains a mapping by name, either new or existing, and maps a view of it. Handle and view go
 * straight into owning members, so a throw at a later step releases what was already obtained, and
 * the destructor needs no code.
 */
#include "lcommon/system/LSharedMemory.h"

#include "lcommon/system/OsSeams.h"
#include "lcommon/system/UApi.h"

namespace
{

const char kConstructorLocation[] =
    "__cdecl LSharedMemory::LSharedMemory(const class LUnicodeString,unsigned int,unsigned int)";

} // namespace

LSharedMemory::LSharedMemory(const LUnicodeString name, unsigned int size, unsigned int create)
{
    const wchar_t* objectName = name.IsEmpty() ? nullptr : name.Str();
    if (create)
    {
        // If the name already exists, the system returns the existing mapping with its original
        // size, and this counts as success.
        m_mapping.reset(
            CreateFileMappingU(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, objectName));
        if (!m_mapping)
        {
            L_DEBUG_BREAK_IF_ATTACHED();
            throw UnableToCreateException(LW("Unable to create file mapping"), kConstructorLocation,
                                          __LINE__);
        }
    }
    else
    {
        m_mapping.reset(OpenFileMappingU(FILE_MAP_ALL_ACCESS, FALSE, objectName));
        if (!m_mapping)
        {
            L_DEBUG_BREAK_IF_ATTACHED();
            throw UnableToOpenException(LW("Unable to open file mapping"), kConstructorLocation, __LINE__);
        }
    }
    // A length of 0 maps through to the end of the mapping, so an opener need not know the size.
    m_view.reset(LCommon::System::Os().MapViewOfFile(m_mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!m_view)
    {
        // The mapping is closed with the member.
        L_DEBUG_BREAK_IF_ATTACHED();
        throw UnableToMapException(LW("Unable to map view of file"), kConstructorLocation, __LINE__);
    }
}

LSharedMemory::~LSharedMemory() noexcept(false) {}
