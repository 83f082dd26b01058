// A child process for the process tests.
//
//   system-child exit <code>       ends with <code>
//   system-child hang              sleeps until it is killed
//   system-child report <file>     writes its command line, start-up flags, show
//                                  command and current directory (one per line,
//                                  UTF-16) to <file> and ends with 0

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0)
    {
        return static_cast<int>(std::strtoul(argv[2], nullptr, 0));
    }
    if (argc >= 2 && std::strcmp(argv[1], "hang") == 0)
    {
        Sleep(INFINITE);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "report") == 0)
    {
        STARTUPINFOW startupInfo;
        GetStartupInfoW(&startupInfo);
        wchar_t directory[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, directory);
        std::wstring text = GetCommandLineW();
        text += L"\n" + std::to_wstring(startupInfo.dwFlags) + L"\n" +
                std::to_wstring(startupInfo.wShowWindow) + L"\n" + directory + L"\n";
        HANDLE file =
            CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            return 2;
        }
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
        return 0;
    }
    return 1;
}
