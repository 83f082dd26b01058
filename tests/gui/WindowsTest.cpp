// The message, progress-bar and option windows, driven as a user would drive
// them: the application object of the executable runs in this process (with
// the shipped string block in its overlay), a caller thread shows a window
// through the GUI and waits, and the test thread finds the dialog and acts on it.

#include "gui/DefaultGui.h"
#include "gui/ProgressBarWindow.h"
#include "gui/SimpleWindow.h"
#include "gui/StartupWindow.h"
#include "res/forms/resource.h"
#include "shell/UserInterface.h"
#include "sdk/Exports.h"
#include "tests/gui/WindowsTestSupport.h"
#include "tests/support/Bitmaps.h"
#include "tests/support/ViewerAssociation.h"
#include "tools/driver/Layout.h"
#include "tools/driver/WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace WindowDriver;
using namespace WindowsTestSupport;

namespace
{

// Registers an input nobody waits for and waits until the window refuses
// input: from then on only a caller's wait makes it accept input again.
void MakeRefuse(HWND dialog, unsigned int button)
{
    PressButton(dialog, button);
    ASSERT_TRUE(WaitUntil([dialog, button] { return !IsControlEnabled(dialog, button); }));
}

const unsigned int kNotice = 0x32B6; // a text with paragraphs
const std::wstring kProduct = L"Brenwick";

LPtrRef<SimpleWindow> MakeSimpleWindow(unsigned int okResult, unsigned int cancelResult, unsigned int flags,
                                       unsigned int helpTopic, const wchar_t* text)
{
    return LPtrRef<SimpleWindow>(new SimpleWindow(
        Gui(), okResult, cancelResult, flags, helpTopic, LUnicodeString(L"Title"), LUnicodeString(text),
        LUnicodeString(L"Zero"), LUnicodeString(L"One"), LUnicodeString(L"Two"), LUnicodeString(L"Three")));
}

} // namespace

TEST_F(WindowsTest, MessageWindowFormsShowTheTextWithOneOkButton)
{
    struct Case
    {
        const char* name;
        std::function<void()> show;
        std::wstring text;
        bool languageSelector;
        bool closeGreyed;
        bool helpLink;
    };
    const std::wstring notice = LoadText(kNotice);
    const Case cases[] = {
        // A given text cannot be translated: no selector even when asked for.
        {"text", [] { Gui().ShowReportWindow(L"Given\r\ntext", 0, IBaseWindow::FlagLanguageSelection); },
         L"Given\r\ntext", false, false, false},
        {"string id", [] { Gui().ShowReportWindow(kNotice, 2, IBaseWindow::FlagLanguageSelection); }, notice,
         true, false, true},
        {"short", [] { Gui().ShowReportWindow(kNotice, 1); }, notice, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caller caller(
            [&c]
            {
                c.show();
                return 0u;
            });
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(kProduct, GetText(dialog));
        EXPECT_EQ(WithoutLineFeeds(c.text), WithoutLineFeeds(GetControlText(dialog, IDC_TEXT)));
        EXPECT_EQ(L"OK", GetControlText(dialog, IDC_BUTTON0));
        for (unsigned int id : {IDC_BUTTON1, IDC_BUTTON2, IDC_BUTTON3})
        {
            EXPECT_FALSE(IsControlVisible(dialog, id)) << id;
        }
        EXPECT_EQ(c.languageSelector, IsControlVisible(dialog, IDC_LANGUAGE));
        EXPECT_EQ(c.helpLink, IsControlVisible(dialog, IDC_HELP_LINK));
        EXPECT_EQ(c.closeGreyed, IsCloseGreyed(dialog));

        const std::function<bool()> done = [&caller] { return caller.Done(0); };
        if (c.closeGreyed)
        {
            // The close command does nothing: the caller still waits.
            EXPECT_FALSE(ActUntil([dialog] { Close(dialog); }, done, 4));
            ASSERT_TRUE(ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); }, done));
        }
        else
        {
            ASSERT_TRUE(ActUntil([dialog] { Close(dialog); }, done));
        }
        // The window stays the current page until the next page change.
        EXPECT_TRUE(IsWindowVisible(dialog));
        Gui().HidePage();
        EXPECT_FALSE(IsWindow(dialog));
    }
}

// The markup of a window's text: bold and link ranges as the control holds them.
TEST_F(WindowsTest, TextMarkupShowsAsBoldAndLinkRanges)
{
    LPtrRef<SimpleWindow> window =
        MakeSimpleWindow(0, 0, 0, 0, L"{b}Bold{\\b} text with {h1}a link{\\h} and {h2}another{\\h}.");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(L"Bold text with a link and another.", GetRichText(dialog, IDC_TEXT));
    EXPECT_EQ((std::vector<Range>{{0, 4}}), GetBoldRanges(dialog, IDC_TEXT));
    EXPECT_EQ((std::vector<Range>{{15, 21}, {26, 33}}), GetLinkRanges(dialog, IDC_TEXT));
    Gui().HidePage();
}

// A real click on a link's text ends the wait with that link's input. Each
// click waits until the window accepts input again: a click that arrives
// between one input and the next wait is dropped, as it must be.
TEST_F(WindowsTest, ARealClickOnALinkEndsTheWaitWithItsInput)
{
    LPtrRef<SimpleWindow> window =
        MakeSimpleWindow(0, 0, 0, 0, L"{b}Bold{\\b} text with {h1}a link{\\h} and {h2}another{\\h}.");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    // An input nobody waits for: from here on the window refuses input until a caller waits.
    PressButton(dialog, IDC_BUTTON0);
    ASSERT_FALSE(window->IsInputEnabled());

    struct Case
    {
        const char* name;
        long character;
        unsigned int input;
    };
    const Case cases[] = {
        {"first link", 17, IBaseWindow::InputHyperlinkBase + 1},
        {"second link", 29, IBaseWindow::InputHyperlinkBase + 2},
        // At once at the same point: the system reports the second click of a double click.
        {"second link again", 29, IBaseWindow::InputHyperlinkBase + 2},
        {"first link again", 17, IBaseWindow::InputHyperlinkBase + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caller caller([&window] { return window->WaitForInput(); });
        ASSERT_TRUE(WaitUntil([&window] { return window->IsInputEnabled(); }));
        ClickCharacter(dialog, IDC_TEXT, c.character);
        ASSERT_TRUE(caller.Done());
        EXPECT_EQ(c.input, caller.Result());
        EXPECT_FALSE(window->IsInputEnabled());
    }

    // A click while the window refuses input is dropped; the next click on the
    // same link (the second of a double click) is the one that registers.
    HWND text = GetControl(dialog, IDC_TEXT);
    SendMessageW(text, EM_SETSEL, 0, 0);
    ClickCharacter(dialog, IDC_TEXT, 29);
    // The control moves its caret to the click (away from the start) when it has
    // handled the button-down.
    ASSERT_TRUE(WaitUntil(
        [text]
        {
            DWORD start = 0;
            SendMessageW(text, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            return start != 0;
        }));
    EXPECT_EQ(IBaseWindow::InputHyperlinkBase + 1, window->GetInput());
    Caller caller([&window] { return window->WaitForInput(); });
    ASSERT_TRUE(WaitUntil([&window] { return window->IsInputEnabled(); }));
    ClickCharacter(dialog, IDC_TEXT, 29);
    ASSERT_TRUE(caller.Done());
    EXPECT_EQ(IBaseWindow::InputHyperlinkBase + 2, caller.Result());
    Gui().HidePage();
}

TEST_F(WindowsTest, EveryInputEndsTheWaitWithItsValue)
{
    LPtrRef<SimpleWindow> window = MakeSimpleWindow(0xF0, 0xF1, 0, 2, L"Text");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(kProduct + L" - Title", GetText(dialog));
    MakeRefuse(dialog, IDC_BUTTON0);

    struct Case
    {
        const char* name;
        std::function<void()> act;
        unsigned int input;
    };
    const Case cases[] = {
        {"button 0", [dialog] { PressButton(dialog, IDC_BUTTON0); }, 2000},
        {"button 1", [dialog] { PressButton(dialog, IDC_BUTTON1); }, 2001},
        {"button 2", [dialog] { PressButton(dialog, IDC_BUTTON2); }, 2002},
        {"button 3", [dialog] { PressButton(dialog, IDC_BUTTON3); }, 2003},
        {"enter", [dialog] { PressKey(dialog, VK_RETURN); }, 0xF0},
        {"escape", [dialog] { PressKey(dialog, VK_ESCAPE); }, 0xF1},
        {"close", [dialog] { Close(dialog); }, IBaseWindow::InputClose},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caller caller([&window] { return window->WaitForInput(); });
        ASSERT_TRUE(WaitUntil([dialog] { return IsControlEnabled(dialog, IDC_BUTTON0); }));
        c.act();
        ASSERT_TRUE(caller.Done());
        EXPECT_EQ(c.input, caller.Result());
        // Nobody waits now: the window comes to refuse input.
        ASSERT_TRUE(WaitUntil([dialog] { return !IsControlEnabled(dialog, IDC_BUTTON0); }));
    }

    Gui().HidePage();
}

// F1 opens the help page once, inside the wait: the caller only sees the next
// input. The key is typed on a focused button, and with no control focused (as
// after the window has refused input long enough to disable its buttons, which
// takes the focus from the one that had it).
TEST_F(WindowsTest, F1OpensTheHelpPageOnceInsideTheWait)
{
    TestSupport::ViewerAssociation viewer(L".htm", L"KelvarnTest.HelpViewer",
                                          TestSupport::OwnDirectory() + L"\\" + GUI_HELP_VIEWER);
    ASSERT_TRUE(viewer.Valid());
    LPtrRef<SimpleWindow> window = MakeSimpleWindow(0xF0, 0xF1, 0, 2, L"Text");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    MakeRefuse(dialog, IDC_BUTTON0);
    const bool focusedButton[] = {true, false};
    size_t pages = 0;
    for (bool focused : focusedButton)
    {
        SCOPED_TRACE(focused ? "a button has the focus" : "no control has the focus");
        Caller caller([&window] { return window->WaitForInput(); });
        ASSERT_TRUE(WaitUntil([dialog] { return IsControlEnabled(dialog, IDC_BUTTON1); }));
        ASSERT_TRUE(BringToForeground(dialog));
        HWND button = GetControl(dialog, IDC_BUTTON1);
        if (focused)
        {
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
        }
        else
        {
            // As after the buttons were disabled with the focus on one of them.
            ClearFocus(dialog);
        }
        ASSERT_EQ(focused ? button : nullptr, GetFocusedControl(dialog));
        TypeKey(VK_F1);
        const TestSupport::ViewerAssociation::Opened opened = viewer.WaitForRecord(++pages);
        EXPECT_EQ(0, _wcsicmp(Gui().GetHelpFile().GetPath().Str(), opened.path.c_str()))
            << "opened another file";
        EXPECT_FALSE(opened.bytes.empty());
        EXPECT_FALSE(caller.Done(0));
        ASSERT_TRUE(
            ActUntil([dialog] { PressButton(dialog, IDC_BUTTON1); }, [&caller] { return caller.Done(0); }));
        EXPECT_EQ(2001u, caller.Result());
        // One key, one page.
        EXPECT_EQ(pages, viewer.RecordFiles().size());
        ASSERT_TRUE(WaitUntil([dialog] { return !IsControlEnabled(dialog, IDC_BUTTON1); }));
    }
    Gui().HidePage();
}

TEST_F(WindowsTest, WithoutHelpTopicOrWithNoCloseThoseInputsDoNothing)
{
    LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, IBaseWindow::FlagNoClose, 0, L"Text");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(IsControlVisible(dialog, IDC_HELP_LINK));
    MakeRefuse(dialog, IDC_BUTTON0);
    Caller caller([&window] { return window->WaitForInput(); });
    ASSERT_TRUE(WaitUntil([dialog] { return IsControlEnabled(dialog, IDC_BUTTON0); }));
    // In this order on the window's thread: help, close, Enter and Escape
    // (which have no value here), then button 3.
    PostMessageW(dialog, WM_HELP, 0, 0);
    Close(dialog);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PressKey(dialog, VK_ESCAPE);
    PostMessageW(GetControl(dialog, IDC_BUTTON3), BM_CLICK, 0, 0);
    ASSERT_TRUE(caller.Done());
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_EQ(2003u, caller.Result());
    Gui().HidePage();
}

TEST_F(WindowsTest, AfterAnInputTheWindowRefusesInputAndShowsTheWaitCursor)
{
    LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, 0, 0, L"Text");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    MoveMouse(Center(GetScreenRect(GetControl(dialog, IDC_TEXT))));
    MakeRefuse(dialog, IDC_BUTTON0);
    {
        Caller caller([&window] { return window->WaitForInput(); });
        ASSERT_TRUE(WaitUntil([dialog] { return IsControlEnabled(dialog, IDC_BUTTON0); }));
        // Two fast clicks: the second one is dropped.
        PressButton(dialog, IDC_BUTTON2);
        PressButton(dialog, IDC_BUTTON1);
        ASSERT_TRUE(caller.Done());
        EXPECT_EQ(2002u, caller.Result());
        EXPECT_EQ(2002u, window->GetInput());
    }
    // Nobody waits: after a moment the buttons are disabled and the cursor waits.
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    EXPECT_TRUE(WaitUntil(
        [dialog]
        { return !IsControlEnabled(dialog, IDC_BUTTON0) && !IsControlEnabled(dialog, IDC_BUTTON3); }));
    EXPECT_TRUE(WaitUntil([wait] { return GetShownCursor() == wait; })) << GetShownCursor();
    window->EnableInput();
    EXPECT_TRUE(IsControlEnabled(dialog, IDC_BUTTON0));
    EXPECT_TRUE(IsControlEnabled(dialog, IDC_BUTTON3));
    EXPECT_EQ(IBaseWindow::InputNone, window->GetInput());
    EXPECT_TRUE(WaitUntil([arrow] { return GetShownCursor() == arrow; }));
    Gui().HidePage();
}

TEST_F(WindowsTest, WindowsShareTheCentreOfTheLastWindow)
{
    Gui().SetWindowCenterX(0);
    Gui().SetWindowCenterY(0);
    LPtrRef<SimpleWindow> first = MakeSimpleWindow(0, 0, 0, 0, L"First");
    Gui().ShowPage(LPtrRef<IBaseWindow>(first));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    const POINT desktop = Center(GetScreenRect(GetDesktopWindow()));
    const POINT centre = Center(GetScreenRect(dialog));
    EXPECT_NEAR(desktop.x, centre.x, 1);
    EXPECT_NEAR(desktop.y, centre.y, 1);

    // The user drags the window; the next window comes up where this one is.
    ASSERT_TRUE(SetWindowPos(dialog, nullptr, 40, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    const POINT moved = Center(GetScreenRect(dialog));
    LPtrRef<SimpleWindow> second = MakeSimpleWindow(0, 0, 0, 0, L"Second");
    Gui().ShowPage(LPtrRef<IBaseWindow>(second));
    EXPECT_FALSE(IsWindow(dialog));
    HWND next = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, next);
    const POINT nextCentre = Center(GetScreenRect(next));
    EXPECT_NEAR(moved.x, nextCentre.x, 1);
    EXPECT_NEAR(moved.y, nextCentre.y, 1);
    Gui().HidePage();
}

TEST_F(WindowsTest, ATextThatDoesNotFitGrowsTheWindowOnce)
{
    std::wstring longText;
    for (int i = 0; i < 60; ++i)
    {
        longText += L"A line of a long message that needs a scroll bar.\r\n";
    }
    struct Case
    {
        const char* name;
        std::wstring text;
        bool grows;
    };
    const Case cases[] = {{"short", L"Short text.", false}, {"long", longText, true}};

    // What the short text gives, for each kind: the client height and the
    // distance of the language selector from the bottom edge.
    LONG templateHeight[2] = {0, 0};
    LONG selectorDistance[2] = {0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int progress : {0, 1})
        {
            LPtrRef<IBaseWindow> window;
            if (progress)
            {
                window = LPtrRef<IBaseWindow>(new ProgressBarWindow(
                    Gui(), 0, 0, IBaseWindow::FlagLanguageSelection, 0, LUnicodeString(L"T"),
                    LUnicodeString(c.text.c_str()), LUnicodeString(L"Cancel")));
            }
            else
            {
                window = LPtrRef<IBaseWindow>(
                    MakeSimpleWindow(0, 0, IBaseWindow::FlagLanguageSelection, 0, c.text.c_str()));
            }
            Gui().ShowPage(window);
            HWND dialog = FindDialog(GetCurrentProcessId());
            ASSERT_NE(nullptr, dialog);
            RECT units = {0, 0, 358, 134};
            MapDialogRect(dialog, &units);
            RECT growth = {0, 0, 0, 64};
            MapDialogRect(dialog, &growth);
            RECT client = {};
            GetClientRect(dialog, &client);
            const LONG distance = client.bottom - GetControlRect(dialog, IDC_LANGUAGE).top;
            const RECT text = GetControlRect(dialog, IDC_TEXT);
            if (!c.grows)
            {
                templateHeight[progress] = client.bottom;
                selectorDistance[progress] = distance;
                EXPECT_EQ(units.bottom, client.bottom);
            }
            else
            {
                EXPECT_EQ(templateHeight[progress] + growth.bottom, client.bottom);
                // The language selector keeps its distance from the bottom edge.
                EXPECT_EQ(selectorDistance[progress], distance);
            }
            // Without a picture the text (and the bar) start at the picture's left edge.
            const RECT picture = GetControlRect(dialog, IDC_PICTURE);
            EXPECT_FALSE(IsControlVisible(dialog, IDC_PICTURE));
            EXPECT_EQ(picture.left, text.left);
            if (progress)
            {
                EXPECT_LT(text.bottom, GetControlRect(dialog, IDC_PROGRESS).top);
                EXPECT_EQ(picture.left, GetControlRect(dialog, IDC_PROGRESS).left);
            }
            Gui().HidePage();
        }
    }
}

TEST_F(WindowsTest, ProgressBarFillsCreepsAndCancels)
{
    Gui().ShowProgressBarWindow(0x2002, 0x3015);
    ASSERT_TRUE(Gui().IsProgressBarWindowShown());
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(kProduct + L" - " + LoadText(0x2002), GetText(dialog));
    EXPECT_EQ(L"Cancel", GetControlText(dialog, IDC_BUTTON0));
    EXPECT_FALSE(IsControlVisible(dialog, IDC_BUTTON1));
    EXPECT_TRUE(IsCloseGreyed(dialog));
    EXPECT_EQ(0, GetProgressPosition(dialog, IDC_PROGRESS));

    // Creeping halves the remaining distance and never reaches full.
    Gui().AnimateProgressBarWindow(100);
    EXPECT_TRUE(WaitUntil([dialog] { return GetProgressPosition(dialog, IDC_PROGRESS) >= 90; }));
    EXPECT_LT(GetProgressPosition(dialog, IDC_PROGRESS), 100);

    // Filling continues from there and returns once the bar is full.
    {
        Caller caller(
            []
            {
                Gui().FillProgressBarWindow(400);
                return 0u;
            });
        ASSERT_TRUE(caller.Done());
    }
    EXPECT_EQ(100, GetProgressPosition(dialog, IDC_PROGRESS));
    // Once filled, filling again returns at once.
    {
        Caller caller(
            []
            {
                Gui().FillProgressBarWindow(60000);
                return 0u;
            });
        ASSERT_TRUE(caller.Done(2000));
    }

    // "Cancel" and Escape register 2000; Enter nothing.
    LPtrRefMt<IBaseWindow> page = Gui().GetCurrentPage();
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PressKey(dialog, VK_ESCAPE);
    EXPECT_TRUE(WaitUntil([&page] { return page->GetInput() == 2000u; }));
    Gui().HidePage();
    EXPECT_FALSE(Gui().IsProgressBarWindowShown());
}

TEST_F(WindowsTest, HidingAProgressBarWindowReleasesTheFillingCaller)
{
    Gui().ShowProgressBarWindow(0x2002, 0x3015);
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    LPtrRefMt<IBaseWindow> page = Gui().GetCurrentPage();
    ProgressBarWindow* window = dynamic_cast<ProgressBarWindow*>(page.Get());
    ASSERT_NE(nullptr, window);
    Caller caller(
        [window]
        {
            window->Fill(600000);
            return 0u;
        });
    EXPECT_FALSE(caller.Done(300));
    Gui().HidePage();
    ASSERT_TRUE(caller.Done());
    // A window without a dialog is not filled by anyone either.
    Caller again(
        [window]
        {
            window->Fill(600000);
            return 0u;
        });
    EXPECT_TRUE(again.Done());
}

TEST_F(WindowsTest, OptionWindowOffersRegisterEventLog)
{
    struct Case
    {
        const char* name;
        std::function<void(HWND)> act;
        unsigned int result;
    };
    const Case cases[] = {
        {"cancel", [](HWND dialog) { PressButton(dialog, IDC_BUTTON1); }, 1},
        {"escape", [](HWND dialog) { PressKey(dialog, VK_ESCAPE); }, 1},
        {"enter", [](HWND dialog) { PressKey(dialog, VK_RETURN); }, 1},
        {"close", [](HWND dialog) { Close(dialog); }, 1},
        {"next",
         [](HWND dialog)
         {
             // "Next" waits for an option: pressed before, it does nothing.
             PressButton(dialog, IDC_BUTTON0);
             PressButton(dialog, IDC_RADIO_REGISTER_EVENT_LOG);
             PressButton(dialog, IDC_BUTTON0);
         },
         IGui::OptionRegisterEventLog},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caller caller([] { return Gui().ShowStartupWindow(IGui::OptionRegisterEventLog, 0, 0); });
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(kProduct + L" - Console", GetText(dialog));
        EXPECT_EQ(L"Next", GetControlText(dialog, IDC_BUTTON0));
        EXPECT_EQ(L"Cancel", GetControlText(dialog, IDC_BUTTON1));
        EXPECT_EQ(L"Miscellaneous", GetControlText(dialog, IDC_GROUP_MISCELLANEOUS));
        EXPECT_EQ(L"Register event log", GetControlText(dialog, IDC_RADIO_REGISTER_EVENT_LOG));
        EXPECT_TRUE(IsControlVisible(dialog, IDC_RADIO_REGISTER_EVENT_LOG));
        EXPECT_FALSE(IsControlVisible(dialog, IDC_MINIMUM_HEIGHT));
        EXPECT_TRUE(IsControlVisible(dialog, IDC_LANGUAGE));
        EXPECT_TRUE(IsControlVisible(dialog, IDC_HELP_LINK));
        EXPECT_FALSE(IsControlEnabled(dialog, IDC_BUTTON0));
        ASSERT_TRUE(ActUntil([&c, dialog] { c.act(dialog); }, [&caller] { return caller.Done(0); }));
        EXPECT_EQ(c.result, caller.Result());
        // The option window is hidden before the result comes back.
        EXPECT_FALSE(IsWindow(dialog));
    }
}

TEST_F(WindowsTest, OptionWindowWithoutOptionsShowsOnlyTheButtons)
{
    Caller caller([] { return Gui().ShowStartupWindow(0, 0, 0); });
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(IsControlVisible(dialog, IDC_RADIO_REGISTER_EVENT_LOG));
    EXPECT_FALSE(IsControlVisible(dialog, IDC_GROUP_MISCELLANEOUS));
    // The marker keeps the template's height.
    RECT units = {0, 0, 358, 134};
    MapDialogRect(dialog, &units);
    RECT client = {};
    GetClientRect(dialog, &client);
    EXPECT_EQ(units.bottom, client.bottom);
    EXPECT_GT(client.bottom, GetControlRect(dialog, IDC_LANGUAGE).bottom);
    EXPECT_FALSE(IsControlEnabled(dialog, IDC_BUTTON0));
    ASSERT_TRUE(
        ActUntil([dialog] { PressButton(dialog, IDC_BUTTON1); }, [&caller] { return caller.Done(0); }));
    EXPECT_EQ(1u, caller.Result());
}

TEST_F(WindowsTest, ChangingTheLanguageRebuildsTheWindowAndKeepsTheSelection)
{
    const unsigned int german = LanguageIndex(0x0007);
    const unsigned int english = LanguageIndex(0x0409);
    ASSERT_NE(~0u, german);
    ASSERT_NE(~0u, english);
    Caller caller([] { return Gui().ShowStartupWindow(IGui::OptionRegisterEventLog, 0, 0); });
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(static_cast<int>(english), GetComboSelection(dialog, IDC_LANGUAGE));
    EXPECT_EQ(Gui().GetLanguageInformation().GetCount(), GetComboItems(dialog, IDC_LANGUAGE).size());
    PressButton(dialog, IDC_RADIO_REGISTER_EVENT_LOG);
    HWND rebuilt = nullptr;
    ASSERT_TRUE(
        ActUntil([dialog, german] { SelectComboItem(dialog, IDC_LANGUAGE, static_cast<int>(german)); },
                 [&] { return (rebuilt = FindDialog(GetCurrentProcessId(), 0, {dialog})) != nullptr; }));
    EXPECT_EQ(0x0007u, PSE_GetCurrentLanguage());
    EXPECT_EQ(0x0007u, PSE_ReadInteger(L"Protection.Gui.LanguageId", 0));
    EXPECT_EQ(static_cast<int>(german), GetComboSelection(rebuilt, IDC_LANGUAGE));
    EXPECT_EQ(LoadText(0x1004), GetControlText(rebuilt, IDC_BUTTON0));
    EXPECT_NE(L"Next", GetControlText(rebuilt, IDC_BUTTON0));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(rebuilt, IDC_RADIO_REGISTER_EVENT_LOG));
    EXPECT_TRUE(IsControlEnabled(rebuilt, IDC_BUTTON0));

    HWND back = nullptr;
    ASSERT_TRUE(
        ActUntil([rebuilt, english] { SelectComboItem(rebuilt, IDC_LANGUAGE, static_cast<int>(english)); },
                 [&] {
                     return (back = FindDialog(GetCurrentProcessId(), 0, {dialog, rebuilt})) != nullptr;
                 }));
    EXPECT_EQ(L"Next", GetControlText(back, IDC_BUTTON0));
    ASSERT_TRUE(ActUntil([back] { PressButton(back, IDC_BUTTON0); }, [&caller] { return caller.Done(0); }));
    EXPECT_EQ(IGui::OptionRegisterEventLog, caller.Result());
}

TEST_F(WindowsTest, WhenTheUserMayNotSelectALanguageTheHelpLinkTakesTheSelectorsPlace)
{
    struct Case
    {
        unsigned int userCanSelect;
        bool selector;
    };
    for (const Case& c : {Case{1, true}, Case{0, false}})
    {
        SCOPED_TRACE(c.userCanSelect);
        PSE_SetInteger(L"Protection.Gui.UserCanSelectLanguage", c.userCanSelect);
        LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, IBaseWindow::FlagLanguageSelection, 2, L"Text");
        Gui().ShowPage(LPtrRef<IBaseWindow>(window));
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        RECT link = {172, 116, 172 + 75, 116 + 12};
        RECT selector = {255, 114, 255 + 104, 114 + 75};
        MapDialogRect(dialog, &link);
        MapDialogRect(dialog, &selector);
        EXPECT_EQ(c.selector, IsControlVisible(dialog, IDC_LANGUAGE));
        EXPECT_TRUE(IsControlVisible(dialog, IDC_HELP_LINK));
        const RECT shown = GetControlRect(dialog, IDC_HELP_LINK);
        EXPECT_EQ(c.selector ? link.left : selector.left, shown.left);
        EXPECT_EQ(link.top, shown.top);
        EXPECT_EQ(link.right - link.left, shown.right - shown.left);
        Gui().HidePage();
    }
    PSE_SetInteger(L"Protection.Gui.UserCanSelectLanguage", 1);
}

// Every 30 seconds a window with periodic refocus is centred on the desktop
// again and brought to the foreground.
TEST_F(WindowsTest, SlowPeriodicRefocusRecentresTheWindow)
{
    LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, IBaseWindow::FlagPeriodicRefocus, 0, L"Text");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(SetWindowPos(dialog, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    const POINT desktop = Center(GetScreenRect(GetDesktopWindow()));
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            const POINT centre = Center(GetScreenRect(dialog));
            return std::abs(centre.x - desktop.x) <= 1 && std::abs(centre.y - desktop.y) <= 1;
        },
        45000));
    // Another program of the suite may take the foreground meanwhile; the next
    // refocus brings the window back.
    EXPECT_TRUE(WaitUntil([dialog] { return GetForegroundWindow() == dialog; }, 45000));
    Gui().HidePage();
}

namespace
{

// The text a rich-edit box shows for `text`: the markup tags removed.
std::wstring WithoutMarkup(const std::wstring& text)
{
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == L'{')
        {
            const size_t close = text.find(L'}', i);
            if (close != std::wstring::npos)
            {
                const std::wstring tag = text.substr(i + 1, close - i - 1);
                const bool link = !tag.empty() && tag[0] == L'h' &&
                                  tag.find_first_not_of(L"0123456789", 1) == std::wstring::npos;
                if (tag == L"b" || tag == L"\\b" || tag == L"\\h" || link)
                {
                    i = close;
                    continue;
                }
            }
        }
        result += text[i];
    }
    return result;
}

void ExpectFits(HWND dialog, unsigned int id, const std::wstring& text, TextKind kind,
                const std::string& where)
{
    HWND control = GetControl(dialog, id);
    ASSERT_NE(nullptr, control) << where;
    const int available = AvailableWidth(control, kind);
    const int needed = NeededWidth(control, text, kind);
    EXPECT_LE(needed, available) << where << ": control " << id << " is " << available
                                 << " pixels wide, its text needs " << needed;
}

} // namespace

TEST_F(WindowsTest, NoTextIsClippedInAnyLanguage)
{
    // The languages the user can select, and the one used when there are no windows.
    std::vector<unsigned int> languages;
    for (unsigned int i = 0; i < Gui().GetLanguageInformation().GetCount(); ++i)
    {
        languages.push_back(Gui().GetLanguageInformation()[i].m_languageId);
    }
    const unsigned int noGuiLanguage = UserInterface::kNoGuiLanguage;
    if (LanguageIndex(noGuiLanguage) == ~0u)
    {
        languages.push_back(noGuiLanguage);
    }
    EXPECT_EQ(18u, languages.size());
    // Run with the dialog font of a script's system (scripts/wine-fonts --with-dialog-font), the
    // languages that share that font, measured in it.
    const std::wstring dialogFont = DialogFontOfTheRun(languages);
    ASSERT_FALSE(languages.empty());
    const unsigned int captions[] = {0x100A, 0x1005, 0x1007, 0x1000}; // View Report, Back, Exit, OK
    for (unsigned int language : languages)
    {
        PSE_SetCurrentLanguage(language);
        char where[64];
        std::snprintf(where, sizeof where, "language 0x%04X", language);
        const std::wstring help = WithoutMarkup(LoadText(0x100B));

        // The message window with every caption of the message windows.
        LPtrRef<SimpleWindow> simple(new SimpleWindow(
            Gui(), 0, 0, IBaseWindow::FlagLanguageSelection, 2, Gui().LoadStringW(0x2002),
            Gui().LoadStringW(0x3013), Gui().LoadStringW(captions[0]), Gui().LoadStringW(captions[1]),
            Gui().LoadStringW(captions[2]), Gui().LoadStringW(captions[3])));
        Gui().ShowPage(LPtrRef<IBaseWindow>(simple));
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog) << where;
        EXPECT_FALSE(GetText(dialog).empty()) << where;
        if (!dialogFont.empty())
        {
            EXPECT_EQ(dialogFont, GetFontFace(GetControl(dialog, IDC_BUTTON0))) << where;
        }
        for (unsigned int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(LoadText(captions[i]), GetControlText(dialog, IDC_BUTTON0 + i)) << where;
            ExpectFits(dialog, IDC_BUTTON0 + i, LoadText(captions[i]), TextKind::Button, where);
        }
        ExpectFits(dialog, IDC_HELP_LINK, help, TextKind::Link, where);
        EXPECT_TRUE(LanguageSelectorShowsEveryEntry(dialog)) << where;

        // The progress-bar window with its "Cancel".
        Gui().ShowProgressBarWindow(0x2002, 0x3015);
        dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog) << where;
        EXPECT_FALSE(GetText(dialog).empty()) << where;
        ExpectFits(dialog, IDC_BUTTON0, LoadText(0x1001), TextKind::Button, where);

        // The option window.
        LPtrRef<StartupWindow> startup(new StartupWindow(Gui(), 0, 0, IBaseWindow::FlagLanguageSelection, 1,
                                                         IGui::OptionRegisterEventLog));
        Gui().ShowPage(LPtrRef<IBaseWindow>(startup));
        dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog) << where;
        EXPECT_FALSE(GetText(dialog).empty()) << where;
        ExpectFits(dialog, IDC_BUTTON0, LoadText(0x1004), TextKind::Button, where);
        ExpectFits(dialog, IDC_BUTTON1, LoadText(0x1001), TextKind::Button, where);
        ExpectFits(dialog, IDC_GROUP_MISCELLANEOUS, LoadText(0x340E), TextKind::GroupBox, where);
        ExpectFits(dialog, IDC_RADIO_REGISTER_EVENT_LOG, LoadText(0x340F), TextKind::Radio, where);
        ExpectFits(dialog, IDC_HELP_LINK, help, TextKind::Link, where);
        EXPECT_TRUE(LanguageSelectorShowsEveryEntry(dialog)) << where;
        Gui().HidePage();
    }
}

namespace
{

// Counted by probing (the system's own counters report 0 under Wine): the
// values 4, 8, ... that are kernel handles, and the GDI handle values (index
// and generation) that name an object.
unsigned int CountKernelHandles()
{
    unsigned int count = 0;
    for (ULONG_PTR value = 4; value < 65536; value += 4)
    {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
        {
            ++count;
        }
    }
    return count;
}

unsigned int CountGdiObjects()
{
    unsigned int count = 0;
    for (ULONG_PTR index = 1; index < 65536; ++index)
    {
        for (ULONG_PTR generation = 0; generation < 4; ++generation)
        {
            if (GetObjectType(reinterpret_cast<HGDIOBJ>(index | (generation << 16))) != 0)
            {
                ++count;
            }
        }
    }
    return count;
}

void ShowEveryKind(unsigned int round)
{
    Gui().ShowPage(LPtrRef<IBaseWindow>(
        new SimpleWindow(Gui(), 0, 0, IBaseWindow::FlagLanguageSelection, 2, Gui().LoadStringW(0x2002),
                         LUnicodeString(L"{b}Bold{\\b} text with {h1}a link{\\h} and {h2}another{\\h}."),
                         Gui().LoadStringW(0x1000), Gui().LoadStringW(0x1001))));
    Gui().ShowProgressBarWindow(0x2002, 0x3015);
    Gui().AnimateProgressBarWindow(100);
    Gui().ShowPage(LPtrRef<IBaseWindow>(
        new StartupWindow(Gui(), 0, 0, IBaseWindow::FlagLanguageSelection, 1, round % 2 ? 0x800u : 0u)));
    Gui().HidePage();
}

} // namespace

// Runs in a process of its own: the GUI loads the configured picture once, with
// the first window that shows one.
TEST_F(WindowsTest, SlowShowingAndHidingEveryKindLeaksNothing)
{
    // A configured picture (larger than its control, so that it is scaled) in
    // every window.
    wchar_t temporary[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temporary));
    const std::wstring picture =
        std::wstring(temporary) + L"kelvarn-leak-" + std::to_wstring(GetCurrentProcessId()) + L".bmp";
    TestSupport::WriteBmp(picture, 150, 240, [](int x, int y) { return (x * 255 / 150) << 16 | (y & 0xFF); });
    PSE_SetString(L"Protection.Gui.PictureFile", picture.c_str());
    {
        LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, 0, 0, L"Text");
        Gui().ShowPage(LPtrRef<IBaseWindow>(window));
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(IsControlVisible(dialog, IDC_PICTURE))
            << "the picture was loaded before it was configured";
        EXPECT_NE(0, SendMessageW(GetControl(dialog, IDC_PICTURE), STM_GETIMAGE, IMAGE_BITMAP, 0));
        Gui().HidePage();
    }
    // The GUI keeps the picture it made; the file is not needed any more.
    EXPECT_TRUE(DeleteFileW(picture.c_str()));

    const unsigned int german = LanguageIndex(0x0007);
    const unsigned int english = LanguageIndex(0x0409);
    // Whatever is made once per process (icon, picture, classes, the rich-edit
    // control's fonts for each language) is made here, in rounds like the
    // counted ones.
    for (unsigned int round = 0; round < 100; ++round)
    {
        if (round % 50 == 0)
        {
            Gui().SelectLanguage(round % 100 == 50 ? german : english);
        }
        ShowEveryKind(round);
    }
    Gui().SelectLanguage(english);
    const unsigned int handles = CountKernelHandles();
    const unsigned int objects = CountGdiObjects();
    for (unsigned int round = 0; round < 1000; ++round)
    {
        if (round % 100 == 50)
        {
            Gui().SelectLanguage(round % 200 == 50 ? german : english);
        }
        ShowEveryKind(round);
    }
    Gui().SelectLanguage(english);
    EXPECT_EQ(handles, CountKernelHandles());
    EXPECT_EQ(objects, CountGdiObjects());
}
