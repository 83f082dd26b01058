// kelvarn-demo-viewer: the text viewer of the demo's Wine prefix. Registered there as the "open"
// command of ".txt" files, it keeps a copy of the file the shell asks it to open:
//
//     kelvarn-demo-viewer.exe FILE COPY
//
// The copy is written under a name of its own first and then renamed, so that a COPY that exists
// is complete. Exit code 0, 1 when FILE cannot be read or COPY not written, 2 for wrong arguments.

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

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3)
    {
        if (arguments != nullptr)
        {
            LocalFree(arguments);
        }
        return 2;
    }
    const std::wstring opened = arguments[1];
    const std::wstring copy = arguments[2];
    LocalFree(arguments);

    std::vector<char> bytes;
    if (!ReadWholeFile(opened.c_str(), bytes))
    {
        return 1;
    }
    const std::wstring partial = copy + L".part";
    if (!WriteWholeFile(partial, bytes) ||
        !MoveFileExW(partial.c_str(), copy.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        DeleteFileW(partial.c_str());
        return 1;
    }
    return 0;
}
