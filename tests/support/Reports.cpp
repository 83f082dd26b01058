/*
 * Splits a report's bytes at its section titles. ParseReport checks the encoding, lets TakeUntil
 * cut off three sections one after another while a shared position moves forward, and matches the
 * remainder against one expression. The caller's Report is filled along the way, so after a
 * failure it can hold the earlier sections.
 */
#include "tests/support/Reports.h"

#include <regex>

namespace TestSupport
{

const wchar_t kShippedProductInformation[] = L"CompanyName = Ostravel\r\nProductName = Brenwick\r\n"
                                             L"BuildInfo = 3.12.4407.052, 09.11.19\r\n"
                                             L"ProductGuidHash = {C4E1B7A09D3F5E2811A6C0B94F7D3E65}\r\n"
                                             L"BuildGuid = {5d2f9c17-3be4-4a90-8c61-e7f02b8d4a3c}\r\n";

namespace
{

const wchar_t kInformationStart[] =
    L"\r\n\r\n------------------------------ Information ------------------------------\r\n\r\n"
    L"[Error Information]\r\n";
const wchar_t kProductStart[] = L"\r\n\r\n[Protected Product Information]\r\n";
const wchar_t kReportStart[] = L"\r\n[Report Information]\r\n";

// The text of `text` from `at` up to `marker`, and `at` moved behind the marker.
bool TakeUntil(const std::wstring& text, size_t& at, const std::wstring& marker, std::wstring& part)
{
    const size_t found = text.find(marker, at);
    // Without the marker, neither at nor part changes.
    if (found == std::wstring::npos)
    {
        return false;
    }
    part = text.substr(at, found - at);
    at = found + marker.size();
    return true;
}

} // namespace

bool ParseReport(const std::string& bytes, Report& report, std::string& problem)
{
    // Behind the two mark bytes only whole 16-bit units may follow: 10 bytes give (10 - 2) / 2 = 4
    // units.
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes.compare(0, 2, "\xFF\xFE") != 0)
    {
        problem = "no UTF-16 text after a byte-order mark";
        return false;
    }
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    size_t at = 0;
    // Each search starts behind the marker found before, which is what enforces the order of the
    // sections.
    if (!TakeUntil(text, at, kInformationStart, report.header) ||
        !TakeUntil(text, at, kProductStart, report.errorInformation) ||
        !TakeUntil(text, at, kReportStart, report.productInformation))
    {
        problem = "the sections are not there in their order";
        return false;
    }
    // The last group uses [\s\S] because a plain dot would stop at line breaks.
    static const std::wregex fields(L"ReportDate = ([A-Z][a-z]+, [A-Z][a-z]+ [0-9]{1,2}, [0-9]{4})\r\n"
                                    L"ReportTime = ([0-9]{1,2}:[0-9]{2}:[0-9]{2})\r\n"
                                    L"ClientTimeZone = ([^\r\n]*)\r\n"
                                    L"ClientTimeBias = (-?[0-9]+)\r\n"
                                    L"\r\n\\[System Information\\]\r\n([\\s\\S]*)");
    std::wsmatch match;
    // Kept in a named string because match holds iterators into it until the groups are copied
    // out.
    const std::wstring rest = text.substr(at);
    if (!std::regex_match(rest, match, fields))
    {
        problem = "the report fields do not have their form";
        return false;
    }
    report.date = match[1].str();
    report.time = match[2].str();
    report.timeZone = match[3].str();
    report.timeBias = match[4].str();
    report.systemInformation = match[5].str();
    return true;
}

} // namespace TestSupport
