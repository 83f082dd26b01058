// The collection of system information, with a stand-in for the system-information tool
// installed where the collection looks for the real one.

#include "diagnostics/InformationCollectingThread.h"
#include "lcommon/system/LCommonInit.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{

// Keeps the library initialised around the whole test run: gtest calls SetUp before the first test
// and TearDown after the last.
class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { LCommon::Initialize(1); }
    void TearDown() override { LCommon::Uninitialize(); }
};
// Registered during static initialisation, so it is in place before the tests start. gtest owns
// the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

const wchar_t kToolBelow[] = L"Microsoft Shared\\MSINFO\\MSINFO32.EXE";

std::wstring ToStd(const LUnicodeString& text)
{
    return std::wstring(text.Str(), text.Length());
}

// Without a backslash, find_last_of gives npos and the whole path comes back.
std::wstring Directory(const std::wstring& path)
{
    return path.substr(0, path.find_last_of(L'\\'));
}

// The stand-in, built beside this test program.
std::wstring StandInPath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Directory(path) + L"\\fake-msinfo.exe";
}

std::wstring TempDirectory()
{
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    return directory;
}

// A missing, empty or too long value gives an empty string. For a buffer that is too small the
// call returns the size needed, which the upper bound rejects.
std::wstring Variable(const wchar_t* name)
{
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates every missing directory of `path` (a directory path).
void CreateDirectories(const std::wstring& path)
{
    // The search starts behind the drive prefix. For "C:\a\b" the loop creates "C:\a" and the call
    // after it "C:\a\b". Directories that exist already just make the call fail, which is ignored.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
}

// The machine's common-files directory, as the collection reads it.
std::wstring CommonFilesDirectory()
{
    wchar_t value[MAX_PATH];
    // The size counts bytes, not characters. RegGetValueW ends a string value with a zero, so the
    // buffer can be returned as it is.
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", L"CommonFilesDir",
                     RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    {
        return std::wstring();
    }
    return value;
}

// What the stand-in wrote about itself: its process id and the report path.
struct ToolRun
{
    DWORD processId = 0;
    std::wstring reportPath;
};

// Splits the log into its two lines. A missing log or one without a complete first line leaves the
// process id 0, which the tests read as "the tool has not run".
ToolRun ReadToolLog(const std::wstring& log)
{
    ToolRun run;
    HANDLE file =
        CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return run;
    }
    wchar_t text[1024] = {};
    DWORD read = 0;
    // Reads one character less than the buffer holds. The count comes back in bytes, hence the
    // division below.
    ReadFile(file, text, sizeof(text) - sizeof(wchar_t), &read, nullptr);
    CloseHandle(file);
    std::wstring content(text, read / sizeof(wchar_t));
    size_t first = content.find(L"\r\n");
    if (first == std::wstring::npos)
    {
        return run;
    }
    // For "123\r\nC:\x.inf\r\n" the first break is at 3, so the id is 123 and the path starts at
    // 5. If the second break is missing, the count is huge and substr takes the rest.
    run.processId = static_cast<DWORD>(std::stoul(content.substr(0, first)));
    size_t second = content.find(L"\r\n", first + 2);
    run.reportPath = content.substr(first + 2, second - first - 2);
    return run;
}

// Once nothing refers to an ended process its id can't be opened, which counts as ended. While
// someone still holds a handle the id does open, so the zero-timeout wait decides.
bool ProcessHasEnded(DWORD processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
    {
        return true;
    }
    bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

int NeverCancel(void*)
{
    return 0;
}

class SystemInformationCollection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = TempDirectory() + L"kelvarn-msinfo-" + std::to_wstring(GetCurrentProcessId());
        m_log = m_root + L"\\tool.log";
        // A place without a tool, for the tests that need the first lookup to miss.
        CreateDirectories(m_root + L"\\empty");
        InstallTool(m_root + L"\\" + kToolBelow);
        SetEnvironmentVariableW(L"CommonProgramW6432", m_root.c_str());
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO_LOG", m_log.c_str());
    }

    void TearDown() override
    {
        // A null value removes the variable from this process's environment.
        SetEnvironmentVariableW(L"CommonProgramW6432", nullptr);
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", nullptr);
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO_LOG", nullptr);
        for (const std::wstring& tool : m_installed)
        {
            DeleteFileW(tool.c_str());
        }
        DeleteFileW(m_log.c_str());
        RemoveDirectoryW((m_root + L"\\empty").c_str());
        // RemoveDirectoryW removes only empty directories, so the files go first and the deepest
        // directory comes before its parents. The empty string at the end stands for the root
        // itself.
        for (const wchar_t* below : {L"\\John Smith\\Temp", L"\\John Smith", L"\\Microsoft Shared\\MSINFO",
                                     L"\\Microsoft Shared", L""})
        {
            RemoveDirectoryW((m_root + below).c_str());
        }
    }

    // The path is recorded only after the copy has succeeded, so TearDown deletes just what was
    // installed. A failed ASSERT leaves this method, not the calling test.
    void InstallTool(const std::wstring& path)
    {
        CreateDirectories(Directory(path));
        ASSERT_TRUE(CopyFileW(StandInPath().c_str(), path.c_str(), FALSE)) << GetLastError();
        m_installed.push_back(path);
    }

    std::wstring Collect(const wchar_t* mode, int (*callback)(void*) = NeverCancel, void* context = nullptr)
    {
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", mode);
        // Without this, the process id of an earlier run could be taken for the new one.
        DeleteFileW(m_log.c_str());
        return ToStd(CollectSystemInformation(callback, context));
    }

    // After a collection: the tool has gone and so has the report file it was given.
    void ExpectNothingLeft(const wchar_t* mode)
    {
        ToolRun run = ReadToolLog(m_log);
        ASSERT_NE(run.processId, 0u) << mode << ": the tool did not run";
        EXPECT_TRUE(ProcessHasEnded(run.processId)) << mode;
        EXPECT_FALSE(run.reportPath.empty()) << mode;
        EXPECT_FALSE(Exists(run.reportPath))
            << mode << ": " << std::string(run.reportPath.begin(), run.reportPath.end());
    }

    std::wstring m_root;
    std::wstring m_log;
    std::vector<std::wstring> m_installed;
};

const std::wstring kUnavailable = L"Unable to gather system information using MSINFO32.EXE.";
const std::wstring kCancelled = L"System information gathering has been cancelled by user.";

TEST_F(SystemInformationCollection, ReturnsTheReportOrTheUnavailableText)
{
    struct Case
    {
        const wchar_t* mode;
        std::wstring result;
    };
    const Case cases[] = {
        {L"utf16", L"System Summary\r\nOS Name\tWine \x041B\r\n"},
        {L"ansi", L"System Summary\r\nOS Name\tWine\r\n"},
        {L"mark", kUnavailable},
        {L"nothing", kUnavailable},
        {L"exit1", kUnavailable},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Collect(c.mode), c.result) << std::string(c.mode, c.mode + wcslen(c.mode));
        ExpectNothingLeft(c.mode);
    }
}

TEST_F(SystemInformationCollection, TheToolIsCalledWithTheReportOptionAndAnInfFile)
{
    Collect(L"utf16");
    ToolRun run = ReadToolLog(m_log);
    const std::wstring temp = TempDirectory();
    ASSERT_GT(run.reportPath.size(), temp.size());
    // GetTempPathW ends its result with a backslash, so the file name starts right behind it. With
    // "C:\Temp\" (8 characters) the first 11 are compared.
    EXPECT_EQ(run.reportPath.substr(0, temp.size() + 3), temp + L"inf");
    EXPECT_EQ(run.reportPath.substr(run.reportPath.size() - 4), L".inf");
}

// The temporary directory of a user named "John Smith": the report path holds spaces, and the
// tool, which splits its command line at spaces, must still get it whole.
TEST_F(SystemInformationCollection, AReportPathWithSpacesReachesTheToolWhole)
{
    // Ends with a backslash to equal what GetTempPathW returns. CreateDirectories gets it without
    // one.
    const std::wstring temp = m_root + L"\\John Smith\\Temp\\";
    CreateDirectories(temp.substr(0, temp.size() - 1));
    // Takes the old values before they are overwritten below, and puts them back even when an
    // ASSERT leaves the test early. A variable that was unset or empty is removed again.
    struct Restore
    {
        std::wstring tmp = Variable(L"TMP");
        std::wstring temp = Variable(L"TEMP");
        ~Restore()
        {
            SetEnvironmentVariableW(L"TMP", tmp.empty() ? nullptr : tmp.c_str());
            SetEnvironmentVariableW(L"TEMP", temp.empty() ? nullptr : temp.c_str());
        }
    } restore;
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    // GetTempPathW looks at TMP before TEMP. If the change had no effect, the checks below would
    // say nothing about spaces.
    ASSERT_EQ(temp, TempDirectory());
    const std::wstring report = Collect(L"utf16");
    EXPECT_EQ(L"System Summary\r\nOS Name\tWine \x041B\r\n", report);
    const ToolRun run = ReadToolLog(m_log);
    EXPECT_EQ(temp + L"inf", run.reportPath.substr(0, temp.size() + 3));
    EXPECT_EQ(L".inf", run.reportPath.substr(run.reportPath.size() - 4));
    ExpectNothingLeft(L"utf16");
}

// Cancels once the tool has said that it runs.
struct CancelContext
{
    std::wstring log;
    int calls = 0;
};

int CancelOnceRunning(void* context)
{
    CancelContext& c = *static_cast<CancelContext*>(context);
    ++c.calls;
    return ReadToolLog(c.log).processId != 0 ? 1 : 0;
}

TEST_F(SystemInformationCollection, CancellingEndsAHangingTool)
{
    CancelContext context;
    context.log = m_log;
    EXPECT_EQ(Collect(L"hang", CancelOnceRunning, &context), kCancelled);
    EXPECT_GE(context.calls, 1);
    ExpectNothingLeft(L"hang");
}

TEST_F(SystemInformationCollection, ACallbackThatCancelsAtOnceStillLeavesNothing)
{
    // The first call may come before the tool has even started; either it never ran, or it
    // has ended and its report file has gone.
    EXPECT_EQ(Collect(L"hang", [](void*) { return 1; }), kCancelled);
    // Collect deleted the log beforehand, so an id found here belongs to this collection.
    ToolRun run = ReadToolLog(m_log);
    EXPECT_TRUE(run.processId == 0 || (ProcessHasEnded(run.processId) && !Exists(run.reportPath)));
}

// The variable leads to a directory without a tool, so the report can only come from the copy in
// the registry's common-files directory. InstallTool records that copy, and TearDown deletes it.
TEST_F(SystemInformationCollection, FallsBackToTheCommonFilesDirectory)
{
    const std::wstring commonFiles = CommonFilesDirectory();
    ASSERT_FALSE(commonFiles.empty());
    SetEnvironmentVariableW(L"CommonProgramW6432", (m_root + L"\\empty").c_str());
    InstallTool(commonFiles + L"\\" + kToolBelow);
    EXPECT_EQ(Collect(L"ansi"), L"System Summary\r\nOS Name\tWine\r\n");
    ExpectNothingLeft(L"ansi");
}

TEST_F(SystemInformationCollection, NoToolGivesTheUnavailableText)
{
    const std::wstring commonFiles = CommonFilesDirectory();
    // A tool already present there would be found by the fallback and spoil both checks below.
    ASSERT_FALSE(Exists(commonFiles + L"\\" + kToolBelow));
    SetEnvironmentVariableW(L"CommonProgramW6432", (m_root + L"\\empty").c_str());
    EXPECT_EQ(Collect(L"utf16"), kUnavailable);
    // The second round has no variable at all, rather than one that leads to an empty place.
    SetEnvironmentVariableW(L"CommonProgramW6432", nullptr);
    EXPECT_EQ(Collect(L"utf16"), kUnavailable);
    // Covers the last collection, as each one starts by deleting the log.
    EXPECT_EQ(ReadToolLog(m_log).processId, 0u);
}

} // namespace
