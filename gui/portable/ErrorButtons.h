#pragma once

// The buttons of the error window, and what each of its inputs leads to.
//
// The caller offers one or two choices (string ids; no second choice is 0). The
// window shows them with "Error report" as button 1 and, when the window may be
// left, an "Exit" of its own:
//
//     no second choice        first choice, Error report, Exit
//     a second choice         first choice, Error report, second choice, Exit
//     "Back" first, a second  second choice, Error report, Back, Exit
//
// "Back" stays to the right of the other choice; its result stays the first
// choice's. A window whose first choice is "Exit" has no exit button of its own
// and can always be closed: closing it, like "Exit", is choosing the first
// button. Without FlagNoClose every other window offers "Exit", whose result
// and the close command's is ResultExit.

class ErrorButtons
{
public:
    // The values of the window layer (IBaseWindow, IGui), which portable code
    // cannot include; the error flow checks them against it.
    static constexpr unsigned int kInputButton0 = 2000u;
    static constexpr unsigned int kInputLanguageChanged = 2008u;
    static constexpr unsigned int kInputClose = 0xFF06u;
    static constexpr unsigned int kInputHyperlinkBase = 0xFF80u;
    static constexpr unsigned int kInputHelp = 0xFF90u;
    static constexpr unsigned int kFlagNoClose = 0x04u;
    static constexpr unsigned int kResultFirstButton = 0xFF00u;
    static constexpr unsigned int kResultExit = 0xFF06u;
    static constexpr unsigned int kResultSecondButton = 0xFF08u;

    // A caption id of a button the window does not show.
    static constexpr unsigned int kHidden = 0u;
    // The window hands its caller links 0 to 15 and help (16): a link input is
    // one of these or is ignored.
    static constexpr unsigned int kHandledLinks = kInputHelp - kInputHyperlinkBase + 1;

    // What an input of the window leads to.
    enum class Outcome
    {
        // The call ends with `m_result`.
        Result,
        // "Error report": the collection and the support window, then back.
        Report,
        // The user picked another language: the caller builds the texts again.
        LanguageChanged,
        // No input the window registers.
        Unexpected,
    };
    struct Decision
    {
        Outcome m_outcome;
        // The result, for Outcome::Result.
        unsigned int m_result;
    };

    // The string id of each button's caption (buttons 0 to 3), kHidden for a
    // button that is not shown.
    unsigned int m_captionIds[4];
    // The window's flags: the caller's, without FlagNoClose when the first
    // choice is "Exit".
    unsigned int m_flags;
    // What "Exit", the close command and an exit from the report path give.
    unsigned int m_leaveResult;
    // The input of the first and of the second choice (no second choice: none
    // is), of "Exit" and of "Error report".
    unsigned int m_firstInput;
    bool m_offersSecond;
    unsigned int m_secondInput;
    unsigned int m_exitInput;
    unsigned int m_reportInput;

    // The plan for choices `button1` and `button2` (0: none) with `flags`.
    static ErrorButtons Plan(unsigned int button1, unsigned int button2, unsigned int flags);

    // What `input` of the window leads to. A link (0 to 15) or help ends the
    // call with its input as the result.
    Decision Decide(unsigned int input) const;
};
