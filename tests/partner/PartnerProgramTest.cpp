// kelvarn-partner against the stand-in user-interface process: what it prints and its exit codes.

#include "partner/KelvarnPartner.h"

#include "tests/support/Processes.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct ProgramRun
{
    // A value that no test expects, so a run whose exit code was never stored cannot pass for one
    // that ended with 0.
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// Runs kelvarn-partner with `arguments` and collects what it writes.
ProgramRun RunPartner(const std::wstring& arguments)
{
    ProgramRun run;
    TestSupport::Child partner;
    // EXPECT and not ASSERT, because gtest's ASSERT macros only work in functions that return
    // void. After a failed start the steps below still run and the caller gets a run to compare.
    EXPECT_TRUE(partner.Start(TestPaths::kPartnerProgram, arguments, true)) << GetLastError();
    // Reading comes before waiting: a child that blocks on a full output pipe would not exit while
    // nobody reads.
    run.output = partner.ReadAll(60000);
    EXPECT_TRUE(partner.Wait(60000, &run.exitCode)) << run.output;
    return run;
}

// The quotes keep a path with spaces in one argument, and the trailing space lets callers append
// their steps directly.
std::wstring Ui()
{
    return L"--ui \"" + std::wstring(TestPaths::kTestServer) + L"\" --timeout 20000 ";
}

TEST(PartnerProgram, RunsASessionAndPrintsEveryExchange)
{
    // Id 0x1000 is 4096 in decimal, so the text "String 4096" has 11 characters and, with its
    // terminator, 12 units.
    ProgramRun run =
        RunPartner(Ui() + L"--error-codes 0x11,0x22 --error-text \"disk full\" load-string 0x1000 "
                          L"internal-error 0xE1003070 end-with \"bye\" \"\" 7");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // Each side numbers its own requests from 0, so the user interface's request #0 arrives while
    // this side's request #1 is still open.
    for (const char* line : {
             "-> handshake: process id ",
             "-> request #0: 2100 load string (id 0x00001000, capacity 4096 units)\r\n",
             "<- response #0: status 0x00000000, text \"String 4096\" (12 units)\r\n",
             "-> request #1: 3007 display internal error (code 0xE1003070)\r\n",
             "<- request #0: 2100 get error information (capacity 64 codes, 256 bytes)\r\n",
             "-> response #0: status 0x00000000, codes [0x00000011, 0x00000022], text \"disk full\"\r\n",
             "<- response #1: status 0x00000000\r\n",
             "-> request #2: 3008 end session (\"bye\", \"\", 0x00000007)\r\n",
             "<- response #2: status 0x00000000\r\n",
             "user-interface process ended with exit code 0x00000000\r\n",
             "session went as asked\r\n",
         })
    {
        EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n" << run.output;
    }
}

// Two internal errors sent back to back: the stand-in reads the second while it waits for the
// error information of the first, so the second is answered first; the program keeps that
// response until it awaits it, and the session goes on.
TEST(PartnerProgram, PipelinedRequestsAreAwaitedInTheOrderSent)
{
    ProgramRun run = RunPartner(Ui() + L"send internal-error 0x1 send internal-error 0x2 expect 0 await "
                                       L"load-string 5 send end");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // Entries without a line end are prefixes. The last step is sent without an await, yet its
    // response #3 must still appear before the exit line.
    const std::vector<std::string> lines = {
        "-> request #0: 3007 display internal error (code 0x00000001)\r\n",
        "-> request #1: 3007 display internal error (code 0x00000002)\r\n",
        "<- request #0: 2100 get error information",
        "<- request #1: 2100 get error information",
        "<- response #1: status 0x00000000\r\n",
        "<- response #0: status 0x00000000\r\n",
        "-> request #2: 2100 load string",
        "<- response #2: status 0x00000000",
        "-> request #3: 3008 end session",
        "<- response #3: status 0x00000000",
        "user-interface process ended with exit code 0x00000000\r\n",
        "session went as asked\r\n",
    };
    size_t at = 0;
    for (const std::string& line : lines)
    {
        const size_t found = run.output.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << run.output;
        // Moves past the match so that the next line must come later. After a miss the position
        // stays, so the remaining lines are still checked.
        at = found == std::string::npos ? at : found + line.size();
    }
}

TEST(PartnerProgram, ExitCodeTellsWhetherTheSessionWentAsAsked)
{
    struct Case
    {
        std::wstring arguments;
        // 0 when everything matched, even if terminate ended the other process with 0xC000020C; 1
        // for a status or exit code other than the expected one; 2 for a bad command line; 3 when
        // the session could not start.
        DWORD exitCode;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {Ui() + L"load-string 0x1000 0 expect 0xC0000023", 0, "(buffer too small), needs 12 units"},
        {Ui() + L"load-string 0x1000 0", 1, "load-string: status 0xC0000023, expected 0x00000000"},
        {Ui() + L"terminate", 0, "ended with exit code 0xC000020C"},
        {Ui() + L"stop", 0, "ended with exit code 0x00000000"},
        {Ui() + L"load-string 5 close", 0, "-> pipe closed"},
        {Ui() + L"end --expect-exit 5", 1, "exit code 0x00000000, expected 0x00000005"},
        {Ui() + L"bogus", 2, "unknown argument: bogus"},
        {Ui() + L"expect 1", 2, "expect must follow"},
        {Ui() + L"send internal-error 0x1 expect 5 await", 1,
         "internal-error: status 0x00000000, expected 0x00000005"},
        {Ui() + L"send terminate", 0, "ended with exit code 0xC000020C"},
        {Ui() + L"send sleep 5", 2, "send must be followed by a request step, not sleep"},
        {Ui() + L"send", 2, "missing step after send"},
        {L"--ui C:\\no\\such\\kelvarn.exe end", 3, "session failed: Could not start"},
        {L"--help", 0, "usage: kelvarn-partner"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(KelvarnPartner::Utf8(c.arguments));
        ProgramRun run = RunPartner(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
    }
}

} // namespace
