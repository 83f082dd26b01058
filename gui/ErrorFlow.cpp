// The error window: its texts and error codes, its buttons and results, and the
// path without GUI, on which the same outcome is written to the no-GUI error
// block and the log. "Error report" leads through the collection and the
// support window (CollectionFlow.cpp, SupportFlow.cpp) and back.

#include "config/portable/PscStatus.h"
#include "gui/DefaultGui.h"
#include "gui/BaseWindowCommon.h"
#include "gui/SimpleWindow.h"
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

LUnicodeString Text(const wchar_t* text)
{
    return text != nullptr ? LUnicodeString(text) : LUnicodeString();
}

bool IsFinalResult(unsigned int result)
{
    return result == IGui::ResultFirstButton || result == IGui::ResultExit ||
           result == IGui::ResultSecondButton ||
           (result >= IBaseWindow::InputHyperlinkBase && result <= IBaseWindow::InputHelp);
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

        // The partner's error stack, when there is a partner: at most 64 entries,
        // the rest of the buffer zero so that its renderings end there.
        uint32_t information[kInfoBufferEntries];
        memset(information, 0, sizeof(information));
        bool haveInformation = false;
        if (PSE_IsTransceiverValid())
        {
            unsigned int codes[kInfoBufferEntries];
            unsigned __int64 codeCount = kInfoBufferEntries;
            unsigned __int64 textSize = 0;
            const unsigned int result = PSC_GetErrorInformation(codes, &codeCount, nullptr, &textSize);
            if (result != 0)
            {
                char message[64];
                snprintf(message, sizeof(message), "PSC_GetErrorInformation failed with status 0x%08X",
                         result);
                throw LMessageException(message, __PRETTY_FUNCTION__, __LINE__);
            }
            const unsigned __int64 received = codeCount < kInfoBufferEntries ? codeCount : kInfoBufferEntries;
            memcpy(information, codes, static_cast<size_t>(received) * sizeof(unsigned int));
            haveInformation = true;
        }

        for (;;)
        {
            LUnicodeString text;
            if (PscStatus::HasStringId(status) && PscStatus::GetStringId(status) != 0)
            {
                text = LoadStringW(PscStatus::GetStringId(status));
            }
            if (text.IsEmpty())
            {
                text = LUnicodeString::Format(LoadStringW(StringId::kInternalError).Str(), status);
            }

            LUnicodeString details = TakePseString(FormatVersionAndErrorCode(status));
            LUnicodeString reportDetails = details;
            if (haveInformation)
            {
                details += LW("; ");
                details += FormatInfoBufferShort(information);
                reportDetails += LW("; ");
                reportDetails += FormatInfoBufferFull(information);
            }

            const unsigned int result = ShowErrorWindowSimple(text.Str(), details.Str(), reportDetails.Str(),
                                                              button1, button2, flags, false);
            if (result == kResultLanguageChanged)
            {
                // The texts are built again in the new language.
                continue;
            }
            if (IsFinalResult(result))
            {
                return result;
            }
        }
    }
    catch (LBaseException& e)
    {
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
}

unsigned int DefaultGui::ShowErrorWindowSimple(const wchar_t* text, const wchar_t* details,
                                               const wchar_t* reportDetails, unsigned int button1,
                                               unsigned int button2, unsigned int flags, bool)
{
    try
    {
        if (PSE_IsGuiAvailable() == 0)
        {
            LUnicodeString record = Text(text);
            record += LW("\n");
            record += Text(reportDetails);
            PSE_LogErrorEvent(record.Str());
            return ResultFirstButton;
        }

        // A window whose first button is "Exit" can always be closed: closing it is leaving.
        const bool firstIsExit = button1 == StringId::kExit;
        const unsigned int effectiveFlags =
            firstIsExit ? flags & ~static_cast<unsigned int>(IBaseWindow::FlagNoClose) : flags;
        const LUnicodeString exitCaption = firstIsExit || (flags & IBaseWindow::FlagNoClose) != 0
                                               ? LUnicodeString()
                                               : LoadStringW(StringId::kExit);
        const unsigned int leaveResult = firstIsExit ? ResultFirstButton : ResultExit;

        // Which input each offered button registers; "Error report" is always button 1.
        LUnicodeString captions[4];
        unsigned int firstInput = IBaseWindow::InputButton0;
        // Without a second choice no input is the second one.
        bool offersSecond = false;
        unsigned int secondInput = 0;
        unsigned int exitInput = IBaseWindow::InputButton2;
        captions[1] = LoadStringW(StringId::kErrorReport);
        if (button2 == 0)
        {
            captions[0] = LoadStringW(button1);
            captions[2] = exitCaption;
        }
        else if (button1 == StringId::kBack)
        {
            // "Back" moves to the right of the other choice.
            captions[0] = LoadStringW(button2);
            captions[2] = LoadStringW(button1);
            captions[3] = exitCaption;
            firstInput = IBaseWindow::InputButton2;
            offersSecond = true;
            secondInput = IBaseWindow::InputButton0;
            exitInput = IBaseWindow::InputButton3;
        }
        else
        {
            captions[0] = LoadStringW(button1);
            captions[2] = LoadStringW(button2);
            captions[3] = exitCaption;
            offersSecond = true;
            secondInput = IBaseWindow::InputButton2;
            exitInput = IBaseWindow::InputButton3;
        }

        const LUnicodeString detailsText = Text(details);
        const LUnicodeString reportDetailsText = Text(reportDetails);
        LPtrRef<SimpleWindow> window(
            new SimpleWindow(*this, WindowOptions().Flags(effectiveFlags).HelpTopic(kErrorHelpTopic),
                             LoadStringW(StringId::kErrorTitle), Text(text), captions[0], captions[1],
                             captions[2], captions[3]));
        for (;;)
        {
            ShowPage(LPtrRef<IBaseWindow>(window));
            // The window hands the caller links 0-15 (16 is help, served in the
            // wait); a click on any other link does nothing.
            const unsigned int input = BaseWindowCommon::WaitForHandledInput(
                *window, IBaseWindow::InputHelp - IBaseWindow::InputHyperlinkBase + 1);
            if (input >= IBaseWindow::InputHyperlinkBase && input <= IBaseWindow::InputHelp)
            {
                return input;
            }
            if (input == firstInput)
            {
                return ResultFirstButton;
            }
            if (offersSecond && input == secondInput)
            {
                return ResultSecondButton;
            }
            if (input == exitInput || input == IBaseWindow::InputClose)
            {
                return leaveResult;
            }
            if (input == IBaseWindow::InputButton1)
            {
                CollectSystemInformation();
                if (ShowSupportWindow(detailsText, reportDetailsText, effectiveFlags) == ResultExit)
                {
                    return leaveResult;
                }
                if ((effectiveFlags & IBaseWindow::FlagLanguageSelection) != 0)
                {
                    // The language may have changed in the support window: the
                    // caller builds its texts again.
                    return kResultLanguageChanged;
                }
                continue;
            }
            if (input == kResultLanguageChanged)
            {
                return kResultLanguageChanged;
            }
            L_THROW_FORMATTED(LUnicodeStringException, LW("Unexpected input 0x%1!X! of the error window"),
                              input);
        }
    }
    L_CATCH_ADD_CALLER()
}
