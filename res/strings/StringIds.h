#pragma once

// Ids of the strings of the string block that the code asks for by name. Each comment is
// the English text of 0x0409.txt (its start when it is long); the build fails when an id
// here is missing from 0x0409.txt or its comment no longer starts its English text.

namespace StringId
{
// Button captions.
constexpr unsigned int kOk = 0x1000;          // OK
constexpr unsigned int kCancel = 0x1001;      // Cancel
constexpr unsigned int kNext = 0x1004;        // Next
constexpr unsigned int kBack = 0x1005;        // Back
constexpr unsigned int kExit = 0x1007;        // Exit
constexpr unsigned int kErrorReport = 0x1009; // Error report
constexpr unsigned int kViewReport = 0x100A;  // View Report
constexpr unsigned int kHelpLink = 0x100B;    // {h16}Help{\\h}

// Window titles.
constexpr unsigned int kInformationTitle = 0x2002; // Information
constexpr unsigned int kErrorTitle = 0x2004;       // Error
constexpr unsigned int kConsoleTitle = 0x2006;     // Console

// Texts of the error report and the support window.
constexpr unsigned int kReportGenerated = 0x3013;  // Error report has been generated successfully.
constexpr unsigned int kCollecting = 0x3015;       // Collecting information that is to be transferred
constexpr unsigned int kReportFailed = 0x3016;     // Unable to display the report.
constexpr unsigned int kReportHeader = 0x3017;     // Dear User!
constexpr unsigned int kSupportEmailLine = 0x302B; // E-mail: {h12}%1!s!{\\h}
constexpr unsigned int kSupportPageLine = 0x302C;  // Web page: {h8}%1!s!{\\h}
constexpr unsigned int kSupportPhoneLine = 0x302D; // Phone: %1!s!

// Messages.
constexpr unsigned int kInternalError = 0x3050;    // Internal error (error code: 0x%1!X!).
constexpr unsigned int kHelperNotStarted = 0x32B6; // A helper program needed by the application could not

// The option window.
constexpr unsigned int kMiscellaneousGroup = 0x340E; // Miscellaneous
constexpr unsigned int kRegisterEventLog = 0x340F;   // Register event log

// Defaults of settings (see the settings table).
constexpr unsigned int kCompanyName = 0x4000;       // Ostravel
constexpr unsigned int kProductName = 0x4001;       // Brenwick
constexpr unsigned int kAdvertisementPage = 0x4002; //
constexpr unsigned int kSupportEmail = 0x4003;      //
constexpr unsigned int kSupportPage = 0x4004;       // https://support.example.com/brenwick
constexpr unsigned int kSupportPhone = 0x4005;      //
} // namespace StringId
