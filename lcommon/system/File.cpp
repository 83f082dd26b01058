/*
 * Opens and writes files and asks the system where drive letters point, turning Win32 error codes
 * into typed exceptions. The constructor, Create and CreateForExport all end in OpenFile, whose
 * result is kept in a shared Handle that closes it. For subst drives, the one-argument overload
 * passes SystemDeviceMapping to the general resolver, which reaches GetDeviceMapping through that
 * callback.
 */
#include "lcommon/system/File.h"

#include "lcommon/core/LAssert.h"
#include "lcommon/system/LockedText.h"
#include "lcommon/system/OsSeams.h"
#include "lcommon/system/UApi.h"

namespace LCommon
{
namespace System
{

namespace
{

const char kConstructorLocation[] = "__cdecl LCommon::System::File::File(class LUnicodeString,unsigned "
                                    "int,unsigned int,unsigned int,unsigned int)";
const char kWriteLocation[] = "unsigned int __cdecl LCommon::System::File::Write(const void *,unsigned int)";
const char kDeviceMappingLocation[] =
    "class LUnicodeString __cdecl LCommon::System::File::GetDeviceMapping(class LUnicodeString)";

// The selectors are the numbers 0 to 3, not Win32 access bits, so passing GENERIC_READ itself ends
// in the default case.
DWORD DesiredAccess(unsigned int access)
{
    switch (access)
    {
    case File::kAccessRead:
        return GENERIC_READ;
    case File::kAccessReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    case File::kAccessReadExecute:
        return GENERIC_READ | GENERIC_EXECUTE;
    case File::kAccessReadWriteExecute:
        return GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;
    default:
        L_ASSERT_FAIL("Unreachable point");
    }
}

HANDLE OpenFile(const LUnicodeString& name, unsigned int access, unsigned int shareMode,
                unsigned int flagsAndAttributes, unsigned int creationDisposition)
{
    HANDLE handle = CreateFileU(name.Str(), DesiredAccess(access), shareMode, nullptr, creationDisposition,
                                flagsAndAttributes, nullptr);
    // CreateFile reports failure as INVALID_HANDLE_VALUE rather than null, so a null test would
    // miss it.
    if (handle != INVALID_HANDLE_VALUE)
    {
        return handle;
    }
    const DWORD error = GetLastError();
    // Codes 2 and 3 share the base NotFoundException, so one handler can catch both; the error
    // number is kept in every case.
    switch (error)
    {
    case ERROR_FILE_NOT_FOUND:
        throw File::FileNotFoundException(error, kConstructorLocation, __LINE__);
    case ERROR_PATH_NOT_FOUND:
        throw File::PathNotFoundException(error, kConstructorLocation, __LINE__);
    case ERROR_ACCESS_DENIED:
        throw File::AccessDeniedException(error, kConstructorLocation, __LINE__);
    case ERROR_SHARING_VIOLATION:
        throw File::SharingViolationException(error, kConstructorLocation, __LINE__);
    case ERROR_INVALID_NAME:
        throw File::InvalidFileNameException(error, kConstructorLocation, __LINE__);
    default:
        throw File::Exception(error, kConstructorLocation, __LINE__);
    }
}

// Adapts GetDeviceMapping to the DeviceMappingFunction signature; the context is ignored because
// the system call needs none.
LUnicodeString SystemDeviceMapping(const LUnicodeString& device, void*)
{
    return File::GetDeviceMapping(device);
}

} // namespace

// When OpenFile throws, construction is abandoned, so no File object exists without an opened
// handle.
File::File(LUnicodeString name, unsigned int access, unsigned int shareMode, unsigned int flagsAndAttributes,
           unsigned int creationDisposition)
    : m_handle(new Handle(OpenFile(name, access, shareMode, flagsAndAttributes, creationDisposition)))
{
}

LPtrRef<File> File::Create(const LUnicodeString& name, unsigned int access, unsigned int shareMode,
                           unsigned int flagsAndAttributes, unsigned int creationDisposition)
{
    return LPtrRef<File>(new File(name, access, shareMode, flagsAndAttributes, creationDisposition));
}

LPtrRef<File> File::CreateForExport(const LUnicodeString& name)
{
    // CREATE_ALWAYS empties an existing file of that name. While this one is open, others can open
    // it for reading but not for writing.
    return Create(name, kAccessReadWrite, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL, CREATE_ALWAYS);
}

unsigned int File::Write(const void* data, unsigned int size)
{
    DWORD written = 0;
    if (!WriteFile(m_handle->GetHandle(), data, size, &written, nullptr))
    {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
        {
            throw AccessDeniedException(error, kWriteLocation, __LINE__);
        }
        throw Exception(error, kWriteLocation, __LINE__);
    }
    return written;
}

unsigned int File::Write(const LBuffer& buffer)
{
    return Write(buffer.Data(), buffer.Size());
}

LUnicodeString File::GetDeviceMapping(LUnicodeString device)
{
    // The buffer starts at 260 characters and doubles to 520, 1040 and so on until the answer
    // fits.
    unsigned int room = MAX_PATH;
    for (;;)
    {
        LUnicodeString target;
        wchar_t* buffer = target.LockBuffer(room);
        DWORD result = Os().QueryDosDeviceU(device.IsEmpty() ? nullptr : device.Str(), buffer, room);
        // Saved at once, because the buffer calls below could change the last error.
        DWORD lastError = GetLastError();
        // A result equal to room counts as possibly cut off: 260 characters in a buffer of 260
        // lead to another try with 520.
        if (result != 0 && result < room)
        {
            // The system lists the targets separated by zeros; the first one counts.
            UnlockAtFirstZero(target, buffer, room);
            return target;
        }
        // The locked buffer is given back empty before either throwing or retrying; the next round
        // starts with a new string.
        target.UnlockBuffer(0);
        if (result == 0)
        {
            if (lastError == ERROR_ACCESS_DENIED)
            {
                throw AccessDeniedException(lastError, kDeviceMappingLocation, __LINE__);
            }
            // A buffer that is too small is the one failure answered by another try instead of an
            // exception.
            if (lastError != ERROR_INSUFFICIENT_BUFFER)
            {
                throw Exception(lastError, kDeviceMappingLocation, __LINE__);
            }
        }
        // Bounds the doubling: the largest room accepted is 0x3FFFFFFF, which doubles to
        // 0x7FFFFFFE and still fits a signed 32-bit value.
        L_ASSERT_TEXT(room <= 0x7FFFFFFFu / 2, "room <= 0x7FFFFFFF / 2");
        room *= 2;
    }
}

LUnicodeString File::ResolveSubstDriveInFullPath(LUnicodeString path)
{
    return ResolveSubstDriveInFullPath(path, &SystemDeviceMapping, nullptr);
}

} // namespace System
} // namespace LCommon
