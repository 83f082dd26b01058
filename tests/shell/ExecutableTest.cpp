// Runs the packaged executable as a child process and checks what it shows and
// how it ends.

#include "sdk/SessionNames.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

const wchar_t kNoGuiName[] = KELVARN_NO_GUI_EVENT_NAME;
const DWORD kFailure = 0xC0000001u;

// Turns the build's path into one that Windows calls accept: "/opt/a.exe" becomes "Z:\opt\a.exe",
// while a path without a leading slash gets no drive prefix. Each char is widened on its own, so
// the path has to be plain ASCII.
std::wstring PackagedExecutable()
{
    std::string path = KELVARN_DIST_EXE;
    std::wstring result;
    if (!path.empty() && path[0] == '/')
    {
        result = L"Z:";
    }
    for (char c : path)
    {
        result += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    }
    return result;
}

// RunProgram adds to both vectors together, so captions[i] and texts[i] describe the same window
// and the sizes are equal.
struct Outcome
{
    DWORD exitCode = 0;
    std::vector<std::wstring> captions; // every window the child showed
    std::vector<std::wstring> texts;    // the message-box texts
};

struct WindowSearch
{
    DWORD processId;
    HWND found;
};

// Returning FALSE stops the enumeration at the first visible top-level window of the process;
// hidden windows are passed over. If none matches, `found` keeps the nullptr set by the caller.
BOOL CALLBACK FindWindowOfProcess(HWND window, LPARAM parameter)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && IsWindowVisible(window))
    {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring WindowText(HWND window)
{
    wchar_t text[2048];
    text[0] = 0;
    GetWindowTextW(window, text, 2048);
    return text;
}

// Runs `executable` with `arguments`; every window it shows is recorded and
// confirmed with OK, so that message boxes do not block the run.
Outcome RunProgram(const std::wstring& executable, const std::wstring& arguments)
{
    Outcome outcome;
    std::wstring commandLine = L"\"" + executable + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    // CreateProcessW may write to its command line, so it gets a modifiable, null-terminated copy
    // instead of the string's own storage.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(0);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(executable.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    {
        ADD_FAILURE() << "CreateProcess failed with " << GetLastError();
        return outcome;
    }
    CloseHandle(process.hThread);
    HWND confirmed = nullptr;
    // At most 1200 waits of 50 ms, so a child that hangs is given about 60 seconds. Each wait also
    // paces the window search.
    for (int i = 0; i < 1200; ++i)
    {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0)
        {
            break;
        }
        WindowSearch search = {process.dwProcessId, nullptr};
        EnumWindows(FindWindowOfProcess, reinterpret_cast<LPARAM>(&search));
        // A window can still be visible on the next pass after OK was posted; comparing with the
        // last handle keeps it from being recorded twice.
        if (search.found != nullptr && search.found != confirmed)
        {
            outcome.captions.push_back(WindowText(search.found));
            wchar_t text[2048];
            text[0] = 0;
            GetDlgItemTextW(search.found, 0xFFFF, text, 2048);
            outcome.texts.push_back(text);
            // The texts are read first because OK closes the box. Posting returns at once, so the
            // loop goes back to watching the process.
            PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            confirmed = search.found;
        }
    }
    // The loop ends either by exit or by running out of passes; this zero-length wait tells the
    // two apart.
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
    {
        ADD_FAILURE() << "the process did not end";
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only starts the termination. Without this wait, the exit code read
        // below could still be that of a running process.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &outcome.exitCode);
    CloseHandle(process.hProcess);
    return outcome;
}

// Holds an object under the no-GUI event's name for the length of a test.
class NamedObject
{
public:
    // Takes ownership of the handle, which may be null after a failed creation; tests check Get()
    // before going on.
    explicit NamedObject(HANDLE handle) : m_handle(handle) {}
    ~NamedObject()
    {
        if (m_handle != nullptr)
        {
            CloseHandle(m_handle);
        }
    }
    NamedObject(const NamedObject&) = delete;
    NamedObject& operator=(const NamedObject&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

TEST(Executable, WithoutGuiEveryCommandLineEndsQuietlyWithZero)
{
    // The event has to exist before the child starts and stay open until it ends, so it is held
    // for all the runs in the loop.
    NamedObject noGui(CreateEventW(nullptr, TRUE, FALSE, kNoGuiName));
    ASSERT_NE(nullptr, noGui.Get());
    const wchar_t* commandLines[] = {L"",        L"/?",        L"/h",      L"/help",
                                     L"/help x", L"/RUN:PR 5", L"/run:pr", L"bogus"};
    for (const wchar_t* arguments : commandLines)
    {
        Outcome outcome = RunProgram(PackagedExecutable(), arguments);
        EXPECT_EQ(0u, outcome.exitCode) << std::string(arguments, arguments + wcslen(arguments));
        EXPECT_TRUE(outcome.captions.empty()) << std::string(arguments, arguments + wcslen(arguments));
    }
}

TEST(Executable, UnexpectedErrorOfTheNoGuiTestIsReportedAndFails)
{
    // Events and mutexes share one namespace, so opening this name as an event fails with error 6,
    // invalid handle, rather than with "not found".
    NamedObject mutex(CreateMutexW(nullptr, FALSE, kNoGuiName));
    ASSERT_NE(nullptr, mutex.Get());
    Outcome outcome = RunProgram(PackagedExecutable(), L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    // Stops the test here if there is no box, since texts[0] is read next.
    ASSERT_EQ(1u, outcome.texts.size());
    EXPECT_NE(std::wstring::npos, outcome.texts[0].find(L"OpenEvent failed with unexpected error code 6"))
        << std::string(outcome.texts[0].begin(), outcome.texts[0].end());
}

// The system version is set per program name in the prefix's settings, so the gate is
// tried on a copy of the executable with a name of its own.
class GateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t directory[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, directory), 0u);
        // The process id in the name keeps test processes running at the same time from sharing a
        // copy or a settings key.
        m_name = L"kelvarn-gate-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
        m_copy = std::wstring(directory) + m_name;
        ASSERT_TRUE(CopyFileW(PackagedExecutable().c_str(), m_copy.c_str(), FALSE)) << GetLastError();
        m_keyPath = L"Software\\Wine\\AppDefaults\\" + m_name;
    }
    // RunProgram returns only once the child has ended, so the copy is no longer running when it
    // is deleted.
    void TearDown() override
    {
        RegDeleteKeyW(HKEY_CURRENT_USER, m_keyPath.c_str());
        DeleteFileW(m_copy.c_str());
    }

    // Call this before RunProgram, so that the setting is in place when the copy starts.
    void SetSystemVersion(const wchar_t* version)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_keyPath.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // REG_SZ data is sized in bytes including the terminator: "win2k" gives (5 + 1) * 2 = 12.
        DWORD size = static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t));
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), size));
        RegCloseKey(key);
    }

    std::wstring m_name;
    std::wstring m_copy;
    std::wstring m_keyPath;
};

TEST_F(GateTest, Windows2000IsRefusedWithTheFatalErrorBox)
{
    SetSystemVersion(L"win2k");
    Outcome outcome = RunProgram(m_copy, L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    // One caption also means one text, so this check covers both index accesses below.
    ASSERT_EQ(1u, outcome.captions.size());
    EXPECT_EQ(std::wstring(L"Fatal Error (3.12.4407.052, 09.11.19)"), outcome.captions[0]);
    EXPECT_EQ(std::wstring(L"Your operating system does not meet system requirements of the product."),
              outcome.texts[0]);
}

TEST_F(GateTest, ServerVersion52IsAcceptedOnX64)
{
    // With the event present an accepted run stays silent, so a window here would point to the
    // version gate.
    NamedObject noGui(CreateEventW(nullptr, TRUE, FALSE, kNoGuiName));
    ASSERT_NE(nullptr, noGui.Get());
    SetSystemVersion(L"win2003");
    Outcome outcome = RunProgram(m_copy, L"/help");
    EXPECT_EQ(0u, outcome.exitCode);
    EXPECT_TRUE(outcome.captions.empty());
}

} // namespace
