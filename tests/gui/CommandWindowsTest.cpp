// The windows of the command line: a copy of the packaged kelvarn.exe (with a
// stand-in core module beside it) is started by hand, and its windows are
// driven from this process.

#include "res/forms/resource.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ddeml.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace WindowDriver;

namespace
{

const wchar_t kUsage[] =
    L"Usage:\r\n  /?, /h, /help - display this message\r\n  /eventlog:register - register event log\r\n";

// Takes Z: to be the Unix root, as Wine maps it by default, so the path must be absolute: "/a/b"
// becomes "Z:\a\b". Each byte is widened by itself, which is right for ASCII paths only.
std::wstring WindowsPath(const std::string& unixPath)
{
    std::wstring path = L"Z:";
    for (char c : unixPath)
    {
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    }
    return path;
}

// "a\r\nb" becomes "a\rb". Both sides of a comparison go through it, so it does not matter whether
// a control hands back the line feeds.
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
    // The process id in the folder name keeps test processes that run at once apart. Two
    // installations in one process would share the folder, so a test holds one at a time.
    Installation()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"kelvarn-windows-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_folder.c_str(), nullptr);
        // The result of creating the folder is not looked at: an existing one will do, and without
        // a folder the copies fail. FALSE lets a copy replace a file that is already there.
        m_ready =
            CopyFileW(WindowsPath(KELVARN_DIST_EXE).c_str(), Exe().c_str(), FALSE) &&
            CopyFileW(WindowsPath(HELPER_PROGRAM).c_str(), (m_folder + L"\\yrdalume.x64").c_str(), FALSE);
    }
    ~Installation()
    {
        // RemoveDirectoryW removes only an empty folder, so every file that a test or the helper
        // leaves here has to be in this list.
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
        // A fatal assertion leaves only this method, not the calling test, which goes on with its
        // failure recorded.
        ASSERT_NE(nullptr, out);
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
    }
    // A missing file reads as empty text. The notice test relies on this: an empty seen.txt there
    // stands for a helper that never ran.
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
        // The quoted program path comes first, as the program's own name, so a folder with spaces
        // stays one argument. CreateProcessW may write into the command line, which is why it gets
        // a mutable buffer.
        std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &m_info))
        {
            CloseHandle(m_info.hThread);
        }
    }
    // Ends a process that a failed assertion left waiting at its window. The tests declare the
    // process after the installation, so this runs before the files are deleted; a running
    // program's file cannot be.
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
        // With a timeout of 0 this is a poll, and ~0 means "still running". A program under test
        // must therefore not use ~0 as its exit code.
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

// The English text of string `id` as the string sources hold it (escapes resolved).
std::wstring SourceText(unsigned int id)
{
    char prefix[16];
    // The tab belongs to the prefix, so the id has to fill the whole first column: 0x32B6 gives
    // "0x32B6" and a tab, seven characters, and the text starts behind them.
    std::snprintf(prefix, sizeof prefix, "0x%04X\t", id);
    std::string path = std::string(TestPaths::kSourceDirectory) + "\\res\\strings\\0x0409.txt";
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.compare(0, std::strlen(prefix), prefix) != 0)
        {
            continue;
        }
        std::string text;
        for (size_t i = std::strlen(prefix); i < line.size(); ++i)
        {
            // The file is read in binary and getline cuts at the line feed only, so the carriage
            // return of a Windows line end is still here.
            if (line[i] == '\r')
            {
                continue;
            }
            if (line[i] == '\\' && i + 1 < line.size())
            {
                const char next = line[++i];
                // A character other than r, n or t stands for itself, so a doubled backslash gives
                // one. A single backslash at the very end of the line is kept by the code below.
                text += next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
                continue;
            }
            text += line[i];
        }
        // The first call only measures. The size is passed explicitly, so no terminator is counted
        // and the string has exactly the length of the text.
        const int length =
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
        return wide;
    }
    ADD_FAILURE() << "string " << prefix << "not found in " << path;
    return std::wstring();
}

// Serves twice: as the DDE service name and as the mark by which a later run recognises a key left
// behind by a dead test process.
const wchar_t kDdeService[] = L"KelvarnTestShell";
const wchar_t kExefileOpen[] = L"Software\\Classes\\exefile\\shell\\open";

// A program that takes the files the shell hands it over DDE instead of being
// started for them: while it exists, the "open" command of executable programs
// names it in a "ddeexec" key, and the shell passes the program file to it
// without creating a process. It records the commands it was given.
class DdeFileHandler
{
public:
    DdeFileHandler()
    {
        // What a test process that died here left behind is removed; a DDE command of
        // anybody else is left alone.
        const std::wstring ddeexec = std::wstring(kExefileOpen) + L"\\ddeexec";
        wchar_t application[64] = {};
        DWORD size = sizeof application - sizeof application[0];
        const LONG found = RegGetValueW(HKEY_LOCAL_MACHINE, (ddeexec + L"\\application").c_str(), nullptr,
                                        RRF_RT_REG_SZ, nullptr, application, &size);
        if (found == ERROR_SUCCESS && std::wstring(application) == kDdeService)
        {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, ddeexec.c_str());
        }
        HKEY key = nullptr;
        // Whatever key is still there now is not ours. The handler then stays unready, and IsReady
        // fails the test.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ddeexec.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS)
        {
            RegCloseKey(key);
            ADD_FAILURE() << "executable programs already have a DDE command";
            return;
        }
        // The service has to answer before the registry names it; otherwise the shell could be
        // sent to a service that does not exist yet. So the thread starts first and its outcome is
        // awaited.
        m_thread = std::thread([this] { Serve(); });
        while (m_state == 0)
        {
            Sleep(10);
        }
        if (m_state != 1)
        {
            return;
        }
        // The shell puts the program file in place of %1. The topic has to be the one that
        // Callback compares with, or the connection is refused.
        m_registered = SetValue(L"ddeexec", L"[open(\"%1\")]") &&
                       SetValue(L"ddeexec\\application", kDdeService) &&
                       SetValue(L"ddeexec\\topic", L"System");
    }
    ~DdeFileHandler()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kExefileOpen) + L"\\ddeexec").c_str());
        if (m_thread.joinable())
        {
            // WM_QUIT makes GetMessageW return 0, so Serve leaves its loop and takes the service
            // down on its own thread. The join keeps the members alive until then.
            PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }
    bool IsReady() const { return m_registered; }
    // Returns a copy made under the lock, since the serving thread may add a command at the same
    // time.
    std::vector<std::wstring> Commands()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }

private:
    static bool SetValue(const std::wstring& subKey, const std::wstring& value)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kExefileOpen) + L"\\" + subKey).c_str(), 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        {
            return false;
        }
        const bool set =
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
        return set;
    }

    // DDEML calls this on the thread that initialised it, while Serve dispatches messages, and
    // passes no pointer to the object; hence s_instance.
    static HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR,
                                      ULONG_PTR)
    {
        DdeFileHandler* self = s_instance;
        switch (type)
        {
        case XTYP_CONNECT:
            // DdeCmpStringHandles gives 0 for equal handles, so only a conversation on our topic
            // is accepted.
            return reinterpret_cast<HDDEDATA>(
                static_cast<ULONG_PTR>(DdeCmpStringHandles(topic, self->m_topic) == 0 ? TRUE : FALSE));
        case XTYP_EXECUTE:
        {
            const DWORD size = DdeGetData(data, nullptr, 0, 0);
            // One unit more than the data, all zero, ends the text even if the sender sent no
            // terminator: 10 bytes give 5 units and a sixth that stays 0.
            std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
            DdeGetData(data, reinterpret_cast<BYTE*>(text.data()), size, 0);
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_commands.push_back(text.data());
            // Tells the shell that the command was carried out, so it counts the file as opened.
            return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FACK));
        }
        default:
            return nullptr;
        }
    }

    void Serve()
    {
        m_threadId = GetCurrentThreadId();
        MSG message;
        // A thread has no message queue until it first asks for messages, and PostThreadMessageW
        // fails without one. Peeking before m_state changes ensures that the destructor's WM_QUIT
        // arrives.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue
        // Set before DdeInitializeW, because callbacks may come from then on.
        s_instance = this;
        DWORD instance = 0;
        if (DdeInitializeW(&instance, Callback, APPCLASS_STANDARD | CBF_SKIP_ALLNOTIFICATIONS, 0) !=
            DMLERR_NO_ERROR)
        {
            m_state = 2;
            return;
        }
        HSZ service = DdeCreateStringHandleW(instance, kDdeService, CP_WINUNICODE);
        m_topic = DdeCreateStringHandleW(instance, L"System", CP_WINUNICODE);
        // Releases the waiting constructor. On failure the loop below is skipped, and the handles
        // are still freed.
        m_state = DdeNameService(instance, service, nullptr, DNS_REGISTER) ? 1 : 2;
        while (m_state == 1 && GetMessageW(&message, nullptr, 0, 0) > 0)
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DdeNameService(instance, service, nullptr, DNS_UNREGISTER);
        DdeFreeStringHandle(instance, service);
        DdeFreeStringHandle(instance, m_topic);
        DdeUninitialize(instance);
        s_instance = nullptr;
    }

    // One pointer for the whole process, so only one handler may exist at a time.
    static DdeFileHandler* s_instance;
    std::thread m_thread;
    std::atomic<DWORD> m_threadId{0};
    std::atomic<int> m_state{0}; // 0 starting, 1 serving, 2 failed
    HSZ m_topic = nullptr;
    bool m_registered = false;
    std::mutex m_mutex;
    std::vector<std::wstring> m_commands;
};

DdeFileHandler* DdeFileHandler::s_instance = nullptr;

} // namespace

TEST(CommandWindows, WithoutArgumentsTheOptionWindowRunsTheRegistrationOrCancels)
{
    Installation installation;
    ASSERT_TRUE(installation.IsReady());
    // The second case expects this 7 as the exit code of kelvarn.exe itself, which shows that the
    // helper's result is passed on.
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
        // Polls without blocking; the exit code is then read by the last Wait of the round, which
        // returns at once.
        const std::function<bool()> ended = [&process] { return process.Wait(0) != ~0u; };
        if (c.next)
        {
            // The option is chosen before the button is pressed, both within one action.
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

// When the shell hands the helper program to something that is not a new
// process, the notice about file viewers says so; its button ends the process
// with the result of a helper that did not run.
TEST(CommandWindows, AHelperThatTheShellDoesNotStartShowsTheNotice)
{
    Installation installation;
    ASSERT_TRUE(installation.IsReady());
    // Has to be in place before the process starts, because the shell looks the command up when
    // kelvarn.exe hands it the helper.
    DdeFileHandler handler;
    ASSERT_TRUE(handler.IsReady());
    Process process(installation.Exe(), L"/eventlog:register");
    ASSERT_TRUE(process.Started());
    HWND dialog = FindDialog(process.Id(), 20000);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(L"Brenwick", GetText(dialog));
    EXPECT_EQ(WithoutLineFeeds(SourceText(0x32B6)), WithoutLineFeeds(GetControlText(dialog, IDC_TEXT)));
    EXPECT_EQ(L"OK", GetControlText(dialog, IDC_BUTTON0));
    // The shell passed the program file over DDE; no helper ran.
    const std::vector<std::wstring> commands = handler.Commands();
    // Fatal, since commands[0] is read next. Exactly one also shows that the shell was not asked a
    // second time.
    ASSERT_EQ(1u, commands.size());
    EXPECT_NE(std::wstring::npos, commands[0].find(L"yrdalume.x64"))
        << std::string(commands[0].begin(), commands[0].end());
    EXPECT_TRUE(installation.ReadFile(L"seen.txt").empty());
    ASSERT_TRUE(ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); },
                         [&process] { return process.Wait(0) != ~0u; }));
    EXPECT_EQ(0xE2000014u, process.Wait());
}
