#include "lcommon/system/LFileMapping.h"

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LPlatform.h"
#include "lcommon/system/OsSeams.h"
#include "lcommon/system/UApi.h"

namespace
{

const char kConstructorLocation[] =
    "__cdecl LFileMapping::LFileMapping(class LUnicodeString,enum LFileMapping::AccessType,unsigned int)";

} // namespace

// A failure leaves what is open to the members: they close it when the constructor throws.
LFileMapping::LFileMapping(LUnicodeString fileName, AccessType access, unsigned int size) : m_size(0)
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
    m_file.reset(CreateFileU(fileName.Str(), desiredAccess, shareMode, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(kConstructorLocation, __LINE__);
    }
    // Only the low 32 bits of the size are used. GetFileSizeEx answers the same as the
    // full file information at a fraction of its cost under some platforms.
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(m_file.get(), &fileSize))
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(kConstructorLocation, __LINE__);
    }
    m_size = fileSize.LowPart;
    if (access == kReadWriteCreate)
    {
        m_size = size;
        L_ASSERT_TEXT(SetFilePointer(m_file.get(), size, 0, 0) == size,
                      "SetFilePointer( m_file, size, 0, 0 ) == size");
        L_ASSERT_TEXT(SetEndOfFile(m_file.get()) == 1, "SetEndOfFile( m_file ) == 1");
        L_ASSERT_TEXT(SetFilePointer(m_file.get(), 0, 0, 0) == 0, "SetFilePointer( m_file, 0, 0, 0 ) == 0");
    }
    if (m_size == 0)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(kConstructorLocation, __LINE__);
    }
    m_mapping.reset(LCommon::System::Os().CreateFileMappingU(
        m_file.get(), nullptr, access == kRead ? PAGE_READONLY : PAGE_READWRITE, 0, m_size, nullptr));
    if (!m_mapping)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(kConstructorLocation, __LINE__);
    }
    m_view.reset(LCommon::System::Os().MapViewOfFile(
        m_mapping.get(), access == kRead ? FILE_MAP_READ : FILE_MAP_WRITE, 0, 0, m_size));
    if (!m_view)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(kConstructorLocation, __LINE__);
    }
}

LFileMapping::~LFileMapping() noexcept(false)
{
    // The members then unmap the view and close the mapping and the file.
    if (m_view)
    {
        FlushViewOfFile(m_view.get(), m_size);
    }
}
