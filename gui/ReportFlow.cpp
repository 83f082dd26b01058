// The report flow: the report text written to the report temporary file and
// opened with the shell, and the message over the support window when that fails.

#include "gui/DefaultGui.h"
#include "gui/FlowPage.h"
#include "gui/ShellFiles.h"
#include "gui/SimpleWindow.h"

#include "lcommon/core/LException.h"
#include "sdk/Exports.h"
#include "sdk/KelvarnVersion.h"
#include "sdk/PseStrings.h"
#include "res/strings/StringIds.h"

#include <windows.h>

namespace
{

// The help topic of the report failure (the support window's).
const unsigned int kSupportHelpTopic = 2;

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
const wchar_t kBuildInfo[] = KELVARN_BUILD_INFO_W;
const wchar_t kProductGuidHash[] = L"C4E1B7A09D3F5E2811A6C0B94F7D3E65";
const wchar_t kBuildGuid[] = L"5d2f9c17-3be4-4a90-8c61-e7f02b8d4a3c";

// Report dates and times are always in English (United States), whatever the user set.
const LCID kReportLocale = 0x0409;
const int kDateTimeCapacity = 64;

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

LUnicodeString DefaultGui::BuildReportText(const LUnicodeString& reportDetails)
{
    try
    {
        const LUnicodeString header =
            LoadStringW(StringId::kReportHeader) + FormatContacts(LW("\r\n"), false);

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

bool DefaultGui::OpenReport(const LUnicodeString& reportDetails)
{
    try
    {
        const LUnicodeString text = BuildReportText(reportDetails);
        const LUnicodeString path = m_reportFile.GetPath();
        return !path.IsEmpty() &&
               WriteFileContents(path, text.Str(), static_cast<unsigned __int64>(text.Length()) * 2) == 0 &&
               OpenWithShell(path);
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
        return OpenReport(reportDetails) ? ResultFirstButton : ShowReportFailure(flags);
    }
    L_CATCH_ADD_CALLER()
}

unsigned int DefaultGui::ShowReportFailure(unsigned int flags)
{
    try
    {
        auto build = [this, flags]
        {
            return LPtrRef<SimpleWindow>(new SimpleWindow(*this,
                                                          WindowOptions()
                                                              .OkResult(IBaseWindow::InputButton0)
                                                              .CancelResult(IBaseWindow::InputButton0)
                                                              .Flags(flags)
                                                              .HelpTopic(kSupportHelpTopic),
                                                          LoadStringW(StringId::kInformationTitle),
                                                          LoadStringW(StringId::kReportFailed),
                                                          LoadStringW(StringId::kOk), ExitCaption(flags)));
        };
        const char* const where = __PRETTY_FUNCTION__;
        auto handle = [this, where](SimpleWindow& window, unsigned int input)
        {
            switch (input)
            {
            case IBaseWindow::InputButton0:
                // The caller builds the support window afresh, which replaces the
                // message and discards the preserved one: restoring that first
                // would show it again for a moment, where a click would be lost.
                return FlowStep::Result(ResultFirstButton);
            case IBaseWindow::InputButton1:
            case IBaseWindow::InputClose:
                // A message that is no longer the current page was hidden or
                // replaced while it waited (it then answers InputClose): what is
                // underneath went with it, and there is nothing to restore.
                if (GetCurrentPage().Get() == &window && GetPreservedPageCount() > 0)
                {
                    HidePageRestorePrevious();
                }
                return FlowStep::Result(ResultExit);
            default:
                L_THROW_FORMATTED_AT(LUnicodeStringException, where,
                                     LW("Unexpected input 0x%1!X! of the report message"), input);
            }
        };
        // The support window stays underneath the message and comes back after
        // it; the message in a new language takes the old one's place. It offers
        // no link of its own: a click on one does nothing.
        return RunFlowPage(*this, PageShowing::OverCurrent, build, HandledInput{0}, handle);
    }
    L_CATCH_ADD_CALLER()
}
