// Help pages: the overlay's page written to the help file and opened with the
// shell, and the two file helpers behind it.
//
// The "open" command of ".htm" files is the stand-in viewer of this folder
// (HelpViewer.cpp) while these tests run; it leaves a record of every file it
// was asked to open.

#include "gui/DefaultGui.h"
#include "gui/ShellFiles.h"
#include "lcommon/system/HandleOwner.h"
#include "tests/gui/TestEnvironment.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using LCommon::System::KernelHandle;
using LCommon::System::RegistryKeyHandle;

// The class name that ".htm" points to during a test. Registration and clean-up must use the same
// name, and finding it already in place marks a leftover, not a user's setting.
const wchar_t kViewerClass[] = L"KelvarnTest.HelpViewer";
const wchar_t kClassesKey[] = L"Software\\Classes";

// Cuts the running executable's full path at its last backslash, so "C:\t\gui.exe" gives "C:\t"
// without a trailing separator. RegisterViewer looks for the viewer executable there.
std::wstring OwnDirectory()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L'\\'));
}

// Reads in binary mode, so line ends and zero bytes arrive unchanged. A file that can't be opened
// gives an empty string, the same result as an empty file.
std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file)
    {
        char buffer[4096];
        size_t read;
        while ((read = fread(buffer, 1, sizeof buffer, file)) > 0)
        {
            bytes.append(buffer, read);
        }
        fclose(file);
    }
    return bytes;
}

// The shipped help page of an overlay language.
std::string ShippedPage(const char* language)
{
    // The language is the text used in the file name: "0x0019" selects NeutralHelp.0x0019.htm in
    // the source tree.
    const std::string path = std::string(KELVARN_SOURCE_DIR) + "/res/help/NeutralHelp." + language + ".htm";
    const std::string bytes = ReadBytes(std::wstring(path.begin(), path.end()));
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
}

// One decoded viewer record: the path the shell passed on and the content the file had at that
// moment. Both stay empty when no new record arrived.
struct Opened
{
    std::wstring path;
    std::string bytes;
};

// Looks through a snapshot of the system's processes for the viewer's executable name. Only the
// name is compared, so it doesn't tell who started the viewer.
bool ViewerIsRunning()
{
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
    {
        if (_wcsicmp(entry.szExeFile, GUI_HELP_VIEWER) == 0)
        {
            return true;
        }
    }
    return false;
}

// Gives each test its own record folder, a temporary ".htm" registration and a new DefaultGui. A
// test calls DisplayHelp, the shell starts the viewer, and WaitForRecord turns the file the viewer
// leaves into an Opened to compare with ShippedPage.
class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetCurrentLanguage(TestEnvironment::kEnglish);
        // A fresh record folder.
        wchar_t temporary[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, temporary));
        // The process id keeps simultaneous test runs apart, and the counter keeps the fixtures of
        // one run apart. CreateDirectoryW fails on an existing folder, so a used one is never
        // taken over.
        m_records = std::wstring(temporary) + L"kelvarn-help-" + std::to_wstring(GetCurrentProcessId()) +
                    L"-" + std::to_wstring(++s_fixture);
        ASSERT_TRUE(CreateDirectoryW(m_records.c_str(), nullptr));
        // The viewer reads this variable from the environment it inherits, so it has to be set
        // before a page is opened.
        ASSERT_TRUE(SetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", m_records.c_str()));
        RegisterViewer();
        m_gui.reset(new DefaultGui);
    }

    void TearDown() override
    {
        // The GUI goes first, while the registration and the record folder it worked with still
        // exist.
        m_gui.reset();
        UnregisterViewer();
        SetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", nullptr);
        for (const std::wstring& record : RecordFiles())
        {
            DeleteFileW(record.c_str());
        }
        // RemoveDirectoryW only removes an empty folder, which is why the records are deleted
        // before it.
        RemoveDirectoryW(m_records.c_str());
        TestEnvironment::SetCurrentLanguage(TestEnvironment::kEnglish);
    }

    // ".htm" opens with the viewer; the type's previous class is put back afterwards.
    void RegisterViewer()
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.htm", 0, nullptr,
                                                 0, KEY_READ | KEY_WRITE, nullptr, &key, &disposition));
        RegistryKeyHandle type(key);
        // Remembers whether the key existed before, because UnregisterViewer removes the whole key
        // only if this call created it.
        m_typeKeyCreated = disposition == REG_CREATED_NEW_KEY;
        wchar_t previous[256] = {};
        // Holds back one element of the zeroed buffer, so the text ends in a zero even if the
        // stored value has none: 512 bytes less 2 leaves 510 for the query.
        DWORD size = sizeof previous - sizeof previous[0];
        if (RegQueryValueExW(type.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(previous),
                             &size) == ERROR_SUCCESS &&
            std::wstring(previous) != kViewerClass)
        {
            // Only a foreign class is kept. If the value is already the viewer's class, as after a
            // run that was cut short, it counts as no previous class and clean-up removes it.
            m_previousClass = previous;
        }
        ASSERT_EQ(ERROR_SUCCESS, SetDefault(type.get(), kViewerClass));

        // Both paths are quoted because they may contain spaces. The viewer accepts exactly one
        // argument after its own name and would end without a record if the path were split.
        const std::wstring command = L"\"" + OwnDirectory() + L"\\" + GUI_HELP_VIEWER + L"\" \"%1\"";
        const std::wstring commandKey =
            std::wstring(kClassesKey) + L"\\" + kViewerClass + L"\\shell\\open\\command";
        // Creates the missing keys in between as well, so shell, open and command need no calls of
        // their own.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, commandKey.c_str(), 0, nullptr, 0,
                                                 KEY_WRITE, nullptr, &key, nullptr));
        RegistryKeyHandle open(key);
        ASSERT_EQ(ERROR_SUCCESS, SetDefault(open.get(), command.c_str()));
    }

    // Undoes RegisterViewer in one of three ways: a key it created is deleted, a key that had no
    // class loses its default value, and a key that had one gets it back.
    void UnregisterViewer()
    {
        HKEY key = nullptr;
        if (m_typeKeyCreated)
        {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.htm");
        }
        else if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.htm", 0, KEY_WRITE, &key) ==
                 ERROR_SUCCESS)
        {
            RegistryKeyHandle type(key);
            if (m_previousClass.empty())
            {
                RegDeleteValueW(type.get(), nullptr);
            }
            else
            {
                SetDefault(type.get(), m_previousClass.c_str());
            }
        }
        // The class key has nested subkeys, which RegDeleteKeyW would refuse to delete;
        // RegDeleteTreeW removes them too.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesKey) + L"\\" + kViewerClass).c_str());
    }

    // A null value name addresses the key's default value. The size is in bytes and includes the
    // terminating zero: "ab" is stored as (2 + 1) * 2 = 6 bytes.
    static LONG SetDefault(HKEY key, const wchar_t* value)
    {
        return RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                              static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    }

    // Lists full paths. The ".rec" pattern leaves out files the viewer is still writing, since
    // those end in ".part" until they are complete.
    std::vector<std::wstring> RecordFiles() const
    {
        std::vector<std::wstring> files;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((m_records + L"\\*.rec").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                files.push_back(m_records + L"\\" + found.cFileName);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        return files;
    }

    // Waits until the viewer has recorded `count` files in all, and until the
    // viewer that wrote the last one has ended; returns the newest record.
    Opened WaitForRecord(size_t count)
    {
        const DWORD deadline = GetTickCount() + 30000;
        std::vector<std::wstring> files;
        // Polls every 20 ms for up to 30 seconds. The count covers all records since SetUp, not
        // just new ones.
        while ((files = RecordFiles()).size() < count && GetTickCount() < deadline)
        {
            Sleep(20);
        }
        Opened opened;
        // Fails on a timeout and also when more files than expected were opened.
        EXPECT_EQ(count, files.size());
        for (const std::wstring& file : files)
        {
            // insert reports true only for a path not met before, so records returned by earlier
            // calls are skipped.
            if (m_seen.insert(file).second)
            {
                const std::string record = ReadBytes(file);
                if (record.size() < 4)
                {
                    ADD_FAILURE() << "short record";
                    continue;
                }
                // Rebuilds the little-endian length; the unsigned casts keep bytes above 0x7F from
                // turning negative. Bytes 20, 0, 0, 0 mean 20 characters, so the path takes 40
                // bytes and the page starts at offset 44.
                const size_t length =
                    static_cast<unsigned char>(record[0]) | static_cast<unsigned char>(record[1]) << 8 |
                    static_cast<unsigned char>(record[2]) << 16 | static_cast<unsigned char>(record[3]) << 24;
                const size_t pathBytes = length * sizeof(wchar_t);
                EXPECT_LE(4 + pathBytes, record.size());
                opened.path.assign(reinterpret_cast<const wchar_t*>(record.data() + 4), length);
                opened.bytes = record.substr(4 + pathBytes);
                WaitForViewerEnd(file);
            }
        }
        return opened;
    }

    // The record is named after the viewer's process id.
    static void WaitForViewerEnd(const std::wstring& record)
    {
        const std::wstring name = record.substr(record.find_last_of(L'\\') + 1);
        // stoul stops at the dot, so "1234.rec" gives process id 1234. If the process can't be
        // opened, for instance because it is already gone, there is nothing to wait for.
        KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, std::stoul(name)));
        if (process)
        {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.get(), 30000));
        }
    }

    static int s_fixture;
    std::wstring m_records;
    std::wstring m_previousClass;
    bool m_typeKeyCreated = false;
    // Paths of the records already decoded, which lets WaitForRecord pick out the newest.
    std::set<std::wstring> m_seen;
    std::unique_ptr<DefaultGui> m_gui;
};

int HelpTest::s_fixture = 0;

// Pairs a language id to set with the name of the page expected for it; the two differ where the
// English page stands in.
struct LanguageCase
{
    unsigned int language;
    const char* page;
};

TEST_F(HelpTest, OpensThePageOfTheCurrentLanguageFromOneFile)
{
    // Languages with a page of their own, and one without that gets the English page.
    const LanguageCase cases[] = {
        {0x0409, "0x0409"}, {0x0019, "0x0019"}, {0x0012, "0x0012"}, {0x0007, "0x0409"}, {0x0409, "0x0409"}};
    // Taken once and compared with every opened path, which proves that all languages share this
    // one file.
    const std::wstring helpFile = m_gui->GetHelpFile().GetPath().Str();
    ASSERT_FALSE(helpFile.empty());
    size_t count = 0;
    for (const LanguageCase& c : cases)
    {
        SCOPED_TRACE(c.page);
        TestEnvironment::SetCurrentLanguage(c.language);
        // Counted after the language switch, so that only allocations DisplayHelp leaves behind
        // can change the number.
        const long allocations = TestEnvironment::GetOutstandingAllocations();
        m_gui->DisplayHelp(1);
        EXPECT_EQ(allocations, TestEnvironment::GetOutstandingAllocations());
        // Records pile up during the test, so the third page waits for three files.
        const Opened opened = WaitForRecord(++count);
        // Ignores case, as Windows does for paths.
        EXPECT_EQ(0, _wcsicmp(helpFile.c_str(), opened.path.c_str())) << "opened another file";
        EXPECT_TRUE(opened.bytes == ShippedPage(c.page)) << "the page opened is not the overlay's " << c.page;
    }
    // The file holds the last page.
    EXPECT_TRUE(ReadBytes(helpFile) == ShippedPage("0x0409"));
}

TEST_F(HelpTest, APageThatCannotBeWrittenShowsNothing)
{
    const std::wstring helpFile = m_gui->GetHelpFile().GetPath().Str();
    ASSERT_FALSE(helpFile.empty());
    {
        // Somebody else holds the file open without sharing it.
        KernelHandle locked(CreateFileW(helpFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        // OPEN_EXISTING needs the file to be there, so the GUI must have created it before the
        // first DisplayHelp call.
        ASSERT_TRUE(locked);
        EXPECT_NO_THROW(m_gui->DisplayHelp(2));
        // Had the shell been asked, the viewer would be running or have left its record.
        EXPECT_FALSE(ViewerIsRunning());
        EXPECT_TRUE(RecordFiles().empty());
        EXPECT_EQ(0u, ReadBytes(helpFile).size());
    }
    // Once the file is free again, help works.
    m_gui->DisplayHelp(2);
    EXPECT_TRUE(WaitForRecord(1).bytes == ShippedPage("0x0409"));
}

// WriteFileContents returns 0 for success and otherwise the Windows error code. The steps reuse
// one path, so each write also has to replace what the previous one left.
TEST(ShellFilesTest, WriteFileContentsWritesAllBytesOrReportsTheError)
{
    wchar_t directory[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, directory));
    const std::wstring path =
        std::wstring(directory) + L"kelvarn-write-" + std::to_wstring(GetCurrentProcessId()) + L".bin";

    // Longer than the 4096-byte buffer of ReadBytes, so reading it back takes two rounds, 4096 and
    // 904 bytes.
    const std::string longer(5000, 'x');
    EXPECT_EQ(0u, WriteFileContents(path.c_str(), longer.data(), longer.size()));
    EXPECT_TRUE(ReadBytes(path) == longer);
    // An existing file is truncated to what is written now.
    const char shorter[] = {'a', 0, 'b'};
    // The zero in the middle shows that the given size decides how much is written, not a
    // terminator.
    EXPECT_EQ(0u, WriteFileContents(path.c_str(), shorter, sizeof shorter));
    EXPECT_TRUE(ReadBytes(path) == std::string(shorter, sizeof shorter));
    // A null pointer is accepted with size 0 and leaves an empty file.
    EXPECT_EQ(0u, WriteFileContents(path.c_str(), nullptr, 0));
    EXPECT_EQ(0u, ReadBytes(path).size());
    {
        KernelHandle locked(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(locked);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), WriteFileContents(path.c_str(), shorter, 1));
    }
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    // A missing folder is reported as an error and not created.
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
              WriteFileContents((std::wstring(directory) + L"kelvarn-no-such-folder\\page.htm").c_str(),
                                shorter, 1));
}

// The file exists and can be read, so the failure comes from its extension, for which no open
// command is expected to be registered.
TEST(ShellFilesTest, OpenWithShellFailsForAFileWithoutAnOpenCommand)
{
    wchar_t directory[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, directory));
    const std::wstring path = std::wstring(directory) + L"kelvarn-open-" +
                              std::to_wstring(GetCurrentProcessId()) + L".kelvarn-none";
    ASSERT_EQ(0u, WriteFileContents(path.c_str(), "x", 1));
    EXPECT_FALSE(OpenWithShell(path.c_str()));
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

} // namespace
