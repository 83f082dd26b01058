// The error window: its texts and error codes, and the path without GUI, on
// which the same outcome is written to the no-GUI error block and the log.
//
// The window itself comes with the window kinds; until then a call that would
// show it raises "The error window is not available in this build".

#include "config/portable/PscStatus.h"
#include "gui/DefaultGui.h"
#include "sdk/PseStrings.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"
#include "sdk/Exports.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

// The program's version, as in the executable's version resource.
const int kVersionMajor = 3;
const int kVersionMinor = 12;
const int kVersionBuild = 4407;
const int kVersionRevision = 52;

// String ids of the error window's texts.
const unsigned int kInternalErrorTextId = 0x3050;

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
    return MakePseString(LUnicodeString::Format(LW("%1!d!.%2!d!.%3!d!.%4!d!"), kVersionMajor, kVersionMinor,
                                                kVersionBuild, kVersionRevision));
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
                text = LUnicodeString::Format(LoadStringW(kInternalErrorTextId).Str(), status);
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

unsigned int DefaultGui::ShowErrorWindowSimple(const wchar_t* text, const wchar_t*,
                                               const wchar_t* reportDetails, unsigned int, unsigned int,
                                               unsigned int, bool)
{
    if (PSE_IsGuiAvailable() == 0)
    {
        LUnicodeString record = Text(text);
        record += LW("\n");
        record += Text(reportDetails);
        PSE_LogErrorEvent(record.Str());
        return ResultFirstButton;
    }
    ThrowNotAvailable("The error window", __PRETTY_FUNCTION__, __LINE__);
}
