#include "lcommon/system/LFileMapping.h"

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LPlatform.h"
#include "lcommon/system/OsSeams.h"
#include "lcommon/system/UApi.h"

namespace
{

const char kConstructorLocation[] =
    "__cdecl LFileMapping::LFileMapping(class LUnicodeString,enum LFileMapping::AccessType,unsigned int)";

[[noreturn]] void Fail(unsigned int line)
{
    L_DEBUG_BREAK_IF_ATTACHED();
    throw LFileMapping::Exception(kConstructorLocation, line);
}

bool IsValid(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

} // namespace

LFileMapping::LFileMapping(LUnicodeString fileName, AccessType access, unsigned int size)
    : m_file(nullptr), m_mapping(nullptr), m_size(0), m_view(nullptr)
{
    DWORD desiredAccess = GENERIC_READ | GENERIC_WRITE;
    DWORD shareMode = 0;
    DWORD disposition;
    switch (access)
    {
    case kRead:
        desiredAccess = GENERIC_READ;
        shareMode = FILE_SHARE_READ;
        disposition = OPEN_EXISTING;
        break;
    case kReadWrite:
        disposition = OPEN_ALWAYS;
        break;
    case kReadWriteCreate:
        disposition = CREATE_ALWAYS;
        break;
    default:
        L_ASSERT_FAIL("Unreachable point");
    }
    m_file = CreateFileU(fileName.Str(), desiredAccess, shareMode, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsValid(m_file))
    {
        m_file = nullptr;
        Fail(__LINE__);
    }
    // From here on a failure must close what is open: the destructor does not
    // run for a constructor that throws.
    try
    {
        // Only the low 32 bits of the size are used. GetFileSizeEx answers the same as the
        // full file information at a fraction of its cost under some platforms.
        LARGE_INTEGER fileSize;
        if (!GetFileSizeEx(m_file, &fileSize))
        {
            Fail(__LINE__);
        }
        m_size = fileSize.LowPart;
        if (access == kReadWriteCreate)
        {
            m_size = size;
            L_ASSERT_TEXT(SetFilePointer(m_file, size, 0, 0) == size,
                          "SetFilePointer( m_file, size, 0, 0 ) == size");
            L_ASSERT_TEXT(SetEndOfFile(m_file) == 1, "SetEndOfFile( m_file ) == 1");
            L_ASSERT_TEXT(SetFilePointer(m_file, 0, 0, 0) == 0, "SetFilePointer( m_file, 0, 0, 0 ) == 0");
        }
        if (m_size == 0)
        {
            Fail(__LINE__);
        }
        m_mapping = LCommon::System::Os().CreateFileMappingU(
            m_file, nullptr, access == kRead ? PAGE_READONLY : PAGE_READWRITE, 0, m_size, nullptr);
        if (!IsValid(m_mapping))
        {
            m_mapping = nullptr;
            Fail(__LINE__);
        }
        m_view = LCommon::System::Os().MapViewOfFile(
            m_mapping, access == kRead ? FILE_MAP_READ : FILE_MAP_WRITE, 0, 0, m_size);
        if (m_view == nullptr)
        {
            Fail(__LINE__);
        }
    }
    catch (...)
    {
        if (m_mapping != nullptr)
        {
            CloseHandle(m_mapping);
        }
        CloseHandle(m_file);
        throw;
    }
}

LFileMapping::~LFileMapping() noexcept(false)
{
    if (m_view != nullptr)
    {
        FlushViewOfFile(m_view, m_size);
        UnmapViewOfFile(m_view);
    }
    if (m_mapping != nullptr)
    {
        CloseHandle(m_mapping);
    }
    if (m_file != nullptr)
    {
        CloseHandle(m_file);
    }
}
