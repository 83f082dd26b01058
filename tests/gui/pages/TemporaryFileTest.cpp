#include "gui/TemporaryFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace
{

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The report is the user's and outlives its record (and the process); a help page goes with its
// record.
TEST(TemporaryFileTest, TheFileIsMadeOnceInTheTemporaryDirectoryAndOnlyTheReportOutlivesItsRecord)
{
    wchar_t directory[MAX_PATH + 1];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, directory));
    std::wstring report;
    std::wstring help;
    {
        TemporaryFile reportFile(LW("txt"), TemporaryFile::kKeptAfterProcess);
        TemporaryFile helpFile(LW("htm"));
        report = reportFile.GetPath().Str();
        help = helpFile.GetPath().Str();
        ASSERT_GT(report.size(), 4u);
        EXPECT_EQ(0u, report.find(directory));
        EXPECT_EQ(L".txt", report.substr(report.size() - 4));
        EXPECT_EQ(L".htm", help.substr(help.size() - 4));
        EXPECT_TRUE(Exists(report));
        EXPECT_TRUE(Exists(help));
        EXPECT_EQ(report, std::wstring(reportFile.GetPath().Str())); // reused
        // Only the file that goes with the process is marked temporary.
        EXPECT_EQ(0u, GetFileAttributesW(report.c_str()) & FILE_ATTRIBUTE_TEMPORARY);

        TemporaryFile second(LW("txt"));
        EXPECT_NE(report, std::wstring(second.GetPath().Str()));
    }
    EXPECT_TRUE(Exists(report));
    EXPECT_FALSE(Exists(help));
    DeleteFileW(report.c_str());
}

// A process that ends without destroying its records (a terminate request) removes first what
// their destruction would: the help pages of every record, not the report. A record used
// afterwards makes a new file.
TEST(TemporaryFileTest, RemovingTheFilesOfTheProcessRemovesWhatTheRecordsWouldRemove)
{
    TemporaryFile reportFile(LW("txt"), TemporaryFile::kKeptAfterProcess);
    TemporaryFile helpFile(LW("htm"));
    TemporaryFile otherHelp(LW("htm"));
    const std::wstring report = reportFile.GetPath().Str();
    const std::wstring help = helpFile.GetPath().Str();
    const std::wstring other = otherHelp.GetPath().Str();
    ASSERT_TRUE(Exists(report) && Exists(help) && Exists(other));

    TemporaryFile::RemoveFilesOfProcess();
    EXPECT_TRUE(Exists(report));
    EXPECT_FALSE(Exists(help));
    EXPECT_FALSE(Exists(other));
    EXPECT_EQ(report, std::wstring(reportFile.GetPath().Str()));

    const std::wstring again = helpFile.GetPath().Str();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(Exists(again));
    TemporaryFile::RemoveFilesOfProcess();
    EXPECT_FALSE(Exists(again));
    DeleteFileW(report.c_str());
}

} // namespace
