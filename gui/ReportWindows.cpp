// The way from the error window's "Error report" to the report file: the
// progress window while the system information is collected, the support
// window with the product's contacts and the short error details, and the
// report text written to the report temporary file and opened with the shell.

#include "gui/DefaultGui.h"
#include "gui/ProgressBarWindow.h"
#include "gui/ShellFiles.h"
#include "gui/SimpleWindow.h"

#include "lcommon/core/LException.h"
#include "sdk/Exports.h"
#include "sdk/PseStrings.h"

#include <windows.h>

namespace
{

const unsigned int kOkText = 0x1000;           // "OK"
const unsigned int kCancelText = 0x1001;       // "Cancel"
const unsigned int kBackText = 0x1005;         // "Back"
const unsigned int kExitText = 0x1007;         // "Exit"
const unsigned int kViewReportText = 0x100A;   // "View Report"
const unsigned int kInformationTitle = 0x2002; // "Information"
const unsigned int kSupportText = 0x3013;
const unsigned int kCollectingText = 0x3015;
const unsigned int kReportFailedText = 0x3016; // "Unable to display the report."
const unsigned int kReportHeaderText = 0x3017;
const unsigned int kEmailLine = 0x302B;
const unsigned int kPageLine = 0x302C;
const unsigned int kPhoneLine = 0x302D;
// The help topic of the support window and of the report failure.
const unsigned int kSupportHelpTopic = 2;

// The progress bar creeps towards full, halving the remaining distance this often.
const unsigned int kCollectionAnimation = 60000;
// And fills within this time when the collection has ended.
const unsigned int kCollectionFill = 1000;

// The contact settings, in the order their lines appear, with their line and
// the link tag the line's markup opens with.
struct Contact
{
    const wchar_t* m_setting;
    unsigned int m_lineId;
    const wchar_t* m_linkTag;
};
const Contact kContacts[] = {
    {L"Protection.Gui.Support.Email", kEmailLine, L"{h12}"},
    {L"Protection.Gui.Support.Page", kPageLine, L"{h8}"},
    {L"Protection.Gui.Support.Phone", kPhoneLine, nullptr},
};

// The report: the header, the error details, what the program is and when and
// where the report was made.
const wchar_t kReportTemplate[] = L"%1!s!\r\n"
                                  L"\r\n"
                                  L"------------------------------ Information "
                                  L"------------------------------\r\n"
                                  L"\r\n"
                                  L"[Error Information]\r\n"
                                  L"%2!s!\r\n"
                                  L"\r\n"
                                  L"[Protected Product Information]\r\n"
                                  L"CompanyName = %3!s!\r\n"
                                  L"ProductName = %4!s!\r\n"
                                  L"BuildInfo = %5!s!\r\n"
                                  L"ProductGuidHash = {%6!s!}\r\n"
                                  L"BuildGuid = {%7!s!}\r\n"
                                  L"\r\n"
                                  L"[Report Information]\r\n"
                                  L"ReportDate = %8!s!\r\n"
                                  L"ReportTime = %9!s!\r\n"
                                  L"ClientTimeZone = %10!s!\r\n"
                                  L"ClientTimeBias = %11!d!\r\n";
const wchar_t kSystemInformationSection[] = L"\r\n[System Information]\r\n";
const wchar_t kCompanyName[] = L"Ostravel";
const wchar_t kProductName[] = L"Brenwick";
const wchar_t kBuildInfo[] = L"3.12.4407.052, 09.11.19";
const wchar_t kProductGuidHash[] = L"C4E1B7A09D3F5E2811A6C0B94F7D3E65";
const wchar_t kBuildGuid[] = L"5d2f9c17-3be4-4a90-8c61-e7f02b8d4a3c";

// Report dates and times are always in English (United States), whatever the user set.
const LCID kReportLocale = 0x0409;
const int kDateTimeCapacity = 64;

LUnicodeString ReadSetting(const wchar_t* name)
{
    return TakePseString(PSE_GetString(name));
}

// A setting's value as plain text of a text box: a "{" that could open or
// close a tag is followed by a word joiner, which breaks the tag and shows nothing.
LUnicodeString WithoutMarkup(const LUnicodeString& value)
{
    LUnicodeString result;
    const LWChar* text = value.Str();
    const unsigned int length = value.Length();
    for (unsigned int i = 0; i < length; ++i)
    {
        result += text[i];
        if (text[i] == LW('{') && i + 1 < length &&
            (text[i + 1] == LW('b') || text[i + 1] == LW('h') || text[i + 1] == LW('\\')))
        {
            result += static_cast<LWChar>(0x2060);
        }
    }
    return result;
}

// The contact line of `contact`, its hyperlink markup removed, formatted with
// `value`.
LUnicodeString FormatContactLine(DefaultGui& gui, const Contact& contact, const LUnicodeString& value)
{
    LUnicodeString line = gui.LoadStringW(contact.m_lineId);
    if (contact.m_linkTag)
    {
        line = DefaultGui::RemoveHyperlinkMarkup(line, LUnicodeString(contact.m_linkTag));
    }
    return LUnicodeString::Format(line.Str(), value.Str());
}

// The cancel callback of the collection: whether the user pressed "Cancel" (or
// Escape) in the progress window.
int IsCollectionCancelled(void* context)
{
    DefaultGui* gui = static_cast<DefaultGui*>(context);
    LPtrRefMt<IBaseWindow> page = gui->GetCurrentPage();
    return page.Valid() && dynamic_cast<ProgressBarWindow*>(page.Get()) != nullptr &&
                   page->GetInput() == IBaseWindow::InputButton0
               ? 1
               : 0;
}

LUnicodeString FormatReportDate(const SYSTEMTIME& time)
{
    wchar_t text[kDateTimeCapacity];
    if (GetDateFormatW(kReportLocale, LOCALE_NOUSEROVERRIDE | DATE_LONGDATE, &time, nullptr, text,
                       kDateTimeCapacity) == 0)
    {
        return LUnicodeString();
    }
    return LUnicodeString(text);
}

LUnicodeString FormatReportTime(const SYSTEMTIME& time)
{
    wchar_t text[kDateTimeCapacity];
    if (GetTimeFormatW(kReportLocale, LOCALE_NOUSEROVERRIDE | TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER,
                       &time, nullptr, text, kDateTimeCapacity) == 0)
    {
        return LUnicodeString();
    }
    return LUnicodeString(text);
}

// The system's clock and current time zone.
class SystemReportClock : public DefaultGui::ReportClock
{
public:
    SYSTEMTIME GetUtcTime() const override
    {
        SYSTEMTIME utc;
        GetSystemTime(&utc);
        return utc;
    }
    bool GetTimeZone(TIME_ZONE_INFORMATION& zone) const override
    {
        return GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
    }
};

} // namespace

LUnicodeString DefaultGui::RemoveHyperlinkMarkup(const LUnicodeString& text, const LUnicodeString& openingTag)
{
    static const LWChar kClosingTag[] = LW("{\\h}");
    const unsigned int closingLength = 4;
    const LWChar* chars = text.Str();
    const unsigned int length = text.Length();
    const unsigned int tagLength = openingTag.Length();
    if (tagLength == 0)
    {
        return text;
    }
    auto matches = [&](unsigned int at, const LWChar* tag, unsigned int count)
    {
        if (at + count > length)
        {
            return false;
        }
        for (unsigned int k = 0; k < count; ++k)
        {
            if (chars[at + k] != tag[k])
            {
                return false;
            }
        }
        return true;
    };

    LUnicodeString result;
    bool insideLink = false;
    for (unsigned int i = 0; i < length;)
    {
        if (!insideLink && matches(i, openingTag.Str(), tagLength))
        {
            insideLink = true;
            i += tagLength;
        }
        else if (insideLink && matches(i, kClosingTag, closingLength))
        {
            insideLink = false;
            i += closingLength;
        }
        else
        {
            result += chars[i];
            ++i;
        }
    }
    return result;
}

void DefaultGui::CollectSystemInformation()
{
    try
    {
        LPtrRef<ProgressBarWindow> window(new ProgressBarWindow(
            *this, 0, IBaseWindow::InputButton0, IBaseWindow::FlagNoClose, 0, LoadStringW(kInformationTitle),
            LoadStringW(kCollectingText), LoadStringW(kCancelText)));
        ShowPage(LPtrRef<IBaseWindow>(window));
        window->Animate(kCollectionAnimation);
        m_systemInformation = TakePseString(PSE_CollectSystemInformation(&IsCollectionCancelled, this));
        if (window->GetInput() != IBaseWindow::InputButton0)
        {
            window->Fill(kCollectionFill);
        }
        // The window stays the current page until the support window replaces it.
    }
    L_CATCH_ADD_CALLER()
}

LUnicodeString DefaultGui::FormatContacts(const LUnicodeString& lineSeparator, bool forWindow)
{
    LUnicodeString contacts;
    for (const Contact& contact : kContacts)
    {
        const LUnicodeString value = ReadSetting(contact.m_setting);
        if (value.IsEmpty())
        {
            continue;
        }
        const LUnicodeString line =
            FormatContactLine(*this, contact, forWindow ? WithoutMarkup(value) : value);
        if (forWindow)
        {
            contacts += line;
            contacts += lineSeparator;
        }
        else
        {
            contacts += lineSeparator;
            contacts += line;
        }
    }
    return contacts;
}

unsigned int DefaultGui::ShowSupportWindow(const LUnicodeString& details, const LUnicodeString& reportDetails,
                                           unsigned int flags)
{
    try
    {
        for (;;)
        {
            LUnicodeString contacts = FormatContacts(LW("\r\n"), true);
            if (!contacts.IsEmpty())
            {
                contacts += LW("\r\n");
            }
            const LUnicodeString text =
                LUnicodeString::Format(LoadStringW(kSupportText).Str(), contacts.Str(), details.Str());
            const LUnicodeString exitCaption =
                (flags & IBaseWindow::FlagNoClose) != 0 ? LUnicodeString() : LoadStringW(kExitText);

            LPtrRef<SimpleWindow> window(
                new SimpleWindow(*this, IBaseWindow::InputButton0, IBaseWindow::InputButton1, flags,
                                 kSupportHelpTopic, LoadStringW(kInformationTitle), text,
                                 LoadStringW(kViewReportText), LoadStringW(kBackText), exitCaption));
            ShowPage(LPtrRef<IBaseWindow>(window));
            const unsigned int input = window->WaitForInput();
            switch (input)
            {
            case IBaseWindow::InputButton0:
                if (ShowReport(reportDetails, flags) == ResultExit)
                {
                    return ResultExit;
                }
                continue;
            case IBaseWindow::InputButton1:
                return ResultFirstButton;
            case IBaseWindow::InputButton2:
            case IBaseWindow::InputClose:
                return ResultExit;
            case IBaseWindow::InputLanguageChanged:
                continue;
            default:
                L_THROW_FORMATTED(LUnicodeStringException,
                                  LW("Unexpected input 0x%1!X! of the support window"), input);
            }
        }
    }
    L_CATCH_ADD_CALLER()
}

LUnicodeString DefaultGui::BuildReportText(const LUnicodeString& reportDetails)
{
    try
    {
        const LUnicodeString header = LoadStringW(kReportHeaderText) + FormatContacts(LW("\r\n"), false);

        const SystemReportClock systemClock;
        const ReportClock& clock = m_reportClock != nullptr ? *m_reportClock : systemClock;
        const SYSTEMTIME utc = clock.GetUtcTime();
        TIME_ZONE_INFORMATION zone;
        ZeroMemory(&zone, sizeof(zone));
        if (!clock.GetTimeZone(zone))
        {
            ZeroMemory(&zone, sizeof(zone));
        }
        // The name is a fixed field that need not be terminated.
        zone.StandardName[sizeof(zone.StandardName) / sizeof(zone.StandardName[0]) - 1] = 0;
        // The local time of that zone, daylight time included; a moment the zone
        // cannot convert is named as it is.
        SYSTEMTIME now = utc;
        if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &now))
        {
            now = utc;
        }

        LUnicodeString text(LW("\xFEFF"));
        text += LUnicodeString::Format(kReportTemplate, header.Str(), reportDetails.Str(), kCompanyName,
                                       kProductName, kBuildInfo, kProductGuidHash, kBuildGuid,
                                       FormatReportDate(now).Str(), FormatReportTime(now).Str(),
                                       zone.StandardName, static_cast<int>(zone.Bias));
        text += kSystemInformationSection;
        text += m_systemInformation;
        return text;
    }
    L_CATCH_ADD_CALLER()
}

unsigned int DefaultGui::ShowReport(const LUnicodeString& reportDetails, unsigned int flags)
{
    try
    {
        if (reportDetails.IsEmpty() && m_systemInformation.IsEmpty())
        {
            return ResultFirstButton; // nothing to report
        }
        const LUnicodeString text = BuildReportText(reportDetails);
        const LUnicodeString path = m_reportFile.GetPath();
        if (!path.IsEmpty() &&
            WriteFileContents(path, text.Str(), static_cast<unsigned __int64>(text.Length()) * 2) == 0 &&
            OpenWithShell(path))
        {
            return ResultFirstButton;
        }

        // The support window stays underneath the message and comes back after it.
        bool shown = false;
        for (;;)
        {
            const LUnicodeString exitCaption =
                (flags & IBaseWindow::FlagNoClose) != 0 ? LUnicodeString() : LoadStringW(kExitText);
            LPtrRef<SimpleWindow> window(
                new SimpleWindow(*this, IBaseWindow::InputButton0, IBaseWindow::InputButton0, flags,
                                 kSupportHelpTopic, LoadStringW(kInformationTitle),
                                 LoadStringW(kReportFailedText), LoadStringW(kOkText), exitCaption));
            if (shown)
            {
                // The message in the new language takes the old one's place.
                window->Show(nullptr);
                LPtrRefMt<IBaseWindow> old = ExchangeCurrentPage(window.Get());
                if (old.Valid())
                {
                    old->Hide();
                }
            }
            else
            {
                ShowPagePreservePrevious(LPtrRef<IBaseWindow>(window));
                shown = true;
            }
            const unsigned int input = window->WaitForInput();
            switch (input)
            {
            case IBaseWindow::InputButton0:
                HidePageRestorePrevious();
                return ResultFirstButton;
            case IBaseWindow::InputButton1:
            case IBaseWindow::InputClose:
                HidePageRestorePrevious();
                return ResultExit;
            case IBaseWindow::InputLanguageChanged:
                continue;
            default:
                L_THROW_FORMATTED(LUnicodeStringException,
                                  LW("Unexpected input 0x%1!X! of the report message"), input);
            }
        }
    }
    L_CATCH_ADD_CALLER()
}
