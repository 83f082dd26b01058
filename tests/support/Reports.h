#pragma once

// The report file that "View Report" of the support window writes, taken apart: UTF-16 after a
// byte-order mark; the header (the report text and the contacts), then the sections
// "[Error Information]", "[Protected Product Information]", "[Report Information]" (date, time and
// time zone of the report) and "[System Information]" (what the system-information tool wrote).

#include <string>

namespace TestSupport
{

struct Report
{
    std::wstring header;
    std::wstring errorInformation;
    std::wstring productInformation;
    std::wstring date;
    std::wstring time;
    std::wstring timeZone;
    std::wstring timeBias;
    std::wstring systemInformation;
};

// The product section as the shipped executable writes it, each line ended by CR LF.
extern const wchar_t kShippedProductInformation[];

// Takes a report's bytes apart; false, with `problem` saying what is off, when they do not have
// the report's form (the fields of "[Report Information]" included: "ReportDate = Thursday,
// November 7, 2019", "ReportTime = 9:05:01", "ClientTimeZone = ...", "ClientTimeBias = -60").
bool ParseReport(const std::string& bytes, Report& report, std::string& problem);

} // namespace TestSupport
