/*
 * Joins both ends of a real pipe inside one test process. The constructor waits for the connection
 * on the calling thread while a second thread attaches the partner session, then prepares the
 * transceiver for incoming requests. The processing loop runs on its own thread, and its outcome
 * comes back through a future. Destruction closes the partner first, so that the loop can end
 * before the transceiver is released.
 */
#include "tests/remotecontrol/Harness.h"

#include "lcommon/system/LCommonInit.h"

#include <gtest/gtest.h>

#include <thread>

namespace TestSupport
{

namespace
{

// The library is started once for the whole test program.
class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { LCommon::Initialize(1); }
    void TearDown() override { LCommon::Uninitialize(); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

} // namespace

Harness::Harness(const KelvarnPartner::Session::ConnectOptions& options, unsigned int hostProcessId,
                 const std::vector<uint8_t>& rawHandshake)
{
    std::thread attach(
        [this, options, rawHandshake]
        {
            try
            {
                KelvarnPartner::Session::ConnectOptions connect = options;
                // Raw handshake bytes replace the session's own handshake, which is therefore
                // switched off before attaching.
                if (!rawHandshake.empty())
                {
                    connect.sendHandshake = false;
                }
                partner = KelvarnPartner::Session::Attach(GetCurrentProcessId(), connect);
                if (!rawHandshake.empty())
                {
                    partner->WriteRaw(rawHandshake);
                }
            }
            catch (const KelvarnPartner::Error& e)
            {
                partnerError = e.what();
            }
        });
    // Capture turns a library failure into an outcome, so the join below is still reached; only
    // after it may partner and partnerError be read.
    construction = Capture(
        [&] {
            transceiver =
                RemoteControl::Transceiver::CreateSecondaryTransceiverAndWaitForConnection(hostProcessId);
        });
    attach.join();
    if (transceiver.Valid())
    {
        SetTransceiver(transceiver.Get());
        transceiver->SetRequestProcessor(Processor);
        transceiver->EnableIncomingRequestProcessing();
        if (partner)
        {
            // A test that goes wrong fails instead of waiting forever.
            partner->SetResponseTimeout(20000);
        }
    }
    TakeRequests();
}

Harness::~Harness()
{
    if (partner)
    {
        partner->Close();
    }
    // The future is not valid when StartLoop was never called or WaitLoop has already taken the
    // outcome.
    if (m_loop.valid())
    {
        m_loop.wait();
    }
    SetTransceiver(nullptr);
    transceiver.Reset();
    partner.reset();
}

void Harness::StartLoop()
{
    // The harness holds its reference until the loop has ended.
    RemoteControl::Transceiver* loopTransceiver = transceiver.Get();
    m_loop = std::async(std::launch::async, [loopTransceiver]
                        { return Capture([&] { loopTransceiver->EnterIncomingRequestProcessingLoop(); }); });
}

bool Harness::WaitLoop(unsigned int timeoutMs, Outcome& outcome)
{
    // A timeout leaves the future intact, so the caller can wait again. Success consumes it, so
    // the outcome can be fetched once per StartLoop.
    if (m_loop.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
    {
        return false;
    }
    outcome = m_loop.get();
    return true;
}

} // namespace TestSupport
