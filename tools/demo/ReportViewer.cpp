// kelvarn-demo-viewer: the viewer of the demo's and the tests' Wine prefixes. Registered there as
// the "open" command of a file type (".txt" in the demo, ".htm" and ".txt" in the tests), it
// keeps what the shell asks it to open:
//
//     kelvarn-demo-viewer.exe FILE COPY
//         a copy of FILE as COPY (the demo);
//     kelvarn-demo-viewer.exe FILE
//         a record in the folder that the environment variable KELVARN_HELP_VIEWER_RECORDS names
//         (the tests): the file "<process id>.rec" holding the path's length in UTF-16 units
//         (4 bytes, little-endian), the path, then the file's bytes.
//
// What it writes is written under a name of its own first and then renamed, so that a copy or a
// record that exists is complete. Exit code 0, 1 when FILE cannot be read or nothing written, 2
// for wrong arguments.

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

bool WriteWholeFile(const std::wstring& path, const std::vector<char>& bytes)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    DWORD written = 0;
    const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                                &written, nullptr) != FALSE &&
                                      written == bytes.size());
    CloseHandle(file);
    return ok;
}

// Writes `bytes` as `path`, through a file of its own that is renamed when complete.
bool WriteWhole(const std::wstring& path, const std::vector<char>& bytes)
{
    const std::wstring partial = path + L".part";
    if (!WriteWholeFile(partial, bytes) ||
        !MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        DeleteFileW(partial.c_str());
        return false;
    }
    return true;
}

// The record of the file the shell asked to open: its path, then its bytes.
bool Record(const std::wstring& opened, const std::wstring& folder)
{
    std::vector<char> record(4);
    const DWORD pathLength = static_cast<DWORD>(opened.size());
    for (int i = 0; i < 4; ++i)
    {
        record[i] = static_cast<char>((pathLength >> (8 * i)) & 0xFF);
    }
    const char* pathBytes = reinterpret_cast<const char*>(opened.data());
    record.insert(record.end(), pathBytes, pathBytes + opened.size() * sizeof(wchar_t));
    return ReadWholeFile(opened.c_str(), record) &&
           WriteWhole(folder + L"\\" + std::to_wstring(GetCurrentProcessId()) + L".rec", record);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
    {
        return 2;
    }
    const std::vector<std::wstring> words(arguments, arguments + count);
    LocalFree(arguments);
    if (count == 3)
    {
        std::vector<char> bytes;
        return ReadWholeFile(words[1].c_str(), bytes) && WriteWhole(words[2], bytes) ? 0 : 1;
    }
    wchar_t folder[MAX_PATH];
    const DWORD folderLength = GetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", folder, MAX_PATH);
    if (count != 2 || folderLength == 0 || folderLength >= MAX_PATH)
    {
        return 2;
    }
    return Record(words[1], folder) ? 0 : 1;
}
