// The error window, the collection's progress window, the support window and
// the report, driven as a user would drive them. The application object of the
// executable runs in this process; a stand-in for the system-information tool
// is installed below a folder of this test that "CommonProgramW6432" names, and
// a stand-in viewer (the help tests' viewer) is the "open" command of ".txt"
// files, recording which file the shell was asked to show and what it held.

#include "gui/DefaultGui.h"
#include "gui/SimpleWindow.h"
#include "res/forms/resource.h"
#include "sdk/Exports.h"
#include "sdk/PseStrings.h"
#include "shell/UserInterface.h"
#include "tests/gui/windows/WindowsTestSupport.h"
#include "tests/support/ViewerAssociation.h"
#include "tests/support/Reports.h"
#include "tools/driver/WindowDriver.h"
#include "res/strings/StringIds.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

using namespace WindowDriver;
using namespace WindowsTestSupport;

namespace
{

// The name in front of " - " in the window titles these tests compare. ReportFrom recognises the
// support window by this prefix, so a changed title shows up there as a wait that runs out, not as
// a failed text comparison.
const std::wstring kProduct = L"Brenwick";
const wchar_t kViewerClass[] = L"KelvarnTest.ReportViewer";
// This path is appended to m_root, which stands in for the common program folder. SetUp creates
// its two folders one by one and TearDown removes them again, so all three places have to name the
// same folders.
const wchar_t kToolBelow[] = L"\\Microsoft Shared\\MSINFO\\MSINFO32.EXE";
// What the stand-in tool reports in its UTF-16 form (after the byte-order mark).
const std::wstring kToolReport = L"System Summary\r\nOS Name\tWine \x041B\r\n";

// The order is email, page, phone; SetContacts relies on it through the indexes 0 to 2.
const wchar_t* const kContactSettings[] = {L"Protection.Gui.Support.Email", L"Protection.Gui.Support.Page",
                                           L"Protection.Gui.Support.Phone"};

// The texts of a window without the line feeds and word joiners the text box
// does not keep or does not show.
std::wstring Shown(std::wstring text)
{
    // The carriage return stays, so L"a\r\nb" becomes L"a\rb" and line breaks still count in a
    // comparison. Expected and actual text mostly both go through here, because texts from the
    // resources carry "\r\n" while the control may give back a lone CR.
    std::wstring result;
    for (wchar_t c : text)
    {
        if (c != L'\n' && c != L'\x2060')
        {
            result += c;
        }
    }
    return result;
}

// An empty value stands for a contact that is not configured, for which the tests expect no line
// at all. SetUp and TearDown both set all three to empty, so one test's contacts do not reach the
// next.
void SetContacts(const std::wstring& email, const std::wstring& page, const std::wstring& phone)
{
    PSE_SetString(kContactSettings[0], email.c_str());
    PSE_SetString(kContactSettings[1], page.c_str());
    PSE_SetString(kContactSettings[2], phone.c_str());
}

// The formatted string is copied into the result while the temporary LUnicodeString still exists.
std::wstring Format(const std::wstring& format, const std::wstring& value)
{
    return std::wstring(LUnicodeString::Format(format.c_str(), value.c_str()).Str());
}

// The contact line `id` with its link tags removed, formatted with `value`.
std::wstring ContactLine(unsigned int id, const std::wstring& value)
{
    // The tags are taken out of the resource line before the value is put in. In the other order a
    // contact such as L"a{b}b{\\h}" would lose its own braces, which the tests expect to see as
    // plain text.
    std::wstring line = LoadText(id);
    for (const wchar_t* tag : {L"{h12}", L"{h8}", L"{\\h}"})
    {
        // The search starts again from the front after each erase and ends at npos, so a tag that
        // occurs several times in the line is removed everywhere.
        for (size_t at; (at = line.find(tag)) != std::wstring::npos;)
        {
            line.erase(at, wcslen(tag));
        }
    }
    return Format(line, value);
}

// The report's date and time of the local time `t`, written out here as the
// English (United States) long date and the 24-hour time without a leading zero.
std::wstring ReportDateOf(const SYSTEMTIME& t)
{
    // The names are spelled out rather than taken from the system, so the expected text stays
    // English when the run has a German user locale. Day 1, month 7, 15, 2019 gives L"Monday, July
    // 15, 2019".
    static const wchar_t* const days[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                          L"Thursday", L"Friday", L"Saturday"};
    static const wchar_t* const months[] = {L"January",   L"February", L"March",    L"April",
                                            L"May",       L"June",     L"July",     L"August",
                                            L"September", L"October",  L"November", L"December"};
    // Both values index the arrays below, and a month of 0 would read in front of the first name.
    // The empty string lets the caller's comparison go on after the recorded failure.
    if (t.wDayOfWeek > 6 || t.wMonth < 1 || t.wMonth > 12)
    {
        ADD_FAILURE() << "not a date";
        return L"";
    }
    return std::wstring(days[t.wDayOfWeek]) + L", " + months[t.wMonth - 1] + L" " + std::to_wstring(t.wDay) +
           L", " + std::to_wstring(t.wYear);
}

std::wstring ReportTimeOf(const SYSTEMTIME& t)
{
    wchar_t text[16];
    // The hour has no padding while minutes and seconds have two digits: 1, 30, 0 gives
    // L"1:30:00". The longest time, L"23:59:59", takes nine characters with its terminator and so
    // fits the buffer.
    swprintf(text, sizeof(text) / sizeof(text[0]), L"%u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
    return text;
}

// The report lines of the date, the time and the zone.
std::wstring ReportMomentLines(const std::wstring& date, const std::wstring& time, const std::wstring& zone,
                               long bias)
{
    // The bias is in minutes with the sign Windows uses, where UTC is local time plus bias. A zone
    // one hour east of UTC therefore appears as -60 and one five hours west as 300.
    return L"ReportDate = " + date + L"\r\nReportTime = " + time + L"\r\nClientTimeZone = " + zone +
           L"\r\nClientTimeBias = " + std::to_wstring(bias) + L"\r\n";
}

// The report's text from its header to "[Report Information]", without contacts.
std::wstring ReportStart(const std::wstring& reportContacts, const std::wstring& details)
{
    // The contacts follow the header without a separator, because each contact line brings its own
    // leading "\r\n"; an empty argument adds nothing. The text stops after the section title, so
    // that ReportMomentLines can be appended directly.
    return LoadText(StringId::kReportHeader) + reportContacts +
           L"\r\n\r\n------------------------------ Information ------------------------------\r\n\r\n"
           L"[Error Information]\r\n" +
           details + L"\r\n\r\n[Protected Product Information]\r\n" +
           TestSupport::kShippedProductInformation + L"\r\n[Report Information]\r\n";
}

// Seconds since 1601 of a UTC or local SYSTEMTIME, and back.
ULONGLONG SecondsOf(const SYSTEMTIME& t)
{
    // A FILETIME counts steps of 100 nanoseconds, so dividing by 10,000,000 gives seconds and
    // drops the milliseconds: 14:49:10.900 and 14:49:10.000 give the same number. No zone is
    // applied, which is why a local time can be passed as well as a UTC one.
    FILETIME file = {};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &file));
    return ((static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime) / 10000000u;
}

SYSTEMTIME FromSeconds(ULONGLONG seconds)
{
    // The multiplication undoes the division in SecondsOf, and the 64-bit count is then split into
    // its low and high halves. The system call also fills in the day of the week, which
    // ReportDateOf needs.
    const ULONGLONG ticks = seconds * 10000000u;
    FILETIME file = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME t = {};
    EXPECT_TRUE(FileTimeToSystemTime(&file, &t));
    return t;
}

// The report cases also run in a zone east of UTC and under a German user locale (ctest entries
// of their own, see CMakeLists.txt), which name the zone's bias and the user locale they set up.
void ExpectTheZoneAndLocaleOfTheRun()
{
    wchar_t value[32];
    // A variable that is not set gives 0 and its check is skipped, so an ordinary run passes here
    // without either of them.
    if (GetEnvironmentVariableW(L"KELVARN_TEST_ZONE_BIAS", value, 32) != 0)
    {
        TIME_ZONE_INFORMATION zone = {};
        // A failed ASSERT leaves just this helper; the test that called it is marked as failed but
        // goes on.
        ASSERT_NE(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(&zone));
        // Bias is the zone's standard offset without the daylight part, so the expected value does
        // not depend on the season of the run.
        EXPECT_EQ(std::wstring(value), std::to_wstring(zone.Bias)) << "the run's zone";
    }
    if (GetEnvironmentVariableW(L"KELVARN_TEST_USER_LOCALE", value, 32) != 0)
    {
        // The value is read as hexadecimal: L"0407" would be compared as 0x0407, which is 1031.
        EXPECT_EQ(wcstoul(value, nullptr, 16), GetUserDefaultLCID()) << "the run's user locale";
    }
}

// A clock stopped at one moment, in a zone of the test's choosing.
class FixedReportClock : public DefaultGui::ReportClock
{
public:
    // Time and zone are copied, so the clock does not depend on its arguments afterwards. The test
    // that installs it hands over its address with SetReportClock and has to take it back with
    // nullptr before the object goes out of scope.
    FixedReportClock(const SYSTEMTIME& utc, const TIME_ZONE_INFORMATION& zone) : m_utc(utc), m_zone(zone) {}
    SYSTEMTIME GetUtcTime() const override { return m_utc; }
    bool GetTimeZone(TIME_ZONE_INFORMATION& zone) const override
    {
        zone = m_zone;
        return true;
    }

private:
    SYSTEMTIME m_utc;
    TIME_ZONE_INFORMATION m_zone;
};

class ErrorWindowTest : public WindowsTest
{
protected:
    void SetUp() override
    {
        WindowsTest::SetUp();
        wchar_t temporary[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, temporary));
        // GetTempPathW ends its result with a backslash, so none is added. The process id keeps
        // parallel test processes apart and the counter keeps the tests of one process apart: the
        // second test of process 4711 uses "kelvarn-errors-4711-2".
        m_root = std::wstring(temporary) + L"kelvarn-errors-" + std::to_wstring(GetCurrentProcessId()) +
                 L"-" + std::to_wstring(++s_fixture);
        ASSERT_TRUE(CreateDirectoryW(m_root.c_str(), nullptr));
        // CreateDirectoryW makes one level at a time, so the outer folder has to come first.
        for (const wchar_t* below : {L"\\Microsoft Shared", L"\\Microsoft Shared\\MSINFO"})
        {
            ASSERT_TRUE(CreateDirectoryW((m_root + below).c_str(), nullptr));
        }
        ASSERT_TRUE(CopyFileW((TestSupport::OwnDirectory() + L"\\fake-msinfo.exe").c_str(),
                              (m_root + kToolBelow).c_str(), FALSE));
        SetEnvironmentVariableW(L"CommonProgramW6432", m_root.c_str());
        // This value selects the form of output that kToolReport describes. The test of the
        // cancelled collection replaces it with L"hang" before it opens its window, and TearDown
        // removes the variable in either case.
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", L"utf16");
        m_viewer.reset(new TestSupport::ViewerAssociation(
            L".txt", kViewerClass, TestSupport::OwnDirectory() + L"\\" + GUI_HELP_VIEWER));
        ASSERT_TRUE(m_viewer->Valid());
        SetContacts(L"", L"", L"");
    }

    void TearDown() override
    {
        WindowsTest::TearDown();
        SetContacts(L"", L"", L"");
        m_viewer.reset();
        SetEnvironmentVariableW(L"CommonProgramW6432", nullptr);
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", nullptr);
        // RemoveDirectoryW removes nothing but empty folders, so the file goes first and then the
        // folders from the innermost outwards.
        DeleteFileW((m_root + kToolBelow).c_str());
        RemoveDirectoryW((m_root + L"\\Microsoft Shared\\MSINFO").c_str());
        RemoveDirectoryW((m_root + L"\\Microsoft Shared").c_str());
        RemoveDirectoryW(m_root.c_str());
    }

    std::vector<std::wstring> RecordFiles() const { return m_viewer->RecordFiles(); }
    // The viewer's `count`th record once that viewer has ended: the path it was asked to open and
    // the bytes the file held.
    std::pair<std::wstring, std::string> WaitForRecord(size_t count)
    {
        const TestSupport::ViewerAssociation::Opened opened = m_viewer->WaitForRecord(count);
        return {opened.path, opened.bytes};
    }

    // Presses "Error report" in `errorWindow` and lets the collection run to the
    // support window, which it returns.
    HWND ReportFrom(HWND errorWindow, std::vector<HWND>& seen)
    {
        // `seen` collects the windows that later searches have to skip. The caller passes the same
        // vector on to FindDialog, so that a newly built window is found rather than one that was
        // already handled.
        seen.push_back(errorWindow);
        HWND support = nullptr;
        EXPECT_TRUE(ActUntil(
            [errorWindow] { PressButton(errorWindow, IDC_BUTTON1); },
            [&]
            {
                HWND found = FindDialog(GetCurrentProcessId(), 0, seen);
                // The title alone does not settle it: a window with a progress control belongs to
                // the collection that is still running. The support window is taken as found when
                // the title fits and that control is absent.
                if (found && GetText(found) == kProduct + L" - " + LoadText(StringId::kInformationTitle) &&
                    !IsWindow(GetControl(found, IDC_PROGRESS)))
                {
                    support = found;
                }
                return support != nullptr;
            },
            120));
        // Without a support window the failure is already recorded and null is returned, so
        // callers have to check the handle before they use it.
        if (support)
        {
            seen.push_back(support);
            // The progress window goes once the support window is up.
            EXPECT_TRUE(WaitUntil([] { return FindDialogs(GetCurrentProcessId()).size() == 1; }));
        }
        return support;
    }

    // Counts the fixtures set up in this process; SetUp uses the new value in the folder name.
    static int s_fixture;
    std::wstring m_root;
    std::unique_ptr<TestSupport::ViewerAssociation> m_viewer;
};

int ErrorWindowTest::s_fixture = 0;

} // namespace

TEST_F(ErrorWindowTest, ButtonsAndResultsFollowTheOfferedChoices)
{
    struct Press
    {
        unsigned int control; // 0: the close command
        unsigned int result;
    };
    struct Case
    {
        const char* name;
        unsigned int button1;
        unsigned int button2;
        unsigned int flags;
        // The index is the offset from IDC_BUTTON0, so the list follows the positions on the
        // window and not the order of the arguments.
        std::vector<std::wstring> captions; // buttons 0-3, empty: hidden
        bool closeGreyed;
        std::vector<Press> presses;
    };
    const std::wstring exitText = LoadText(StringId::kExit);
    const std::wstring report = LoadText(StringId::kErrorReport);
    // The results follow the arguments, not the positions: 0xFF00 is button1, 0xFF08 is button2
    // and 0xFF06 is the window's own exit. In "back moves right" button1 is "Back" and is shown in
    // the third place, so pressing IDC_BUTTON2 gives 0xFF00, while "OK" in the first place gives
    // 0xFF08.
    const Case cases[] = {
        // "Exit" first: no exit button of its own, and closing is leaving even with FlagNoClose.
        {"exit",
         StringId::kExit,
         0,
         IBaseWindow::FlagNoClose,
         {exitText, report, L"", L""},
         false,
         {{IDC_BUTTON0, 0xFF00}, {0, 0xFF00}}},
        {"ok",
         StringId::kOk,
         0,
         0,
         {LoadText(StringId::kOk), report, exitText, L""},
         false,
         {{IDC_BUTTON0, 0xFF00}, {IDC_BUTTON2, 0xFF06}, {0, 0xFF06}}},
        {"ok without close",
         StringId::kOk,
         0,
         IBaseWindow::FlagNoClose,
         {LoadText(StringId::kOk), report, L"", L""},
         true,
         {{IDC_BUTTON0, 0xFF00}}},
        {"back moves right",
         StringId::kBack,
         StringId::kOk,
         0,
         {LoadText(StringId::kOk), report, LoadText(StringId::kBack), exitText},
         false,
         {{IDC_BUTTON0, 0xFF08}, {IDC_BUTTON2, 0xFF00}, {IDC_BUTTON3, 0xFF06}}},
        {"two choices",
         StringId::kOk,
         StringId::kCancel,
         0,
         {LoadText(StringId::kOk), report, LoadText(StringId::kCancel), exitText},
         false,
         {{IDC_BUTTON0, 0xFF00}, {IDC_BUTTON2, 0xFF08}, {IDC_BUTTON3, 0xFF06}, {0, 0xFF06}}},
    };
    for (const Case& c : cases)
    {
        // A press ends the call, so each one gets a window of its own, and the captions are
        // checked again every time.
        for (const Press& press : c.presses)
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(press.control));
            // The call does not return until a choice is made. The Caller runs it while the test
            // finds and operates the window, and keeps the result for the comparison below.
            Caller caller(
                [&c]
                {
                    return Gui().ShowErrorWindowSimple(L"Something {b}failed{\\b}", L"d", L"r", c.button1,
                                                       c.button2, c.flags, false);
                });
            HWND dialog = FindDialog(GetCurrentProcessId());
            ASSERT_NE(nullptr, dialog);
            EXPECT_EQ(kProduct + L" - " + LoadText(StringId::kErrorTitle), GetText(dialog));
            EXPECT_EQ(L"Something failed", Shown(GetControlText(dialog, IDC_TEXT)));
            // The four button identifiers are consecutive. Visibility is checked for each of them,
            // the caption just for those that should be shown.
            for (unsigned int i = 0; i < 4; ++i)
            {
                EXPECT_EQ(!c.captions[i].empty(), IsControlVisible(dialog, IDC_BUTTON0 + i)) << i;
                if (!c.captions[i].empty())
                {
                    EXPECT_EQ(c.captions[i], GetControlText(dialog, IDC_BUTTON0 + i)) << i;
                }
            }
            EXPECT_EQ(c.closeGreyed, IsCloseGreyed(dialog));
            const unsigned int control = press.control;
            ASSERT_TRUE(ActUntil([dialog, control]
                                 { control ? PressButton(dialog, control) : Close(dialog); },
                                 [&caller] { return caller.Done(0); }));
            EXPECT_EQ(press.result, caller.Result());
            // The page is hidden and its window waited for, so that the next round's FindDialog
            // cannot pick up this window instead of the new one.
            Gui().HidePage();
            EXPECT_TRUE(WaitUntilGone(dialog));
        }
    }
}

namespace
{

// Clicks character `index` of the text of `dialog`, the current page, once the
// page accepts input, and waits until the window has handled the click.
void ClickOnceAccepted(HWND dialog, long index)
{
    // The input state belongs to the window object and not to its handle, so the object is fetched
    // through the current page. Comparing the handles makes sure that the wait below concerns the
    // dialog that is then clicked. The reference is held until the function ends.
    LPtrRefMt<IBaseWindow> page = Gui().GetCurrentPage();
    ASSERT_TRUE(page.Valid());
    ASSERT_EQ(dialog, page->GetWindowHandle());
    SimpleWindow* window = dynamic_cast<SimpleWindow*>(page.Get());
    ASSERT_NE(nullptr, window);
    // A click that arrives while the window takes no input would have no effect for that reason
    // alone, and the test would learn nothing about the link.
    ASSERT_TRUE(WaitUntil([window] { return window->IsInputEnabled(); }));
    HWND text = GetControl(dialog, IDC_TEXT);
    // Puts the caret at 0, so that any other position shows the click has arrived. For this reason
    // `index` has to lie behind the first character; a click that leaves the caret at 0 would let
    // the wait below run out.
    SendMessageW(text, EM_SETSEL, 0, 0);
    ClickCharacter(dialog, IDC_TEXT, index);
    // The control moves its caret to the click when it has handled the button-down.
    ASSERT_TRUE(WaitUntil(
        [text]
        {
            DWORD start = 0;
            SendMessageW(text, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            return start != 0;
        }));
}

} // namespace

// A link that the window does not hand its caller does nothing: the window
// keeps waiting, and a link it does hand on still ends the call. Links above 15
// (16 is help) are not the error window's; a link number whose input would be
// the no-input value 0xFFFF or beyond makes no link at all. The support window
// hands on no link.
TEST_F(ErrorWindowTest, ALinkTheWindowDoesNotHandleDoesNothing)
{
    struct Case
    {
        const char* name;
        const wchar_t* text;
        unsigned int button2;
        // The number of links the text box should show. A tag that makes no link leaves its words
        // as plain text, so the shown text is the same in all cases.
        size_t links;
    };
    // The numbers fit a base of 0xFF80. Link 126 gives 0xFFFE and is still a link, while 127 gives
    // 0xFFFF, the no-input value. 4294901887 plus 0xFF80 is 0xFFFFFFFF, the largest sum that does
    // not wrap around in 32 bits.
    const Case cases[] = {
        {"link 17", L"See {h17}the notes{\\h} or {h3}this{\\h}.", 0, 2},
        {"link 126", L"See {h126}the notes{\\h} or {h3}this{\\h}.", 0, 2},
        {"link 127, no second button", L"See {h127}the notes{\\h} or {h3}this{\\h}.", 0, 1},
        {"link 127, a second button", L"See {h127}the notes{\\h} or {h3}this{\\h}.", StringId::kCancel, 1},
        {"link 300", L"See {h300}the notes{\\h} or {h3}this{\\h}.", 0, 1},
        {"largest 32-bit input", L"See {h4294901887}the notes{\\h} or {h3}this{\\h}.", 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Caller caller(
            [&c]
            { return Gui().ShowErrorWindowSimple(c.text, L"d", L"r", StringId::kOk, c.button2, 0, false); });
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        ASSERT_EQ(L"See the notes or this.", GetRichText(dialog, IDC_TEXT));
        EXPECT_EQ(c.links, GetLinkRanges(dialog, IDC_TEXT).size());
        // Positions count the shown characters without markup: in "See the notes or this."
        // position 6 lies in "the notes" and position 18, clicked below, in "this".
        ClickOnceAccepted(dialog, 6);
        // Allows some time for a wrong return. A check without waiting could pass merely because
        // the call had not ended yet.
        EXPECT_FALSE(caller.Done(300));
        ASSERT_TRUE(ActUntil([dialog] { ClickCharacter(dialog, IDC_TEXT, 18); },
                             [&caller] { return caller.Done(0); }));
        // Link 3 ending the call also shows that the ignored click left the window working.
        EXPECT_EQ(IBaseWindow::InputHyperlinkBase + 3, caller.Result());
        Gui().HidePage();
    }

    // A link in the support window, there from the short details.
    Caller caller(
        []
        {
            return Gui().ShowErrorWindowSimple(L"Failed", L"{h5}Details{\\h} 1.2", L"r", StringId::kExit, 0,
                                               0, false);
        });
    HWND error = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, error);
    std::vector<HWND> seen;
    HWND support = ReportFrom(error, seen);
    ASSERT_NE(nullptr, support);
    // The control ends its paragraphs in a single CR.
    const std::wstring supportText = Shown(GetRichText(support, IDC_TEXT));
    const long details = static_cast<long>(supportText.find(L"Details"));
    // When the word is not found, npos becomes -1 in the conversion to long, which is what this
    // line catches.
    ASSERT_NE(-1, details);
    const std::vector<Range> links = GetLinkRanges(support, IDC_TEXT);
    // A range runs from its first character to the one after its last, so the seven letters of
    // "Details" end at details + 7.
    ASSERT_EQ((std::vector<Range>{{details, details + 7}}), links);
    // One character further in is still inside the link and is not position 0, as
    // ClickOnceAccepted requires.
    ClickOnceAccepted(support, details + 1);
    EXPECT_FALSE(caller.Done(300));
    HWND again = nullptr;
    // "Back" leads to a newly built error window. `seen` holds the first error window and the
    // support window, so just the new one can satisfy the search.
    ASSERT_TRUE(ActUntil([support] { PressButton(support, IDC_BUTTON1); },
                         [&] { return (again = FindDialog(GetCurrentProcessId(), 0, seen)) != nullptr; }));
    ASSERT_TRUE(ActUntil([again] { PressButton(again, IDC_BUTTON0); }, [&caller] { return caller.Done(0); }));
    EXPECT_EQ(0xFF00u, caller.Result());
}

TEST_F(ErrorWindowTest, StatusTextsAndDetails)
{
    struct Case
    {
        unsigned int status;
        std::wstring text;
    };
    const Case cases[] = {
        // A system status with a text of its own.
        {0xE1003016u, LoadText(StringId::kReportFailed)},
        // A system status whose string has no text, and one that is no system status.
        {0xE100FFF0u, L""},
        {0x80004005u, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        // An empty text in the table stands for the general message with the status number
        // formatted into it, used where the status has no text of its own.
        const std::wstring expected =
            !c.text.empty()
                ? c.text
                : std::wstring(
                      LUnicodeString::Format(LoadText(StringId::kInternalError).c_str(), c.status).Str());
        Caller caller([&c] { return Gui().ShowErrorWindow(c.status, StringId::kExit, 0, 0, L"", false); });
        HWND dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, dialog);
        EXPECT_EQ(Shown(expected), Shown(GetControlText(dialog, IDC_TEXT)));
        ASSERT_TRUE(
            ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); }, [&caller] { return caller.Done(0); }));
        EXPECT_EQ(0xFF00u, caller.Result());
        Gui().HidePage();
    }
}

// "Error report", the collection, the support window for each set of
// contacts, "View Report" with the report checked line by line, and "Back".
TEST_F(ErrorWindowTest, ErrorReportCollectsShowsTheContactsAndOpensTheReport)
{
    struct Case
    {
        const char* name;
        std::wstring email, page, phone;
    };
    // The cases go from no contact line over a single one to all three, because the blank line
    // after the contacts depends on whether there is any. The last case has tags and "%1!s!" in
    // the values, which have to come out unchanged.
    const Case cases[] = {
        {"none", L"", L"", L""},
        {"phone only", L"", L"", L"+1 555 0100"},
        {"all three", L"help@example.test", L"https://example.test/support", L"+1 555 0100"},
        // Markup characters, a very long value, characters outside the ANSI code page.
        {"plain text", L"a{b}b{\\b}{h3}c{\\h}@x.test", std::wstring(700, L'w') + L".example.test",
         L"\x041F\x0440\x0438 \x4E2D\x6587 %1!s! %%"},
    };
    ExpectTheZoneAndLocaleOfTheRun();
    const unsigned int status = 0xC0000001u;
    // The same text is expected twice, in the support window and in the error section of the
    // report. The status has to equal the literal passed in the lambda below, which captures
    // nothing.
    const std::wstring details = TakePseString(Gui().FormatVersionAndErrorCode(status)).Str();
    // Counts across all cases, because the viewer's records accumulate during the test. A case has
    // its new record when there are more than this.
    size_t records = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetContacts(c.email, c.page, c.phone);
        Caller caller(
            []
            {
                return Gui().ShowErrorWindow(0xC0000001u, StringId::kExit, 0,
                                             IBaseWindow::FlagLanguageSelection, L"", false);
            });
        HWND error = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, error);
        std::vector<HWND> seen;
        HWND support = ReportFrom(error, seen);
        ASSERT_NE(nullptr, support);
        // Collects the information a second time, directly, and compares it with what the window's
        // collection stored in the GUI object.
        EXPECT_EQ(TakePseString(PSE_CollectSystemInformation([](void*) { return 0; }, nullptr)).Str(),
                  std::wstring(Gui().GetSystemInformation().Str()));

        std::wstring contacts;
        std::wstring reportContacts;
        const std::pair<unsigned int, std::wstring> lines[] = {{StringId::kSupportEmailLine, c.email},
                                                               {StringId::kSupportPageLine, c.page},
                                                               {StringId::kSupportPhoneLine, c.phone}};
        for (const auto& line : lines)
        {
            if (!line.second.empty())
            {
                // The two places separate their lines differently: the window text ends each line
                // with "\r\n", the report puts it in front. With a phone number alone the window
                // gets the line and "\r\n\r\n", the report "\r\n" and the line.
                contacts += ContactLine(line.first, line.second) + L"\r\n";
                reportContacts += L"\r\n" + ContactLine(line.first, line.second);
            }
        }
        // The blank line goes with the contacts; without any, the inserted text stays empty and
        // leaves no gap in the window.
        if (!contacts.empty())
        {
            contacts += L"\r\n";
        }
        const std::wstring supportText =
            std::wstring(LUnicodeString::Format(LoadText(StringId::kReportGenerated).c_str(),
                                                contacts.c_str(), details.c_str())
                             .Str());
        EXPECT_EQ(Shown(supportText), Shown(GetControlText(support, IDC_TEXT)));
        EXPECT_EQ(LoadText(StringId::kViewReport), GetControlText(support, IDC_BUTTON0));
        EXPECT_EQ(LoadText(StringId::kBack), GetControlText(support, IDC_BUTTON1));
        EXPECT_EQ(LoadText(StringId::kExit), GetControlText(support, IDC_BUTTON2));

        // "View Report" writes the report and has the shell open it; the support window comes back.
        // The report names a moment between the press and the opening, in this process's zone.
        SYSTEMTIME before = {};
        GetLocalTime(&before);
        // A record appearing means that the viewer was started. WaitForRecord then waits until
        // that viewer has ended, so the path and the bytes are complete.
        ASSERT_TRUE(ActUntil([support] { PressButton(support, IDC_BUTTON0); },
                             [&] { return RecordFiles().size() > records; }));
        const auto opened = WaitForRecord(++records);
        SYSTEMTIME after = {};
        GetLocalTime(&after);
        // Windows paths do not distinguish case, so a different spelling by the shell is accepted.
        EXPECT_EQ(0, _wcsicmp(Gui().GetReportFile().GetPath().Str(), opened.first.c_str()));
        TestSupport::Report report;
        std::string problem;
        ASSERT_TRUE(TestSupport::ParseReport(opened.second, report, problem)) << problem;
        EXPECT_EQ(LoadText(StringId::kReportHeader) + reportContacts, report.header);
        EXPECT_EQ(details, report.errorInformation);
        EXPECT_EQ(TestSupport::kShippedProductInformation, report.productInformation);
        TIME_ZONE_INFORMATION zone = {};
        ASSERT_NE(TIME_ZONE_ID_INVALID, GetTimeZoneInformation(&zone));
        // One of the seconds the local clock showed meanwhile, in this process's zone.
        std::vector<std::wstring> possible;
        // Both ends count and fractions are dropped: a press at 14:49:10.9 and an opening at
        // 14:49:12.1 allow 14:49:10, 14:49:11 and 14:49:12.
        for (ULONGLONG second = SecondsOf(before); second <= SecondsOf(after); ++second)
        {
            const SYSTEMTIME local = FromSeconds(second);
            possible.push_back(
                ReportMomentLines(ReportDateOf(local), ReportTimeOf(local), zone.StandardName, zone.Bias));
        }
        // The parsed fields are put back into the form of ReportMomentLines. Date, time and zone
        // then have to match one and the same second, and not each a different one.
        const std::wstring named = L"ReportDate = " + report.date + L"\r\nReportTime = " + report.time +
                                   L"\r\nClientTimeZone = " + report.timeZone + L"\r\nClientTimeBias = " +
                                   report.timeBias + L"\r\n";
        EXPECT_TRUE(std::find(possible.begin(), possible.end(), named) != possible.end())
            << "the report names " << testing::PrintToString(named) << ", the clock showed "
            << testing::PrintToString(possible);
        EXPECT_EQ(kToolReport, report.systemInformation);

        HWND back = nullptr;
        // The support window returns as a new window after the viewer was opened, so the old
        // handle is of no more use and the new one is searched for outside `seen`.
        ASSERT_TRUE(
            WaitUntil([&] { return (back = FindDialog(GetCurrentProcessId(), 0, seen)) != nullptr; }));
        EXPECT_EQ(Shown(supportText), Shown(GetControlText(back, IDC_TEXT)));
        seen.push_back(back);

        // "Back" shows the error window again, rebuilt; "Exit" there ends the call.
        HWND again = nullptr;
        ASSERT_TRUE(ActUntil([back] { PressButton(back, IDC_BUTTON1); }, [&]
                             { return (again = FindDialog(GetCurrentProcessId(), 0, seen)) != nullptr; }));
        EXPECT_EQ(kProduct + L" - " + LoadText(StringId::kErrorTitle), GetText(again));
        // "Back" must not end the call; the caller is still waiting for a choice in the rebuilt
        // window.
        EXPECT_FALSE(caller.Done(0));
        ASSERT_TRUE(
            ActUntil([again] { PressButton(again, IDC_BUTTON0); }, [&caller] { return caller.Done(0); }));
        EXPECT_EQ(0xFF00u, caller.Result());
        Gui().HidePage();
    }
}

TEST_F(ErrorWindowTest, AReportNamesItsMomentInItsZoneInTheReportsLocale)
{
    // Central Europe: UTC+1, and UTC+2 from the last Sunday of March, 2:00, to the last Sunday
    // of October, 3:00.
    TIME_ZONE_INFORMATION europe = {};
    // Minutes to add to local time to get UTC. In summer DaylightBias is added, -60 and -60 making
    // -120, so 12:49:10 UTC is 14:49:10 there; in January 13:49:10 UTC gives the same local time.
    europe.Bias = -60;
    wcscpy(europe.StandardName, L"Test Europe Standard Time");
    // With a year of 0 the date is a yearly rule: month 10, weekday 0 for Sunday, and 5 for the
    // last such day of the month, at 3:00.
    europe.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    wcscpy(europe.DaylightName, L"Test Europe Daylight Time");
    europe.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    europe.DaylightBias = -60;
    TIME_ZONE_INFORMATION west = {};
    west.Bias = 300;
    wcscpy(west.StandardName, L"Test Western Standard Time");
    TIME_ZONE_INFORMATION east = {};
    // Five and a half hours east of UTC, so 20:00 on December 31, 2019 becomes 1:30 on January 1,
    // 2020. Day, month, year and weekday all have to change with it.
    east.Bias = -330;
    wcscpy(east.StandardName, L"Test Eastern Standard Time");
    // All fields are zero, which means no name, no offset and no daylight rule; the local time
    // equals UTC.
    const TIME_ZONE_INFORMATION unnamed = {};
    const struct
    {
        const char* name;
        SYSTEMTIME utc;
        // A reference, so the zones above have to exist for as long as the table is used. The
        // expected dates are written out and do not come from ReportDateOf.
        const TIME_ZONE_INFORMATION& zone;
        const wchar_t* date;
        const wchar_t* time;
    } cases[] = {
        {"daylight time", {2019, 7, 1, 15, 12, 49, 10, 0}, europe, L"Monday, July 15, 2019", L"14:49:10"},
        {"standard time", {2019, 1, 1, 14, 13, 49, 10, 0}, europe, L"Monday, January 14, 2019", L"14:49:10"},
        {"west of UTC", {2019, 9, 1, 2, 19, 5, 9, 0}, west, L"Monday, September 2, 2019", L"14:05:09"},
        {"into the next year",
         {2019, 12, 2, 31, 20, 0, 0, 0},
         east,
         L"Wednesday, January 1, 2020",
         L"1:30:00"},
        {"a zone without name",
         {2019, 9, 1, 2, 23, 59, 59, 0},
         unnamed,
         L"Monday, September 2, 2019",
         L"23:59:59"},
    };
    ExpectTheZoneAndLocaleOfTheRun();
    const std::wstring details = L"3.12.4407.52; C0000001; ES: 33, 22, 11, 0";
    const std::wstring information = L"System Summary\r\nOS Name\tTest\r\n";
    // The GUI object keeps the collected information beyond this test, so the present value is
    // saved before it is replaced.
    const LUnicodeString collected = Gui().GetSystemInformation();
    Gui().SetSystemInformation(LUnicodeString(information.c_str()));
    struct Restore
    {
        LUnicodeString information;
        // Runs on every normal way out of the test, so later tests find neither the clock nor the
        // made-up information.
        ~Restore()
        {
            Gui().SetReportClock(nullptr);
            Gui().SetSystemInformation(information);
        }
    } restore{collected};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FixedReportClock clock(c.utc, c.zone);
        Gui().SetReportClock(&clock);
        const std::wstring expected = L"\xFEFF" + ReportStart(L"", details) +
                                      ReportMomentLines(c.date, c.time, c.zone.StandardName, c.zone.Bias) +
                                      L"\r\n[System Information]\r\n" + information;
        EXPECT_EQ(expected, std::wstring(Gui().BuildReportText(LUnicodeString(details.c_str())).Str()));
        // The clock ends with this round of the loop, so its address is withdrawn first.
        Gui().SetReportClock(nullptr);
    }
}

TEST_F(ErrorWindowTest, CancelledCollectionAndTheSupportWindowWithoutExit)
{
    // Replaces the value from SetUp before the window opens. The collection then does not finish
    // by itself, which leaves time to find the progress window and press "Cancel".
    SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", L"hang");
    Caller caller(
        []
        {
            return Gui().ShowErrorWindowSimple(L"Failed", L"short", L"long", StringId::kOk, 0,
                                               IBaseWindow::FlagNoClose, false);
        });
    HWND error = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, error);
    HWND progress = nullptr;
    ASSERT_TRUE(ActUntil([error] { PressButton(error, IDC_BUTTON1); },
                         [&]
                         {
                             progress = FindDialog(GetCurrentProcessId(), 0, {error});
                             // The progress control tells this window apart; finding a second
                             // dialog is not enough, since the search leaves out just the error
                             // window.
                             return progress != nullptr && IsWindow(GetControl(progress, IDC_PROGRESS));
                         }));
    EXPECT_EQ(Shown(LoadText(StringId::kCollecting)), Shown(GetControlText(progress, IDC_TEXT)));
    EXPECT_EQ(LoadText(StringId::kCancel), GetControlText(progress, IDC_BUTTON0));
    HWND support = nullptr;
    ASSERT_TRUE(
        ActUntil([progress] { PressButton(progress, IDC_BUTTON0); },
                 [&] {
                     return (support = FindDialog(GetCurrentProcessId(), 0, {error, progress})) != nullptr;
                 },
                 60));
    // Cancelling does not leave the information empty: this sentence takes its place, and the
    // support window appears all the same.
    EXPECT_EQ(L"System information gathering has been cancelled by user.",
              std::wstring(Gui().GetSystemInformation().Str()));
    // With FlagNoClose: no "Exit", and the close command does nothing.
    EXPECT_FALSE(IsControlVisible(support, IDC_BUTTON2));
    EXPECT_TRUE(IsCloseGreyed(support));
    // The wait is expected to run out. The short limit of 4 keeps the test quick, as the full time
    // is spent whenever the window behaves as it should.
    EXPECT_FALSE(ActUntil([support] { Close(support); }, [&caller] { return caller.Done(0); }, 4));
    HWND again = nullptr;
    ASSERT_TRUE(ActUntil(
        [support] { PressButton(support, IDC_BUTTON1); },
        [&] {
            return (again = FindDialog(GetCurrentProcessId(), 0, {error, progress, support})) != nullptr;
        }));
    ASSERT_TRUE(ActUntil([again] { PressButton(again, IDC_BUTTON0); }, [&caller] { return caller.Done(0); }));
    EXPECT_EQ(0xFF00u, caller.Result());
}

TEST_F(ErrorWindowTest, AReportThatCannotBeWrittenShowsTheFailureOverTheSupportWindow)
{
    // The file has to exist before the first report is shown, because OPEN_EXISTING below does not
    // create it. The assertion on the handle would catch a missing file.
    const std::wstring reportFile = Gui().GetReportFile().GetPath().Str();
    ASSERT_FALSE(reportFile.empty());
    // Somebody else holds the report file open without sharing it.
    HANDLE locked = CreateFileW(reportFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);
    struct Case
    {
        unsigned int control; // in the failure message; 0: the close command
        unsigned int result;  // 0: back to the support window
    };
    // "OK" returns to the support window; "Exit" (and close) leave the whole report path.
    const Case cases[] = {{IDC_BUTTON0, 0}, {IDC_BUTTON1, 0xFF06}, {0, 0xFF06}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.control);
        Caller caller(
            [] {
                return Gui().ShowErrorWindowSimple(L"Failed", L"short", L"long", StringId::kOk, 0, 0, false);
            });
        HWND error = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, error);
        std::vector<HWND> seen;
        HWND support = ReportFrom(error, seen);
        ASSERT_NE(nullptr, support);
        HWND failure = nullptr;
        // The message comes up before the support window is put underneath it.
        ASSERT_TRUE(ActUntil([support] { PressButton(support, IDC_BUTTON0); },
                             [&]
                             {
                                 failure = FindDialog(GetCurrentProcessId(), 0, seen);
                                 // A preserved page count of 1 shows that the support window has
                                 // been put away under the message. Pressing a button before that
                                 // would test a state in between.
                                 return failure != nullptr && Gui().GetPreservedPageCount() == 1;
                             }));
        seen.push_back(failure);
        EXPECT_EQ(L"Unable to display the report.", Shown(GetControlText(failure, IDC_TEXT)));
        EXPECT_EQ(LoadText(StringId::kOk), GetControlText(failure, IDC_BUTTON0));
        EXPECT_EQ(LoadText(StringId::kExit), GetControlText(failure, IDC_BUTTON1));
        // No record means that the viewer was not started on a report that could not be written.
        EXPECT_TRUE(RecordFiles().empty());
        const unsigned int control = c.control;
        if (c.result == 0)
        {
            // The support window comes back (restored, then built afresh) and waits again.
            ASSERT_TRUE(
                ActUntil([failure] { PressButton(failure, IDC_BUTTON0); }, [failure]
                         { return !IsWindow(failure) && FindDialogs(GetCurrentProcessId()).size() == 1; }));
            EXPECT_EQ(0u, Gui().GetPreservedPageCount());
            EXPECT_FALSE(caller.Done(0));
            // Leaving from the support window.
            ASSERT_TRUE(ActUntil(
                []
                {
                    // The window is looked up again at each attempt, because it may be restored
                    // first and then rebuilt, which makes an earlier handle useless. The caption
                    // of its first button identifies it as the support window.
                    HWND back = FindDialog(GetCurrentProcessId(), 0);
                    if (back && GetControlText(back, IDC_BUTTON0) == LoadText(StringId::kViewReport))
                    {
                        PressButton(back, IDC_BUTTON2);
                    }
                },
                [&caller] { return caller.Done(0); }));
        }
        else
        {
            ASSERT_TRUE(ActUntil([failure, control]
                                 { control ? PressButton(failure, control) : Close(failure); },
                                 [&caller] { return caller.Done(0); }));
        }
        // Both ways end in the same result: "Exit" in the support window and leaving from the
        // message each give the error window's own exit value.
        EXPECT_EQ(0xFF06u, caller.Result());
        Gui().HidePage();
    }
    // The lock is kept through all the cases, so the writing fails in each of them.
    CloseHandle(locked);
}

TEST_F(ErrorWindowTest, AnInvalidCommandLineShowsTheMessageAndTheUsage)
{
    Caller caller(
        []
        {
            const wchar_t* arguments[] = {L"kelvarn.exe", L"/RUN:PR", L"12"};
            return UserInterface::Instance().Run(3, arguments);
        });
    HWND dialog = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(kProduct + L" - " + LoadText(StringId::kErrorTitle), GetText(dialog));
    EXPECT_EQ(Shown(L"Invalid command line argument of Kelvarn (3.12.4407.052, 09.11.19)\r\n\r\n"
                    L"Usage:\r\n  /?, /h, /help - display this message\r\n"
                    L"  /eventlog:register - register event log\r\n"),
              Shown(GetControlText(dialog, IDC_TEXT)));
    EXPECT_EQ(LoadText(StringId::kOk), GetControlText(dialog, IDC_BUTTON0));
    EXPECT_EQ(LoadText(StringId::kErrorReport), GetControlText(dialog, IDC_BUTTON1));
    ASSERT_TRUE(
        ActUntil([dialog] { PressButton(dialog, IDC_BUTTON0); }, [&caller] { return caller.Done(0); }));
    // The button's own result, 0xFF00, does not reach the caller here; Run returns 0 after the
    // message has been closed.
    EXPECT_EQ(0u, caller.Result());
}

TEST_F(ErrorWindowTest, ALanguageChangeInTheSupportWindowRebuildsTheErrorWindow)
{
    const unsigned int german = LanguageIndex(0x0007);
    // LanguageIndex answers ~0u when the language is not in the list, and that value must not be
    // used as a combo box index.
    ASSERT_NE(~0u, german);
    // LoadText follows the current language, so the English caption has to be read before the
    // switch. The comparison further down uses it to prove that the caption really changed.
    const std::wstring englishView = LoadText(StringId::kViewReport);
    Caller caller(
        []
        {
            return Gui().ShowErrorWindow(0xC0000001u, StringId::kExit, 0, IBaseWindow::FlagLanguageSelection,
                                         L"", false);
        });
    HWND error = FindDialog(GetCurrentProcessId());
    ASSERT_NE(nullptr, error);
    std::vector<HWND> seen;
    HWND support = ReportFrom(error, seen);
    ASSERT_NE(nullptr, support);
    HWND rebuilt = nullptr;
    // Choosing a language replaces the support window by a new one, so the test waits for a window
    // outside `seen` and not for a change of the old one.
    ASSERT_TRUE(ActUntil([support, german]
                         { SelectComboItem(support, IDC_LANGUAGE, static_cast<int>(german)); },
                         [&] { return (rebuilt = FindDialog(GetCurrentProcessId(), 0, seen)) != nullptr; }));
    seen.push_back(rebuilt);
    EXPECT_EQ(0x0007u, PSE_GetCurrentLanguage());
    EXPECT_EQ(LoadText(StringId::kViewReport), GetControlText(rebuilt, IDC_BUTTON0));
    EXPECT_NE(englishView, GetControlText(rebuilt, IDC_BUTTON0));

    HWND again = nullptr;
    ASSERT_TRUE(ActUntil([rebuilt] { PressButton(rebuilt, IDC_BUTTON1); },
                         [&] { return (again = FindDialog(GetCurrentProcessId(), 0, seen)) != nullptr; }));
    // Built after the switch, so the template is the German one. The rebuilt error window has to
    // show it too, which means its message is made again from the status and not kept from the
    // first window.
    const std::wstring germanText =
        std::wstring(LUnicodeString::Format(LoadText(StringId::kInternalError).c_str(), 0xC0000001u).Str());
    EXPECT_EQ(Shown(germanText), Shown(GetControlText(again, IDC_TEXT)));
    EXPECT_EQ(kProduct + L" - " + LoadText(StringId::kErrorTitle), GetText(again));
    EXPECT_EQ(LoadText(StringId::kExit), GetControlText(again, IDC_BUTTON0));
    ASSERT_TRUE(ActUntil([again] { PressButton(again, IDC_BUTTON0); }, [&caller] { return caller.Done(0); }));
    EXPECT_EQ(0xFF00u, caller.Result());
}
