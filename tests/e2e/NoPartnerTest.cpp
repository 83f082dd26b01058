// A partner that never comes, or never says who it is: kelvarn.exe gives up after its limits
// (30 s to connect, 10 s for the process id) and reports why in the log. The outcome is checked
// here; the limits themselves are measured on the transceiver (TransceiverLimits).

#include "partner/KelvarnPartner.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/Processes.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace E2e;
using namespace TestSupport;

namespace
{

void ExpectOneReport(const LogFile& log, DWORD processId, const std::wstring& message)
{
    std::vector<LogRecord> records = log.Records();
    ASSERT_EQ(1u, records.size()) << log.Content();
    EXPECT_EQ("ERROR", records[0].tag);
    EXPECT_EQ(processId, records[0].processId);
    const std::wstring& report = records[0].message;
    EXPECT_EQ(0u, report.find(L"Unhandled exception in the User Interface Application (thread "))
        << Narrow(report);
    EXPECT_NE(std::wstring::npos, report.find(L"\nMessage: " + message)) << Narrow(report);
}

TEST(NoPartner, NobodyConnectsWithin30Seconds)
{
    NoGuiEnvironment noGui;
    ASSERT_TRUE(noGui.Valid());
    LogFile log;
    ASSERT_TRUE(log.Valid());
    Child ui;
    ASSERT_TRUE(ui.Start(TestPaths::kDistExecutable, L"/run:pr " + std::to_wstring(GetCurrentProcessId())));

    DWORD exitCode = 0;
    ASSERT_TRUE(ui.Wait(120000, &exitCode)) << "kelvarn.exe still waits after 120 s";
    EXPECT_EQ(kFailureExitCode, exitCode) << std::hex << exitCode;
    ExpectOneReport(log, ui.Id(),
                    L"Allowed time for connecting to communication pipe (30000 ms) is exceeded");
}

TEST(NoPartner, ConnectedPartnerThatNeverSendsItsIdWithin10Seconds)
{
    NoGuiEnvironment noGui;
    ASSERT_TRUE(noGui.Valid());
    LogFile log;
    ASSERT_TRUE(log.Valid());
    KelvarnPartner::Session::ConnectOptions options;
    options.sendHandshake = false;
    std::unique_ptr<KelvarnPartner::Session> session =
        KelvarnPartner::Session::Launch(TestPaths::kDistExecutable, std::wstring(), options);

    DWORD exitCode = 0;
    ASSERT_TRUE(session->WaitForUiExit(120000, &exitCode)) << "kelvarn.exe still waits after 120 s";
    EXPECT_EQ(kFailureExitCode, exitCode) << std::hex << exitCode;
    ExpectOneReport(log, session->UiProcessId(), L"Allowed handshake time (10000) ms is exceeded");
}

} // namespace
