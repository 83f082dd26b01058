// The windows of the command line: a copy of the packaged kelvarn.exe (with a
// stand-in core module beside it) is started by hand, and its windows are
// driven from this process.

#include "res/forms/resource.h"
#include "tests/support/Installation.h"
#include "tests/support/Processes.h"
#include "tests/support/SourceTexts.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"
#include "tools/driver/WindowDriver.h"
#include "res/strings/StringIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ddeml.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace WindowDriver;
using TestSupport::Child;
using TestSupport::Installation;
using TestSupport::SourceText;
using TestSupport::WithoutLineFeeds;

namespace
{

// Starts the installed copy as a child process, finds its dialog by process id, checks texts and
// visible controls, and presses buttons until the process has ended with the expected exit code.
// Each test first builds an Installation and puts the core module beside the executable; what the
// module was told is read back from seen.txt. The last test also sets up DdeFileHandler before the
// child starts, so that the shell has a DDE server to pass the helper to, and then checks the
// commands that server recorded.
const wchar_t kUsage[] =
    L"Usage:\r\n  /?, /h, /help - display this message\r\n  /eventlog:register - register event log\r\n";

// The name has two uses: the shell connects to it, and the constructor recognises leftovers of an
// earlier run by it. After a change of the name, keys left under the old one no longer count as
// leftovers.
const wchar_t kDdeService[] = L"KelvarnTestShell";
// Used below HKEY_LOCAL_MACHINE, so the process needs the right to write there, and the keys
// affect executables opened through the shell on the whole machine while they exist.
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
        // One character less than the buffer, 126 of 128 bytes, so the last element stays zero. A
        // longer value makes the query fail and is not taken for a leftover.
        DWORD size = sizeof application - sizeof application[0];
        const LONG found = RegGetValueW(HKEY_LOCAL_MACHINE, (ddeexec + L"\\application").c_str(), nullptr,
                                        RRF_RT_REG_SZ, nullptr, application, &size);
        if (found == ERROR_SUCCESS && std::wstring(application) == kDdeService)
        {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, ddeexec.c_str());
        }
        HKEY key = nullptr;
        // A key that is still present after the cleanup ends the constructor before the thread
        // exists, so IsReady() returns false.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ddeexec.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS)
        {
            RegCloseKey(key);
            ADD_FAILURE() << "executable programs already have a DDE command";
            return;
        }
        m_thread = std::thread([this] { Serve(); });
        // The service has to answer before the registry names it, otherwise the shell could look
        // for a server that is not there yet. Serve() ends the wait on failure too, by setting 2.
        while (m_state == 0)
        {
            Sleep(10);
        }
        if (m_state != 1)
        {
            return;
        }
        // These are the default values of the three keys. The shell puts the file's path in place
        // of %1, so the command arrives as [open("...\yrdalume.x64")]. The first write that fails
        // stops the rest and leaves the handler not ready.
        m_registered = SetValue(L"ddeexec", L"[open(\"%1\")]") &&
                       SetValue(L"ddeexec\\application", kDdeService) &&
                       SetValue(L"ddeexec\\topic", L"System");
    }
    ~DdeFileHandler()
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kExefileOpen) + L"\\ddeexec").c_str());
        // There is no thread to join if the constructor returned early.
        if (m_thread.joinable())
        {
            // WM_QUIT makes GetMessageW return 0, which ends the loop in Serve(). The join must
            // come before the members go away, because the thread uses them through `this`.
            PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
            m_thread.join();
        }
    }
    bool IsReady() const { return m_registered; }
    std::vector<std::wstring> Commands()
    {
        // The server thread appends to the list while the test's thread reads it, so the caller
        // gets a copy made under the lock.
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
        // The size is in bytes and includes the terminating zero: "System" is stored as (6 + 1) *
        // 2 = 14 bytes.
        const bool set =
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
        return set;
    }

    // DDEML passes no pointer of ours to the callback, so the object is reached through
    // s_instance; hence only one handler can serve at a time. The calls arrive on the thread that
    // runs Serve().
    static HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR,
                                      ULONG_PTR)
    {
        DdeFileHandler* self = s_instance;
        switch (type)
        {
        case XTYP_CONNECT:
            return reinterpret_cast<HDDEDATA>(
                static_cast<ULONG_PTR>(DdeCmpStringHandles(topic, self->m_topic) == 0 ? TRUE : FALSE));
        case XTYP_EXECUTE:
        {
            // The first call, without a buffer, only returns the size in bytes. The extra element
            // keeps the text terminated even if the data has no zero at its end.
            const DWORD size = DdeGetData(data, nullptr, 0, 0);
            std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
            DdeGetData(data, reinterpret_cast<BYTE*>(text.data()), size, 0);
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_commands.push_back(text.data());
            // Reports the command as carried out, so the client has no reason to open the file
            // another way.
            return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(DDE_FACK));
        }
        default:
            return nullptr;
        }
    }

    void Serve()
    {
        // Set before m_state leaves 0, so the destructor has a valid id to post to once the
        // constructor has stopped waiting.
        m_threadId = GetCurrentThreadId();
        MSG message;
        // PostThreadMessageW fails for a thread without a message queue; this call creates it
        // before anyone can post.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue
        s_instance = this;
        DWORD instance = 0;
        if (DdeInitializeW(&instance, Callback, APPCLASS_STANDARD | CBF_SKIP_ALLNOTIFICATIONS, 0) !=
            DMLERR_NO_ERROR)
        {
            m_state = 2;
            return;
        }
        HSZ service = DdeCreateStringHandleW(instance, kDdeService, CP_WINUNICODE);
        // Must exist before the service is registered, since a connection request compares against
        // it.
        m_topic = DdeCreateStringHandleW(instance, L"System", CP_WINUNICODE);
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
    Installation installation(L"windows");
    // The stand-in core module beside the copy.
    ASSERT_TRUE(installation.IsReady() &&
                installation.Copy(TestPaths::kCoreModuleFromFiles, L"yrdalume.x64"));
    // The second case expects this 7 as the exit code of the started program, so the module's
    // result has to be handed through; cancelling must give 0 instead.
    ASSERT_TRUE(installation.Put(L"exit-code.txt", "7"));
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
        Child process;
        ASSERT_TRUE(process.Start(installation.Executable(), L""));
        HWND dialog = FindDialog(process.Id(), 20000);
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(L"Brenwick - Console", GetText(dialog));
        EXPECT_EQ(L"Register event log", GetControlText(dialog, IDC_RADIO_REGISTER_EVENT_LOG));
        // A timeout of zero makes this a mere check whether the process has ended.
        const std::function<bool()> ended = [&process] { return process.Wait(0, nullptr); };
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
        // Starts with a value that no case expects, so an exit code that was not filled in cannot
        // pass for 0.
        DWORD exitCode = ~0u;
        EXPECT_TRUE(process.Wait(20000, &exitCode));
        EXPECT_EQ(c.exitCode, exitCode);
    }
    // The registration ran the core module with its switch.
    EXPECT_NE(std::string::npos, installation.Read(L"seen.txt").find("/eventlog:register"));
}

TEST(CommandWindows, TheUsageCommandsShowTheUsageText)
{
    Installation installation(L"windows");
    // The stand-in core module beside the copy.
    ASSERT_TRUE(installation.IsReady() &&
                installation.Copy(TestPaths::kCoreModuleFromFiles, L"yrdalume.x64"));
    for (const wchar_t* command : {L"/?", L"/h", L"/help"})
    {
        SCOPED_TRACE(std::string(command, command + wcslen(command)));
        Child process;
        ASSERT_TRUE(process.Start(installation.Executable(), command));
        HWND dialog = FindDialog(process.Id(), 20000);
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(L"Brenwick", GetText(dialog));
        EXPECT_EQ(WithoutLineFeeds(kUsage), WithoutLineFeeds(GetControlText(dialog, IDC_TEXT)));
        EXPECT_EQ(L"OK", GetControlText(dialog, IDC_BUTTON0));
        EXPECT_FALSE(IsControlVisible(dialog, IDC_LANGUAGE));
        EXPECT_FALSE(IsControlVisible(dialog, IDC_HELP_LINK));
        ASSERT_TRUE(ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); },
                             [&process] { return process.Wait(0, nullptr); }));
        DWORD exitCode = ~0u;
        EXPECT_TRUE(process.Wait(20000, &exitCode));
        EXPECT_EQ(0u, exitCode);
    }
}

// When the shell hands the helper program to something that is not a new
// process, the notice about file viewers says so; its button ends the process
// with the result of a helper that did not run.
TEST(CommandWindows, AHelperThatTheShellDoesNotStartShowsTheNotice)
{
    Installation installation(L"windows");
    // The stand-in core module beside the copy.
    ASSERT_TRUE(installation.IsReady() &&
                installation.Copy(TestPaths::kCoreModuleFromFiles, L"yrdalume.x64"));
    // Has to be in place before the child starts, because the child asks the shell for the helper
    // on its own.
    DdeFileHandler handler;
    ASSERT_TRUE(handler.IsReady());
    Child process;
    ASSERT_TRUE(process.Start(installation.Executable(), L"/eventlog:register"));
    HWND dialog = FindDialog(process.Id(), 20000);
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(L"Brenwick", GetText(dialog));
    EXPECT_EQ(WithoutLineFeeds(SourceText(0x0409, StringId::kHelperNotStarted)),
              WithoutLineFeeds(GetControlText(dialog, IDC_TEXT)));
    EXPECT_EQ(L"OK", GetControlText(dialog, IDC_BUTTON0));
    // The shell passed the program file over DDE; no helper ran.
    const std::vector<std::wstring> commands = handler.Commands();
    ASSERT_EQ(1u, commands.size());
    EXPECT_NE(std::wstring::npos, commands[0].find(L"yrdalume.x64"))
        << std::string(commands[0].begin(), commands[0].end());
    // The registration test finds the helper's switch in this file, so an empty text here shows
    // that the helper did not run.
    EXPECT_TRUE(installation.Read(L"seen.txt").empty());
    ASSERT_TRUE(ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); },
                         [&process] { return process.Wait(0, nullptr); }));
    DWORD exitCode = ~0u;
    EXPECT_TRUE(process.Wait(20000, &exitCode));
    EXPECT_EQ(0xE2000014u, exitCode);
}
