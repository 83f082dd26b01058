// Sessions that need a second process: the stand-in user-interface process started through the
// session library, or the kelvarn-partner program attached to a transceiver in this process.

#include "tests/remotecontrol/Harness.h"
#include "tests/support/Files.h"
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

// The terminate hook runs before the process ends (the stand-in's hook makes the mark file).
TEST(TransceiverProcess, TerminateRequestRunsTheHookAndEndsTheProcessAfterItsEmptyResponse)
{
    TempFolder folder(L"kelvarn-terminate");
    const std::wstring mark = folder.File(L"terminated");
    SetEnvironmentVariableW(L"KELVARN_TEST_TERMINATE_MARK", mark.c_str());
    auto session = Session::Launch(TestPaths::kTestServer);
    SetEnvironmentVariableW(L"KELVARN_TEST_TERMINATE_MARK", nullptr);
    session->SetResponseTimeout(20000);
    EXPECT_EQ(session->Request(Request(kEcho, {5})), U32(5));
    EXPECT_FALSE(FileExists(mark));
    session->Terminate();
    DWORD exitCode = 0;
    ASSERT_TRUE(session->WaitForUiExit(20000, &exitCode));
    EXPECT_EQ(exitCode, 0xC000020Cu);
    EXPECT_TRUE(FileExists(mark));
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

// Tells when a thread has reached an alertable wait: a routine queued to it runs only there.
void CALLBACK SignalWaiting(ULONG_PTR event)
{
    SetEvent(reinterpret_cast<HANDLE>(event));
}

bool WaitUntilWaiting(HANDLE thread)
{
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool reached = QueueUserAPC(&SignalWaiting, thread, reinterpret_cast<ULONG_PTR>(waiting)) != 0 &&
                   WaitForSingleObject(waiting, 60000) == WAIT_OBJECT_0;
    if (reached)
    {
        CloseHandle(waiting);
    }
    // Otherwise the routine may still run: the event is left to it.
    return reached;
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
        std::promise<HANDLE> waitingThread;
        std::future<Outcome> waiting =
            std::async(std::launch::async,
                       [&]
                       {
                           HANDLE self = nullptr;
                           DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                                           &self, THREAD_SET_CONTEXT, FALSE, 0);
                           waitingThread.set_value(self);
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
        // The thread has entered the transceiver's waits (every one of them watches the partner process).
        HANDLE thread = waitingThread.get_future().get();
        ASSERT_NE(nullptr, thread);
        EXPECT_TRUE(WaitUntilWaiting(thread));
        CloseHandle(thread);
        TerminateProcess(child.hProcess, 9);
        // The end of the partner, not a limit, ends the wait.
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        Outcome outcome = waiting.get();
        EXPECT_EQ(outcome.kind, Outcome::kPartnerGone) << outcome.message;
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

} // namespace
