/*
 * Tests DefaultGui on objects of its own: its language list, its connection with DefaultLogic, the
 * preconditions of the progress-bar calls, and the separate module that can supply dialog
 * templates. Failed preconditions are expected as thrown LMessageExceptions, whose text is
 * compared with the asserted condition. The current language and the module file beside the
 * executable outlive a single GUI object, so the fixtures put them into a known state before a
 * test and reset them afterwards. The module tests place or remove that file first and create the
 * GUI after it.
 */
#include "gui/DefaultGui.h"
#include "gui/DefaultLogic.h"
#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/SystemManager.h"
#include "tests/gui/TestEnvironment.h"
#include "tests/gui/pages/TestWindows.h"
#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

using TestSupport::ThrownMessage;
using TestSupport::ToStd;

// Gives a test a GUI with English at index 0, selected, and German at index 1.
class LanguageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::SetCurrentLanguage(TestEnvironment::kEnglish);
        wchar_t english[] = L"English";
        wchar_t german[] = L"Deutsch";
        const IGui::LanguageInformation languages[] = {{english, TestEnvironment::kEnglish},
                                                       {german, TestEnvironment::kGerman}};
        static_cast<IGui&>(m_gui).SetLanguageInformation(languages, 2, 0);
        // The list is a copy: the caller's texts may go away.
        english[0] = german[0] = L'X';
    }
    // SelectLanguage() also changes the current language of the test environment, which the next
    // test would otherwise inherit.
    void TearDown() override { TestEnvironment::SetCurrentLanguage(TestEnvironment::kEnglish); }

    std::unique_ptr<DefaultGui> m_guiObject{new DefaultGui};
    // Must stay below m_guiObject: members are initialized in order of declaration, and this one
    // dereferences the pointer.
    DefaultGui& m_gui = *m_guiObject;
};

TEST_F(LanguageTest, TheListIsCopiedWithItsSelection)
{
    const DefaultGui::LanguageList& list = m_gui.GetLanguageInformation();
    ASSERT_EQ(2u, list.GetCount());
    // SetUp() has overwritten the first letter of both source buffers, so a list that only kept
    // the pointers would show "Xnglish" and "Xeutsch" here.
    EXPECT_EQ(L"English", ToStd(list[0].m_name));
    EXPECT_EQ(TestEnvironment::kEnglish, list[0].m_languageId);
    EXPECT_EQ(L"Deutsch", ToStd(list[1].m_name));
    EXPECT_EQ(TestEnvironment::kGerman, list[1].m_languageId);
    EXPECT_EQ(0u, m_gui.GetSelectedLanguage());

    // A second call replaces the list instead of adding to it, so the count is 1 and not 3. A null
    // name is accepted and becomes an empty text.
    const IGui::LanguageInformation one[] = {{nullptr, 0x40C}};
    static_cast<IGui&>(m_gui).SetLanguageInformation(one, 1, 0);
    ASSERT_EQ(1u, m_gui.GetLanguageInformation().GetCount());
    EXPECT_TRUE(m_gui.GetLanguageInformation()[0].m_name.IsEmpty());
}

TEST_F(LanguageTest, SelectLanguageSwitchesTheTextsOfLaterLoads)
{
    EXPECT_EQ(L"Exit", ToStd(m_gui.LoadStringW(TestEnvironment::kGreetingId)));
    // Index 1 is the German entry, so the same text id now gives "Beenden" in place of "Exit".
    m_gui.SelectLanguage(1);
    EXPECT_EQ(1u, m_gui.GetSelectedLanguage());
    EXPECT_EQ(TestEnvironment::kGerman, TestEnvironment::GetCurrentLanguage());
    EXPECT_EQ(L"Beenden", ToStd(m_gui.LoadStringW(TestEnvironment::kGreetingId)));
    m_gui.SelectLanguage(0);
    EXPECT_EQ(L"Exit", ToStd(m_gui.LoadStringW(TestEnvironment::kGreetingId)));
}

TEST_F(LanguageTest, AnUnknownIdIsEmptyAndNoTextIsLeaked)
{
    const long before = TestEnvironment::GetOutstandingAllocations();
    EXPECT_TRUE(m_gui.LoadStringW(TestEnvironment::kMissingId).IsEmpty());
    // The results are dropped at once. One allocation left behind per load would raise the count
    // by ten.
    for (int i = 0; i < 10; ++i)
    {
        m_gui.LoadStringW(TestEnvironment::kGreetingId);
    }
    EXPECT_EQ(before, TestEnvironment::GetOutstandingAllocations());
}

TEST_F(LanguageTest, AnIndexBeyondTheListIsAFatalAssertion)
{
    // The list has two entries, so 2 is the first index out of range. The assertion has to come
    // before any change: the selection and the current language are both still the old ones
    // afterwards.
    EXPECT_EQ("Assertion failed, index < m_languages.GetCount()",
              ThrownMessage<LMessageException>([this] { m_gui.SelectLanguage(2); }));
    EXPECT_EQ(0u, m_gui.GetSelectedLanguage());
    EXPECT_EQ(TestEnvironment::kEnglish, TestEnvironment::GetCurrentLanguage());
}

// Another GUI, for the logic's check that it was given the built-in one.
class OtherGui : public IGui
{
public:
    // The members do nothing and return zero, null or false. The test needs only an object that is
    // an IGui but no DefaultGui.
    void SetLogic(ILogic*) override {}
    void HidePage() override {}
    int IsWindowShown() override { return 0; }
    PseString FormatVersion() override { return PseString{nullptr}; }
    PseString FormatErrorCode(unsigned int) override { return PseString{nullptr}; }
    PseString FormatVersionAndErrorCode(unsigned int) override { return PseString{nullptr}; }
    unsigned int ShowErrorWindow(unsigned int, unsigned int, unsigned int, unsigned int, const wchar_t*,
                                 bool) override
    {
        return 0;
    }
    unsigned int ShowErrorWindowSimple(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                       unsigned int, unsigned int, bool) override
    {
        return 0;
    }
    bool IsProgressBarWindowShown() override { return false; }
    void ShowProgressBarWindow(unsigned int, unsigned int) override {}
    void FillProgressBarWindow(unsigned int) override {}
    void AnimateProgressBarWindow(unsigned int) override {}
    unsigned int ShowStartupWindow(unsigned int, unsigned int, unsigned int) override { return 0; }
    void ShowReportWindow(const wchar_t*, unsigned int, unsigned int) override {}
    void ShowReportWindow(unsigned int, unsigned int, unsigned int) override {}
    void ShowReportWindow(unsigned int, unsigned int) override {}
    void SetLanguageInformation(const LanguageInformation*, unsigned int, unsigned int) override {}
};

TEST(LogicTest, TheGuiAndTheLogicAreConnectedOnlyWithEachOther)
{
    DefaultGui gui;
    DefaultLogic logic;
    EXPECT_EQ("Assertion failed, m_logic != NULL",
              ThrownMessage<LMessageException>([&gui] { gui.SetLogic(nullptr); }));
    EXPECT_EQ("Assertion failed, m_gui != NULL",
              ThrownMessage<LMessageException>([&logic] { logic.SetGui(nullptr); }));
    OtherGui other;
    // A GUI of another type fails with the same assertion as a null pointer.
    EXPECT_EQ("Assertion failed, m_gui != NULL",
              ThrownMessage<LMessageException>([&logic, &other] { logic.SetGui(&other); }));

    static_cast<ILogic&>(logic).SetGui(&gui);
    gui.SetLogic(&logic);
    EXPECT_EQ(&gui, logic.GetGui());
    EXPECT_EQ(&logic, gui.GetLogic());
}

TEST(DefaultGuiTest, FillingOrAnimatingNeedsACurrentProgressBarWindow)
{
    DefaultGui gui;
    IGui& igui = gui;
    EXPECT_FALSE(igui.IsProgressBarWindowShown());
    // Two checks come one after the other: first that there is a page at all, then that it is a
    // progress-bar window. The differing messages show which one failed.
    EXPECT_EQ("Assertion failed, m_currentPage.Valid()",
              ThrownMessage<LMessageException>([&igui] { igui.FillProgressBarWindow(10); }));
    EXPECT_EQ("Assertion failed, m_currentPage.Valid()",
              ThrownMessage<LMessageException>([&igui] { igui.AnimateProgressBarWindow(10); }));

    // A page of another kind is no progress-bar window.
    WindowLog log;
    gui.ShowPage(LPtrRef<IBaseWindow>(new RecordingWindow(log, "other")));
    EXPECT_FALSE(igui.IsProgressBarWindowShown());
    EXPECT_EQ("Assertion failed, progressBarWindow.Valid()",
              ThrownMessage<LMessageException>([&igui] { igui.FillProgressBarWindow(10); }));
    EXPECT_EQ("Assertion failed, progressBarWindow.Valid()",
              ThrownMessage<LMessageException>([&igui] { igui.AnimateProgressBarWindow(10); }));
    gui.HidePage();

    // Showing and hiding a page has left this at 0. MarkWindowShown() turns it to 1 although no
    // page is up.
    EXPECT_EQ(0, igui.IsWindowShown());
    gui.MarkWindowShown();
    EXPECT_EQ(1, igui.IsWindowShown());
}

// Only the last dot after the last backslash counts: "app.v2.exe" loses ".exe" and becomes
// "app.v2.forms". Without such a dot the result is empty; the extension is not simply appended.
TEST(FormsModuleTest, ThePathReplacesTheExtensionOfTheFileName)
{
    const struct
    {
        const wchar_t* executable;
        const wchar_t* forms;
    } cases[] = {
        {L"C:\\Program Files\\Kelvarn\\kelvarn.exe", L"C:\\Program Files\\Kelvarn\\kelvarn.forms"},
        {L"C:\\dir\\app.v2.exe", L"C:\\dir\\app.v2.forms"},
        {L"kelvarn.exe", L"kelvarn.forms"},
        {L"C:\\dir.d\\kelvarn", L""}, // the dot belongs to a directory
        {L".exe", L""},               // the first character is never taken as the dot
        {L"", L""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(std::wstring(c.forms), ToStd(DefaultGui::MakeFormsModulePath(c.executable)))
            << c.executable;
    }
}

class FormsModuleFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_formsPath = DefaultGui::MakeFormsModulePath(LCommon::System::GetModulePathName(nullptr));
        ASSERT_FALSE(m_formsPath.IsEmpty());
        // Removes a copy that an interrupted run may have left. The result is ignored because the
        // file is normally absent.
        DeleteFileW(m_formsPath.Str());
    }
    // Also runs when an ASSERT has left the test body early; the body's local GUI is gone by then.
    void TearDown() override { DeleteFileW(m_formsPath.Str()); }

    LUnicodeString m_formsPath;
};

TEST_F(FormsModuleFileTest, WithoutTheModuleTheTemplatesComeFromTheExecutable)
{
    DefaultGui gui;
    EXPECT_EQ(nullptr, gui.GetFormsModule());
    // With no forms module, the resource module falls back to the executable's own handle.
    EXPECT_EQ(GetModuleHandleW(nullptr), gui.GetResourceModule());
    // The GUI works without it.
    LPtrRef<DialogWindow> window(new DialogWindow(gui));
    gui.ShowPage(LPtrRef<IBaseWindow>(window));
    EXPECT_NE(nullptr, window->GetWindowHandle());
    gui.HidePage();
}

INT_PTR CALLBACK NoDialogProcedure(HWND, UINT, WPARAM, LPARAM)
{
    // FALSE means the message was not handled, which leaves it to the dialog manager's default
    // processing.
    return FALSE;
}

// Whether `module` (as a loader handle, a mapped resource image included) is mapped in this process.
bool IsMapped(HMODULE module)
{
    MEMORY_BASIC_INFORMATION info = {};
    // The loader marks handles of modules mapped only as data or resources in their lowest bits.
    // Clearing two bits gives the base address: 0x10000002 becomes 0x10000000.
    const void* base = reinterpret_cast<const void*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR(3));
    // An image mapping is MEM_IMAGE and a plain data file mapping is MEM_MAPPED. Once the module
    // is released, its address is normally free and the state is no longer MEM_COMMIT.
    return VirtualQuery(base, &info, sizeof(info)) == sizeof(info) && info.State == MEM_COMMIT &&
           (info.Type == MEM_IMAGE || info.Type == MEM_MAPPED);
}

TEST_F(FormsModuleFileTest, TheModulesTemplatesAreUsedAndNoneOfItsCodeRuns)
{
    const std::wstring executable = ToStd(LCommon::System::GetModulePathName(nullptr));
    const std::wstring directory = executable.substr(0, executable.rfind(L'\\') + 1);
    // The templates' text boxes, which the application object provides in the executable.
    LCommon::System::ModuleHandle richEdit(LoadLibraryW(L"Riched20.dll"));
    // Creating a dialog fails if the window class of one of its controls is not registered.
    // Loading this library registers the rich edit class, so it stays loaded for the whole loop.
    ASSERT_TRUE(richEdit.valid());
    const struct
    {
        const char* module;
        bool templates;
    } cases[] = {{GUI_TEST_FORMS_DIALOGS_MODULE, true}, {GUI_TEST_FORMS_MODULE, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.module);
        const std::string name = c.module;
        const std::wstring source = directory + std::wstring(name.begin(), name.end());
        ASSERT_TRUE(CopyFileW(source.c_str(), m_formsPath.Str(), FALSE)) << GetLastError();
        // A null value deletes the variable, so a trace left earlier cannot be taken for one of
        // this case.
        SetEnvironmentVariableW(L"KELVARN_TEST_FORMS_MODULE_RAN", nullptr);
        // Declared outside the block so that the address can still be checked after the GUI is
        // destroyed.
        HMODULE module = nullptr;
        {
            DefaultGui gui;
            module = gui.GetFormsModule();
            ASSERT_NE(nullptr, module);
            EXPECT_EQ(module, gui.GetResourceModule());
            EXPECT_TRUE(IsMapped(module));
            // Its entry point never ran.
            EXPECT_EQ(0u, GetEnvironmentVariableW(L"KELVARN_TEST_FORMS_MODULE_RAN", nullptr, 0));
            // The windows' templates come from it; a module without them gives no window its
            // template, as before.
            EXPECT_EQ(c.templates,
                      FindResourceW(gui.GetResourceModule(), MAKEINTRESOURCEW(2000), RT_DIALOG) != nullptr);
            HWND dialog = CreateDialogParamW(gui.GetResourceModule(), MAKEINTRESOURCEW(2000), nullptr,
                                             NoDialogProcedure, 0);
            EXPECT_EQ(c.templates, dialog != nullptr) << GetLastError();
            if (dialog != nullptr)
            {
                EXPECT_NE(nullptr, GetDlgItem(dialog, 2008));
                // The dialog goes before the GUI whose module supplied its template.
                DestroyWindow(dialog);
            }
        }
        // Released with the GUI.
        EXPECT_FALSE(IsMapped(module));
        EXPECT_EQ(0u, GetEnvironmentVariableW(L"KELVARN_TEST_FORMS_MODULE_RAN", nullptr, 0));
        // Windows refuses to delete a file that is still mapped as an image, so this needs the
        // release above. It also clears the path for the next case.
        EXPECT_TRUE(DeleteFileW(m_formsPath.Str())) << GetLastError();
    }
}

} // namespace
