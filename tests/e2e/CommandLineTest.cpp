// The packaged kelvarn.exe started by hand: the command lines without windows, whose messages go
// to the log file, and the event-log registration through the helper program beside it.

#include "tests/e2e/E2eSupport.h"
#include "tests/support/Files.h"
#include "tests/support/Processes.h"
#include "tests/support/Registry.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace E2e;
using namespace TestSupport;

namespace
{

const wchar_t kInvalidArgument[] = L"Invalid command line argument of Kelvarn (3.12.4407.052, 09.11.19)\n";
const wchar_t kUsage[] =
    L"Usage:\n  /?, /h, /help - display this message\n  /eventlog:register - register event log\n";

struct CommandLineCase
{
    const wchar_t* arguments;
    bool invalid; // the invalid-argument record; otherwise the usage text alone
};

TEST(CommandLine, WithoutWindowsEachCommandLineIsOneRecordAndExitsWithZero)
{
    NoGuiEnvironment noGui;
    ASSERT_TRUE(noGui.Valid());
    LogFile log;
    ASSERT_TRUE(log.Valid());
    const CommandLineCase cases[] = {
        {L"/RUN:PR 5", true},              // letter case matters: not the partner mode
        {L"/run:pr", true},                // no process id: not the partner mode either
        {L"/help x", true},                // the usage command takes no further argument
        {L"bogus", true},     {L"", true}, // no option window without windows
        {L"/?", false},       {L"/h", false}, {L"/help", false},
    };
    for (const CommandLineCase& c : cases)
    {
        SCOPED_TRACE(Narrow(c.arguments));
        log.Clear();
        DWORD processId = 0;
        EXPECT_EQ(0u, RunToEnd(TestPaths::kDistExecutable, c.arguments, &processId));
        std::vector<LogRecord> records = log.Records();
        ASSERT_EQ(1u, records.size()) << log.Content();
        EXPECT_EQ("ERROR", records[0].tag);
        EXPECT_EQ(processId, records[0].processId);
        const std::wstring expected = c.invalid ? std::wstring(kInvalidArgument) + kUsage : kUsage;
        EXPECT_EQ(Narrow(expected), Narrow(records[0].message));
    }
}

// The registration runs "yrdalume.x64" beside the executable with the same switch, in its
// folder, and its exit code becomes the process's, with and without windows.
TEST(CommandLine, EventLogRegistrationEndsWithTheHelpersExitCode)
{
    TempFolder folder;
    ASSERT_TRUE(CopyFileW(std::wstring(TestPaths::kDistExecutable).c_str(),
                          (folder.Path() + L"\\kelvarn.exe").c_str(), FALSE))
        << GetLastError();
    ASSERT_TRUE(
        CopyFileW(TestPaths::kCoreModuleFromFiles, (folder.Path() + L"\\yrdalume.x64").c_str(), FALSE))
        << GetLastError();
    const std::wstring seen = folder.Path() + L"\\seen.txt";
    struct Case
    {
        bool windows;
        const char* exitCode;
        DWORD expected;
    };
    const Case cases[] = {
        {false, "0", 0}, {false, "42", 42}, {false, "0xE0000005", 0xE0000005u},
        {true, "7", 7},  {true, "0", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.windows ? "windows, " : "no windows, ") + c.exitCode);
        std::unique_ptr<NoGuiEnvironment> noGui;
        if (!c.windows)
        {
            noGui.reset(new NoGuiEnvironment());
            ASSERT_TRUE(noGui->Valid());
        }
        LogFile log;
        ASSERT_TRUE(WriteFileBytes(folder.Path() + L"\\exit-code.txt", c.exitCode));
        DeleteFileW(seen.c_str());

        EXPECT_EQ(c.expected, RunToEnd(folder.Path() + L"\\kelvarn.exe", L"/eventlog:register"));

        const std::wstring helperSaw = Widen(ReadFileBytes(seen));
        ASSERT_FALSE(helperSaw.empty()) << "the helper did not run";
        const size_t newline = helperSaw.find(L'\n');
        ASSERT_NE(std::wstring::npos, newline);
        std::wstring directory = helperSaw.substr(0, newline);
        if (!directory.empty() && directory.back() == L'\\')
        {
            directory.pop_back();
        }
        EXPECT_EQ(0, _wcsicmp(folder.Path().c_str(), directory.c_str())) << Narrow(helperSaw);
        const std::wstring commandLine = helperSaw.substr(newline + 1);
        EXPECT_NE(std::wstring::npos, commandLine.find(L"/eventlog:register")) << Narrow(helperSaw);
        EXPECT_TRUE(log.Records().empty()) << log.Content();
    }
}

} // namespace
