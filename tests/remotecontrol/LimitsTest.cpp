// The two waits of the connection have limits: 30 s for the partner to connect, 10 s for its
// process id once connected. The failure must not come before its limit; how long after it comes
// depends on the load of the machine and is not checked (a wait that never ends fails the test's
// time limit).

#include "tests/remotecontrol/Harness.h"

#include <gtest/gtest.h>

#include <chrono>

using RemoteControl::Transceiver;
using namespace TestSupport;

namespace
{

long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

TEST(TransceiverLimits, PartnerThatNeverConnectsFailsAfter30Seconds)
{
    auto start = std::chrono::steady_clock::now();
    LPtrRef<Transceiver> transceiver;
    Outcome outcome =
        Capture([&] { transceiver = Transceiver::CreateSecondaryTransceiverAndWaitForConnection(0); });
    long long took = MillisecondsSince(start);
    EXPECT_EQ(outcome.kind, Outcome::kFailed);
    EXPECT_EQ(outcome.message, "Allowed time for connecting to communication pipe (30000 ms) is exceeded");
    EXPECT_GE(took, 29900);
    // The pipe is gone with the failed transceiver: a new one can be created and used.
    Harness harness;
    EXPECT_TRUE(harness.Connected()) << harness.construction.message;
}

TEST(TransceiverLimits, PartnerThatDoesNotSendItsIdFailsAfter10Seconds)
{
    KelvarnPartner::Session::ConnectOptions options;
    options.sendHandshake = false;
    auto start = std::chrono::steady_clock::now();
    Harness harness(options);
    long long took = MillisecondsSince(start);
    EXPECT_FALSE(harness.transceiver.Valid());
    EXPECT_EQ(harness.construction.message, "Allowed handshake time (10000) ms is exceeded");
    EXPECT_GE(took, 9900);
}

} // namespace
