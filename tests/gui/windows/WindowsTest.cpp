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
#include "tests/gui/windows/WindowsTestSupport.h"
#include "tests/support/Bitmaps.h"
#include "tests/support/Processes.h"
#include "tests/support/ViewerAssociation.h"
#include "tools/driver/Layout.h"
#include "tools/driver/WindowDriver.h"
#include "res/strings/StringIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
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

// True once the window accepts input and every visible button is enabled. The window
// enables its buttons one after the other on its own thread: that the first one is
// enabled says nothing of the others yet.
bool AcceptsInput(SimpleWindow& window, HWND dialog)
{
    if (!window.IsInputEnabled())
    {
        return false;
    }
    for (unsigned int id = IDC_BUTTON0; id <= IDC_BUTTON3; ++id)
    {
        if (IsControlVisible(dialog, id) && !IsControlEnabled(dialog, id))
        {
            return false;
        }
    }
    return true;
}

const std::wstring kProduct = L"Brenwick";

LPtrRef<SimpleWindow> MakeSimpleWindow(unsigned int okResult, unsigned int cancelResult, unsigned int flags,
                                       unsigned int helpTopic, const wchar_t* text)
{
    return LPtrRef<SimpleWindow>(new SimpleWindow(
        Gui(),
        WindowOptions().OkResult(okResult).CancelResult(cancelResult).Flags(flags).HelpTopic(helpTopic),
        LUnicodeString(L"Title"), LUnicodeString(text), LUnicodeString(L"Zero"), LUnicodeString(L"One"),
        LUnicodeString(L"Two"), LUnicodeString(L"Three")));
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
    const std::wstring notice = LoadText(StringId::kHelperNotStarted);
    const Case cases[] = {
        // A given text cannot be translated: no selector even when asked for.
        {"text", [] { Gui().ShowReportWindow(L"Given\r\ntext", 0, IBaseWindow::FlagLanguageSelection); },
         L"Given\r\ntext", false, false, false},
        {"string id",
         [] { Gui().ShowReportWindow(StringId::kHelperNotStarted, 2, IBaseWindow::FlagLanguageSelection); },
         notice, true, false, true},
        {"short", [] { Gui().ShowReportWindow(StringId::kHelperNotStarted, 1); }, notice, true, true, true},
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

// A click anywhere on a link's text counts as that link and no other:
// neighbouring links (which the control reports as one run of link text) and
// every paragraph of a link over several paragraphs (which the control reports
// one by one), with real clicks at the left and the right of characters.
TEST_F(WindowsTest, ARealClickCountsAsTheLinkUnderTheMouse)
{
    // "onetwo and first\rsecond\rthird.": links 1 (0-3), 2 (3-6) and 3 (11-29).
    LPtrRef<SimpleWindow> window =
        MakeSimpleWindow(0, 0, 0, 0, L"{h1}one{\\h}{h2}two{\\h} and {h3}first\r\nsecond\r\nthird{\\h}.");
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(L"onetwo and first\r\nsecond\r\nthird.", GetRichText(dialog, IDC_TEXT));
    ASSERT_EQ((std::vector<Range>{{0, 6}, {11, 29}}), GetLinkRanges(dialog, IDC_TEXT));
    PressButton(dialog, IDC_BUTTON0);
    ASSERT_FALSE(window->IsInputEnabled());

    // The left part of character `index`, or the right part (just before the next one).
    const auto left = [dialog](long index) { return GetCharacterPoint(dialog, IDC_TEXT, index); };
    const auto right = [dialog](long index)
    {
        POINT point = GetCharacterPoint(dialog, IDC_TEXT, index + 1);
        point.x -= 3;
        return point;
    };
    struct Case
    {
        const char* name;
        POINT point;
        unsigned int input;
    };
    const Case cases[] = {
        {"second of two neighbours", left(4), IBaseWindow::InputHyperlinkBase + 2},
        {"first of two neighbours", left(0), IBaseWindow::InputHyperlinkBase + 1},
        {"end of the first neighbour", right(2), IBaseWindow::InputHyperlinkBase + 1},
        {"start of the second neighbour", left(3), IBaseWindow::InputHyperlinkBase + 2},
        {"end of the second neighbour", right(5), IBaseWindow::InputHyperlinkBase + 2},
        {"middle paragraph of a long link", left(19), IBaseWindow::InputHyperlinkBase + 3},
        {"first paragraph of a long link", left(12), IBaseWindow::InputHyperlinkBase + 3},
        {"last paragraph of a long link", right(27), IBaseWindow::InputHyperlinkBase + 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caller caller([&window] { return window->WaitForInput(); });
        ASSERT_TRUE(WaitUntil([&window] { return window->IsInputEnabled(); }));
        ClickAt(c.point);
        if (!caller.Done(4000))
        {
            ADD_FAILURE() << "the click ended no wait";
            // A button ends it, so that the caller does not outlive the test.
            ASSERT_TRUE(ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); },
                                 [&caller] { return caller.Done(0); }));
        }
        EXPECT_EQ(c.input, caller.Result());
    }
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
        ASSERT_TRUE(WaitUntil([&window, dialog] { return AcceptsInput(*window, dialog); }));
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
        ASSERT_TRUE(WaitUntil([&window, dialog] { return AcceptsInput(*window, dialog); }));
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
    ASSERT_TRUE(WaitUntil([&window, dialog] { return AcceptsInput(*window, dialog); }));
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
        ASSERT_TRUE(WaitUntil([&window, dialog] { return AcceptsInput(*window, dialog); }));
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
                    Gui(), WindowOptions().Flags(IBaseWindow::FlagLanguageSelection), LUnicodeString(L"T"),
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
    Gui().ShowProgressBarWindow(StringId::kInformationTitle, StringId::kCollecting);
    ASSERT_TRUE(Gui().IsProgressBarWindowShown());
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(kProduct + L" - " + LoadText(StringId::kInformationTitle), GetText(dialog));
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
    Gui().ShowProgressBarWindow(StringId::kInformationTitle, StringId::kCollecting);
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
    EXPECT_EQ(LoadText(StringId::kNext), GetControlText(rebuilt, IDC_BUTTON0));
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

namespace
{

const wchar_t kSeenProperty[] = L"KelvarnTest.Seen";

// A dialog of this process without the property kSeenProperty; null when none.
HWND FindUnmarkedDialog()
{
    for (HWND dialog : FindDialogs(GetCurrentProcessId()))
    {
        if (GetPropW(dialog, kSeenProperty) == nullptr)
        {
            return dialog;
        }
    }
    return nullptr;
}

// Types Down on the focused selector of `dialog`, the current page, whose
// language is entry `from` of the list, and returns the window its caller
// rebuilds (null when none comes). A key that reaches the window before its
// caller has begun to wait changes the language, but the wait drops the input
// (as it drops any input from before it): the language is then set back and the
// key typed again.
HWND StepDown(HWND dialog, unsigned int from, std::string& retries)
{
    const unsigned int language = Gui().GetLanguageInformation()[from].m_languageId;
    LPtrRefMt<IBaseWindow> page;
    if (!WaitUntil(
            [&]
            {
                page = Gui().GetCurrentPage();
                return page.Valid() && page->GetWindowHandle() == dialog;
            }))
    {
        return nullptr;
    }
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        TypeKey(VK_DOWN);
        HWND rebuilt = nullptr;
        bool dropped = false;
        WaitUntil(
            [&]
            {
                if ((rebuilt = FindUnmarkedDialog()) != nullptr)
                {
                    return true;
                }
                // A changed language means the window has begun to handle the
                // key; the answer to a message comes between two messages of the
                // window's thread, so by then the key has been handled completely.
                const bool changed = PSE_GetCurrentLanguage() != language;
                GetComboSelection(dialog, IDC_LANGUAGE);
                dropped = changed && page->GetInput() == IBaseWindow::InputNone;
                return dropped;
            },
            3000);
        if (rebuilt != nullptr)
        {
            return rebuilt;
        }
        if (!dropped && PSE_GetCurrentLanguage() != language)
        {
            return nullptr; // the language changed, and the caller did not rebuild
        }
        retries += dropped ? " dropped" : " unchanged";
        SendMessageW(GetControl(dialog, IDC_LANGUAGE), CB_SETCURSEL, from, 0);
        Gui().SelectLanguage(from);
    }
    return nullptr;
}

} // namespace

// A keyboard user steps through the languages with the arrow keys on the closed
// selector: each step applies a language, the window is rebuilt in it, and the
// rebuilt window keeps the focus on the selector for the next step.
TEST_F(WindowsTest, AfterALanguageChangeWithTheSelectorTheRebuiltWindowKeepsTheFocusOnIt)
{
    const DefaultGui::LanguageList& languages = Gui().GetLanguageInformation();
    ASSERT_GE(languages.GetCount(), 3u);
    struct Case
    {
        const char* name;
        std::function<unsigned int()> show;
        unsigned int leave; // the button that ends the call
    };
    const Case cases[] = {
        {"option window", [] { return Gui().ShowStartupWindow(IGui::OptionRegisterEventLog, 0, 0); },
         IDC_BUTTON1},
        {"message window",
         []
         {
             Gui().ShowReportWindow(StringId::kHelperNotStarted, 2, IBaseWindow::FlagLanguageSelection);
             return 0u;
         },
         IDC_BUTTON0},
        {"error window",
         []
         {
             return Gui().ShowErrorWindow(0xC0000001u, StringId::kExit, 0, IBaseWindow::FlagLanguageSelection,
                                          L"", false);
         },
         IDC_BUTTON0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Gui().SelectLanguage(0);
        Caller caller(c.show);
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(BringToForeground(dialog));
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetControl(dialog, IDC_LANGUAGE)), TRUE);
        ASSERT_TRUE(
            WaitUntil([dialog] { return GetFocusedControl(dialog) == GetControl(dialog, IDC_LANGUAGE); }));
        // A rebuilt dialog may get the handle of the one it replaces: the windows
        // seen are marked.
        SetPropW(dialog, kSeenProperty, reinterpret_cast<HANDLE>(1));
        HWND last = dialog;
        for (unsigned int step = 1; step <= 2; ++step)
        {
            SCOPED_TRACE(step);
            std::string retries;
            HWND rebuilt = StepDown(last, step - 1, retries);
            SCOPED_TRACE("keys typed again:" + retries);
            if (rebuilt == nullptr)
            {
                ADD_FAILURE() << "the key rebuilt no window";
                break;
            }
            SetPropW(rebuilt, kSeenProperty, reinterpret_cast<HANDLE>(1));
            last = rebuilt;
            EXPECT_EQ(languages[step].m_languageId, PSE_GetCurrentLanguage());
            EXPECT_EQ(static_cast<int>(step), GetComboSelection(rebuilt, IDC_LANGUAGE));
            EXPECT_TRUE(WaitUntil([rebuilt] { return GetForegroundWindow() == rebuilt; }));
            HWND selector = GetControl(rebuilt, IDC_LANGUAGE);
            if (!WaitUntil([rebuilt, selector] { return GetFocusedControl(rebuilt) == selector; }, 3000))
            {
                ADD_FAILURE() << "the focus is on control " << GetDlgCtrlID(GetFocusedControl(rebuilt));
                // Where the user would put it, for the next step.
                SendMessageW(rebuilt, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(selector), TRUE);
            }
        }
        ASSERT_TRUE(
            ActUntil([last, &c] { PressButton(last, c.leave); }, [&caller] { return caller.Done(0); }));
        Gui().HidePage();
    }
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
    const unsigned int captions[] = {StringId::kViewReport, StringId::kBack, StringId::kExit, StringId::kOk};
    for (unsigned int language : languages)
    {
        PSE_SetCurrentLanguage(language);
        char where[64];
        std::snprintf(where, sizeof where, "language 0x%04X", language);
        const std::wstring help = WithoutMarkup(LoadText(StringId::kHelpLink));

        // The message window with every caption of the message windows.
        LPtrRef<SimpleWindow> simple(new SimpleWindow(
            Gui(), WindowOptions().Flags(IBaseWindow::FlagLanguageSelection).HelpTopic(2),
            Gui().LoadStringW(StringId::kInformationTitle), Gui().LoadStringW(StringId::kReportGenerated),
            Gui().LoadStringW(captions[0]), Gui().LoadStringW(captions[1]), Gui().LoadStringW(captions[2]),
            Gui().LoadStringW(captions[3])));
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
        Gui().ShowProgressBarWindow(StringId::kInformationTitle, StringId::kCollecting);
        dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog) << where;
        EXPECT_FALSE(GetText(dialog).empty()) << where;
        ExpectFits(dialog, IDC_BUTTON0, LoadText(StringId::kCancel), TextKind::Button, where);

        // The option window.
        LPtrRef<StartupWindow> startup(
            new StartupWindow(Gui(), WindowOptions().Flags(IBaseWindow::FlagLanguageSelection).HelpTopic(1),
                              IGui::OptionRegisterEventLog));
        Gui().ShowPage(LPtrRef<IBaseWindow>(startup));
        dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog) << where;
        EXPECT_FALSE(GetText(dialog).empty()) << where;
        ExpectFits(dialog, IDC_BUTTON0, LoadText(StringId::kNext), TextKind::Button, where);
        ExpectFits(dialog, IDC_BUTTON1, LoadText(StringId::kCancel), TextKind::Button, where);
        ExpectFits(dialog, IDC_GROUP_MISCELLANEOUS, LoadText(StringId::kMiscellaneousGroup),
                   TextKind::GroupBox, where);
        ExpectFits(dialog, IDC_RADIO_REGISTER_EVENT_LOG, LoadText(StringId::kRegisterEventLog),
                   TextKind::Radio, where);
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
        new SimpleWindow(Gui(), WindowOptions().Flags(IBaseWindow::FlagLanguageSelection).HelpTopic(2),
                         Gui().LoadStringW(StringId::kInformationTitle),
                         LUnicodeString(L"{b}Bold{\\b} text with {h1}a link{\\h} and {h2}another{\\h}."),
                         Gui().LoadStringW(StringId::kOk), Gui().LoadStringW(StringId::kCancel))));
    Gui().ShowProgressBarWindow(StringId::kInformationTitle, StringId::kCollecting);
    Gui().AnimateProgressBarWindow(100);
    Gui().ShowPage(LPtrRef<IBaseWindow>(
        new StartupWindow(Gui(), WindowOptions().Flags(IBaseWindow::FlagLanguageSelection).HelpTopic(1),
                          round % 2 ? 0x800u : 0u)));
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

namespace
{

// Whether the GUI thread is in the system's menu mode.
bool IsInMenuMode()
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(Gui().GetGuiThreadId(), &info) && (info.flags & GUI_INMENUMODE) != 0;
}

// Presses the keys down in order and releases them in reverse order (real input).
void TypeKeys(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys)
    {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        inputs.push_back(input);
    }
    for (size_t i = keys.size(); i-- > 0;)
    {
        INPUT input = inputs[i];
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

} // namespace

// A lone Alt (the menu mode of the title bar) and Alt+Space (the system menu)
// put the GUI thread into the system's modal loop. Callers are served all the
// same: calls from several threads run, and a page change replaces the window
// in menu mode, which ends the menu mode.
TEST_F(WindowsTest, CallersAreServedWhileTheWindowIsInMenuMode)
{
    struct Case
    {
        const char* name;
        std::initializer_list<WORD> keys;
    };
    const Case cases[] = {{"lone Alt", {VK_MENU}}, {"Alt+Space", {VK_MENU, VK_SPACE}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, 0, 0, L"In menu mode");
        Gui().ShowPage(LPtrRef<IBaseWindow>(window));
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(BringToForeground(dialog));
        TypeKeys(c.keys);
        ASSERT_TRUE(WaitUntil(IsInMenuMode));

        // Calls from two threads at once: one on the window in menu mode, one of its own.
        Caller first(
            [&window]
            {
                window->EnableInput();
                return window->GetInput();
            });
        Caller second(
            []
            {
                DWORD thread = 0;
                Gui().ExecuteGuiThreadAsynchronousRequest(
                    [](void* parameter) { *static_cast<DWORD*>(parameter) = GetCurrentThreadId(); }, &thread);
                return static_cast<unsigned int>(thread);
            });
        EXPECT_TRUE(first.Done());
        EXPECT_TRUE(second.Done());
        // They did not wait for the menu mode to end.
        EXPECT_TRUE(IsInMenuMode());
        if (first.Done(0) && second.Done(0))
        {
            EXPECT_EQ(IBaseWindow::InputNone, first.Result());
            EXPECT_EQ(Gui().GetGuiThreadId(), second.Result());
        }

        // The page is replaced while its window is in menu mode.
        LPtrRef<SimpleWindow> next = MakeSimpleWindow(0, 0, 0, 0, L"Next");
        Caller change(
            [&next]
            {
                Gui().ShowPage(LPtrRef<IBaseWindow>(next));
                return 0u;
            });
        EXPECT_TRUE(change.Done());
        EXPECT_TRUE(WaitUntilGone(dialog));
        EXPECT_TRUE(WaitUntil([] { return !IsInMenuMode(); }));
        if (IsInMenuMode())
        {
            // Leaves the menu mode, so that the callers above end.
            TypeKey(VK_ESCAPE);
            TypeKey(VK_ESCAPE);
        }
        ASSERT_TRUE(change.Done(30000));
        HWND nextDialog = FindDialog(GetCurrentProcessId(), 10000, {dialog});
        ASSERT_NE(nullptr, nextDialog);
        EXPECT_EQ(L"Next", GetControlText(nextDialog, IDC_TEXT));
        Gui().HidePage();
    }
}

// A caller that waits on a page which goes (hidden, replaced, preserved under
// another page, or its dialog destroyed otherwise) is released with the closed
// input, even when the window cannot be closed by the user; waiting again on a
// window without a dialog returns that input at once. The windows' callers
// handle it as the close command: a message window returns, an error window
// answers "Exit".
TEST_F(WindowsTest, ACallerWaitingOnAPageThatGoesIsReleasedWithTheClosedInput)
{
    struct Case
    {
        const char* name;
        std::function<void(HWND)> change;
    };
    const Case cases[] = {
        {"hidden", [](HWND) { Gui().HidePage(); }},
        {"replaced",
         [](HWND) { Gui().ShowPage(LPtrRef<IBaseWindow>(MakeSimpleWindow(0, 0, 0, 0, L"Replacing"))); }},
        {"preserved under another", [](HWND)
         { Gui().ShowPagePreservePrevious(LPtrRef<IBaseWindow>(MakeSimpleWindow(0, 0, 0, 0, L"Over it"))); }},
        {"dialog destroyed",
         [](HWND dialog)
         {
             Gui().ExecuteGuiThreadAsynchronousRequest(
                 [](void* window) { DestroyWindow(static_cast<HWND>(window)); }, dialog);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, IBaseWindow::FlagNoClose, 0, L"Waiting");
        Gui().ShowPage(LPtrRef<IBaseWindow>(window));
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        MakeRefuse(dialog, IDC_BUTTON0);
        Caller caller([&window] { return window->WaitForInput(); });
        ASSERT_TRUE(WaitUntil([&window] { return window->IsInputEnabled(); }));
        c.change(dialog);
        ASSERT_TRUE(caller.Done());
        EXPECT_EQ(IBaseWindow::InputClose, caller.Result());
        EXPECT_FALSE(IsWindow(dialog));
        Caller again([&window] { return window->WaitForInput(); });
        ASSERT_TRUE(again.Done());
        EXPECT_EQ(IBaseWindow::InputClose, again.Result());
        Gui().HidePage();
    }

    struct Flow
    {
        const char* name;
        std::function<unsigned int()> call;
        unsigned int result;
    };
    const Flow flows[] = {
        {"message window",
         []
         {
             Gui().ShowReportWindow(L"Text", 0, IBaseWindow::FlagNoClose);
             return 0u;
         },
         0},
        {"error window",
         [] { return Gui().ShowErrorWindowSimple(L"Failed", L"d", L"r", StringId::kOk, 0, 0, false); },
         IGui::ResultExit},
    };
    for (const Flow& f : flows)
    {
        SCOPED_TRACE(f.name);
        Caller caller(f.call);
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        // The caller's page change is complete (page changes must not overlap).
        ASSERT_TRUE(WaitUntil(
            [dialog]
            {
                const LPtrRefMt<IBaseWindow> page = Gui().GetCurrentPage();
                return page.Valid() && page->GetWindowHandle() == dialog;
            }));
        Gui().HidePage();
        ASSERT_TRUE(caller.Done());
        EXPECT_EQ(f.result, caller.Result());
    }
}

namespace
{

// Records the top-level dialogs that the GUI thread creates while it exists.
class DialogCreations
{
public:
    DialogCreations()
    {
        s_instance = this;
        m_hook = SetWindowsHookExW(WH_CBT, &DialogCreations::Hook, nullptr, Gui().GetGuiThreadId());
    }
    ~DialogCreations()
    {
        if (m_hook)
        {
            UnhookWindowsHookEx(m_hook);
        }
        s_instance = nullptr;
    }
    bool Valid() const { return m_hook != nullptr; }
    std::vector<HWND> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<HWND> created;
        created.swap(m_created);
        return created;
    }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_CREATEWND && s_instance)
        {
            const CBT_CREATEWNDW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
            wchar_t name[32] = {};
            GetClassNameW(reinterpret_cast<HWND>(wParam), name, 32);
            if ((create->lpcs->style & WS_CHILD) == 0 && std::wstring(name) == L"#32770")
            {
                std::lock_guard<std::mutex> lock(s_instance->m_mutex);
                s_instance->m_created.push_back(reinterpret_cast<HWND>(wParam));
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static DialogCreations* s_instance;
    HHOOK m_hook = nullptr;
    std::mutex m_mutex;
    std::vector<HWND> m_created;
};

DialogCreations* DialogCreations::s_instance = nullptr;

// Holds the report file open without sharing it, so that no report can be written.
class LockedReportFile
{
public:
    LockedReportFile()
        : m_file(CreateFileW(Gui().GetReportFile().GetPath().Str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~LockedReportFile()
    {
        if (m_file != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_file);
        }
    }
    bool Valid() const { return m_file != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_file;
};

// The support window of a report that cannot be shown, shown by `caller`, and
// the message "Unable to display the report." over it after "View Report".
bool OpenTheReportFailure(HWND& support, HWND& failure)
{
    support = FindDialog(GetCurrentProcessId());
    if (support == nullptr || GetControlText(support, IDC_BUTTON0) != LoadText(StringId::kViewReport))
    {
        return false;
    }
    return ActUntil([support] { PressButton(support, IDC_BUTTON0); },
                    [&]
                    {
                        failure = FindDialog(GetCurrentProcessId(), 0, {support});
                        return failure != nullptr && Gui().GetPreservedPageCount() == 1;
                    });
}

} // namespace

// "OK" in "Unable to display the report." leads straight to the support window
// built afresh (in the language chosen meanwhile): the preserved support window
// is not shown again for a moment before it is replaced.
TEST_F(WindowsTest, OkAfterAReportFailureShowsTheNewSupportWindowAtOnce)
{
    LockedReportFile locked;
    ASSERT_TRUE(locked.Valid());
    for (const unsigned int language : {0x0409u, 0x0007u})
    {
        SCOPED_TRACE(language);
        SelectLanguage(0x0409);
        Caller caller(
            [] { return Gui().ShowSupportWindow(L"short", L"long", IBaseWindow::FlagLanguageSelection); });
        HWND support = nullptr;
        HWND failure = nullptr;
        ASSERT_TRUE(OpenTheReportFailure(support, failure));
        if (language != 0x0409)
        {
            HWND rebuilt = nullptr;
            ASSERT_TRUE(ActUntil(
                [failure, language]
                { SelectComboItem(failure, IDC_LANGUAGE, static_cast<int>(LanguageIndex(language))); },
                [&] {
                    return (rebuilt = FindDialog(GetCurrentProcessId(), 0, {support, failure})) != nullptr;
                }));
            failure = rebuilt;
        }
        DialogCreations creations;
        ASSERT_TRUE(creations.Valid());
        HWND next = nullptr;
        ASSERT_TRUE(ActUntil([failure] { PressButton(failure, IDC_BUTTON0); },
                             [&]
                             {
                                 next = FindDialog(GetCurrentProcessId(), 0, {support, failure});
                                 return next != nullptr && !IsWindow(failure);
                             }));
        // One window came up after "OK": the new support window, in the language now selected.
        const std::vector<HWND> created = creations.Take();
        EXPECT_EQ(std::vector<HWND>({next}), created);
        EXPECT_EQ(LoadText(StringId::kViewReport), GetControlText(next, IDC_BUTTON0));
        EXPECT_EQ(0u, Gui().GetPreservedPageCount());
        ASSERT_TRUE(
            ActUntil([next] { PressButton(next, IDC_BUTTON1); }, [&caller] { return caller.Done(0); }));
        EXPECT_EQ(IGui::ResultFirstButton, caller.Result());
        Gui().HidePage();
    }

    // The message hidden while it waits: the support window went with it, and the report path ends.
    Caller caller([] { return Gui().ShowSupportWindow(L"short", L"long", 0); });
    HWND support = nullptr;
    HWND failure = nullptr;
    ASSERT_TRUE(OpenTheReportFailure(support, failure));
    Gui().HidePage();
    ASSERT_TRUE(caller.Done());
    EXPECT_EQ(IGui::ResultExit, caller.Result());
    EXPECT_TRUE(FindDialogs(GetCurrentProcessId()).empty());
}

namespace
{

// Set in the environment of the process that runs the planted failures.
const wchar_t kPlantedFailures[] = L"KELVARN_PLANTED_FAILURES";

class PlantedFailure : public WindowsTest
{
public:
    explicit PlantedFailure(std::function<void()> body) : m_body(std::move(body)) {}
    void TestBody() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Cases that fail on purpose while a caller still waits, and a case after them.
// They exist only in the process that the test below starts.
const bool g_plantedFailuresRegistered = []
{
    if (_wgetenv(kPlantedFailures) == nullptr)
    {
        return false;
    }
    struct Planted
    {
        const char* name;
        std::function<void()> body;
    };
    const Planted planted[] = {
        {"ACallerWaitsOnAWindow",
         []
         {
             LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, IBaseWindow::FlagNoClose, 0, L"Planted");
             Gui().ShowPage(LPtrRef<IBaseWindow>(window));
             Caller caller([&window] { return window->WaitForInput(); });
             FAIL() << "planted failure with a caller in WaitForInput";
         }},
        {"ACallerIsInAnErrorWindow",
         []
         {
             Caller caller(
                 []
                 {
                     return Gui().ShowErrorWindowSimple(L"Planted", L"d", L"r", StringId::kOk, 0,
                                                        IBaseWindow::FlagNoClose, false);
                 });
             ASSERT_NE(nullptr, FindDialog(GetCurrentProcessId()));
             ASSERT_TRUE(caller.Done(0)) << "planted failure with a caller in an error window";
         }},
        {"ACallerFillsAProgressBar",
         []
         {
             Caller caller(
                 []
                 {
                     Gui().ShowProgressBarWindow(StringId::kInformationTitle, StringId::kCollecting);
                     Gui().FillProgressBarWindow(600000);
                     return 0u;
                 });
             ASSERT_NE(nullptr, FindDialog(GetCurrentProcessId()));
             FAIL() << "planted failure with a caller filling a progress bar";
         }},
        {"TheCaseAfterThem", [] { EXPECT_TRUE(FindDialogs(GetCurrentProcessId()).empty()); }},
    };
    for (const Planted& p : planted)
    {
        const std::function<void()> body = p.body;
        testing::RegisterTest("PlantedFailure", p.name, nullptr, nullptr, __FILE__, __LINE__,
                              [body]() -> WindowsTest* { return new PlantedFailure(body); });
    }
    return true;
}();

} // namespace

// A case that fails while its caller still waits on a window ends, and the
// cases after it run: this program runs planted failures of that kind in a
// process of its own, which must end within the time given.
TEST_F(WindowsTest, AFailedAssertionWithAWaitingCallerDoesNotHangTheTestProgram)
{
    wchar_t program[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, program, MAX_PATH));
    // The child must not write this program's results; it runs the planted cases only.
    wchar_t results[MAX_PATH] = {};
    const DWORD resultsLength = GetEnvironmentVariableW(L"GTEST_OUTPUT", results, MAX_PATH);
    SetEnvironmentVariableW(L"GTEST_OUTPUT", nullptr);
    SetEnvironmentVariableW(kPlantedFailures, L"1");
    TestSupport::Child child;
    const bool started = child.Start(program, L"--gtest_filter=PlantedFailure.*", true);
    SetEnvironmentVariableW(kPlantedFailures, nullptr);
    SetEnvironmentVariableW(L"GTEST_OUTPUT",
                            resultsLength > 0 && resultsLength < MAX_PATH ? results : nullptr);
    ASSERT_TRUE(started);
    const std::string output = child.ReadAll(150000);
    DWORD exitCode = 0;
    const bool ended = child.Wait(5000, &exitCode);
    ASSERT_TRUE(ended) << "the program with the planted failures did not end:\n" << output;
    EXPECT_EQ(1u, exitCode) << output;
    for (const char* failed :
         {"ACallerWaitsOnAWindow", "ACallerIsInAnErrorWindow", "ACallerFillsAProgressBar"})
    {
        EXPECT_NE(std::string::npos, output.find(std::string("[  FAILED  ] PlantedFailure.") + failed + " ("))
            << failed << "\n"
            << output;
    }
    EXPECT_NE(std::string::npos, output.find("[       OK ] PlantedFailure.TheCaseAfterThem")) << output;
}

namespace
{

// The system's double-click time, set for the moment (for this process).
class DoubleClickTime
{
public:
    explicit DoubleClickTime(UINT milliseconds) : m_saved(GetDoubleClickTime())
    {
        SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, milliseconds, nullptr, 0);
    }
    ~DoubleClickTime() { SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, m_saved, nullptr, 0); }

private:
    UINT m_saved;
};

// A left click with real input at a screen point, stamped with `time` (0: now).
void ClickAtTime(POINT point, DWORD time)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    const DWORD flags[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    for (int i = 0; i < 3; ++i)
    {
        inputs[i].type = INPUT_MOUSE;
        inputs[i].mi.dx = static_cast<LONG>((point.x * 65535LL + width / 2) / (width - 1));
        inputs[i].mi.dy = static_cast<LONG>((point.y * 65535LL + height / 2) / (height - 1));
        inputs[i].mi.dwFlags = flags[i] | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
        inputs[i].mi.time = time;
    }
    SendInput(3, inputs, sizeof(INPUT));
}

// A real click on character 3 of the text of `dialog`, once the text control has
// handled it: every real input sent before it has been handled too.
bool ClickTheTextAndWait(HWND dialog)
{
    HWND text = GetControl(dialog, IDC_TEXT);
    SendMessageW(text, EM_SETSEL, 0, 0);
    ClickCharacter(dialog, IDC_TEXT, 3);
    return WaitUntil(
        [text]
        {
            DWORD start = 0;
            SendMessageW(text, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            return start != 0;
        });
}

bool Contains(const RECT& r, POINT p)
{
    return PtInRect(&r, p) != FALSE;
}

} // namespace

// The second click of a double click does not reach the page that the first
// click brought up at the same place: "Back" of the support window does not
// go on to "Error report" of the error window shown again (a second
// collection), "View Report" does not go on to "OK" of the message about a
// report that cannot be shown. A click made before a page was shown and
// delivered after it does not reach it either.
TEST_F(WindowsTest, AClickMadeBeforeAPageWasShownDoesNotReachIt)
{
    // However long the page change takes, the two clicks are a double click.
    DoubleClickTime doubleClick(4000);
    wchar_t temporary[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temporary));
    // No system-information tool there: the collection ends at once.
    const std::wstring noTool =
        std::wstring(temporary) + L"kelvarn-no-tool-" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"CommonProgramW6432", noTool.c_str());
    LockedReportFile locked;
    ASSERT_TRUE(locked.Valid());

    struct Case
    {
        const char* name;
        std::function<unsigned int()> call;
        // From the call's first window to the window of the double click.
        std::function<HWND(HWND)> reach;
        unsigned int first;  // the button clicked twice
        unsigned int second; // the button of the next page at that place
        unsigned int leave;  // the button of the next page that ends the call
        unsigned int result;
    };
    const Case cases[] = {
        {"Back, then Error report",
         [] { return Gui().ShowErrorWindowSimple(L"Failed", L"short", L"long", StringId::kOk, 0, 0, false); },
         [](HWND error)
         {
             HWND support = nullptr;
             ActUntil([error] { PressButton(error, IDC_BUTTON1); },
                      [&]
                      {
                          support = FindDialog(GetCurrentProcessId(), 0, {error});
                          return support != nullptr &&
                                 GetControlText(support, IDC_BUTTON0) == LoadText(StringId::kViewReport);
                      },
                      120);
             return support;
         },
         IDC_BUTTON1, IDC_BUTTON1, IDC_BUTTON0, IGui::ResultFirstButton},
        {"View Report, then OK", [] { return Gui().ShowSupportWindow(L"short", L"long", 0); },
         [](HWND support) { return support; }, IDC_BUTTON0, IDC_BUTTON0, IDC_BUTTON1, IGui::ResultExit},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caller caller(c.call);
        HWND start = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, start);
        HWND dialog = c.reach(start);
        ASSERT_NE(nullptr, dialog);
        ASSERT_TRUE(WaitUntil([&] { return FindDialogs(GetCurrentProcessId()).size() == 1; }));
        ASSERT_TRUE(WaitUntil([dialog, &c] { return IsControlEnabled(dialog, c.first); }));
        const POINT point = Center(GetScreenRect(GetControl(dialog, c.first)));
        // A click that comes before the caller waits is discarded: clicked again
        // until the next page is up (further clicks on it are the test's own).
        HWND next = nullptr;
        ASSERT_TRUE(
            ActUntil([point] { ClickAt(point); },
                     [&] {
                         return (next = FindDialog(GetCurrentProcessId(), 0, {start, dialog})) != nullptr;
                     }));
        ASSERT_TRUE(WaitUntilGone(dialog));
        ASSERT_TRUE(Contains(GetScreenRect(GetControl(next, c.second)), point));
        // Long enough for the caller to wait on the new page.
        Sleep(300);
        ASSERT_TRUE(IsControlEnabled(next, c.second));
        ClickAt(point);
        ASSERT_TRUE(ClickTheTextAndWait(next));
        const LPtrRefMt<IBaseWindow> page = Gui().GetCurrentPage();
        ASSERT_TRUE(page.Valid());
        EXPECT_EQ(next, page->GetWindowHandle());
        EXPECT_EQ(IBaseWindow::InputNone, page->GetInput());
        EXPECT_FALSE(caller.Done(0));
        EXPECT_EQ(std::vector<HWND>({next}), FindDialogs(GetCurrentProcessId()));
        ASSERT_TRUE(
            ActUntil([next, &c] { PressButton(next, c.leave); }, [&caller] { return caller.Done(0); }));
        EXPECT_EQ(c.result, caller.Result());
        Gui().HidePage();
    }
    SetEnvironmentVariableW(L"CommonProgramW6432", nullptr);

    // A click stamped before the page was shown, delivered after it.
    LPtrRef<SimpleWindow> window = MakeSimpleWindow(0, 0, 0, 0, L"A new page");
    const DWORD before = GetTickCount() - 10000;
    Gui().ShowPage(LPtrRef<IBaseWindow>(window));
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    ASSERT_TRUE(window->IsInputEnabled());
    ClickAtTime(Center(GetScreenRect(GetControl(dialog, IDC_BUTTON0))), before);
    ASSERT_TRUE(ClickTheTextAndWait(dialog));
    EXPECT_EQ(IBaseWindow::InputNone, window->GetInput());
    EXPECT_TRUE(window->IsInputEnabled());
    // A click of now goes through.
    ClickAt(Center(GetScreenRect(GetControl(dialog, IDC_BUTTON1))));
    EXPECT_TRUE(WaitUntil([&window] { return window->GetInput() == IBaseWindow::InputButton1; }));
    Gui().HidePage();
}
