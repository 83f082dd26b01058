// The windows of the command line: a copy of the packaged kelvarn.exe (with a
// stand-in core module beside it) is started by hand, and its windows are
// driven from this process.

#include "res/forms/resource.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

using namespace WindowDriver;

namespace
{

const wchar_t kUsage[] =
    L"Usage:\r\n  /?, /h, /help - display this message\r\n  /eventlog:register - register event log\r\n";

std::wstring WindowsPath(const std::string& unixPath)
{
    std::wstring path = L"Z:";
    for (char c : unixPath)
    {
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    }
    return path;
}

std::wstring WithoutLineFeeds(const std::wstring& text)
{
    std::wstring result;
    for (wchar_t c : text)
    {
        if (c != L'\n')
        {
            result += c;
        }
    }
    return result;
}

// kelvarn.exe and "yrdalume.x64" in a folder of their own.
class Installation
{
public:
    Installation()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"kelvarn-windows-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_ready =
            CopyFileW(WindowsPath(KELVARN_DIST_EXE).c_str(), Exe().c_str(), FALSE) &&
            CopyFileW(WindowsPath(HELPER_PROGRAM).c_str(), (m_folder + L"\\yrdalume.x64").c_str(), FALSE);
    }
    ~Installation()
    {
        for (const wchar_t* name : {L"kelvarn.exe", L"yrdalume.x64", L"exit-code.txt", L"seen.txt"})
        {
            DeleteFileW((m_folder + L"\\" + name).c_str());
        }
        RemoveDirectoryW(m_folder.c_str());
    }
    bool IsReady() const { return m_ready; }
    std::wstring Exe() const { return m_folder + L"\\kelvarn.exe"; }
    void WriteFile(const wchar_t* name, const std::string& text) const
    {
        FILE* out = _wfopen((m_folder + L"\\" + name).c_str(), L"wb");
        ASSERT_NE(nullptr, out);
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
    }
    std::string ReadFile(const wchar_t* name) const
    {
        std::string text;
        if (FILE* in = _wfopen((m_folder + L"\\" + name).c_str(), L"rb"))
        {
            char buffer[1024];
            size_t got = 0;
            while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
            {
                text.append(buffer, got);
            }
            fclose(in);
        }
        return text;
    }

private:
    std::wstring m_folder;
    bool m_ready = false;
};

class Process
{
public:
    Process(const std::wstring& exe, const std::wstring& arguments)
    {
        std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &m_info))
        {
            CloseHandle(m_info.hThread);
        }
    }
    ~Process()
    {
        if (m_info.hProcess)
        {
            if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT)
            {
                TerminateProcess(m_info.hProcess, 1);
            }
            CloseHandle(m_info.hProcess);
        }
    }
    DWORD Id() const { return m_info.dwProcessId; }
    bool Started() const { return m_info.hProcess != nullptr; }
    // The exit code once the process has ended within `timeoutMs`; ~0 otherwise.
    DWORD Wait(unsigned int timeoutMs = 20000) const
    {
        DWORD code = ~0u;
        if (WaitForSingleObject(m_info.hProcess, timeoutMs) == WAIT_OBJECT_0)
        {
            GetExitCodeProcess(m_info.hProcess, &code);
        }
        return code;
    }

private:
    PROCESS_INFORMATION m_info = {};
};

} // namespace

TEST(CommandWindows, WithoutArgumentsTheOptionWindowRunsTheRegistrationOrCancels)
{
    Installation installation;
    ASSERT_TRUE(installation.IsReady());
    installation.WriteFile(L"exit-code.txt", "7");
    struct Case
    {
        const char* name;
        bool next;
        DWORD exitCode;
    };
    const Case cases[] = {{"cancel", false, 0}, {"register event log", true, 7}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Process process(installation.Exe(), L"");
        ASSERT_TRUE(process.Started());
        HWND dialog = FindDialog(process.Id(), 20000);
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(L"Brenwick - Console", GetText(dialog));
        EXPECT_EQ(L"Register event log", GetControlText(dialog, IDC_RADIO_REGISTER_EVENT_LOG));
        const std::function<bool()> ended = [&process] { return process.Wait(0) != ~0u; };
        if (c.next)
        {
            ASSERT_TRUE(ActUntil(
                [dialog]
                {
                    PressButton(dialog, IDC_RADIO_REGISTER_EVENT_LOG);
                    PressButton(dialog, IDC_BUTTON0);
                },
                ended));
        }
        else
        {
            ASSERT_TRUE(ActUntil([dialog] { PressButton(dialog, IDC_BUTTON1); }, ended));
        }
        EXPECT_EQ(c.exitCode, process.Wait());
    }
    // The registration ran the core module with its switch.
    EXPECT_NE(std::string::npos, installation.ReadFile(L"seen.txt").find("/eventlog:register"));
}

TEST(CommandWindows, TheUsageCommandsShowTheUsageText)
{
    Installation installation;
    ASSERT_TRUE(installation.IsReady());
    for (const wchar_t* command : {L"/?", L"/h", L"/help"})
    {
        SCOPED_TRACE(std::string(command, command + wcslen(command)));
        Process process(installation.Exe(), command);
        ASSERT_TRUE(process.Started());
        HWND dialog = FindDialog(process.Id(), 20000);
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(L"Brenwick", GetText(dialog));
        EXPECT_EQ(WithoutLineFeeds(kUsage), WithoutLineFeeds(GetControlText(dialog, IDC_TEXT)));
        EXPECT_EQ(L"OK", GetControlText(dialog, IDC_BUTTON0));
        EXPECT_FALSE(IsControlVisible(dialog, IDC_LANGUAGE));
        EXPECT_FALSE(IsControlVisible(dialog, IDC_HELP_LINK));
        ASSERT_TRUE(ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); },
                             [&process] { return process.Wait(0) != ~0u; }));
        EXPECT_EQ(0u, process.Wait());
    }
}
