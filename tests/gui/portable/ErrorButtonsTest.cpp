// The error window's buttons: which captions it shows, with which flags, and
// what each input leads to.

#include "gui/portable/ErrorButtons.h"
#include "res/strings/StringIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Outcome = ErrorButtons::Outcome;

// Button inputs are consecutive and follow the caption positions: kButton0 + 2 is a press on the
// button whose caption is at index 2.
constexpr unsigned int kButton0 = ErrorButtons::kInputButton0;
constexpr unsigned int kButton1 = kButton0 + 1;
constexpr unsigned int kButton2 = kButton0 + 2;
constexpr unsigned int kButton3 = kButton0 + 3;
constexpr unsigned int kClose = ErrorButtons::kInputClose;
constexpr unsigned int kLanguage = ErrorButtons::kInputLanguageChanged;
constexpr unsigned int kFirst = ErrorButtons::kResultFirstButton;
constexpr unsigned int kSecond = ErrorButtons::kResultSecondButton;
constexpr unsigned int kExitResult = ErrorButtons::kResultExit;
constexpr unsigned int kHidden = ErrorButtons::kHidden;
constexpr unsigned int kNoClose = ErrorButtons::kFlagNoClose;
// Stands for a flag other than kNoClose, to show that Plan passes it through even in the row where
// kNoClose is dropped.
constexpr unsigned int kLanguageSelection = 0x02;

struct Press
{
    unsigned int input;
    Outcome outcome;
    unsigned int result; // for Outcome::Result
};

// One row of the table. button1, button2 and flags go into Plan, with 0 as button2 meaning no
// second choice; captions and windowFlags are what the plan must hold. captions needs exactly four
// entries, with kHidden for an unused place, because it is compared with four ids of the plan.
// presses lists only the inputs whose outcome depends on the row.
struct Case
{
    const char* name;
    unsigned int button1;
    unsigned int button2;
    unsigned int flags;
    std::vector<unsigned int> captions;
    unsigned int windowFlags;
    std::vector<Press> presses;
};

// The result number is part of the text only for Outcome::Result, so whatever m_result holds with
// another outcome cannot fail a comparison.
std::string Describe(const ErrorButtons::Decision& decision)
{
    switch (decision.m_outcome)
    {
    case Outcome::Result:
        return "result " + std::to_string(decision.m_result);
    case Outcome::Report:
        return "report";
    case Outcome::LanguageChanged:
        return "language changed";
    case Outcome::Unexpected:
        return "unexpected";
    }
    return "?";
}

// Turns the expected press into a Decision so that both sides of the comparison go through the
// same formatting. A press on kButton3 with Outcome::Unexpected becomes "unexpected", and its
// result is replaced by 0.
std::string Describe(const Press& press)
{
    return Describe(
        ErrorButtons::Decision{press.outcome, press.outcome == Outcome::Result ? press.result : 0});
}

// What every window does with inputs its buttons do not decide: links 0-15
// and help are results, later links and unknown inputs are no inputs of the
// window, the language changes and "Error report" is button 1.
const std::vector<Press> kCommonPresses = {
    {ErrorButtons::kInputHyperlinkBase, Outcome::Result, ErrorButtons::kInputHyperlinkBase},
    {ErrorButtons::kInputHyperlinkBase + 15, Outcome::Result, ErrorButtons::kInputHyperlinkBase + 15},
    {ErrorButtons::kInputHelp, Outcome::Result, ErrorButtons::kInputHelp},
    {ErrorButtons::kInputHelp + 1, Outcome::Unexpected, 0},
    {0xFFFF, Outcome::Unexpected, 0},
    {0, Outcome::Unexpected, 0},
    {kLanguage, Outcome::LanguageChanged, 0},
    {kButton1, Outcome::Report, 0},
};

} // namespace

// Results name the caller's arguments, not the places on the window. In "back moves right", Plan
// gets kBack as button1 and kOk as button2 and swaps them on screen: index 0 shows kOk and gives
// kSecond, while index 2 shows kBack and gives kFirst.
TEST(ErrorButtonsTest, CaptionsFlagsAndResultsFollowTheOfferedChoices)
{
    // The rows pin down where Exit goes. It takes index 2 when there is no second choice and index
    // 3 when there is one, and it is hidden under kNoClose or when the first choice is already
    // kExit. In that last case closing the window gives kFirst instead of kExitResult, and
    // kNoClose is removed from the window's flags.
    const Case cases[] = {
        {"no second choice",
         StringId::kOk,
         0,
         kLanguageSelection,
         {StringId::kOk, StringId::kErrorReport, StringId::kExit, kHidden},
         kLanguageSelection,
         {{kButton0, Outcome::Result, kFirst},
          {kButton2, Outcome::Result, kExitResult},
          {kButton3, Outcome::Unexpected, 0},
          {kClose, Outcome::Result, kExitResult}}},
        {"no second choice and no close",
         StringId::kOk,
         0,
         kNoClose,
         {StringId::kOk, StringId::kErrorReport, kHidden, kHidden},
         kNoClose,
         {{kButton0, Outcome::Result, kFirst}, {kButton3, Outcome::Unexpected, 0}}},
        {"back moves right",
         StringId::kBack,
         StringId::kOk,
         0,
         {StringId::kOk, StringId::kErrorReport, StringId::kBack, StringId::kExit},
         0,
         {{kButton0, Outcome::Result, kSecond},
          {kButton2, Outcome::Result, kFirst},
          {kButton3, Outcome::Result, kExitResult},
          {kClose, Outcome::Result, kExitResult}}},
        {"back second stays right",
         StringId::kOk,
         StringId::kBack,
         0,
         {StringId::kOk, StringId::kErrorReport, StringId::kBack, StringId::kExit},
         0,
         {{kButton0, Outcome::Result, kFirst}, {kButton2, Outcome::Result, kSecond}}},
        {"two choices",
         StringId::kOk,
         StringId::kCancel,
         kLanguageSelection,
         {StringId::kOk, StringId::kErrorReport, StringId::kCancel, StringId::kExit},
         kLanguageSelection,
         {{kButton0, Outcome::Result, kFirst},
          {kButton2, Outcome::Result, kSecond},
          {kButton3, Outcome::Result, kExitResult},
          {kClose, Outcome::Result, kExitResult}}},
        {"two choices and no close",
         StringId::kOk,
         StringId::kCancel,
         kNoClose,
         {StringId::kOk, StringId::kErrorReport, StringId::kCancel, kHidden},
         kNoClose,
         {{kButton2, Outcome::Result, kSecond}}},
        {"exit first",
         StringId::kExit,
         0,
         kLanguageSelection,
         {StringId::kExit, StringId::kErrorReport, kHidden, kHidden},
         kLanguageSelection,
         {{kButton0, Outcome::Result, kFirst}, {kClose, Outcome::Result, kFirst}}},
        // Closing is leaving, so the window can be closed whatever the caller asked.
        {"exit first without close",
         StringId::kExit,
         0,
         kNoClose | kLanguageSelection,
         {StringId::kExit, StringId::kErrorReport, kHidden, kHidden},
         kLanguageSelection,
         {{kButton0, Outcome::Result, kFirst}, {kClose, Outcome::Result, kFirst}}},
        {"exit first and a second choice",
         StringId::kExit,
         StringId::kCancel,
         kNoClose,
         {StringId::kExit, StringId::kErrorReport, StringId::kCancel, kHidden},
         0,
         {{kButton0, Outcome::Result, kFirst},
          {kButton2, Outcome::Result, kSecond},
          {kClose, Outcome::Result, kFirst}}},
    };
    for (const Case& c : cases)
    {
        // Adds the row's name to every failure inside the loop body, including those from the
        // caption and flag checks, which print no name themselves.
        SCOPED_TRACE(c.name);
        const ErrorButtons plan = ErrorButtons::Plan(c.button1, c.button2, c.flags);
        EXPECT_EQ(c.captions, std::vector<unsigned int>(plan.m_captionIds, plan.m_captionIds + 4));
        EXPECT_EQ(c.windowFlags, plan.m_flags);
        // The row is const, so its presses are copied before the common ones are appended. The
        // first row then runs 12 inputs: its own 4 and the 8 shared by all windows, among them
        // kButton1, which must lead to the report in every row.
        std::vector<Press> presses = c.presses;
        presses.insert(presses.end(), kCommonPresses.begin(), kCommonPresses.end());
        for (const Press& press : presses)
        {
            // All inputs of a row are put to the same plan, so an expected outcome may not depend
            // on the presses before it. The input is printed as a number because the compared
            // texts hold only the outcome.
            EXPECT_EQ(Describe(press), Describe(plan.Decide(press.input))) << "input " << press.input;
        }
    }
}
