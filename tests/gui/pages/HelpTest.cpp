// Help pages: the overlay's page written to the help file and opened with the
// shell, and the two file helpers behind it.
//
// The "open" command of ".htm" files is the stand-in viewer beside this program
// (kelvarn-demo-viewer, tools/demo/ReportViewer.cpp) while these tests run; it
// leaves a record of every file it was asked to open.

#include "gui/DefaultGui.h"
#include "gui/ShellFiles.h"
#include "lcommon/system/HandleOwner.h"
#include "tests/gui/TestEnvironment.h"
#include "tests/support/ViewerAssociation.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using LCommon::System::KernelHandle;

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
    const std::string path = std::string(KELVARN_SOURCE_DIR) + "/res/help/NeutralHelp." + language + ".htm";
    const std::string bytes = ReadBytes(std::wstring(path.begin(), path.end()));
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
}

bool ViewerIsRunning()
{
    KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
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

class HelpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetCurrentLanguage(TestEnvironment::kEnglish);
        m_viewer.reset(new TestSupport::ViewerAssociation(
            L".htm", L"KelvarnTest.HelpViewer", TestSupport::OwnDirectory() + L"\\" + GUI_HELP_VIEWER));
        ASSERT_TRUE(m_viewer->Valid());
        m_gui.reset(new DefaultGui);
    }

    void TearDown() override
    {
        m_gui.reset();
        m_viewer.reset();
        TestEnvironment::SetCurrentLanguage(TestEnvironment::kEnglish);
    }

    std::vector<std::wstring> RecordFiles() const { return m_viewer->RecordFiles(); }
    TestSupport::ViewerAssociation::Opened WaitForRecord(size_t count)
    {
        return m_viewer->WaitForRecord(count);
    }

    std::unique_ptr<TestSupport::ViewerAssociation> m_viewer;
    std::unique_ptr<DefaultGui> m_gui;
};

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
    const std::wstring helpFile = m_gui->GetHelpFile().GetPath().Str();
    ASSERT_FALSE(helpFile.empty());
    size_t count = 0;
    for (const LanguageCase& c : cases)
    {
        SCOPED_TRACE(c.page);
        TestEnvironment::SetCurrentLanguage(c.language);
        const long allocations = TestEnvironment::GetOutstandingAllocations();
        m_gui->DisplayHelp(1);
        EXPECT_EQ(allocations, TestEnvironment::GetOutstandingAllocations());
        const TestSupport::ViewerAssociation::Opened opened = WaitForRecord(++count);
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

TEST(ShellFilesTest, WriteFileContentsWritesAllBytesOrReportsTheError)
{
    wchar_t directory[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, directory));
    const std::wstring path =
        std::wstring(directory) + L"kelvarn-write-" + std::to_wstring(GetCurrentProcessId()) + L".bin";

    const std::string longer(5000, 'x');
    EXPECT_EQ(0u, WriteFileContents(path.c_str(), longer.data(), longer.size()));
    EXPECT_TRUE(ReadBytes(path) == longer);
    // An existing file is truncated to what is written now.
    const char shorter[] = {'a', 0, 'b'};
    EXPECT_EQ(0u, WriteFileContents(path.c_str(), shorter, sizeof shorter));
    EXPECT_TRUE(ReadBytes(path) == std::string(shorter, sizeof shorter));
    EXPECT_EQ(0u, WriteFileContents(path.c_str(), nullptr, 0));
    EXPECT_EQ(0u, ReadBytes(path).size());
    {
        KernelHandle locked(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(locked);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), WriteFileContents(path.c_str(), shorter, 1));
    }
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND),
              WriteFileContents((std::wstring(directory) + L"kelvarn-no-such-folder\\page.htm").c_str(),
                                shorter, 1));
}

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
