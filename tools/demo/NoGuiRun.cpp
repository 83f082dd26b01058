// kelvarn-demo-nogui: plays the outside component of the runtime that switches the windows off.
//
//     kelvarn-demo-nogui.exe --log-file PATH -- PROGRAM [ARGUMENTS...]
//
// For the run of PROGRAM it creates the no-GUI event and the no-GUI error block (named shared
// memory of 4 bytes) and names PATH as the log file (the setting ".LogFile" of the current user);
// it passes PROGRAM's output on and prints each error code that appears in the block (checked
// after each response line of kelvarn-partner's output and at the end), then removes the
// event and the block, restores the setting, and ends with PROGRAM's exit code.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

const wchar_t kNoGuiEventName[] =
    L"{2B6D94F0-E1C8-4A73-9D05-F3A8B61E27C4} - C4E1B7A09D3F5E2811A6C0B94F7D3E65";
const wchar_t kNoGuiBlockName[] =
    L"{D85A2E61-4F37-4B0C-8A94-16E7C3B05FD2} - C4E1B7A09D3F5E2811A6C0B94F7D3E65";
const wchar_t kSettingsKey[] = L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings";
const int kUsageExit = 2;
const int kFailureExit = 3;

// Quotes one argument the way CommandLineToArgvW splits it again.
std::wstring Quote(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
    {
        return argument;
    }
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The value ".LogFile" of the settings key while the object lives.
class LogFileSetting
{
public:
    explicit LogFileSetting(const std::wstring& path) : m_key(nullptr), m_hadValue(false), m_oldType(0)
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                            nullptr) != ERROR_SUCCESS)
        {
            m_key = nullptr;
            return;
        }
        DWORD size = 0;
        if (RegQueryValueExW(m_key, L"LogFile", nullptr, &m_oldType, nullptr, &size) == ERROR_SUCCESS)
        {
            m_old.resize(size);
            m_hadValue = RegQueryValueExW(m_key, L"LogFile", nullptr, &m_oldType,
                                          size ? m_old.data() : nullptr, &size) == ERROR_SUCCESS;
            m_old.resize(size);
        }
        if (RegSetValueExW(m_key, L"LogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        {
            RegCloseKey(m_key);
            m_key = nullptr;
        }
    }
    ~LogFileSetting()
    {
        if (m_key == nullptr)
        {
            return;
        }
        if (m_hadValue)
        {
            RegSetValueExW(m_key, L"LogFile", 0, m_oldType, m_old.empty() ? nullptr : m_old.data(),
                           static_cast<DWORD>(m_old.size()));
        }
        else
        {
            RegDeleteValueW(m_key, L"LogFile");
        }
        RegCloseKey(m_key);
    }
    LogFileSetting(const LogFileSetting&) = delete;
    LogFileSetting& operator=(const LogFileSetting&) = delete;
    bool Valid() const { return m_key != nullptr; }

private:
    HKEY m_key;
    bool m_hadValue;
    DWORD m_oldType;
    std::vector<BYTE> m_old;
};

// Prints the code in the block, when there is one, and clears it for the next report.
void ReportBlock(volatile LONG* block)
{
    LONG code = InterlockedExchange(block, 0);
    if (code != 0)
    {
        std::printf("[no-GUI error block] error code 0x%08lX written\n", static_cast<unsigned long>(code));
    }
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr)
    {
        std::fprintf(stderr, "kelvarn-demo-nogui: cannot read the command line\n");
        return kUsageExit;
    }
    std::wstring logFile;
    int program = -1;
    for (int i = 1; i < count; ++i)
    {
        std::wstring argument = argv[i];
        if (argument == L"--log-file" && i + 1 < count)
        {
            logFile = argv[++i];
        }
        else if (argument == L"--")
        {
            program = i + 1;
            break;
        }
        else
        {
            break;
        }
    }
    if (logFile.empty() || program < 0 || program >= count)
    {
        std::fprintf(stderr, "usage: kelvarn-demo-nogui --log-file PATH -- PROGRAM [ARGUMENTS...]\n");
        LocalFree(argv);
        return kUsageExit;
    }
    const std::wstring executable = argv[program];
    std::wstring commandLine;
    for (int i = program; i < count; ++i)
    {
        commandLine += (i > program ? L" " : L"") + Quote(argv[i]);
    }
    LocalFree(argv);

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kNoGuiEventName);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kNoGuiBlockName);
    void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4) : nullptr;
    LogFileSetting setting(logFile);
    int result = kFailureExit;
    if (event == nullptr || view == nullptr || !setting.Valid())
    {
        std::fprintf(stderr,
                     "kelvarn-demo-nogui: cannot create the no-GUI event, block or setting (error %lu)\n",
                     GetLastError());
    }
    else
    {
        std::printf("[no-GUI] event and error block created, log file %ls\n", logFile.c_str());
        std::fflush(stdout);
        volatile LONG* block = static_cast<volatile LONG*>(view);
        // The program's output comes through here: a code reaches the block before the response
        // that follows it, so it is shown right after the line of that response.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        {
            std::fprintf(stderr, "kelvarn-demo-nogui: cannot create a pipe (error %lu)\n", GetLastError());
            readEnd = writeEnd = nullptr;
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
        writable.push_back(0);
        STARTUPINFOW startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        PROCESS_INFORMATION info;
        if (readEnd != nullptr && CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, TRUE,
                                                 0, nullptr, nullptr, &startup, &info))
        {
            CloseHandle(writeEnd);
            writeEnd = nullptr;
            CloseHandle(info.hThread);
            std::string pending;
            char chunk[4096];
            DWORD got = 0;
            while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0)
            {
                pending.append(chunk, got);
                size_t newline;
                while ((newline = pending.find('\n')) != std::string::npos)
                {
                    std::string line = pending.substr(0, newline + 1);
                    pending.erase(0, newline + 1);
                    std::fwrite(line.data(), 1, line.size(), stdout);
                    if (line.compare(0, 11, "<- response") == 0)
                    {
                        ReportBlock(block);
                    }
                    std::fflush(stdout);
                }
            }
            std::fwrite(pending.data(), 1, pending.size(), stdout);
            WaitForSingleObject(info.hProcess, INFINITE);
            ReportBlock(block);
            DWORD exitCode = 0;
            GetExitCodeProcess(info.hProcess, &exitCode);
            CloseHandle(info.hProcess);
            result = static_cast<int>(exitCode);
        }
        else if (readEnd != nullptr)
        {
            std::fprintf(stderr, "kelvarn-demo-nogui: cannot start %ls (error %lu)\n", executable.c_str(),
                         GetLastError());
        }
        for (HANDLE handle : {readEnd, writeEnd})
        {
            if (handle != nullptr)
            {
                CloseHandle(handle);
            }
        }
        std::printf("[no-GUI] event and error block removed\n");
    }
    if (view != nullptr)
    {
        UnmapViewOfFile(view);
    }
    if (mapping != nullptr)
    {
        CloseHandle(mapping);
    }
    if (event != nullptr)
    {
        CloseHandle(event);
    }
    return result;
}
