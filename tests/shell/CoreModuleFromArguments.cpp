/*
 * Exits with the number in its first argument after writing its current directory and command line
 * to the file named second, or with 99 if that file cannot be opened.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv)
{
    const int exitCode = argc > 1 ? _wtoi(argv[1]) : 0;
    if (argc > 2)
    {
        FILE* out = _wfopen(argv[2], L"wb");
        if (out == nullptr)
        {
            return 99;
        }
        wchar_t directory[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, directory);
        fwprintf(out, L"%ls\n%ls\n", directory, GetCommandLineW());
        fclose(out);
    }
    return exitCode;
}
