/*
 * Writes a memory buffer to disk and hands a path to the shell; both functions report failure
 * through their return value.
 */
#include "gui/ShellFiles.h"

#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/UApi.h"

#include <shellapi.h>

DWORD WriteFileContents(const LUnicodeString& path, const void* data, unsigned __int64 size)
{
    LCommon::System::KernelHandle file(
        CreateFileU(path.Str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        return GetLastError();
    }
    // One call for anything that fits a single write.
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 2 GiB: 5 GiB
    // becomes 2, 2 and 1. A size of 0 skips the loop and leaves an empty file.
    while (size > 0)
    {
        const DWORD chunk = size > 0x80000000u ? 0x80000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes, chunk, &written, nullptr))
        {
            return GetLastError();
        }
        if (written != chunk)
        {
            return ERROR_MORE_DATA;
        }
        bytes += chunk;
        size -= chunk;
    }
    return 0;
}

bool OpenWithShell(const LUnicodeString& path)
{
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof(info));
    info.cbSize = sizeof(info);
    // SEE_MASK_NOASYNC makes the call complete before returning, as a thread without a message
    // loop needs.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = path.Str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}
