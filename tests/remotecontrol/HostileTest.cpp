// A partner that sends random and mutated messages, control sequences and bad answers to nested
// requests. Whatever it sends, the server side neither crashes nor hangs: every run ends with the
// loop returning, a clean exception of the hierarchy, or the partner-gone exception.

#include "tests/remotecontrol/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

using KelvarnPartner::Message;
using KelvarnPartner::Session;
using namespace TestSupport;

namespace
{

class Hostile
{
public:
    explicit Hostile(uint32_t seed) : m_random(seed) {}

    uint32_t Below(uint32_t limit) { return limit ? static_cast<uint32_t>(m_random() % limit) : 0; }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

    std::vector<uint8_t> Bytes(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes)
        {
            b = static_cast<uint8_t>(m_random());
        }
        return bytes;
    }

    // A well-formed request of one of the kinds the server knows.
    std::vector<uint8_t> Template()
    {
        KelvarnPartner::PayloadWriter writer;
        switch (Below(11))
        {
        case 0:
            return Request(kEcho, {Below(1000)});
        case 1:
            return Request(kNested, {Chance(50) ? 2003u : 1000u});
        case 2:
            return writer.PutU32(3008).PutString(L"end").PutString(L"").PutU32(Below(9)).Bytes();
        case 3:
            return writer.PutU32(2100).PutU32(0x1000 + Below(8)).PutU64(Below(40)).Bytes();
        case 4:
            return Request(3007, {0xE1003070});
        case 5:
            return Request(kSized, {Below(9000)});
        case 6:
            return U32(0); // stop
        case 7:
            return U32(2);
        case 8:
            return Request(kEnd);
        case 9:
            return Request(kSleep, {Below(30)});
        default:
            return Request(kThrow);
        }
    }

    std::vector<uint8_t> Mutate(std::vector<uint8_t> payload)
    {
        switch (Below(6))
        {
        case 0: // flip bytes
            for (uint32_t i = 0, n = 1 + Below(3); i < n && !payload.empty(); ++i)
            {
                payload[Below(static_cast<uint32_t>(payload.size()))] ^= static_cast<uint8_t>(1 + Below(255));
            }
            break;
        case 1: // truncate
            payload.resize(Below(static_cast<uint32_t>(payload.size()) + 1));
            break;
        case 2: // trailing bytes
        {
            auto extra = Bytes(1 + Below(8));
            payload.insert(payload.end(), extra.begin(), extra.end());
            break;
        }
        case 3: // a huge count where a count may be
            if (payload.size() >= 8)
            {
                payload[4] = payload[5] = payload[6] = payload[7] = 0xFF;
            }
            break;
        default:
            break;
        }
        return payload;
    }

    std::vector<uint8_t> Message()
    {
        KelvarnPartner::Message message;
        switch (Below(8))
        {
        case 0: // raw bytes of any size, including below the header and above the limit
            return Bytes(Chance(70) ? Below(40) : Below(9500));
        case 1: // a header with a type of any value and a random payload
            message.type = Chance(50) ? Below(3) : static_cast<uint32_t>(m_random());
            message.reserved = static_cast<uint32_t>(m_random());
            message.id = m_random();
            message.payload = Bytes(Below(64));
            break;
        case 2: // a stray response
            message.type = 0;
            message.id = Below(4) == 0 ? m_random() : Below(50);
            message.payload = Bytes(Below(16));
            break;
        default: // a mutated request
            message.type = 1;
            message.id = Below(100);
            message.payload = Chance(60) ? Mutate(Template()) : Template();
            break;
        }
        // Never the terminate request: it would end this test process.
        if (message.type != 0 && message.payload == U32(1))
        {
            message.payload = U32(2);
        }
        return KelvarnPartner::EncodeMessage(message);
    }

    // How the partner answers a request of the server.
    bool Answer(Session& session, const KelvarnPartner::Message& request)
    {
        switch (Below(6))
        {
        case 0: // garbage under the right id
            session.SendResponse(request.id, Bytes(Below(12)));
            return true;
        case 1: // a wrong id first
            session.SendResponse(request.id + 1 + Below(5), U32(9));
            return false;
        case 2: // no answer at all
            return true;
        case 3: // a request of its own first
            session.WriteRaw(Message());
            return false;
        default: // the proper answer
            return false;
        }
    }

private:
    std::mt19937_64 m_random;
};

TEST(TransceiverHostile, RandomAndMutatedTrafficEndsEveryRunCleanly)
{
    const uint32_t kSeed = 0x5EED2026;
    const int kRuns = 200;
    int messages = 0;
    int ended[3] = {0, 0, 0};
    Hostile hostile(kSeed);
    for (int run = 0; run < kRuns; ++run)
    {
        Harness harness;
        ASSERT_TRUE(harness.Connected()) << "run " << run << ": " << harness.construction.message;
        harness.partner->SetResponseTimeout(100);
        harness.partner->SetRequestHandler(
            [&hostile](Session& session, const KelvarnPartner::Message& request)
            { return hostile.Answer(session, request); });
        harness.StartLoop();
        uint32_t count = 1 + hostile.Below(40);
        try
        {
            // Every tenth run is well-behaved until its partner just goes away.
            bool tame = run % 10 == 0;
            for (uint32_t i = 0; i < count; ++i)
            {
                harness.partner->WriteRaw(
                    tame ? Framed(KelvarnPartner::kMessageTypeRequest, 0, Request(kEcho, {i}))
                         : hostile.Message());
                ++messages;
                if (hostile.Chance(40))
                {
                    // Read what came back, serving the server's own requests the hostile way.
                    KelvarnPartner::Message reply;
                    while (harness.partner->ReadMessage(reply, hostile.Chance(50) ? 1 : 20))
                    {
                        if (reply.type != 0)
                        {
                            harness.partner->ServeRequest(reply);
                        }
                    }
                }
            }
            if (!tame && hostile.Chance(50))
            {
                harness.partner->Stop();
            }
        }
        catch (const KelvarnPartner::Error&)
        {
            // The server ended the session or stopped reading: fine, the run ends here.
        }
        harness.partner->Close();
        Outcome outcome;
        if (!harness.WaitLoop(10000, outcome))
        {
            std::fprintf(stderr, "run %d (seed 0x%X) hangs\n", run, kSeed);
            std::fflush(stderr);
            std::_Exit(3);
        }
        ++ended[outcome.kind];
    }
    std::printf("%d messages in %d runs: %d returned, %d partner gone, %d exceptions\n", messages, kRuns,
                ended[0], ended[1], ended[2]);
    EXPECT_GE(messages, 2000);
    // The traffic reaches every way a run can end.
    EXPECT_GT(ended[Outcome::kReturned], 0);
    EXPECT_GT(ended[Outcome::kPartnerGone], 0);
    EXPECT_GT(ended[Outcome::kFailed], 0);
}

} // namespace
