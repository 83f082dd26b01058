/*
 * Turns the caller's one or two choices into a button plan, then reads window inputs against it.
 * Plan sets caption ids and input numbers together, so a choice keeps its result wherever its
 * button stands. Decide compares an input with fixed values and with the numbers stored in the
 * plan, so it needs an object that Plan has filled.
 */
#include "gui/portable/ErrorButtons.h"

#include "res/strings/StringIds.h"

ErrorButtons ErrorButtons::Plan(unsigned int button1, unsigned int button2, unsigned int flags)
{
    const bool firstIsExit = button1 == StringId::kExit;
    const unsigned int exitCaption =
        firstIsExit || (flags & kFlagNoClose) != 0 ? kHidden : static_cast<unsigned int>(StringId::kExit);

    ErrorButtons plan;
    // Clearing the bit keeps this window closable: flags 0x05 become 0x01.
    plan.m_flags = firstIsExit ? flags & ~kFlagNoClose : flags;
    plan.m_leaveResult = firstIsExit ? kResultFirstButton : kResultExit;
    plan.m_reportInput = kInputButton0 + 1;
    plan.m_captionIds[1] = StringId::kErrorReport;
    if (button2 == 0)
    {
        plan.m_captionIds[0] = button1;
        plan.m_captionIds[2] = exitCaption;
        plan.m_captionIds[3] = kHidden;
        plan.m_firstInput = kInputButton0;
        plan.m_offersSecond = false;
        plan.m_secondInput = 0;
        plan.m_exitInput = kInputButton0 + 2;
        return plan;
    }
    const bool backFirst = button1 == StringId::kBack;
    plan.m_captionIds[0] = backFirst ? button2 : button1;
    plan.m_captionIds[2] = backFirst ? button1 : button2;
    plan.m_captionIds[3] = exitCaption;
    // With Back first, button 0 shows button2, so input 2000 gives kResultSecondButton and 2002
    // gives kResultFirstButton.
    plan.m_firstInput = backFirst ? kInputButton0 + 2 : kInputButton0;
    plan.m_offersSecond = true;
    plan.m_secondInput = backFirst ? kInputButton0 : kInputButton0 + 2;
    plan.m_exitInput = kInputButton0 + 3;
    return plan;
}

ErrorButtons::Decision ErrorButtons::Decide(unsigned int input) const
{
    // Both ends are included: 0xFF80 to 0xFF90 pass through unchanged as the result.
    if (input >= kInputHyperlinkBase && input <= kInputHelp)
    {
        return {Outcome::Result, input};
    }
    if (input == m_firstInput)
    {
        return {Outcome::Result, kResultFirstButton};
    }
    // Without a second choice m_secondInput is 0, and the flag keeps an input of 0 from matching
    // it.
    if (m_offersSecond && input == m_secondInput)
    {
        return {Outcome::Result, kResultSecondButton};
    }
    if (input == m_exitInput || input == kInputClose)
    {
        return {Outcome::Result, m_leaveResult};
    }
    if (input == m_reportInput)
    {
        return {Outcome::Report, 0};
    }
    if (input == kInputLanguageChanged)
    {
        return {Outcome::LanguageChanged, 0};
    }
    return {Outcome::Unexpected, 0};
}
