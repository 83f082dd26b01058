/*
 * Checks the life of temporary files through the file system: the records are built in an inner
 * block, their paths are copied out, and the files must be gone once that block has closed.
 */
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

TEST(TemporaryFileTest, TheFileIsMadeOnceInTheTemporaryDirectoryAndDeletedWithItsRecord)
{
    wchar_t directory[MAX_PATH + 1];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, directory));
    std::wstring report;
    std::wstring help;
    {
        TemporaryFile reportFile(LW("txt"));
        TemporaryFile helpFile(LW("htm"));
        // Copied into strings declared outside the block, because the paths are still needed after
        // the records are destroyed.
        report = reportFile.GetPath().Str();
        help = helpFile.GetPath().Str();
        // With fewer than four characters, size() - 4 would wrap and substr would throw.
        ASSERT_GT(report.size(), 4u);
        EXPECT_EQ(0u, report.find(directory));
        EXPECT_EQ(L".txt", report.substr(report.size() - 4));
        EXPECT_EQ(L".htm", help.substr(help.size() - 4));
        EXPECT_TRUE(Exists(report));
        EXPECT_TRUE(Exists(help));
        EXPECT_EQ(report, std::wstring(reportFile.GetPath().Str())); // reused

        TemporaryFile second(LW("txt"));
        EXPECT_NE(report, std::wstring(second.GetPath().Str()));
    }
    EXPECT_FALSE(Exists(report));
    EXPECT_FALSE(Exists(help));
}

} // namespace
