// The report of an exception that reached a top-level handler: a message box
// with GUI, an error record without. When the message box cannot be shown (no
// desktop: under Wine, no X display), the report goes to the standard error
// stream instead of nowhere.

#include "lcommon/core/LException.h"
#include "sdk/KelvarnVersion.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"

#include <cstring>
#include <string>

namespace
{

const wchar_t kCaption[] = L"Fatal Error (" KELVARN_BUILD_INFO_W L")";
const wchar_t kUndefined[] = L"<undefined>";

const wchar_t kHeaderStart[] = L"Unhandled exception in the User Interface Application (thread ";
const wchar_t kHeaderEnd[] = L").";
const wchar_t kHostTerminated[] = L" Host Library process has unexpectedly terminated.";
const wchar_t kBody[] =
    L"\r\n\r\nTry restarting the application. If the problem persists, contact the product "
    L"customer support.\r\n\r\nDetailed error information:\r\nType: ";

// Location texts this long or longer, and messages of this length or longer, are
// not shown.
const size_t kLocationLimit = 256;
const unsigned int kMessageLimit = 1024;
const wchar_t kNoWindowNotice[] =
    L"kelvarn.exe: no window could be shown (no desktop to show it on; under Wine: no X display, check "
    L"that DISPLAY names a running X server). The report it could not show:\r\n";

// The report on the standard error stream, in UTF-8, and to a debugger.
void WriteReportWithoutWindow(const LUnicodeString& text)
{
    std::wstring message = std::wstring(kNoWindowNotice) + text.Str() + L"\r\n";
    OutputDebugStringW(message.c_str());
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
    {
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, message.c_str(), static_cast<int>(message.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
    {
        return;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.c_str(), static_cast<int>(message.size()), &bytes[0], size,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The report itself, with its terminator; the caller trail follows it.
const unsigned int kReportCapacity = 8192;
const unsigned int kCalledFromCapacity = 4096;

enum class ReportKind
{
    kErrorCode, // text A
    kMessage,   // text B
    kHostEnded  // text C
};

} // namespace

LUnicodeString UserInterface::FormatExceptionReport(const LBaseException& e, unsigned int threadId)
{
    const LUnicodeString type(LGetRunTimeClassNameOf(e));

    LUnicodeString location(kUndefined);
    LUnicodeString line(kUndefined);
    if (e.GetLocation() != nullptr && std::strlen(e.GetLocation()) < kLocationLimit)
    {
        location = LUnicodeString(e.GetLocation());
        line = std::to_wstring(static_cast<int>(e.GetLine())).c_str();
    }

    ReportKind kind = ReportKind::kMessage;
    int code = 0;
    LUnicodeString message(kUndefined);
    if (const LCommon::System::WindowsErrorException* windowsError =
            dynamic_cast<const LCommon::System::WindowsErrorException*>(&e))
    {
        kind = ReportKind::kErrorCode;
        code = static_cast<int>(windowsError->GetWindowsErrorCode());
    }
    else if (const LUint32Exception* value = dynamic_cast<const LUint32Exception*>(&e))
    {
        kind = ReportKind::kErrorCode;
        code = static_cast<int>(value->GetValue());
    }
    else if (const RemoteControl::Transceiver::PartnerProcessShutdownException* hostEnded =
                 dynamic_cast<const RemoteControl::Transceiver::PartnerProcessShutdownException*>(&e))
    {
        kind = ReportKind::kHostEnded;
        if (hostEnded->GetMessageText().Length() < kMessageLimit)
        {
            message = hostEnded->GetMessageText();
        }
    }
    else if (const LMessageException* narrow = dynamic_cast<const LMessageException*>(&e))
    {
        if (std::strlen(narrow->GetMessageText()) < kMessageLimit)
        {
            message = LUnicodeString(narrow->GetMessageText());
        }
    }
    else if (const LUnicodeStringException* wide = dynamic_cast<const LUnicodeStringException*>(&e))
    {
        if (wide->GetMessageText().Length() < kMessageLimit)
        {
            message = wide->GetMessageText();
        }
    }

    LUnicodeString text(kHeaderStart);
    text += std::to_wstring(threadId).c_str();
    text += kHeaderEnd;
    if (kind == ReportKind::kHostEnded)
    {
        text += kHostTerminated;
    }
    text += kBody;
    text += type;
    text += L"\r\nLocation: ";
    text += location;
    text += L"\r\nLine: ";
    text += line;
    if (kind == ReportKind::kErrorCode)
    {
        text += L"\r\nError Code: ";
        text += std::to_wstring(code).c_str();
    }
    else
    {
        text += L"\r\nMessage: ";
        text += message;
    }
    if (text.Length() > kReportCapacity - 1)
    {
        text = text.Mid(0, kReportCapacity - 1);
    }

    wchar_t calledFrom[kCalledFromCapacity];
    if (FormatCalledFrom(e, calledFrom, kCalledFromCapacity))
    {
        text += calledFrom;
    }
    return text;
}

void UserInterface::DisplayExceptionMessage(const LBaseException& e)
{
    LUnicodeString text;
    try
    {
        text = FormatExceptionReport(e, GetCurrentThreadId());
    }
    catch (...)
    {
        // Out of memory while composing: the bare header still tells what happened.
        text = L"Unhandled exception in the User Interface Application.";
    }
    if (g_guiAvailable != 0)
    {
        // A message box that cannot be created returns 0 (Wine: -1, its dialog's failure).
        const int answer = MessageBoxW(nullptr, text.Str(), kCaption, MB_ICONEXCLAMATION);
        if (answer == 0 || answer == -1)
        {
            WriteReportWithoutWindow(text);
        }
    }
    else
    {
        LogError(text);
    }
}
