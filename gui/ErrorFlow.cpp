// The error window: its texts and error codes, its buttons and results, and the
// path without GUI, on which the same outcome is written to the no-GUI error
// block and the log. "Error report" leads through the collection and the
// support window (CollectionFlow.cpp, SupportFlow.cpp) and back.

#include "config/portable/PscStatus.h"
#include "gui/DefaultGui.h"
#include "gui/BaseWindowCommon.h"
#include "gui/FlowPage.h"
#include "gui/SimpleWindow.h"
#include "gui/portable/ErrorButtons.h"
#include "sdk/PseStrings.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"
#include "sdk/Exports.h"
#include "sdk/KelvarnVersion.h"
#include "res/strings/StringIds.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

// The help topic of the error and support windows.
const unsigned int kErrorHelpTopic = 2;

// What ShowErrorWindowSimple returns when the user changed the language.
const unsigned int kResultLanguageChanged = IBaseWindow::InputLanguageChanged;

// The button plan speaks the window layer's values.
static_assert(ErrorButtons::kInputButton0 == IBaseWindow::InputButton0, "button inputs");
static_assert(ErrorButtons::kInputLanguageChanged == IBaseWindow::InputLanguageChanged, "language input");
static_assert(ErrorButtons::kInputClose == IBaseWindow::InputClose, "close input");
static_assert(ErrorButtons::kInputHyperlinkBase == IBaseWindow::InputHyperlinkBase, "link inputs");
static_assert(ErrorButtons::kInputHelp == IBaseWindow::InputHelp, "help input");
static_assert(ErrorButtons::kFlagNoClose == IBaseWindow::FlagNoClose, "no-close flag");
static_assert(ErrorButtons::kResultFirstButton == IGui::ResultFirstButton, "first-button result");
static_assert(ErrorButtons::kResultExit == IGui::ResultExit, "exit result");
static_assert(ErrorButtons::kResultSecondButton == IGui::ResultSecondButton, "second-button result");

LUnicodeString Text(const wchar_t* text)
{
    return text != nullptr ? LUnicodeString(text) : LUnicodeString();
}

// The partner's error stack into `information`, when there is a partner: at
// most kInfoBufferEntries entries, the rest of the buffer zero so that its
// renderings end there. `received` says whether there was a partner to ask;
// the result is the partner's status (0: none or read).
unsigned int ReadPartnerErrorStack(uint32_t (&information)[kInfoBufferEntries], bool& received)
{
    memset(information, 0, sizeof(information));
    received = false;
    if (!PSE_IsTransceiverValid())
    {
        return 0;
    }
    unsigned int codes[kInfoBufferEntries];
    unsigned __int64 codeCount = kInfoBufferEntries;
    unsigned __int64 textSize = 0;
    const unsigned int result = PSC_GetErrorInformation(codes, &codeCount, nullptr, &textSize);
    if (result != 0)
    {
        return result;
    }
    const unsigned __int64 count = codeCount < kInfoBufferEntries ? codeCount : kInfoBufferEntries;
    memcpy(information, codes, static_cast<size_t>(count) * sizeof(unsigned int));
    received = true;
    return 0;
}

// The texts of the error window of `status`, in the current language.
struct ErrorTexts
{
    LUnicodeString m_text;
    // The short details of the support window and the full ones of the report.
    LUnicodeString m_details;
    LUnicodeString m_reportDetails;
};

// The texts of `status`, with the partner's error stack `information` when
// there is one (null: none).
ErrorTexts BuildErrorTexts(DefaultGui& gui, unsigned int status, const uint32_t* information)
{
    ErrorTexts texts;
    if (PscStatus::HasStringId(status) && PscStatus::GetStringId(status) != 0)
    {
        texts.m_text = gui.LoadStringW(PscStatus::GetStringId(status));
    }
    if (texts.m_text.IsEmpty())
    {
        texts.m_text = LUnicodeString::Format(gui.LoadStringW(StringId::kInternalError).Str(), status);
    }
    texts.m_details = TakePseString(gui.FormatVersionAndErrorCode(status));
    texts.m_reportDetails = texts.m_details;
    if (information != nullptr)
    {
        texts.m_details += LW("; ");
        texts.m_details += FormatInfoBufferShort(information);
        texts.m_reportDetails += LW("; ");
        texts.m_reportDetails += FormatInfoBufferFull(information);
    }
    return texts;
}

// Without GUI, the outcome of the error window: the text and the full details
// to the log.
void RecordErrorWithoutGui(const wchar_t* text, const wchar_t* reportDetails)
{
    LUnicodeString record = Text(text);
    record += LW("\n");
    record += Text(reportDetails);
    PSE_LogErrorEvent(record.Str());
}

// The error window of `plan` with `text`.
LPtrRef<SimpleWindow> MakeErrorWindow(DefaultGui& gui, const ErrorButtons& plan, const wchar_t* text)
{
    LUnicodeString captions[4];
    for (unsigned int i = 0; i < 4; ++i)
    {
        if (plan.m_captionIds[i] != ErrorButtons::kHidden)
        {
            captions[i] = gui.LoadStringW(plan.m_captionIds[i]);
        }
    }
    return LPtrRef<SimpleWindow>(
        new SimpleWindow(gui, WindowOptions().Flags(plan.m_flags).HelpTopic(kErrorHelpTopic),
                         gui.LoadStringW(StringId::kErrorTitle), Text(text), captions[0], captions[1],
                         captions[2], captions[3]));
}

// "Error report": the collection, then the support window. Leaving there is
// leaving the error window; coming back shows the error window again, unless
// the support window could change the language: then the caller builds its
// texts again.
FlowStep ShowErrorReport(DefaultGui& gui, const ErrorButtons& plan, const LUnicodeString& details,
                         const LUnicodeString& reportDetails)
{
    gui.CollectSystemInformation();
    if (gui.ShowSupportWindow(details, reportDetails, plan.m_flags) == IGui::ResultExit)
    {
        return FlowStep::Result(plan.m_leaveResult);
    }
    if ((plan.m_flags & IBaseWindow::FlagLanguageSelection) != 0)
    {
        return FlowStep::Result(kResultLanguageChanged);
    }
    return FlowStep::Again();
}

} // namespace

PseString DefaultGui::FormatVersion()
{
    return MakePseString(LUnicodeString::Format(LW("%1!d!.%2!d!.%3!d!.%4!d!"), KELVARN_VERSION_MAJOR,
                                                KELVARN_VERSION_MINOR, KELVARN_VERSION_BUILD,
                                                KELVARN_VERSION_REVISION));
}

PseString DefaultGui::FormatErrorCode(unsigned int status)
{
    const unsigned int code = PscStatus::HasStringId(status) ? PscStatus::GetStringId(status) : status;
    return MakePseString(LUnicodeString::Format(LW("%1!X!"), code));
}

PseString DefaultGui::FormatVersionAndErrorCode(unsigned int status)
{
    LUnicodeString text = TakePseString(FormatVersion());
    text += LW("; ");
    text += TakePseString(FormatErrorCode(status));
    return MakePseString(text);
}

unsigned int DefaultGui::ShowErrorWindow(unsigned int status, unsigned int button1, unsigned int button2,
                                         unsigned int flags, const wchar_t*, bool)
{
    try
    {
        if (PSE_IsGuiAvailable() == 0)
        {
            PSE_NoGuiReportError(status);
        }
        uint32_t information[kInfoBufferEntries];
        bool haveInformation = false;
        const unsigned int result = ReadPartnerErrorStack(information, haveInformation);
        if (result != 0)
        {
            char message[64];
            snprintf(message, sizeof(message), "PSC_GetErrorInformation failed with status 0x%08X", result);
            throw LMessageException(message, __PRETTY_FUNCTION__, __LINE__);
        }
        // After a change of language the texts are built again in the new one.
        return RepeatOnLanguageChange(
            [&]
            {
                const ErrorTexts texts =
                    BuildErrorTexts(*this, status, haveInformation ? information : nullptr);
                return ShowErrorWindowSimple(texts.m_text.Str(), texts.m_details.Str(),
                                             texts.m_reportDetails.Str(), button1, button2, flags, false);
            });
    }
    L_CATCH_ADD_CALLER()
}

unsigned int DefaultGui::ShowErrorWindowSimple(const wchar_t* text, const wchar_t* details,
                                               const wchar_t* reportDetails, unsigned int button1,
                                               unsigned int button2, unsigned int flags, bool)
{
    try
    {
        if (PSE_IsGuiAvailable() == 0)
        {
            RecordErrorWithoutGui(text, reportDetails);
            return ResultFirstButton;
        }
        const ErrorButtons plan = ErrorButtons::Plan(button1, button2, flags);
        const LUnicodeString detailsText = Text(details);
        const LUnicodeString reportDetailsText = Text(reportDetails);
        const LPtrRef<SimpleWindow> window = MakeErrorWindow(*this, plan, text);
        for (;;)
        {
            ShowPage(LPtrRef<IBaseWindow>(window));
            // The window hands the caller links 0-15 (16 is help, served in the
            // wait); a click on any other link does nothing.
            const unsigned int input =
                BaseWindowCommon::WaitForHandledInput(*window, ErrorButtons::kHandledLinks);
            const ErrorButtons::Decision decision = plan.Decide(input);
            switch (decision.m_outcome)
            {
            case ErrorButtons::Outcome::Result:
                return decision.m_result;
            case ErrorButtons::Outcome::LanguageChanged:
                return kResultLanguageChanged;
            case ErrorButtons::Outcome::Report:
            {
                const FlowStep step = ShowErrorReport(*this, plan, detailsText, reportDetailsText);
                if (!step.m_again)
                {
                    return step.m_result;
                }
                continue;
            }
            case ErrorButtons::Outcome::Unexpected:
                break;
            }
            L_THROW_FORMATTED(LUnicodeStringException, LW("Unexpected input 0x%1!X! of the error window"),
                              input);
        }
    }
    L_CATCH_ADD_CALLER()
}
