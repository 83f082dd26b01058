// The windows of the error path in every language of the string block: the
// error window, the collection's progress window, the support window and the
// message that the report cannot be shown. Every text fits its text box without
// a scroll bar and every caption fits its button.
//
// The block also holds the English variant that a process without windows uses
// for its log. The language selector leaves it out, but any caller of the
// export that sets the current language can make it current while windows are
// shown, so it is checked too, made current through that export.

#include "gui/DefaultGui.h"
#include "res/forms/resource.h"
#include "sdk/Exports.h"
#include "shell/UserInterface.h"
#include "tests/gui/windows/WindowsTestSupport.h"
#include "tools/driver/Layout.h"
#include "tools/driver/WindowDriver.h"
#include "res/strings/StringIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace WindowDriver;
using namespace WindowsTestSupport;

namespace
{

// The contacts are settings whose defaults depend on the language, so they are
// set again after every change of language.
void SetContacts()
{
    PSE_SetString(L"Protection.Gui.Support.Email", L"customer.support@example.test");
    PSE_SetString(L"Protection.Gui.Support.Page", L"https://support.example.test/kelvarn/contact");
    PSE_SetString(L"Protection.Gui.Support.Phone", L"+1 555 0100 200");
}

void ExpectUnclipped(HWND dialog, const char* window)
{
    SCOPED_TRACE(window);
    EXPECT_FALSE(NeedsScrollBar(GetControl(dialog, IDC_TEXT))) << "the text needs a scroll bar";
    if (IsControlVisible(dialog, IDC_LANGUAGE))
    {
        EXPECT_TRUE(LanguageSelectorShowsEveryEntry(dialog));
    }
    for (unsigned int id = IDC_BUTTON0; id <= IDC_BUTTON3; ++id)
    {
        if (IsControlVisible(dialog, id))
        {
            HWND button = GetControl(dialog, id);
            EXPECT_LE(NeededWidth(button, GetControlText(dialog, id), TextKind::Button),
                      AvailableWidth(button, TextKind::Button))
                << "button " << id;
        }
    }
}

class ErrorWindowLanguagesTest : public WindowsTest
{
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        const std::wstring reportFile = Gui().GetReportFile().GetPath().Str();
        ASSERT_FALSE(reportFile.empty());
        // Somebody else holds the report file open, so that "View Report" ends in the failure message.
        m_locked = CreateFileW(reportFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_locked);
    }

    void TearDown() override
    {
        if (m_locked != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_locked);
        }
        WindowsTest::TearDown();
        PSE_SetString(L"Protection.Gui.Support.Email", L"");
        PSE_SetString(L"Protection.Gui.Support.Page", L"");
        PSE_SetString(L"Protection.Gui.Support.Phone", L"");
    }

    // Makes `language` current: through the selector's list when it offers it,
    // otherwise through the export.
    static void MakeCurrent(unsigned int language)
    {
        if (LanguageIndex(language) != ~0u)
        {
            SelectLanguage(language);
        }
        else
        {
            PSE_SetCurrentLanguage(language);
        }
    }

    HANDLE m_locked = INVALID_HANDLE_VALUE;
};

class NothingIsClippedInAnyLanguageOfTheBlock : public ErrorWindowLanguagesTest
{
public:
    void TestBody() override;
};

// Registered after every test of the program, so that it runs last, never as the process's first
// windows (see CMakeLists.txt).
const bool kRegistered = RegisterLast(
    []
    {
        testing::RegisterTest("ErrorWindowLanguagesTest", "NothingIsClippedInAnyLanguageOfTheBlock", nullptr,
                              nullptr, __FILE__, __LINE__,
                              []() -> ErrorWindowLanguagesTest*
                              { return new NothingIsClippedInAnyLanguageOfTheBlock; });
    });

} // namespace

void NothingIsClippedInAnyLanguageOfTheBlock::TestBody()
{
    // It runs last, after other windows of this process.
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    ASSERT_GT(unit.total_test_suite_count(), 1);
    EXPECT_EQ(unit.GetTestSuite(unit.total_test_suite_count() - 1), unit.current_test_suite())
        << "the languages test is not the last of the program";
    bool ranBefore = false;
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
    {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count() && &suite != unit.current_test_suite(); ++j)
        {
            ranBefore = ranBefore || suite.GetTestInfo(j)->result()->start_timestamp() != 0;
        }
    }
    EXPECT_TRUE(ranBefore) << "no test ran before the languages test in this process";

    LArray<unsigned int, unsigned int&, 16> languages;
    UserInterface::Instance().GetStringBlocks().GetLanguageSet(languages);
    ASSERT_GT(languages.GetCount(), 1u);
    std::vector<unsigned int> notOffered;
    for (unsigned int i = 0; i < languages.GetCount(); ++i)
    {
        const unsigned int language = languages[i];
        SCOPED_TRACE(testing::Message() << "language 0x" << std::hex << language);
        if (LanguageIndex(language) == ~0u)
        {
            notOffered.push_back(language);
        }
        MakeCurrent(language);
        ASSERT_EQ(language, PSE_GetCurrentLanguage());
        SetContacts();

        // The widest error window: four buttons and the internal-error text.
        const std::wstring text = std::wstring(
            LUnicodeString::Format(LoadText(StringId::kInternalError).c_str(), 0xC0000001u).Str());
        {
            Caller caller(
                [&text] {
                    return Gui().ShowErrorWindowSimple(text.c_str(), L"d", L"r", StringId::kBack,
                                                       StringId::kOk, 0, false);
                });
            HWND error = FindDialog(GetCurrentProcessId());
            ASSERT_NE(nullptr, error);
            ExpectUnclipped(error, "error");
            ASSERT_TRUE(
                ActUntil([error] { PressButton(error, IDC_BUTTON3); }, [&caller] { return caller.Done(0); }));
            EXPECT_EQ(0xFF06u, caller.Result());
            Gui().HidePage();
            ASSERT_TRUE(WaitUntilGone(error));
        }

        // The progress window of the collection.
        Gui().ShowProgressBarWindow(StringId::kInformationTitle, StringId::kCollecting);
        HWND progress = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, progress);
        ExpectUnclipped(progress, "progress");
        Gui().HidePage();
        ASSERT_TRUE(WaitUntilGone(progress));

        // The support window with all three contacts, as "Error report" leads to
        // it, and the failure message over it.
        Caller caller(
            []
            {
                return Gui().ShowSupportWindow(LUnicodeString(L"3.12.4407.52; C0000001; ES: 11, 0"),
                                               LUnicodeString(L"3.12.4407.52; C0000001; ES: 33, 22, 11, 0"),
                                               0);
            });
        HWND support = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, support);
        ExpectUnclipped(support, "support");
        HWND failure = nullptr;
        ASSERT_TRUE(ActUntil([support] { PressButton(support, IDC_BUTTON0); },
                             [&]
                             {
                                 failure = FindDialog(GetCurrentProcessId(), 0, {support});
                                 return failure != nullptr && Gui().GetPreservedPageCount() == 1 &&
                                        FindDialogs(GetCurrentProcessId()).size() == 1;
                             }));
        ExpectUnclipped(failure, "report failure");
        // Leaving from the failure message leaves the support window too.
        ASSERT_TRUE(
            ActUntil([failure] { PressButton(failure, IDC_BUTTON1); }, [&caller] { return caller.Done(0); }));
        EXPECT_EQ(0xFF06u, caller.Result());
        Gui().HidePage();
    }
    // The block's log-file English is among them, although nobody can pick it.
    EXPECT_EQ(std::vector<unsigned int>{UserInterface::kNoGuiLanguage}, notOffered);
}
