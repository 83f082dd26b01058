#pragma once

// A transceiver in this process and a host-side session attached to it from a second thread, over
// the real pipe.

#include "partner/KelvarnPartner.h"
#include "remotecontrol/Transceiver.h"
#include "tests/remotecontrol/TestProcessor.h"
#include "tests/support/PipeMessages.h"

#include <future>
#include <memory>
#include <string>

namespace TestSupport
{

// How a call on the transceiver ended.
struct Outcome
{
    enum Kind
    {
        kReturned,
        kPartnerGone,
        kFailed,
    } kind = kReturned;
    std::string message; // of a failure
    std::string type;    // run-time class of a failure
};

// Runs `body` and tells how it ended.
template <class F> Outcome Capture(F body)
{
    Outcome outcome;
    try
    {
        body();
    }
    catch (const RemoteControl::Transceiver::PartnerProcessShutdownException&)
    {
        outcome.kind = Outcome::kPartnerGone;
    }
    catch (const LBaseException& e)
    {
        outcome.kind = Outcome::kFailed;
        outcome.message = MessageOf(e);
        outcome.type = typeid(e).name();
    }
    return outcome;
}

class Harness
{
public:
    // Creates the transceiver (expecting `hostProcessId`) while a second thread attaches a session
    // with `options`. `construction` tells how the constructor ended.
    explicit Harness(const KelvarnPartner::Session::ConnectOptions& options = {},
                     unsigned int hostProcessId = 0, const std::vector<uint8_t>& rawHandshake = {});
    ~Harness();

    bool Connected() const { return transceiver.Valid() && partner != nullptr; }

    // Runs the processing loop on a thread of its own.
    void StartLoop();
    // Waits for the loop to end (at most `timeoutMs`); false when it is still running.
    bool WaitLoop(unsigned int timeoutMs, Outcome& outcome);

    LPtrRef<RemoteControl::Transceiver> transceiver;
    std::unique_ptr<KelvarnPartner::Session> partner;
    Outcome construction;
    std::string partnerError;

private:
    std::future<Outcome> m_loop;
};

} // namespace TestSupport
