// The layout checker run as an integrator runs it, on the packaged kelvarn.exe.

#include "tests/support/Files.h"
#include "tests/support/Processes.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using TestSupport::Child;

namespace
{

const wchar_t kAboutKey[] = L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings\\Protection\\Gui\\About";
const char kLongProduct[] = "Brenwick Application Protection Suite for Professional Workstations and "
                            "Enterprise Servers, Extended Support "
                            "Edition";

struct Outcome
{
    DWORD exitCode = ~0u;
    std::string output;
};

Outcome RunChecker(const std::wstring& arguments, DWORD timeoutMs)
{
    Outcome outcome;
    Child checker;
    const std::wstring program = std::wstring(TestPaths::kDistDirectory) + L"\\tools\\kelvarn-layout.exe";
    if (!checker.Start(program, L"\"" + std::wstring(TestPaths::kDistExecutable) + L"\" " + arguments, true))
    {
        ADD_FAILURE() << "cannot start " << TestSupport::Narrow(program);
        return outcome;
    }
    outcome.output = checker.ReadAll(timeoutMs);
    EXPECT_TRUE(checker.Wait(10000, &outcome.exitCode)) << outcome.output;
    return outcome;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool HasValue(const wchar_t* key, const wchar_t* name)
{
    return RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

} // namespace

// Every window kind in every language of the shipped block, with and without a picture, at 96 and
// at 144 dpi: nothing is clipped, cut, overlapping or outside its window.
TEST(LayoutChecker, TheShippedTextsFitAtBothResolutions)
{
    const Outcome outcome = RunChecker(L"", 1400000);
    EXPECT_EQ(0u, outcome.exitCode) << outcome.output;
    const std::vector<std::string> lines = Lines(outcome.output);
    ASSERT_FALSE(lines.empty());
    // 18 languages, 9 kinds with and without the picture, 2 resolutions.
    EXPECT_EQ("kelvarn-layout: 648 windows checked, 0 problems", lines.back()) << outcome.output;
}

// A product name longer than the title bars: every window's title is cut, and the checker says
// so for each kind, with the picture and without; the setting is gone again afterwards.
TEST(LayoutChecker, APlantedOverLongProductNameIsFoundInEveryTitle)
{
    ASSERT_FALSE(HasValue(kAboutKey, L"Product"));
    TestSupport::TempFolder folder(L"kelvarn-layout-test");
    const std::string reg = std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\") +
                            TestSupport::Narrow(kAboutKey) + "]\r\n\"Product\"=\"" + kLongProduct + "\"\r\n";
    const std::wstring regFile = folder.File(L"long-product.reg");
    ASSERT_TRUE(TestSupport::WriteFileBytes(regFile, reg));
    const std::wstring pictures = folder.File(L"pictures");

    const Outcome outcome = RunChecker(
        L"--settings \"" + regFile + L"\" --png \"" + pictures + L"\" --languages 0x0409 --dpi 96", 300000);
    EXPECT_EQ(1u, outcome.exitCode) << outcome.output;
    const char* const kinds[] = {"message", "message-long", "progress", "option",        "usage",
                                 "error",   "collection",   "support",  "report-failure"};
    for (const char* kind : kinds)
    {
        for (const std::string& name : {std::string(kind), std::string(kind) + "-picture"})
        {
            // The finding names the title by its beginning.
            const std::string prefix = "0x0409 English (United States), 96 dpi, " + name +
                                       ": title (#32770) \"" + std::string(kLongProduct).substr(0, 40);
            bool found = false;
            for (const std::string& line : Lines(outcome.output))
            {
                found = found || (line.compare(0, prefix.size(), prefix) == 0 &&
                                  line.find("\": clipped, needs ") != std::string::npos);
            }
            EXPECT_TRUE(found) << name << "\n" << outcome.output;
            EXPECT_TRUE(
                TestSupport::FileExists(pictures + L"\\" + TestSupport::Widen(name) + L"-0x0409-96dpi.png"))
                << name;
        }
    }
    EXPECT_FALSE(HasValue(kAboutKey, L"Product"));
}
