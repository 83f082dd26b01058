// The event log: the singleton, the log file (exact bytes of its lines) and the
// fallback to the Windows event log. Wine writes what ReportEventW was given to
// its debug output, so the event-log path is checked in a child process run with
// WINEDEBUG=+eventlog, whose debug output the test reads.

#include "config/EventLog.h"

#include "TestRegistryRoots.h"
#include "lcommon/core/LException.h"

#include "tests/support/Files.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace TestSupport;

namespace
{

// Each line keeps its line feed, so callers can compare exact line ends. Text after the last line
// feed becomes a line of its own: "a\r\nb" gives "a\r\n" and "b". Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// Joins the two halves of the FILETIME into one count of 100-nanosecond units, so that times
// compare as plain integers across minute, day and year changes.
uint64_t ToTicks(const SYSTEMTIME& time)
{
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

// Fixture that gives each test its own registry roots and temporary folder. The EventLog instance
// is shared by the whole process, so one left behind by a test would make CreateInstance assert in
// the next.
class EventLogTest : public ::testing::Test
{
protected:
    // Runs before the members are destroyed, so the instance goes while its registry roots and
    // folder still exist. DeleteInstance asserts when there is no instance, hence the check for
    // tests that create none or delete their own.
    void TearDown() override
    {
        if (EventLog::HasInstance())
        {
            EventLog::DeleteInstance();
        }
    }

    // Call it before CreateInstance: an instance keeps the path it has read, and a later change
    // does not reach it.
    void SetUserLogFile(const std::wstring& path)
    {
        TestRegistryRoots::SetString(m_roots.User(), TestRegistryRoots::SettingsKey(), L"LogFile", path);
    }

    // Checks one line of the log file: the UTC time of the line lies between
    // `before` and `after`, and the rest is exactly `rest`.
    static void ExpectLine(const std::string& line, const SYSTEMTIME& before, const SYSTEMTIME& after,
                           const std::string& rest)
    {
        // The time stamp, such as "2020.08.26 14:03:59", takes 19 characters. This check must stop
        // the function on a shorter line, because the fixed indexes and substr(19) below rely on
        // it.
        ASSERT_GE(line.size(), 19u) << line;
        SYSTEMTIME stamp = {};
        int year, month, day, hour, minute, second;
        char tail = 0;
        // Seven conversions are six numbers and the character after the seconds, so a line that
        // ends right after the time fails here.
        ASSERT_EQ(std::sscanf(line.c_str(), "%4d.%2d.%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                              &second, &tail),
                  7)
            << line;
        // sscanf also accepts numbers with fewer digits, so the separators are checked at fixed
        // positions. "2020.8.26" would parse, but its second dot is at index 6 and not 7.
        EXPECT_EQ(line[4], '.');
        EXPECT_EQ(line[7], '.');
        EXPECT_EQ(line[10], ' ');
        EXPECT_EQ(line[13], ':');
        EXPECT_EQ(line[16], ':');
        stamp.wYear = static_cast<WORD>(year);
        stamp.wMonth = static_cast<WORD>(month);
        stamp.wDay = static_cast<WORD>(day);
        stamp.wHour = static_cast<WORD>(hour);
        stamp.wMinute = static_cast<WORD>(minute);
        stamp.wSecond = static_cast<WORD>(second);
        SYSTEMTIME from = before;
        // The line holds whole seconds only. With a start at 14:03:59.700, a line stamped 14:03:59
        // would seem too early unless the milliseconds are dropped. The upper bound can keep its
        // own, as cutting them off only makes the stamp earlier.
        from.wMilliseconds = 0;
        EXPECT_LE(ToTicks(from), ToTicks(stamp)) << line;
        EXPECT_LE(ToTicks(stamp), ToTicks(after)) << line;
        EXPECT_EQ(line.substr(19), rest);
    }

    // Eight upper-case hex digits, as in the log line. It is the id of the test process, so it
    // fits only lines logged here and not those of the child process.
    static std::string Pid()
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%08lX", GetCurrentProcessId());
        return text;
    }

    TestRegistryRoots m_roots;
    TempFolder m_directory{L"kelvarn-eventlog"};
};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. Only
// LMessageException is caught; another exception type leaves this function and fails the test
// through the framework.
void ExpectAssertion(void (*operation)(), const char* message)
{
    try
    {
        operation();
        ADD_FAILURE() << "no assertion, expected " << message;
    }
    catch (const LMessageException& e)
    {
        EXPECT_STREQ(e.GetMessageText(), message);
    }
}

TEST_F(EventLogTest, SingletonRules)
{
    EXPECT_FALSE(EventLog::HasInstance());
    // The expected text holds the asserted expression itself, so renaming g_instance or rewording
    // the condition in EventLog changes these messages too.
    ExpectAssertion([] { EventLog::Instance(); }, "Assertion failed, g_instance");
    ExpectAssertion([] { EventLog::DeleteInstance(); }, "Assertion failed, g_instance");

    EventLog::CreateInstance(LW("Brenwick"));
    ASSERT_TRUE(EventLog::HasInstance());
    EventLog* first = &EventLog::Instance();
    EXPECT_EQ(first->GetSourceName(), LW("Brenwick"));
    ExpectAssertion([] { EventLog::CreateInstance(LW("Other")); }, "Assertion failed, !g_instance");
    // The failed creation left the instance alone.
    EXPECT_EQ(&EventLog::Instance(), first);

    EventLog::DeleteInstance();
    EXPECT_FALSE(EventLog::HasInstance());
    // Creation must work again after a deletion. This second instance is left to TearDown.
    EventLog::CreateInstance(LW("Brenwick"));
    EXPECT_TRUE(EventLog::HasInstance());
}

TEST_F(EventLogTest, LinesOfTheLogFile)
{
    const std::wstring path = m_directory.File(L"kelvarn.log");
    SetUserLogFile(path);
    SYSTEMTIME before;
    // Taken before the first message and matched by a second reading after the last, so each stamp
    // must lie between the two.
    GetSystemTime(&before);

    EventLog::CreateInstance(LW("Brenwick"));
    EventLog& log = EventLog::Instance();
    log.LogError(L"Disk full");
    log.LogWarning(L"Low memory");
    log.LogInformation(L"Started");
    log.Log(L"Seventh kind", 7, EVENTLOG_ERROR_TYPE);
    log.LogError(L"two\nlines and caf\u00E9 \u00FF");
    log.LogInformation(L"");
    log.LogWarning(nullptr);

    SYSTEMTIME after;
    GetSystemTime(&after);
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(path));
    // Seven messages give eight lines, because the line feed inside the fifth message starts a new
    // one.
    ASSERT_EQ(lines.size(), 8u);
    const std::string pid = " PID" + Pid() + ": ";
    ExpectLine(lines[0], before, after, pid + "<ERROR> Disk full\r\n");
    ExpectLine(lines[1], before, after, pid + "<WARNING> Low memory\r\n");
    ExpectLine(lines[2], before, after, pid + "<MESSAGE> Started\r\n");
    ExpectLine(lines[3], before, after, pid + "<TYPE7> Seventh kind\r\n");
    ExpectLine(lines[4], before, after, pid + "<ERROR> two\r\n");
    // The second half of the split message has no time, process id or tag, so it is compared as a
    // whole. The two accented letters are single Latin-1 bytes, E9 and FF.
    EXPECT_EQ(lines[5], std::string("lines and caf\xE9 \xFF\r\n"));
    ExpectLine(lines[6], before, after, pid + "<MESSAGE> \r\n");
    ExpectLine(lines[7], before, after, pid + "<WARNING> \r\n");
}

// The internal-error text of the log-file English ends its first line in CR LF: the file gets it
// as it is, not CR CR LF.
TEST_F(EventLogTest, AMessageWithCrLfKeepsItsLineEnds)
{
    const std::wstring path = m_directory.File(L"crlf.log");
    SetUserLogFile(path);
    EventLog::CreateInstance(LW("Brenwick"));
    EventLog::Instance().LogError(L"Internal error (error code: 0xE1005005). Close all applications and try "
                                  L"again. \r\nIf this does not help, contact support.\r\n1.0.0.1; 5005");
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(std::string::npos, bytes.find("\r\r")) << bytes;
    const std::vector<std::string> lines = SplitLines(bytes);
    // Two line ends come from the message and the third is added by the log line, which makes
    // three lines.
    ASSERT_EQ(3u, lines.size()) << bytes;
    EXPECT_NE(std::string::npos, lines[0].find(": <ERROR> Internal error (error code: 0xE1005005)"));
    // The expected ending is 14 characters long, counting both spaces, the CR and the LF.
    EXPECT_EQ(" try again. \r\n", lines[0].substr(lines[0].size() - 14));
    EXPECT_EQ("If this does not help, contact support.\r\n", lines[1]);
    EXPECT_EQ("1.0.0.1; 5005\r\n", lines[2]);
}

TEST_F(EventLogTest, AppendsToWhatTheFileHolds)
{
    const std::wstring path = m_directory.File(L"existing.log");
    // The old content ends without a line end. The new line must follow it directly, with nothing
    // inserted, which is why the text after the kept part starts with the time stamp.
    ASSERT_TRUE(WriteFileBytes(path, "earlier line\r\nno line end"));
    SetUserLogFile(path);
    SYSTEMTIME before;
    GetSystemTime(&before);

    EventLog::CreateInstance(LW("Brenwick"));
    EventLog::Instance().LogInformation(L"appended");

    SYSTEMTIME after;
    GetSystemTime(&after);
    const std::string bytes = ReadFileBytes(path);
    const std::string kept = "earlier line\r\nno line end";
    ASSERT_EQ(bytes.compare(0, kept.size(), kept), 0) << bytes;
    ExpectLine(bytes.substr(kept.size()), before, after, " PID" + Pid() + ": <MESSAGE> appended\r\n");
}

TEST_F(EventLogTest, MessageAboveLatin1LeavesTheFileUnchanged)
{
    const std::wstring path = m_directory.File(L"wide.log");
    SetUserLogFile(path);
    EventLog::CreateInstance(LW("Brenwick"));
    EventLog::Instance().LogError(L"first");
    const std::string before = ReadFileBytes(path);
    // An empty reference would make the final comparison pass even if nothing had ever been
    // written.
    ASSERT_FALSE(before.empty());

    // Neither message may leave a trace, not even the time stamp or the part that would fit, such
    // as "latin ". U+0100 is the first character beyond the one-byte range.
    EventLog::Instance().LogError(L"\u4E2D\u6587 text");
    EventLog::Instance().LogError(L"latin \u0100");
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(EventLogTest, LogFileSettingIsReadOnceFromEitherHive)
{
    const std::wstring machinePath = m_directory.File(L"machine.log");
    const std::wstring userPath = m_directory.File(L"user.log");
    // Only the machine root holds a path at first, so the first instance has to find it there.
    // Once both roots hold one, the second instance must take the user's.
    TestRegistryRoots::SetString(m_roots.Machine(), TestRegistryRoots::SettingsKey(), L"LogFile",
                                 machinePath);

    EventLog::CreateInstance(LW("Brenwick"));
    EXPECT_EQ(EventLog::Instance().GetLogFilePath(), machinePath.c_str());
    // A change of the setting takes effect with the next instance only.
    SetUserLogFile(userPath);
    EventLog::Instance().LogError(L"to the machine's file");
    EXPECT_TRUE(FileExists(machinePath));
    EXPECT_FALSE(FileExists(userPath));
    EventLog::DeleteInstance();

    EventLog::CreateInstance(LW("Brenwick"));
    EXPECT_EQ(EventLog::Instance().GetLogFilePath(), userPath.c_str());
    EventLog::Instance().LogError(L"to the user's file");
    EXPECT_TRUE(FileExists(userPath));
}

TEST_F(EventLogTest, RelativePathIsRelativeToTheCurrentDirectory)
{
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(m_directory.Path().c_str()));
    SetUserLogFile(L"relative.log");
    EventLog::CreateInstance(LW("Brenwick"));
    EventLog::Instance().LogWarning(L"here");
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked. The file is then read by its full path, which shows that the relative name was
    // resolved against the temporary folder.
    SetCurrentDirectoryW(previous);
    EXPECT_NE(ReadFileBytes(m_directory.File(L"relative.log")).find("<WARNING> here\r\n"), std::string::npos);
}

// --- The event-log path, seen through Wine's report of the calls. ---

// One ReportEventW call as Wine reports it.
struct ReportedEvent
{
    std::vector<std::string> arguments; // handle, type, category, id, sid, count, data size, strings, data
    std::string message;                // Wine's rendering of the insertion string: L"..."
};

// An exitCode of -1 means that no exit line was read. RunChild also reports a test failure in
// those cases, so callers need only check for 0.
struct ChildRun
{
    int exitCode = -1;
    std::string output;
    std::vector<ReportedEvent> events;
    int registrations = 0;
    int deregistrations = 0;
};

// Runs the child through a shell so that its debug output (which Wine writes to
// the Unix standard error of the process, not to the Win32 handle) is captured
// in a file; the shell appends the exit code as the last line.
ChildRun RunChild(const TestRegistryRoots& roots, const std::vector<std::wstring>& commands)
{
    ChildRun run;
    // Single quotes keep spaces and backslashes of an argument literal for the shell. The whole
    // script is later put in double quotes, so no argument may contain a quote of either kind.
    std::string script = std::string("WINEDEBUG=+eventlog '") + TestPaths::kWineLoaderUnix + "' '" +
                         TestPaths::kEventLogChildUnix + "' '" + Narrow(roots.GetUserRootPath()) + "' '" +
                         Narrow(roots.GetMachineRootPath()) + "'";
    for (const std::wstring& command : commands)
    {
        script += " '" + Narrow(command) + "'";
    }
    // The echo follows a semicolon and not &&, so the exit code is written even when the child
    // fails. Its line also tells the waiting loop below that the run is over.
    script += " 2>&1; echo child-exit=$?";

    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    wchar_t outputPath[MAX_PATH];
    GetTempFileNameW(base, L"kel", 0, outputPath);
    // Inheritance is needed in two places: here on the handle, and as the TRUE argument of
    // CreateProcessW. Without both, the shell could not write to the file.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    // GetTempFileNameW has already created the file, so it is opened with CREATE_ALWAYS. The
    // sharing flags let the loop below read it while the shell still has it open for writing.
    HANDLE output = CreateFileW(outputPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE)
    {
        ADD_FAILURE() << "cannot create the output file";
        return run;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring commandLine = L"/bin/sh -c \"";
    commandLine += std::wstring(script.begin(), script.end());
    commandLine += L"\"";
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own modifiable buffer
    // and not a constant.
    const BOOL started = CreateProcessW(TestPaths::kUnixShell, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started)
    {
        ADD_FAILURE() << "cannot start the shell, error " << GetLastError();
        DeleteFileW(outputPath);
        return run;
    }
    // A Unix process has no Win32 handles; its end shows as the exit line.
    if (process.hProcess)
    {
        CloseHandle(process.hProcess);
    }
    if (process.hThread)
    {
        CloseHandle(process.hThread);
    }
    // Allows two minutes. The loop tests the signed difference of the tick counts, which stays
    // right when the counter wraps: from 0xFFFFFF00 the deadline wraps to 0x1D3C0, and the
    // difference is still 120000.
    const DWORD deadline = GetTickCount() + 120000;
    size_t exitLine = std::string::npos;
    // The search comes before the time check, so output read in the last round is still examined.
    // After the loop, exitLine tells whether the marker was found.
    while ((exitLine = run.output.find("child-exit=")) == std::string::npos &&
           static_cast<LONG>(deadline - GetTickCount()) > 0)
    {
        Sleep(50);
        run.output = ReadFileBytes(outputPath);
    }
    DeleteFileW(outputPath);
    if (exitLine == std::string::npos)
    {
        ADD_FAILURE() << "the child did not finish:\n" << run.output;
        return run;
    }
    // Skips the 11 characters of "child-exit="; atoi stops at the line end.
    run.exitCode = std::atoi(run.output.c_str() + exitLine + 11);

    std::vector<std::string> messages;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line))
    {
        size_t at;
        if (line.find(":RegisterEventSourceW (") != std::string::npos)
        {
            // The null first argument is the server name, which means the local machine; the
            // second is the source name the child passes to CreateInstance.
            EXPECT_NE(line.find("((null),L\"Brenwick\")"), std::string::npos) << line;
            ++run.registrations;
        }
        else if (line.find(":DeregisterEventSource (") != std::string::npos)
        {
            ++run.deregistrations;
        }
        else if ((at = line.find("advapi:ReportEventW (")) != std::string::npos)
        {
            ReportedEvent event;
            // The marker is 21 characters long, so this cuts out the text between the parentheses.
            // It is then split at the commas into the fields that ExpectEvent indexes.
            std::string arguments = line.substr(at + 21, line.find(')', at) - (at + 21));
            std::istringstream fields(arguments);
            std::string field;
            while (std::getline(fields, field, ','))
            {
                event.arguments.push_back(field);
            }
            run.events.push_back(event);
        }
        else if ((at = line.find("eventlog:ReportEventW ")) != std::string::npos)
        {
            // Wine reports the string on a line of its own, after a marker of 22 characters. It is
            // collected apart from the call's arguments and joined to them after the loop.
            messages.push_back(line.substr(at + 22));
        }
    }
    // Calls and strings are matched by position only, which works because each call carries
    // exactly one string. Different counts would shift the pairs, so they fail the test, and the
    // loop stops at the shorter list.
    EXPECT_EQ(messages.size(), run.events.size()) << run.output;
    for (size_t i = 0; i < messages.size() && i < run.events.size(); ++i)
    {
        run.events[i].message = messages[i];
    }
    return run;
}

// Checks one reported record: type, category 0, event id 61440, no user SID,
// one insertion string, no data.
void ExpectEvent(const ReportedEvent& event, const char* type, const std::string& message)
{
    // Must stop here on a wrong count, as the indexes below go up to 8. Fields 0 and 7, the handle
    // and the string array, are not compared because their values are not fixed.
    ASSERT_EQ(event.arguments.size(), 9u);
    EXPECT_EQ(event.arguments[1], type);
    EXPECT_EQ(event.arguments[2], "0x0000");
    // 0xf000 is 61440, the value of EventLogFormat::kEventId.
    EXPECT_EQ(event.arguments[3], "0x0000f000");
    EXPECT_EQ(event.arguments[4], "0000000000000000");
    EXPECT_EQ(event.arguments[5], "0x0001");
    EXPECT_EQ(event.arguments[6], "0x00000000");
    EXPECT_EQ(event.arguments[8], "0000000000000000");
    EXPECT_EQ(event.message, message);
}

TEST_F(EventLogTest, WithoutLogFileEveryMessageGoesToTheEventLog)
{
    // Each message takes four words: the command, the message type, the event type and the text.
    // The event type counts only for types 7 and 9; for the first three it is 0 and the record
    // type follows from the message type.
    ChildRun run = RunChild(
        m_roots, {L"log", L"0", L"0",          L"information one", L"log", L"1", L"0",    L"warning two",
                  L"log", L"2", L"0",          L"error three",     L"log", L"7", L"0x10", L"seventh kind",
                  L"log", L"9", L"0xABCD0008", L"ninth kind"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Registered once, on first use, and given back with the instance.
    EXPECT_EQ(run.registrations, 1) << run.output;
    EXPECT_EQ(run.deregistrations, 1) << run.output;
    ASSERT_EQ(run.events.size(), 5u) << run.output;
    ExpectEvent(run.events[0], "0x0004", "L\"information one\"");
    ExpectEvent(run.events[1], "0x0002", "L\"warning two\"");
    ExpectEvent(run.events[2], "0x0001", "L\"error three\"");
    ExpectEvent(run.events[3], "0x0010", "L\"seventh kind\"");
    // Only the low 16 bits of 0xABCD0008 reach the record.
    ExpectEvent(run.events[4], "0x0008", "L\"ninth kind\"");
}

TEST_F(EventLogTest, UnwritableLogFileFallsBackToTheEventLog)
{
    const std::wstring path = m_directory.File(L"held.log");
    const std::wstring missing = m_directory.File(L"missing\\dir\\kelvarn.log");
    // Set in the machine root, so that the user setting made further down takes precedence over it
    // in the second run.
    TestRegistryRoots::SetString(m_roots.Machine(), TestRegistryRoots::SettingsKey(), L"LogFile", missing);

    // A log file in a missing directory.
    ChildRun run = RunChild(m_roots, {L"log", L"2", L"0", L"no directory"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(run.events.size(), 1u) << run.output;
    ExpectEvent(run.events[0], "0x0001", "L\"no directory\"");
    // Logging must not create the missing directories or the file.
    EXPECT_FALSE(FileExists(missing));

    // A writable file: only what it cannot hold goes to the event log, in full;
    // while another handle holds the file, messages go to the event log too.
    SetUserLogFile(path);
    // All four messages come from one child and one instance, so the fallback is shown to be
    // decided per message: the last one goes to the file again after two went to the event log.
    // The child's lock command opens the file without sharing, which makes the logger's own
    // attempt to open it fail.
    run = RunChild(m_roots, {L"log", L"2", L"0", L"into the file", L"log", L"0", L"0", L"\\u4E2D too wide",
                             L"lock", path, L"log", L"1", L"0", L"while held", L"unlock", L"log", L"0", L"0",
                             L"after release"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Two messages fall back, but the source is registered only once.
    EXPECT_EQ(run.registrations, 1) << run.output;
    ASSERT_EQ(run.events.size(), 2u) << run.output;
    // Wine prints the character as a backslash and four hex digits, without the "u" of the escape
    // given to the child.
    ExpectEvent(run.events[0], "0x0004", "L\"\\4e2d too wide\"");
    ExpectEvent(run.events[1], "0x0002", "L\"while held\"");
    const std::string bytes = ReadFileBytes(path);
    const std::vector<std::string> lines = SplitLines(bytes);
    // The file holds just the first and last messages, so a message that went to the event log
    // left nothing here.
    ASSERT_EQ(lines.size(), 2u) << bytes;
    EXPECT_NE(lines[0].find(": <ERROR> into the file\r\n"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(": <MESSAGE> after release\r\n"), std::string::npos) << lines[1];
}

} // namespace
