// A stand-in for the core module "yrdalume.x64" beside a copy of kelvarn.exe: it ends with the
// exit code written in "exit-code.txt" beside it (decimal or 0x-hexadecimal; 0 when the file is
// missing) and leaves its working directory and command line in "seen.txt" beside it.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, length < MAX_PATH ? length : 0);
    size_t slash = self.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".") : self.substr(0, slash);
}

} // namespace

int wmain()
{
    const std::wstring folder = OwnFolder();
    unsigned long exitCode = 0;
    if (FILE* in = _wfopen((folder + L"\\exit-code.txt").c_str(), L"rb"))
    {
        char text[32] = {};
        size_t got = fread(text, 1, sizeof text - 1, in);
        text[got] = 0;
        fclose(in);
        exitCode = strtoul(text, nullptr, 0);
    }
    if (FILE* out = _wfopen((folder + L"\\seen.txt").c_str(), L"wb"))
    {
        wchar_t directory[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, directory);
        fprintf(out, "%ls\n%ls\n", directory, GetCommandLineW());
        fclose(out);
    }
    ExitProcess(static_cast<UINT>(exitCode));
}
