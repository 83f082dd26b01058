// Stands in for the user's browser in the help tests. Registered as the "open"
// command of ".htm" files, it records which file the shell asked it to open and
// what the file held, then ends.
//
// The record is the file "<process id>.rec" in the folder named by the
// environment variable KELVARN_HELP_VIEWER_RECORDS: the path's length in UTF-16
// units (4 bytes, little-endian), the path, then the file's bytes. It is written
// under another name and renamed when complete, so a record that exists is whole.

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace
{

bool ReadWholeFile(const wchar_t* path, std::vector<char>& bytes)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    char buffer[4096];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0)
    {
        bytes.insert(bytes.end(), buffer, buffer + read);
    }
    CloseHandle(file);
    return ok;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t folder[MAX_PATH];
    const DWORD folderLength = GetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", folder, MAX_PATH);
    if (arguments == nullptr || count != 2 || folderLength == 0 || folderLength >= MAX_PATH)
    {
        return 2;
    }
    const std::wstring opened = arguments[1];
    LocalFree(arguments);

    std::vector<char> record(4);
    const DWORD pathLength = static_cast<DWORD>(opened.size());
    for (int i = 0; i < 4; ++i)
    {
        record[i] = static_cast<char>((pathLength >> (8 * i)) & 0xFF);
    }
    const char* pathBytes = reinterpret_cast<const char*>(opened.data());
    record.insert(record.end(), pathBytes, pathBytes + opened.size() * sizeof(wchar_t));
    if (!ReadWholeFile(opened.c_str(), record))
    {
        return 3;
    }

    const std::wstring base = std::wstring(folder) + L"\\" + std::to_wstring(GetCurrentProcessId());
    const std::wstring partial = base + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return 4;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                    written == record.size();
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), (base + L".rec").c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        return 5;
    }
    return 0;
}
