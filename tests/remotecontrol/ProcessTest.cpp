// Sessions that need a second process: the stand-in user-interface process started through the
// session library, or the kelvarn-partner program attached to a transceiver in this process.

#include "tests/remotecontrol/Harness.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using KelvarnPartner::Message;
using KelvarnPartner::Session;
using RemoteControl::Transceiver;
using namespace TestSupport;

namespace
{

TEST(TransceiverProcess, TerminateRequestEndsTheProcessAfterItsEmptyResponse)
{
    auto session = Session::Launch(TestPaths::kTestServer);
    session->SetResponseTimeout(20000);
    EXPECT_EQ(session->Request(Request(kEcho, {5})), U32(5));
    session->Terminate();
    DWORD exitCode = 0;
    ASSERT_TRUE(session->WaitForUiExit(20000, &exitCode));
    EXPECT_EQ(exitCode, 0xC000020Cu);
}

TEST(TransceiverProcess, RequestIdsCountFromZeroWhateverThreadSends)
{
    auto session = Session::Launch(TestPaths::kTestServer);
    session->SetResponseTimeout(20000);
    std::vector<uint64_t> ids;
    session->SetRequestHandler(
        [&ids](Session&, const Message& request)
        {
            ids.push_back(request.id);
            return false;
        });
    // One request from the loop's thread, then 3 threads with 4 requests each.
    EXPECT_EQ(session->Request(Request(kThreads, {3, 4})), U32(0));
    for (int i = 0; i < 100 && ids.size() < 13; ++i)
    {
        session->Serve(100);
    }
    ASSERT_EQ(ids.size(), 13u);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        EXPECT_EQ(ids[i], i);
    }
    session->Stop();
    DWORD exitCode = 1;
    ASSERT_TRUE(session->WaitForUiExit(20000, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST(TransceiverProcess, EndOfTheHostProcessIsTheNormalEndOfTheSession)
{
    auto session = Session::Launch(TestPaths::kTestServer);
    session->Close();
    DWORD exitCode = 1;
    ASSERT_TRUE(session->WaitForUiExit(20000, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

// Starts kelvarn-partner attached to this process, idle for a minute.
PROCESS_INFORMATION StartIdlePartner()
{
    std::wstring commandLine = L"\"" + std::wstring(TestPaths::kPartnerProgram) + L"\" --quiet --attach " +
                               std::to_wstring(GetCurrentProcessId()) + L" sleep 60000";
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    EXPECT_TRUE(CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    return info;
}

TEST(TransceiverProcess, KilledPartnerEndsEveryWaitAtOnce)
{
    for (bool outgoing : {false, true})
    {
        SCOPED_TRACE(outgoing ? "waiting for a response" : "loop waiting for a request");
        PROCESS_INFORMATION child = StartIdlePartner();
        LPtrRef<Transceiver> transceiver =
            Transceiver::CreateSecondaryTransceiverAndWaitForConnection(child.dwProcessId);
        transceiver->SetRequestProcessor(Processor);
        transceiver->EnableIncomingRequestProcessing();
        EXPECT_EQ(transceiver->GetPartnerProcessId(), child.dwProcessId);
        std::future<Outcome> waiting =
            std::async(std::launch::async,
                       [&]
                       {
                           return Capture(
                               [&]
                               {
                                   if (outgoing)
                                   {
                                       LBuffer response;
                                       LBuffer request(Request(2003).data(), 4);
                                       transceiver->ProcessOutgoingRequest(request, response);
                                   }
                                   else
                                   {
                                       transceiver->EnterIncomingRequestProcessingLoop();
                                   }
                               });
                       });
        Sleep(300);
        auto killed = std::chrono::steady_clock::now();
        TerminateProcess(child.hProcess, 9);
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        auto took = std::chrono::steady_clock::now() - killed;
        Outcome outcome = waiting.get();
        EXPECT_EQ(outcome.kind, Outcome::kPartnerGone) << outcome.message;
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 3000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

} // namespace
