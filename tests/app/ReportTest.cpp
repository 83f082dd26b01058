// The text of the unhandled-exception report, and the language list handed to
// the GUI.

#include "lcommon/core/LException.h"
#include "lcommon/system/File.h"
#include "remotecontrol/Transceiver.h"
#include "shell/UserInterface.h"

#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::ToStd;

namespace
{

// Compares the texts that UserInterface::FormatExceptionReport builds, character for character
// where the whole layout matters and by search where one line does, and then the list that
// UserInterface::BuildLanguageList fills. The report starts with the thread number, continues with
// the fixed advice held here and ends in lines for type, location, line and either an error code
// or a message, with a caller trail behind them if the exception has records. The exceptions are
// built by hand and not thrown, so their locations, lines and trails are exactly the ones given.
// The language cases fill an array and count the callback's calls.
const std::wstring kSupport = L"\r\n\r\nTry restarting the application. If the problem persists, contact the "
                              L"product customer support.\r\n\r\nDetailed error information:\r\n";
// Ends right before the thread number, so each expectation adds the digits, the closing bracket
// and the full stop itself.
const std::wstring kHeader = L"Unhandled exception in the User Interface Application (thread ";

} // namespace

namespace AppTest
{

// Adds nothing but a constructor to LBaseException, so the formatter has no text to take from it.
// The namespace has a name because the report prints the qualified class name, and the expected
// line spells it out.
class ThirdPartyException : public LBaseException
{
public:
    ThirdPartyException(const char* location, unsigned int line) : LBaseException(location, line) {}
};

} // namespace AppTest

TEST(ExceptionReport, ErrorCodeTextForWindowsErrorsAndValues)
{
    // An exception with a code gets an "Error Code" line in the place of the "Message" line, and
    // the report ends there without a line break.
    LCommon::System::WindowsErrorException windowsError(5, "void __cdecl Open(void)", 17);
    EXPECT_EQ(
        kHeader + L"42)." + kSupport +
            L"Type: class LCommon::System::WindowsErrorException\r\nLocation: void __cdecl Open(void)\r\n"
            L"Line: 17\r\nError Code: 5",
        ToStd(UserInterface::FormatExceptionReport(windowsError, 42)));

    // The value is shown as a signed number, and a derived Windows error counts as one.
    LUint32Exception value(0xC0000001u, "f", 3);
    // 0xC0000001 is 3221225473 unsigned; less 4294967296 that is -1073741823, the number expected
    // here.
    EXPECT_EQ(kHeader + L"7)." + kSupport +
                  L"Type: class LUint32Exception\r\nLocation: f\r\nLine: 3\r\nError Code: -1073741823",
              ToStd(UserInterface::FormatExceptionReport(value, 7)));
    LCommon::System::File::AccessDeniedException denied(5, "g", 9);
    const std::wstring deniedText = ToStd(UserInterface::FormatExceptionReport(denied, 1));
    EXPECT_NE(std::wstring::npos,
              deniedText.find(L"Type: class LCommon::System::File::AccessDeniedException\r\n"));
    // The type line names the derived class while the last line follows its Windows error base, so
    // the code 5 is shown and there is no message line.
    EXPECT_NE(std::wstring::npos, deniedText.find(L"\r\nError Code: 5"));
    EXPECT_EQ(std::wstring::npos, deniedText.find(L"Message:"));
}

TEST(ExceptionReport, MessageTextForMessagesAndOtherClasses)
{
    LMessageException narrow("Assertion failed, m_gui != NULL", "int main(void)", 120);
    // The largest thread number, 0xFFFFFFFF, has to come out as 4294967295: unlike the error code,
    // the thread is printed unsigned.
    EXPECT_EQ(kHeader + L"4294967295)." + kSupport +
                  L"Type: class LMessageException\r\nLocation: int main(void)\r\nLine: 120\r\n"
                  L"Message: Assertion failed, m_gui != NULL",
              ToStd(UserInterface::FormatExceptionReport(narrow, 0xFFFFFFFFu)));

    LUnicodeStringException wide(LUnicodeString(L"Unable to load module C:\\x\\tavix.gui"), "ctor", 1);
    EXPECT_EQ(kHeader + L"9)." + kSupport +
                  L"Type: class LUnicodeStringException\r\nLocation: ctor\r\nLine: 1\r\n"
                  L"Message: Unable to load module C:\\x\\tavix.gui",
              ToStd(UserInterface::FormatExceptionReport(wide, 9)));

    // Classes without a text of their own (an 8-bit string message included) show "<undefined>".
    AppTest::ThirdPartyException other("h", 2);
    EXPECT_EQ(kHeader + L"9)." + kSupport +
                  L"Type: class AppTest::ThirdPartyException\r\nLocation: h\r\n"
                  L"Line: 2\r\nMessage: <undefined>",
              ToStd(UserInterface::FormatExceptionReport(other, 9)));
    LStringException eightBit(LString("text"), "h", 2);
    EXPECT_NE(std::wstring::npos,
              ToStd(UserInterface::FormatExceptionReport(eightBit, 9)).find(L"\r\nMessage: <undefined>"));
}

TEST(ExceptionReport, EndedHostHasItsOwnText)
{
    // This class changes the opening sentence as well: a second sentence about the ended process
    // follows the thread number. Its message line stays empty, where other classes without a text
    // get "<undefined>".
    RemoteControl::Transceiver::PartnerProcessShutdownException ended("void Loop(void)", 55);
    EXPECT_EQ(L"Unhandled exception in the User Interface Application (thread 3). Host Library process has "
              L"unexpectedly terminated." +
                  kSupport +
                  L"Type: class RemoteControl::Transceiver::PartnerProcessShutdownException\r\n"
                  L"Location: void Loop(void)\r\nLine: 55\r\nMessage: ",
              ToStd(UserInterface::FormatExceptionReport(ended, 3)));
}

// Location and message have separate limits, 255 and 1023 characters. A text over its limit is
// replaced as a whole and not shortened, and a location that is left out takes its line number
// with it.
TEST(ExceptionReport, LongLocationsAndMessagesAreLeftOut)
{
    struct Case
    {
        unsigned int locationLength;
        unsigned int messageLength;
        bool locationShown;
        bool messageShown;
    };
    // The first two rows sit on either side of both limits. The last two exceed one limit each,
    // which shows that neither text affects the other; the last also has an empty location, which
    // still counts as shown, so the line number 77 stays.
    const Case cases[] = {
        {255, 1023, true, true},
        {256, 1024, false, false},
        {300, 10, false, true},
        {0, 5000, true, false},
    };
    for (const Case& c : cases)
    {
        const std::string location(c.locationLength, 'L');
        const std::wstring message(c.messageLength, L'M');
        LUnicodeStringException e(LUnicodeString(message.c_str()), location.c_str(), 77);
        const std::wstring text = ToStd(UserInterface::FormatExceptionReport(e, 1));
        const std::wstring shownLocation =
            c.locationShown
                ? L"Location: " + std::wstring(location.begin(), location.end()) + L"\r\nLine: 77\r\n"
                : L"Location: <undefined>\r\nLine: <undefined>\r\n";
        EXPECT_NE(std::wstring::npos, text.find(shownLocation)) << c.locationLength;
        const std::wstring shownMessage = L"\r\nMessage: " + (c.messageShown ? message : L"<undefined>");
        // The message must be the very end of the report, so its last occurrence has to start
        // exactly its own length before the end. For 1023 characters that also proves that none
        // was cut off.
        EXPECT_EQ(text.size() - shownMessage.size(), text.rfind(shownMessage)) << c.messageLength;
    }

    // Without any location both are undefined too.
    LMessageException noLocation("m", nullptr, 5);
    EXPECT_NE(std::wstring::npos, ToStd(UserInterface::FormatExceptionReport(noLocation, 1))
                                      .find(L"Location: <undefined>\r\nLine: <undefined>\r\n"));
}

TEST(ExceptionReport, CallerTrailFollowsTheText)
{
    LUnicodeStringException e(LUnicodeString(L"broken"), "inner", 1);
    // Records are printed in the order they were added, each on a line of its own as the name and
    // the line number in brackets. With 210 and 90 the trail ends in "WinMain (90)", with no line
    // break after it.
    e.AddCaller("unsigned int __cdecl UserInterface::Run(unsigned int,const wchar_t *[])", 210);
    e.AddCaller("WinMain", 90);
    const std::wstring text = ToStd(UserInterface::FormatExceptionReport(e, 1));
    EXPECT_EQ(
        L"Message: broken\r\n\r\nCalled from:\r\n"
        L"unsigned int __cdecl UserInterface::Run(unsigned int,const wchar_t *[]) (210)\r\nWinMain (90)",
        text.substr(text.find(L"Message: ")));

    // Only the first 10 records are rendered.
    LMessageException deep("deep", "f", 1);
    // Twelve records, two more than are rendered: r9 is the tenth and the last one shown, r10 the
    // eleventh and the first one dropped. The line break before the name and the number behind it
    // make the searches match a whole record.
    const char* names[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11"};
    for (const char* name : names)
    {
        deep.AddCaller(name, 1);
    }
    const std::wstring deepText = ToStd(UserInterface::FormatExceptionReport(deep, 1));
    EXPECT_NE(std::wstring::npos, deepText.find(L"\r\nr9 (1)"));
    EXPECT_EQ(std::wstring::npos, deepText.find(L"\r\nr10 (1)"));

    // No records, no trail.
    LMessageException plain("plain", "f", 1);
    EXPECT_EQ(std::wstring::npos,
              ToStd(UserInterface::FormatExceptionReport(plain, 1)).find(L"Called from:"));
}

namespace
{

// Name callback for BuildLanguageList. The context is the test's int counter, raised once per
// call; the name is the id in hex after an L, so 0x409 gives "L409".
LUnicodeString NameOf(unsigned int language, void* context)
{
    ++*static_cast<int*>(context);
    return LUnicodeString::Format(LW("L%1!x!"), language);
}

} // namespace

// The selected value is an index into the finished list and not into the input. In the first case
// 0x407 is third in the input, but 0xFC09 before it is left out, so the index is 1.
TEST(LanguageList, CurrentLanguageIsSelectedAndTheNoGuiVariantHidden)
{
    struct Case
    {
        std::vector<unsigned int> languages;
        unsigned int current;
        std::vector<unsigned int> listed;
        unsigned int selected;
    };
    const Case cases[] = {
        // With GUI the no-GUI variant is never offered.
        {{0x409, 0xFC09, 0x407, 0x419}, 0x407, {0x409, 0x407, 0x419}, 1},
        // Without GUI it is the current language: listed and selected.
        {{0x409, 0xFC09, 0x407}, 0xFC09, {0x409, 0xFC09, 0x407}, 1},
        // Listed twice: both entries, the later one selected.
        {{0x409, 0x407, 0x409}, 0x409, {0x409, 0x407, 0x409}, 2},
        // A current language that no block has selects the first entry.
        {{0xFC09, 0x40C, 0x410}, 0x411, {0x40C, 0x410}, 0},
        {{}, 0x409, {}, 0},
    };
    for (const Case& c : cases)
    {
        LArray<unsigned int, unsigned int&, 16> languages;
        for (unsigned int language : c.languages)
        {
            languages.Add(language);
        }
        UserInterface::LanguageList list;
        // A value that no case expects, so the function has to set the index itself, even for the
        // empty input, where it becomes 0 without there being an entry.
        unsigned int selected = 99;
        int calls = 0;
        UserInterface::BuildLanguageList(languages, c.current, NameOf, &calls, list, selected);
        // Has to stop the test on a mismatch, because the loop below runs to the list's count and
        // uses the same index on the expected ids.
        ASSERT_EQ(c.listed.size(), list.GetCount()) << c.current;
        for (unsigned int i = 0; i < list.GetCount(); ++i)
        {
            EXPECT_EQ(c.listed[i], list[i].m_languageId);
            EXPECT_EQ(ToStd(LUnicodeString::Format(LW("L%1!x!"), c.listed[i])), ToStd(list[i].m_name));
        }
        // One call per listed language: no name is asked for a variant that is left out.
        EXPECT_EQ(static_cast<int>(c.listed.size()), calls);
        EXPECT_EQ(c.selected, selected) << c.current;
    }
}
