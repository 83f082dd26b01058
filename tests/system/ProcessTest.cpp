/*
 * Runs process creation, waits and named shared memory against the real operating system. Process
 * tests mostly launch a helper program whose first argument word selects its behaviour: exit with
 * a code, hang until killed, or write a report file that the test reads back after waiting for the
 * exit. Shared memory tests use a fresh name and take its disappearance as proof that the handles
 * were closed. One test swaps the view-mapping call for a refusing function through a scoped table
 * of system calls.
 */
#include "SystemTestSupport.h"
#include "tests/support/TestPaths.h"

#include "lcommon/system/LEvent.h"
#include "lcommon/system/LProcess.h"
#include "lcommon/system/LSharedMemory.h"
#include "lcommon/system/LWaiter.h"
#include "lcommon/system/OsSeams.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace
{

std::wstring ChildPath()
{
    return TestPaths::kSystemChild;
}

std::wstring TempDirectory()
{
    wchar_t directory[MAX_PATH];
    // The returned path ends in a backslash, so a caller appends a file or folder name directly.
    GetTempPathW(MAX_PATH, directory);
    return directory;
}

// What the child reported: command line, start-up flags, show command, directory.
std::vector<std::wstring> ReadReport(const std::wstring& file)
{
    // A missing file yields an empty list, which the callers' check for four lines turns into a
    // failure.
    std::vector<std::wstring> lines;
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        return lines;
    }
    wchar_t buffer[4096];
    DWORD read = 0;
    ReadFile(handle, buffer, sizeof(buffer) - sizeof(wchar_t), &read, nullptr);
    CloseHandle(handle);
    // The byte count is halved into characters: 10 bytes read give 5. The length is passed because
    // nothing terminates the buffer, and after a failed read it is 0.
    std::wstring text(buffer, read / sizeof(wchar_t));
    size_t start = 0;
    // Only text closed by a line feed counts as a line: "a\nb\nc" gives "a" and "b", and the tail
    // is dropped.
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
    {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

} // namespace

TEST(LProcessTest, CommandLineAndStartupInformation)
{
    // A bare path gains quotes and a path already in quotes gains no second pair. Empty arguments
    // still leave the separating space after the program.
    EXPECT_EQ(L"\"C:\\Program Files\\x.exe\" a b",
              ToStd(LProcess::BuildCommandLine(L"C:\\Program Files\\x.exe", L"a b")));
    EXPECT_EQ(L"\"C:\\x.exe\" -y", ToStd(LProcess::BuildCommandLine(L"\"C:\\x.exe\"", L"-y")));
    EXPECT_EQ(L"\"x\" ", ToStd(LProcess::BuildCommandLine(L"x", L"")));

    STARTUPINFOW byDefault = LProcess::BuildStartupInfo(SW_SHOWDEFAULT);
    // 104 is the size of STARTUPINFOW in a 64-bit build; a 32-bit build has a smaller structure.
    EXPECT_EQ(104u, byDefault.cb);
    EXPECT_EQ(0u, byDefault.dwFlags);
    EXPECT_EQ(0u, byDefault.wShowWindow);
    // SW_HIDE is 0, the same number the default case leaves in wShowWindow, so only the flag tells
    // the two apart.
    STARTUPINFOW hidden = LProcess::BuildStartupInfo(SW_HIDE);
    EXPECT_EQ(static_cast<DWORD>(STARTF_USESHOWWINDOW), hidden.dwFlags);
    EXPECT_EQ(SW_HIDE, hidden.wShowWindow);
}

TEST(LProcessTest, ChildExitCodeIsReported)
{
    LProcess process;
    // Without a process the exit code reads as all ones and Terminate returns false; neither
    // throws, unlike Wait and Resume.
    EXPECT_EQ(0xFFFFFFFFu, process.GetExitCode());
    EXPECT_FALSE(process.Terminate());
    ASSERT_EQ(0u, process.Create(ChildPath().c_str(), L"exit 0x1234", L"", false, SW_SHOWDEFAULT));
    EXPECT_NE(0u, process.GetProcessId());
    EXPECT_NE(0u, process.GetThreadId());
    EXPECT_EQ(1u, process.Wait(20000, 1));
    EXPECT_EQ(0x1234u, process.GetExitCode());
}

TEST(LProcessTest, ProgramPathWithSpacesIsQuotedAndDirectoryAndShowCommandArePassed)
{
    // A copy of the child in a folder whose name holds spaces.
    std::wstring folder = TempDirectory() + UniqueName(L"kelvarn child dir");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring program = folder + L"\\system child.exe";
    ASSERT_TRUE(CopyFileW(ChildPath().c_str(), program.c_str(), FALSE));
    std::wstring report = folder + L"\\report.txt";

    LProcess process;
    // The report path is quoted because it contains the spaces of the folder name and must reach
    // the child as one argument.
    ASSERT_EQ(0u, process.Create(program.c_str(), (L"report \"" + report + L"\"").c_str(), folder.c_str(),
                                 false, SW_SHOWMINNOACTIVE));
    // The report is read only after the child has ended, when its writing is finished.
    ASSERT_EQ(1u, process.Wait(20000, 1));
    EXPECT_EQ(0u, process.GetExitCode());
    std::vector<std::wstring> lines = ReadReport(report);
    // An ASSERT, since the next lines index the list up to 3.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(L"\"" + program + L"\" report \"" + report + L"\"", lines[0]);
    EXPECT_EQ(std::to_wstring(STARTF_USESHOWWINDOW), lines[1]);
    EXPECT_EQ(std::to_wstring(SW_SHOWMINNOACTIVE), lines[2]);
    // Windows paths ignore case, so the directory is compared the same way.
    EXPECT_EQ(0, _wcsicmp(folder.c_str(), lines[3].c_str())) << lines[3];

    // Already quoted: taken unchanged; show command 10 leaves the flags empty.
    LProcess quoted;
    ASSERT_EQ(0u, quoted.Create((L"\"" + program + L"\"").c_str(), (L"report \"" + report + L"\"").c_str(),
                                L"", false, SW_SHOWDEFAULT));
    ASSERT_EQ(1u, quoted.Wait(20000, 1));
    lines = ReadReport(report);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(L"\"" + program + L"\" report \"" + report + L"\"", lines[0]);
    EXPECT_EQ(L"0", lines[1]);

    // The folder must be empty before it can be removed, and the program file can be deleted only
    // once both children have ended.
    DeleteFileW(report.c_str());
    DeleteFileW(program.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(LProcessTest, SuspendedChildRunsOnlyAfterResume)
{
    LProcess process;
    ASSERT_EQ(0u, process.Create(ChildPath().c_str(), L"exit 5", L"", true, SW_SHOWDEFAULT));
    // 300 ms is ample for a running child to exit with 5, so the timeout, reported as 0, shows
    // that it has not started.
    EXPECT_EQ(0u, process.Wait(300, 0));
    EXPECT_EQ(static_cast<unsigned int>(STILL_ACTIVE), process.GetExitCode());
    process.Resume();
    EXPECT_EQ(1u, process.Wait(20000, 0));
    EXPECT_EQ(5u, process.GetExitCode());
}

TEST(LProcessTest, ResumeMisuseIsAnAssertionFailure)
{
    LProcess none;
    try
    {
        // Before Create there is no thread object, so Resume stops at its validity assertion.
        none.Resume();
        FAIL() << "no exception";
    }
    catch (const LMessageException& e)
    {
        // The message carries the text of the asserted expression, spacing included, so rewording
        // that expression in the class changes this string.
        EXPECT_STREQ("Assertion failed, m_threadObject.Valid()", e.GetMessageText());
    }
    LProcess running;
    ASSERT_EQ(0u, running.Create(ChildPath().c_str(), L"hang", L"", false, SW_SHOWDEFAULT));
    try
    {
        // ResumeThread returns the previous suspend count. For a thread that was never suspended
        // that is 0, which the assertion takes as failure.
        running.Resume();
        FAIL() << "no exception";
    }
    catch (const LMessageException& e)
    {
        EXPECT_STREQ("Assertion failed, ResumeThread( m_threadObject->GetHandle() )", e.GetMessageText());
    }
    // The child hangs by design and would outlive the test without this.
    EXPECT_TRUE(running.Terminate());
    EXPECT_EQ(1u, running.Wait(20000, 0));
}

TEST(LProcessTest, TerminateKillsAHangingChild)
{
    LProcess process;
    ASSERT_EQ(0u, process.Create(ChildPath().c_str(), L"hang", L"", false, SW_SHOWDEFAULT));
    EXPECT_EQ(0u, process.Wait(100, 1));
    EXPECT_EQ(static_cast<unsigned int>(STILL_ACTIVE), process.GetExitCode());
    EXPECT_TRUE(process.Terminate());
    EXPECT_EQ(1u, process.Wait(20000, 1));
    // GetExitCode gives this same value when there is no process, so it is the successful Wait
    // before it that shows the child really ended.
    EXPECT_EQ(0xFFFFFFFFu, process.GetExitCode());
}

TEST(LProcessTest, FailuresAreReported)
{
    LProcess process;
    // Create reports failure by returning the system error code, with 0 meaning success. The
    // process object then stays invalid, which makes the later Wait throw.
    EXPECT_EQ(static_cast<unsigned int>(ERROR_FILE_NOT_FOUND),
              process.Create(L"C:\\kelvarn-no-such-program.exe", L"", L"", false, SW_SHOWDEFAULT));
    EXPECT_FALSE(process.GetProcessObject().Valid());
    try
    {
        process.Wait(0, 0);
        FAIL() << "no exception";
    }
    catch (const LProcess::NoProcessException& e)
    {
        EXPECT_EQ(L"LProcess::Wait: Process object is invalid", MessageOf(e));
    }
}

TEST(LProcessObjectTest, OpensAProcessByIdAndWaitsForIt)
{
    LProcess process;
    ASSERT_EQ(0u, process.Create(ChildPath().c_str(), L"hang", L"", false, SW_SHOWDEFAULT));
    // SYNCHRONIZE is the only right a wait needs. The object is opened by id, so it holds a handle
    // of its own, separate from the one in process.
    LPtrRef<LProcessObject> opened(new LProcessObject(process.GetProcessId(), SYNCHRONIZE));
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    LWaiter waiter;
    waiter.AddObject(opened);
    waiter.AddObject(event);
    // Nothing is signalled yet, so a zero timeout returns an invalid reference at once.
    EXPECT_FALSE(waiter.Wait(0, 1).Valid());
    EXPECT_TRUE(process.Terminate());
    event->Set();
    // Both are signalled; the process was added first.
    EXPECT_EQ(1u, process.Wait(20000, 0));
    // Termination can complete after the call returns, so the process is waited for first;
    // otherwise the event alone might be signalled and be returned. With both signalled, the
    // object at the lower position wins.
    EXPECT_EQ(opened.Get(), waiter.Wait(20000, 1).Get());
}

TEST(LProcessObjectTest, MissingProcessThrowsWithIdAndLastError)
{
    // An id too high for any process likely to exist; in decimal it is 2147483632, as the message
    // spells it.
    const unsigned int id = 0x7FFFFFF0;
    try
    {
        LProcessObject process(id, SYNCHRONIZE);
        FAIL() << "no exception";
    }
    catch (const LProcessObject::NoProcessException& e)
    {
        std::wstring message = MessageOf(e);
        // A find result of 0 means the message starts with this text. The error number after it is
        // left open.
        EXPECT_EQ(0u, message.find(
                          L"Unexpected result while opening process (process Id: 2147483632, last error: "))
            << message;
        EXPECT_STREQ("__cdecl LProcessObject::LProcessObject(unsigned int,unsigned int)", e.GetLocation());
    }
}

TEST(LSharedMemoryTest, CreatedBlockIsSeenByAnOpener)
{
    std::wstring name = UniqueName(L"KelvarnTestSharedMemory");
    LPtrRef<LSharedMemory> created(new LSharedMemory(name.c_str(), 4096, 1));
    ASSERT_NE(nullptr, created->GetAddress());
    // Seven bytes: six letters and the terminator, which the opener's string comparison needs.
    std::memcpy(created->GetAddress(), "shared", 7);
    {
        LSharedMemory opened(name.c_str(), 0, 0);
        EXPECT_STREQ("shared", static_cast<const char*>(opened.GetAddress()));
        // Writing through the second view shows that both views share the same memory, since the
        // creator then reads "Shared".
        static_cast<char*>(opened.GetAddress())[0] = 'S';
    }
    EXPECT_STREQ("Shared", static_cast<const char*>(created->GetAddress()));
    created.Reset();
    // The last holder closed its handle: the name is gone.
    EXPECT_THROW(LSharedMemory(name.c_str(), 0, 0), LSharedMemory::UnableToOpenException);
}

TEST(LSharedMemoryTest, FailuresThrowTheirClasses)
{
    std::wstring name = UniqueName(L"KelvarnTestSharedMemoryMissing");
    try
    {
        LSharedMemory missing(name.c_str(), 0, 0);
        FAIL() << "no exception";
    }
    catch (const LSharedMemory::UnableToOpenException& e)
    {
        EXPECT_EQ(L"Unable to open file mapping", MessageOf(e));
        EXPECT_STREQ(
            "__cdecl LSharedMemory::LSharedMemory(const class LUnicodeString,unsigned int,unsigned int)",
            e.GetLocation());
    }
    // Memory of the paging file cannot have size 0.
    try
    {
        LSharedMemory empty(name.c_str(), 0, 1);
        FAIL() << "no exception";
    }
    catch (const LSharedMemory::UnableToCreateException& e)
    {
        EXPECT_EQ(L"Unable to create file mapping", MessageOf(e));
    }
}

TEST(LSharedMemoryTest, MappingFailureClosesTheMappingObject)
{
    using namespace LCommon::System;
    // The system grants the view of every object this class creates or opens: a stand-in refuses it.
    OsCalls calls = RealOsCalls();
    // Only the mapping call is replaced; creating and opening still reach the system, so a real
    // handle exists that the failing constructor has to close.
    calls.MapViewOfFile = [](HANDLE, DWORD, DWORD, DWORD, SIZE_T) -> LPVOID
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    };
    std::wstring name = UniqueName(L"KelvarnTestSharedMemoryUnmapped");
    {
        // The replacement lasts until this scope ends. The open after it must use the real calls
        // again: a handle left open would keep the name alive and let that open succeed.
        ScopedOsCalls refusing(calls);
        try
        {
            LSharedMemory created(name.c_str(), 4096, 1);
            FAIL() << "no exception";
        }
        catch (const LSharedMemory::UnableToMapException& e)
        {
            EXPECT_EQ(L"Unable to map view of file", MessageOf(e));
            EXPECT_STREQ(
                "__cdecl LSharedMemory::LSharedMemory(const class LUnicodeString,unsigned int,unsigned int)",
                e.GetLocation());
        }
    }
    // The new object's only handle was closed, so its name is gone.
    EXPECT_THROW(LSharedMemory(name.c_str(), 0, 0), LSharedMemory::UnableToOpenException);

    // An opener that cannot map closes its handle as well: the name goes with the creator.
    LPtrRef<LSharedMemory> created(new LSharedMemory(name.c_str(), 4096, 1));
    {
        ScopedOsCalls refusing(calls);
        EXPECT_THROW(LSharedMemory(name.c_str(), 0, 0), LSharedMemory::UnableToMapException);
    }
    created.Reset();
    EXPECT_THROW(LSharedMemory(name.c_str(), 0, 0), LSharedMemory::UnableToOpenException);
}
