/*
 * Launches a small helper program through RunHelperProgram and checks the exit code that comes
 * back, the working directory and parameters the helper receives, and the exception for a helper
 * that does not exist. The tests expect the helper to end with the number given as its first
 * parameter and, when a second one names a file, to write its working directory and parameters
 * there, which ReadTextFile then loads.
 */
#include "shell/HelperLaunch.h"

#include "lcommon/core/LException.h"

#include "tests/support/Exceptions.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using TestSupport::WideMessageOf;

namespace
{

// The folder of the stand-in core module "yrdalume.x64".
std::wstring HelperDirectory()
{
    return std::wstring(TestPaths::kCoreModuleFromArgumentsDirectory) + L"\\";
}

// A file that cannot be opened gives an empty text, so a missing report fails the searches in the
// test instead of stopping it here.
std::wstring ReadTextFile(const std::wstring& path)
{
    // In binary mode the CRT takes wide characters as they are stored, without code page or line
    // end conversion.
    FILE* in = _wfopen(path.c_str(), L"rb");
    if (in == nullptr)
    {
        return L"";
    }
    std::wstring text;
    wchar_t line[1024];
    // A line longer than 1023 characters comes in several pieces, which the appending joins again.
    while (fgetws(line, 1024, in) != nullptr)
    {
        text += line;
    }
    fclose(in);
    return text;
}

} // namespace

TEST(HelperLaunch, ReturnsTheHelpersExitCode)
{
    const std::wstring helper = HelperDirectory() + L"yrdalume.x64";
    for (int code : {0, 5, 0x7F})
    {
        // The helper gets the code as decimal text: 0x7F is passed as "127" and has to come back
        // as 127.
        const std::wstring parameters = std::to_wstring(code);
        EXPECT_EQ(RunHelperProgram(LUnicodeString(helper.c_str()), LUnicodeString(parameters.c_str()),
                                   LUnicodeString(HelperDirectory().c_str()), 1, nullptr, nullptr),
                  static_cast<unsigned int>(code));
    }
}

TEST(HelperLaunch, RunsInTheHelperDirectoryWithTheParameters)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring report =
        std::wstring(temp) + L"kelvarn-helper-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    // A report left by an earlier process with the same id would otherwise be taken for this
    // run's.
    DeleteFileW(report.c_str());
    const std::wstring helper = HelperDirectory() + L"yrdalume.x64";
    // The quotes keep the report path one parameter when the temporary folder has spaces in its
    // name.
    const std::wstring parameters = L"3 \"" + report + L"\"";
    // A working directory other than the helper's own proves the directory is passed on.
    EXPECT_EQ(RunHelperProgram(LUnicodeString(helper.c_str()), LUnicodeString(parameters.c_str()),
                               LUnicodeString(temp), 0, nullptr, nullptr),
              3u);
    const std::wstring written = ReadTextFile(report);
    DeleteFileW(report.c_str());
    std::wstring tempDirectory(temp);
    if (!tempDirectory.empty() && tempDirectory.back() == L'\\')
    {
        // GetTempPathW ends the path with a backslash, while the reported directory is compared
        // without one.
        tempDirectory.pop_back();
    }
    EXPECT_EQ(written.find(tempDirectory + L"\n"), 0u) << std::string(written.begin(), written.end());
    EXPECT_NE(written.find(report), std::wstring::npos);
}

TEST(HelperLaunch, MissingHelperIsAShellFailureWithItsErrorCode)
{
    const std::wstring helper = HelperDirectory() + L"missing-helper.x64";
    try
    {
        RunHelperProgram(LUnicodeString(helper.c_str()), LUnicodeString(L"/eventlog:register"),
                         LUnicodeString(HelperDirectory().c_str()), 1, nullptr, nullptr);
        FAIL() << "no exception";
    }
    catch (const LUnicodeStringException& e)
    {
        const std::wstring expected =
            L"Unable to run application \"" + helper + L"\", using ShellExecuteEx, error code 2";
        EXPECT_EQ(WideMessageOf(e), expected);
        ASSERT_NE(e.GetLocation(), nullptr);
        // The location holds the full signature of RunHelperInternal, so a new name or parameter
        // type there changes this text.
        EXPECT_STREQ(e.GetLocation(), "unsigned int __cdecl UserInterface::RunHelperInternal(class "
                                      "LUnicodeString,class LUnicodeString,unsigned int,unsigned int)");
    }
}
