// Runs the packaged executable as a child process and checks what it shows and
// how it ends.

#include "sdk/SessionNames.h"

#include <windows.h>

#include "tests/support/Processes.h"
#include "tests/support/Registry.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace TestSupport;

namespace
{

const wchar_t kNoGuiName[] = KELVARN_NO_GUI_EVENT_NAME;
const DWORD kFailure = 0xC0000001u;

// What a run showed: every window's caption and, for message boxes, their texts.
struct Outcome
{
    DWORD exitCode = 0;
    // The two lists run in parallel: captions[i] and texts[i] belong to the same window.
    std::vector<std::wstring> captions;
    std::vector<std::wstring> texts;
};

// RunConfirmingWindows presses OK in the windows that appear, so a run with message boxes ends
// without a user. A failed start or a timeout is already recorded there as a test failure.
Outcome RunProgram(const std::wstring& executable, const std::wstring& arguments)
{
    ConfirmedRun run = RunConfirmingWindows(executable, arguments);
    Outcome outcome;
    outcome.exitCode = run.exitCode;
    for (const ShownWindow& window : run.windows)
    {
        outcome.captions.push_back(window.caption);
        outcome.texts.push_back(window.text);
    }
    return outcome;
}

TEST(Executable, WithoutGuiEveryCommandLineEndsQuietlyWithZero)
{
    // The event stays open during the whole loop, so each child finds it. The command lines
    // include a switch in the wrong case, one without its argument and an unknown word, and none
    // of them may open a window or change the exit code.
    ScopedHandle noGui(CreateEventW(nullptr, TRUE, FALSE, kNoGuiName));
    ASSERT_TRUE(noGui);
    const wchar_t* commandLines[] = {L"",        L"/?",        L"/h",      L"/help",
                                     L"/help x", L"/RUN:PR 5", L"/run:pr", L"bogus"};
    for (const wchar_t* arguments : commandLines)
    {
        Outcome outcome = RunProgram(TestPaths::kDistExecutable, arguments);
        EXPECT_EQ(0u, outcome.exitCode) << std::string(arguments, arguments + wcslen(arguments));
        EXPECT_TRUE(outcome.captions.empty()) << std::string(arguments, arguments + wcslen(arguments));
    }
}

TEST(Executable, UnexpectedErrorOfTheNoGuiTestIsReportedAndFails)
{
    // A mutex takes the event's name, so the child's attempt to open it as an event fails with
    // error 6 instead of reporting that there is none.
    ScopedHandle mutex(CreateMutexW(nullptr, FALSE, kNoGuiName));
    ASSERT_TRUE(mutex);
    Outcome outcome = RunProgram(TestPaths::kDistExecutable, L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    // Has to stop the test when no box was seen, because texts[0] is read next.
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
        // The process id keeps test processes that run side by side from sharing the copy or its
        // registry key.
        m_name = L"kelvarn-gate-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
        m_copy = std::wstring(directory) + m_name;
        ASSERT_TRUE(CopyFileW(TestPaths::kDistExecutable, m_copy.c_str(), FALSE)) << GetLastError();
        // Wine looks up these settings by the file name of the program, so the key has to end with
        // the name of the copy.
        m_keyPath = L"Software\\Wine\\AppDefaults\\" + m_name;
    }
    void TearDown() override
    {
        // Drops the version setting before the copy it applies to; the pointer is still null when
        // a test has set none.
        m_version.reset();
        DeleteFileW(m_copy.c_str());
    }

    // The version Wine reports to the copy, for the rest of the test.
    void SetSystemVersion(const wchar_t* version)
    {
        // The setting lasts as long as this object, so it has to be made before the copy is
        // started.
        m_version.reset(new ScopedRegistryValue(m_keyPath, L"Version", std::wstring(version)));
        ASSERT_TRUE(m_version->Valid());
    }

    std::wstring m_name;
    std::wstring m_copy;
    std::wstring m_keyPath;
    std::unique_ptr<ScopedRegistryValue> m_version;
};

TEST_F(GateTest, Windows2000IsRefusedWithTheFatalErrorBox)
{
    SetSystemVersion(L"win2k");
    Outcome outcome = RunProgram(m_copy, L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    // A single window shows that the program stopped at the version check and did not go on to
    // handle /help.
    ASSERT_EQ(1u, outcome.captions.size());
    // The caption contains the product's version text, so this line has to follow when that
    // changes.
    EXPECT_EQ(std::wstring(L"Fatal Error (3.12.4407.052, 09.11.19)"), outcome.captions[0]);
    EXPECT_EQ(std::wstring(L"Your operating system does not meet system requirements of the product."),
              outcome.texts[0]);
}

TEST_F(GateTest, ServerVersion52IsAcceptedOnX64)
{
    // With the GUI off, an accepted run ends silently with 0, so a refusal would stand out by its
    // box and its exit code.
    ScopedHandle noGui(CreateEventW(nullptr, TRUE, FALSE, kNoGuiName));
    ASSERT_TRUE(noGui);
    SetSystemVersion(L"win2003");
    Outcome outcome = RunProgram(m_copy, L"/help");
    EXPECT_EQ(0u, outcome.exitCode);
    EXPECT_TRUE(outcome.captions.empty());
}

} // namespace
