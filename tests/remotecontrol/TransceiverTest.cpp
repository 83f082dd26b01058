// The transceiver against the host-side session library over the real pipe, both in this process.

#include "tests/remotecontrol/Harness.h"

#include "sdk/SessionNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using KelvarnPartner::Message;
using KelvarnPartner::Session;
using RemoteControl::Transceiver;
using namespace TestSupport;

namespace
{

// Handed to WaitLoop as the limit for the loop to end; a loop still running by then fails the
// test.
const unsigned int kLoopEnds = 10000;

// Byte i is seed + 13 * i modulo 256, so seed 1 gives 1, 14, 27. As 13 is odd, 256 bytes pass
// before the values repeat, and a lost or shifted byte shows in a comparison.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    }
    return bytes;
}

LBuffer Buffer(const std::vector<uint8_t>& bytes)
{
    return LBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

std::vector<uint8_t> Vector(const LBuffer& buffer)
{
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size());
}

// A fatal assertion cannot be used in a function that returns a value. If the loop does not end,
// the failure is noted and the caller goes on with a default outcome.
Outcome EndOfLoop(Harness& harness)
{
    Outcome outcome;
    EXPECT_TRUE(harness.WaitLoop(kLoopEnds, outcome)) << "the loop did not end";
    return outcome;
}

TEST(Transceiver, HandshakeMakesThePipeClientThePartner)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected()) << harness.construction.message << harness.partnerError;
    // Both ends of the pipe live in this process, so the partner's id is the process's own.
    EXPECT_EQ(harness.transceiver->GetPartnerProcessId(), GetCurrentProcessId());
}

TEST(Transceiver, LoopServesRequestsUntilTheStopRequest)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    EXPECT_EQ(harness.partner->Request(Request(kEcho, {0xAABBCCDD})), U32(0xAABBCCDD));
    // Payload 2 is no control request: it reaches the processor (which echoes unknown codes).
    EXPECT_EQ(harness.partner->Request(U32(2)), U32(2));
    // Taking the record also empties it, so the check after the stop sees only what arrived later.
    EXPECT_EQ(TakeRequests(), (std::vector<std::vector<uint8_t>>{Request(kEcho, {0xAABBCCDD}), U32(2)}));

    harness.partner->Stop();
    Outcome outcome = EndOfLoop(harness);
    EXPECT_EQ(outcome.kind, Outcome::kReturned) << outcome.message;
    EXPECT_TRUE(TakeRequests().empty()) << "the stop request reached the processor";
}

TEST(Transceiver, ProcessorResultTrueEndsTheLoopAfterItsResponse)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    // The processor returns true for request 3008, which carries two texts and a number. Getting
    // status 0 here shows that the response is still written before the loop ends.
    EXPECT_EQ(harness.partner->EndSession(L"reason", L"", 7), 0u);
    EXPECT_EQ(EndOfLoop(harness).kind, Outcome::kReturned);
}

TEST(Transceiver, MessagesOfExactly8192BytesTravelBothWays)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();

    // Received: 16 + 8176.
    std::vector<uint8_t> request = Request(kEcho);
    // The code takes 4 of the 8176 payload bytes, so the pattern fills 8172 and the whole message
    // is 16 + 4 + 8172 = 8192 bytes.
    std::vector<uint8_t> body = Pattern(8176 - 4, 1);
    request.insert(request.end(), body.begin(), body.end());
    EXPECT_EQ(harness.partner->Request(request), body);

    // Sent: a response payload of 8176 bytes.
    std::vector<uint8_t> response = harness.partner->Request(Request(kSized, {8176}));
    // Fatal, because the next line indexes the last byte.
    ASSERT_EQ(response.size(), 8176u);
    // The processor fills byte i with i * 7, so the last one is 57225 modulo 256 = 137; a reply
    // cut short or padded would not end with it.
    EXPECT_EQ(response[8175], static_cast<uint8_t>(8175 * 7));

    // One byte more cannot be sent: the loop ends with the error, nothing reaches the pipe.
    uint64_t id = harness.partner->SendRequest(Request(kSized, {8177}));
    Outcome outcome = EndOfLoop(harness);
    EXPECT_EQ(outcome.kind, Outcome::kFailed);
    EXPECT_EQ(outcome.message,
              "Too large data block to send (data size is 8193, maximum allowed size is 8192)");
    Message nothing;
    // Silence can only be observed for a while: 300 ms without a message count as nothing written.
    EXPECT_FALSE(harness.partner->ReadMessage(nothing, 300)) << "something was written for request " << id;
}

TEST(Transceiver, OutgoingRequestsUpTo8192BytesAreSentAndLargerOnesRefusedBeforeWriting)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    std::vector<uint8_t> received;
    // ProcessOutgoingRequest blocks its thread until the response is there, so the partner has to
    // read and answer on another one.
    std::thread partner(
        [&]
        {
            Message message;
            if (harness.partner->ReadMessage(message, 10000))
            {
                received = message.payload;
                harness.partner->SendResponse(message.id, U32(5));
            }
        });
    LBuffer response;
    Outcome sent =
        Capture([&] { harness.transceiver->ProcessOutgoingRequest(Buffer(Pattern(8176, 3)), response); });
    // Joined before the checks, since the partner thread writes the received payload.
    partner.join();
    EXPECT_EQ(sent.kind, Outcome::kReturned) << sent.message;
    EXPECT_EQ(received, Pattern(8176, 3));
    EXPECT_EQ(Vector(response), U32(5));

    // 8177 bytes and the 16 of the header make 8193. No partner thread is needed this time: the
    // call is refused before it writes, so it never waits for an answer.
    Outcome refused =
        Capture([&] { harness.transceiver->ProcessOutgoingRequest(Buffer(Pattern(8177, 3)), response); });
    EXPECT_EQ(refused.kind, Outcome::kFailed);
    EXPECT_EQ(refused.message,
              "Too large data block to send (data size is 8193, maximum allowed size is 8192)");
    Message nothing;
    EXPECT_FALSE(harness.partner->ReadMessage(nothing, 300));
}

TEST(Transceiver, OversizedMessageIsAnErrorAndItsRestIsDrainedBeforeTheNextSend)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    // 9000 bytes, whose part after the first 8192 would read as an echo request if it stayed.
    std::vector<uint8_t> oversized = Framed(1, 1, Pattern(9000 - 16, 9));
    std::vector<uint8_t> tail = Framed(1, 77, Request(kEcho, {0x7A11}));
    // The planted request is 16 + 4 + 4 = 24 bytes and lies at offsets 8192 to 8215. A first read
    // of 8192 bytes therefore leaves 808 bytes in the pipe that begin with a well-formed header.
    std::copy(tail.begin(), tail.end(), oversized.begin() + 8192);
    harness.partner->WriteRaw(oversized);
    Outcome outcome = EndOfLoop(harness);
    EXPECT_EQ(outcome.kind, Outcome::kFailed);
    // An overlapped read can report its failure at the call itself or only when its result is
    // fetched, so either text is right.
    EXPECT_TRUE(outcome.message == "ReadFile for communication pipe failed (error code 234)" ||
                outcome.message == "GetOverlappedResult for communication pipe failed (error code 234)")
        << outcome.message;

    // The next send drains the rest; the partner then sees only the new request.
    harness.partner->SetPscUninitializeStatus(0x2003);
    // Serve answers request 2003 with the status set above. It runs beside the sending call, which
    // returns only after that answer.
    std::thread partner([&] { harness.partner->Serve(3000); });
    LBuffer response;
    Outcome sent =
        Capture([&] { harness.transceiver->ProcessOutgoingRequest(Buffer(Request(2003)), response); });
    partner.join();
    EXPECT_EQ(sent.kind, Outcome::kReturned) << sent.message;
    EXPECT_EQ(Vector(response), U32(0x2003));
    // Had the rest been taken for a message, its echo request would have been read as a nested one
    // during the wait and recorded by the processor.
    EXPECT_TRUE(TakeRequests().empty()) << "the rest of the oversized message was read as a request";
}

TEST(Transceiver, RestOfAnOversizedMessageIsNeverReadAsAMessage)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    std::vector<uint8_t> oversized = Framed(1, 1, Pattern(8300, 9));
    std::vector<uint8_t> tail = Framed(1, 77, Request(kEcho, {0x7A11}));
    // The message is 16 + 8300 = 8316 bytes long, so 124 are left after the first 8192, again
    // starting with a complete echo request. Here the next operation is a read, not a send.
    std::copy(tail.begin(), tail.end(), oversized.begin() + 8192);
    harness.partner->WriteRaw(oversized);
    EXPECT_EQ(EndOfLoop(harness).kind, Outcome::kFailed);

    // The loop entered again reads the next whole message.
    harness.StartLoop();
    EXPECT_EQ(harness.partner->Request(Request(kEcho, {1})), U32(1));
    // Only the new request may be recorded; the planted one would add a second entry carrying
    // 0x7A11.
    EXPECT_EQ(TakeRequests(), (std::vector<std::vector<uint8_t>>{Request(kEcho, {1})}));
}

TEST(Transceiver, ARequestArrivingBeforeTheResponseIsSentIsNotLost)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    // The second request is in the pipe while the first one's response is written.
    uint64_t slow = harness.partner->SendRequest(Request(kSleep, {200, 0x51}));
    // Sent at once, while the processor still sleeps its 200 ms, so it waits in the pipe when the
    // first response goes out. The words 0x51 and 0x52 tell the two replies apart.
    uint64_t next = harness.partner->SendRequest(Request(kEcho, {0x52}));
    EXPECT_EQ(harness.partner->WaitForResponse(slow), U32(0x51));
    EXPECT_EQ(harness.partner->WaitForResponse(next), U32(0x52));
}

TEST(Transceiver, StrayResponsesAreDiscardedWhileTheLoopWaits)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    // The transceiver has sent no request, so no id can match. The second stray is also empty,
    // which makes it a bare header.
    harness.partner->SendResponse(12345, U32(1));
    harness.partner->SendResponse(0, {});
    EXPECT_EQ(harness.partner->Request(Request(kEcho, {9})), U32(9));
    // One entry for the echo alone: the strays were not handed to the processor as requests
    // either.
    EXPECT_EQ(TakeRequests().size(), 1u);
}

TEST(Transceiver, StrayResponsesAreDiscardedWhileARequestWaitsUnlessTheIdMatches)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    // No loop runs in this test, so the sending call itself reads the pipe and has to sort out the
    // wrong responses.
    std::thread partner(
        [&]
        {
            Message request;
            if (harness.partner->ReadMessage(request, 10000))
            {
                harness.partner->SendResponse(request.id + 1, U32(1));
                // For id 0 this wraps to the largest 64-bit value, which does not match either.
                // The different payloads 1, 2 and 42 show which response was accepted.
                harness.partner->SendResponse(request.id - 1, U32(2));
                harness.partner->SendResponse(request.id, U32(42));
            }
        });
    LBuffer response;
    Outcome sent =
        Capture([&] { harness.transceiver->ProcessOutgoingRequest(Buffer(Request(2003)), response); });
    partner.join();
    EXPECT_EQ(sent.kind, Outcome::kReturned) << sent.message;
    EXPECT_EQ(Vector(response), U32(42));
}

TEST(Transceiver, NestedRequestIsAnsweredBeforeTheResponse)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    std::vector<std::string> lines;
    harness.partner->SetObserver([&lines](const std::string& line) { lines.push_back(line); });
    harness.partner->SetPscUninitializeStatus(0xC0DE);
    harness.StartLoop();
    // While this call waits for its response, the session also answers the 2003 the processor
    // sends back, with the status set above. The processor passes that status on as its reply.
    EXPECT_EQ(harness.partner->Request(Request(kNested, {2003})), U32(0xC0DE));
    // Fatal, because the four lines are indexed below.
    ASSERT_EQ(lines.size(), 4u);
    // The arrows are seen from the partner: its request goes out, the nested one comes in, its
    // answer goes out, the response comes in. Comparing rfind from position 0 with 0 tests for a
    // prefix.
    EXPECT_EQ(lines[0].rfind("-> request", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("<- request #"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("2003 PSC uninitialize"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("-> response", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("<- response", 0), 0u) << lines[3];
}

// A partner that sends two internal errors back to back and answers the error-information
// requests in the order they come: the second request is read as a nested one while the first
// waits for its error information, and the answer for the first, which comes while the second
// waits for its own, is kept for it. Both are answered, the later one first.
TEST(Transceiver, APipelinedRequestsAnswerForAnOuterWaitIsKeptForIt)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    std::vector<std::string> lines;
    harness.partner->SetObserver(
        [&lines](const std::string& line)
        {
            // Keeps only the lines about responses, in both directions; the order of the requests
            // is not under test here.
            if (line.find("response #") != std::string::npos)
            {
                lines.push_back(line);
            }
        });
    harness.StartLoop();
    const uint64_t first = harness.partner->SendRequest(Request(3007, {0x1}));
    // Sent without waiting for the first response, so that it is already on its way when the
    // transceiver starts waiting for the first error information.
    const uint64_t second = harness.partner->SendRequest(Request(3007, {0x2}));
    // This wait also serves the transceiver's error-information requests; without those answers
    // neither internal error would be completed.
    EXPECT_EQ(harness.partner->WaitForResponse(first), U32(0));
    EXPECT_EQ(harness.partner->WaitForResponse(second), U32(0));
    EXPECT_EQ(TakeRequests(),
              (std::vector<std::vector<uint8_t>>{Request(3007, {0x1}), Request(3007, {0x2})}));
    // The partner answered the transceiver's two requests (consecutive ids), then got the inner
    // response first.
    ASSERT_EQ(lines.size(), 4u);
    const std::string answered = "-> response #";
    ASSERT_EQ(lines[0].rfind(answered, 0), 0u) << lines[0];
    // The conversion stops at the colon after the number. If the outer request has id 6, the inner
    // one must have 7.
    const uint64_t outerId = std::stoull(lines[0].substr(answered.size()));
    EXPECT_EQ(lines[1].rfind(answered + std::to_string(outerId + 1) + ":", 0), 0u) << lines[1];
    // The processor call for the second request runs inside the one for the first, so it has to
    // return and be answered before the outer one can go on.
    EXPECT_EQ(lines[2].rfind("<- response #" + std::to_string(second) + ":", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("<- response #" + std::to_string(first) + ":", 0), 0u) << lines[3];
    // The loop goes on.
    EXPECT_EQ(harness.partner->Request(Request(kEcho, {8})), U32(8));
}

// The same with the partner's answers written by hand: a second answer to the outer request,
// which is answered already, is stray; each waiting request gets its own answer.
TEST(Transceiver, OnlyTheFirstAnswerToAnOuterWaitingRequestIsKept)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    const uint64_t outer = harness.partner->SendRequest(Request(kNested, {2003}));
    const uint64_t inner = harness.partner->SendRequest(Request(kNested, {1000}));
    Message outerAsks, innerAsks;
    ASSERT_TRUE(harness.partner->ReadMessage(outerAsks, 10000));
    // The inner question exists only because the transceiver reads the second request while it
    // waits for the answer to the first, so the outer question always comes first.
    ASSERT_TRUE(harness.partner->ReadMessage(innerAsks, 10000));
    EXPECT_EQ(outerAsks.payload, U32(2003));
    EXPECT_EQ(innerAsks.payload, U32(1000));
    EXPECT_EQ(innerAsks.id, outerAsks.id + 1);
    // All three answers arrive while the inner request waits: 5 is kept for the outer one, 6 finds
    // that one already answered and is dropped, and 7 ends the inner wait.
    harness.partner->SendResponse(outerAsks.id, U32(5));
    harness.partner->SendResponse(outerAsks.id, U32(6));
    harness.partner->SendResponse(innerAsks.id, U32(7));
    // The transceiver sends the inner response first, so the session has to hold it while this
    // call waits for the outer one.
    EXPECT_EQ(harness.partner->WaitForResponse(outer), U32(5));
    EXPECT_EQ(harness.partner->WaitForResponse(inner), U32(7));
    EXPECT_EQ(harness.partner->Request(Request(kEcho, {9})), U32(9));
}

TEST(Transceiver, ControlRequestArrivingAsNestedRequestGoesToTheProcessor)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    std::vector<uint8_t> nestedStopResponse;
    harness.partner->SetRequestHandler(
        [&](Session& session, const Message& request)
        {
            // Sent while the transceiver waits for the answer to 1000. Payload 0 ends the loop
            // only when the loop itself reads it; here the processor gets it as an unknown code
            // and echoes it.
            nestedStopResponse = session.Request(U32(0));
            session.SendResponse(request.id, U32(3));
            // True means that the handler has answered the request itself; false, as in other
            // tests, leaves the answer to the session.
            return true;
        });
    harness.StartLoop();
    EXPECT_EQ(harness.partner->Request(Request(kNested, {1000})), U32(3));
    EXPECT_EQ(nestedStopResponse, U32(0)) << "the stop request was not passed to the processor";
    // The loop goes on.
    EXPECT_EQ(harness.partner->Request(Request(kEcho, {4})), U32(4));
}

TEST(Transceiver, OutgoingRequestsFromManyThreadsInterruptTheLoopAndTakeConsecutiveIds)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.partner->SetPscUninitializeStatus(0x77);
    std::vector<uint64_t> ids;
    harness.partner->SetRequestHandler(
        [&ids](Session&, const Message& request)
        {
            ids.push_back(request.id);
            // The handler only notes the id; the session then answers with the status 0x77.
            return false;
        });
    harness.StartLoop();
    const int kThreadCount = 3, kEach = 5;
    std::atomic<int> answered(0);
    std::thread partner(
        [&]
        {
            // At most 200 rounds of 50 ms, about 10 seconds, ending early once all 3 * 5 = 15
            // requests are answered. A missing answer thus does not keep this thread serving
            // forever.
            for (int i = 0; i < 200 && answered.load() < kThreadCount * kEach; ++i)
            {
                harness.partner->Serve(50);
            }
        });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreadCount; ++t)
    {
        // The loop is meanwhile waiting for requests in its own thread, so each send has to break
        // into that wait, and the senders compete with each other too.
        senders.emplace_back(
            [&]
            {
                for (int i = 0; i < kEach; ++i)
                {
                    LBuffer response;
                    Outcome sent = Capture(
                        [&]
                        { harness.transceiver->ProcessOutgoingRequest(Buffer(Request(2003)), response); });
                    // Only a response with the expected status counts, so an answer delivered to
                    // the wrong caller with other content would be missed in the total.
                    if (sent.kind == Outcome::kReturned && Vector(response) == U32(0x77))
                    {
                        ++answered;
                    }
                }
            });
    }
    for (auto& sender : senders)
    {
        sender.join();
    }
    partner.join();
    EXPECT_EQ(answered.load(), kThreadCount * kEach);
    ASSERT_EQ(ids.size(), static_cast<size_t>(kThreadCount * kEach));
    for (size_t i = 1; i < ids.size(); ++i)
    {
        // The ids are noted in the order of arrival. No gap and no swap means that taking an id
        // and writing its message are not split by another sender. The first id is taken as found,
        // not required to be 0.
        EXPECT_EQ(ids[i], ids[0] + i);
    }
    // The loop still serves the partner.
    EXPECT_EQ(harness.partner->Request(Request(kEcho, {6})), U32(6));
}

TEST(Transceiver, MessagesShorterThanTheHeaderAreRefusedAndTheHeaderAloneIsAnEmptyRequest)
{
    {
        Harness harness;
        ASSERT_TRUE(harness.Connected());
        harness.StartLoop();
        // 16 bytes: a request with an empty payload.
        harness.partner->WriteRaw(Framed(1, 4, {}));
        Message response;
        ASSERT_TRUE(harness.partner->ReadMessage(response, 10000));
        // Type 0 marks a response, where the request was framed with type 1; the id is the one of
        // the request.
        EXPECT_EQ(response.type, 0u);
        EXPECT_EQ(response.id, 4u);
        EXPECT_TRUE(response.payload.empty());
        // One request without any bytes: the processor is called for it, finds no code, and
        // returns the same empty payload.
        EXPECT_EQ(TakeRequests(), (std::vector<std::vector<uint8_t>>{{}}));

        std::vector<uint8_t> fifteen = Framed(1, 5, {});
        // Takes the last byte off a bare header, which leaves 15 of the 16 bytes.
        fifteen.pop_back();
        harness.partner->WriteRaw(fifteen);
        Outcome outcome = EndOfLoop(harness);
        EXPECT_EQ(outcome.kind, Outcome::kFailed);
        EXPECT_EQ(outcome.message,
                  "The received messge is too small (message size is 15, minimum size is 16)");
    }
    {
        // A new connection is needed, because the loop of the previous one has ended with an
        // error.
        Harness harness;
        ASSERT_TRUE(harness.Connected());
        harness.StartLoop();
        // A write of no bytes still arrives as a message of its own, as the size 0 in the error
        // shows.
        harness.partner->WriteRaw({});
        Outcome outcome = EndOfLoop(harness);
        EXPECT_EQ(outcome.message,
                  "The received messge is too small (message size is 0, minimum size is 16)");
    }
}

TEST(Transceiver, APartnerThatClosesThePipeEndsEveryWaitAsPartnerShutdown)
{
    {
        Harness harness;
        ASSERT_TRUE(harness.Connected());
        harness.StartLoop();
        // The loop answers a request: it runs and waits for the next one.
        EXPECT_EQ(harness.partner->WaitForResponse(harness.partner->SendRequest(Request(kEcho, {1}))),
                  U32(1));
        harness.partner->Close();
        Outcome outcome = EndOfLoop(harness);
        EXPECT_EQ(outcome.kind, Outcome::kPartnerGone) << outcome.message;
    }
    {
        Harness harness;
        ASSERT_TRUE(harness.Connected());
        std::thread partner(
            [&]
            {
                Message request;
                // Reading the request first makes sure that it was sent, so the close meets the
                // wait for the response and not the write.
                harness.partner->ReadMessage(request, 10000);
                harness.partner->Close();
            });
        LBuffer response;
        Outcome waiting =
            Capture([&] { harness.transceiver->ProcessOutgoingRequest(Buffer(Request(1000)), response); });
        partner.join();
        EXPECT_EQ(waiting.kind, Outcome::kPartnerGone) << waiting.message;
        // There is no reconnection: sending again says the same.
        Outcome again =
            Capture([&] { harness.transceiver->ProcessOutgoingRequest(Buffer(Request(1000)), response); });
        EXPECT_EQ(again.kind, Outcome::kPartnerGone) << again.message;
    }
    {
        // Requests still unread when the partner goes: the response cannot be written any more.
        Harness harness;
        ASSERT_TRUE(harness.Connected());
        harness.StartLoop();
        // The sleep of 150 ms keeps the processor busy while the partner queues two more requests
        // and closes, so the first response comes too late.
        harness.partner->SendRequest(Request(kSleep, {150}));
        harness.partner->SendRequest(Request(kEcho, {1}));
        harness.partner->SendRequest(Request(kEcho, {2}));
        harness.partner->Close();
        Outcome outcome = EndOfLoop(harness);
        EXPECT_EQ(outcome.kind, Outcome::kPartnerGone) << outcome.message;
    }
}

TEST(Transceiver, ProcessorExceptionLeavesTheLoop)
{
    Harness harness;
    ASSERT_TRUE(harness.Connected());
    harness.StartLoop();
    // Sent without waiting for a response: the exception leaves the loop before one is written.
    harness.partner->SendRequest(Request(kThrow));
    Outcome outcome = EndOfLoop(harness);
    EXPECT_EQ(outcome.kind, Outcome::kFailed);
    EXPECT_EQ(outcome.message, "processor failure");
    // The locks were released: an outgoing request goes through.
    std::thread partner([&] { harness.partner->Serve(2000); });
    LBuffer response;
    // The processor threw in the middle of a request. A lock still held from it would block this
    // call instead of letting it return.
    EXPECT_EQ(
        Capture([&] { harness.transceiver->ProcessOutgoingRequest(Buffer(Request(1000)), response); }).kind,
        Outcome::kReturned);
    partner.join();
}

TEST(Transceiver, LoopDoesNothingUntilEnabled)
{
    std::unique_ptr<Session> partner;
    // Attaching runs on another thread because the creation below returns only when a partner has
    // connected.
    std::thread attach([&] { partner = Session::Attach(GetCurrentProcessId()); });
    LPtrRef<Transceiver> transceiver = Transceiver::CreateSecondaryTransceiverAndWaitForConnection(0);
    attach.join();
    ASSERT_TRUE(partner != nullptr);
    transceiver->SetRequestProcessor(Processor);
    // A processor is installed, but incoming requests are not enabled, so the call has to return
    // by itself. No request or stop is sent, so a loop that did wait would hang the test.
    EXPECT_EQ(Capture([&] { transceiver->EnterIncomingRequestProcessingLoop(); }).kind, Outcome::kReturned);
}

// Impostors and failed handshakes: the constructor refuses the client.
TEST(Transceiver, HandshakeThatDoesNotIdentifyThePipeClientIsRefused)
{
    DWORD self = GetCurrentProcessId();
    // Zero or empty fields leave the ordinary behaviour: the real process id is announced, no host
    // id is demanded, and the normal handshake is sent instead of raw bytes.
    struct Case
    {
        const char* name;
        DWORD announced;
        unsigned int host;
        std::vector<uint8_t> raw;
        std::string message;
    };
    // For a process with id 1000, the first case announces 1004 and fails against the pipe client,
    // the second announces 1000 truthfully but fails against the demanded host 1008, and the third
    // sends 2 of the 4 bytes.
    const std::vector<Case> cases = {
        {"announces another process",
         self + 4,
         0,
         {},
         "The partner announced process id " + std::to_string(self + 4) +
             ", but the pipe client is process " + std::to_string(self)},
        {"is not the host process",
         0,
         static_cast<unsigned int>(self + 8),
         {},
         "The partner announced process id " + std::to_string(self) + ", but the host process is " +
             std::to_string(self + 8)},
        {"short handshake",
         0,
         0,
         {1, 2},
         "Only part of handshake message has been received (received data size is 2, message size is 4)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Session::ConnectOptions options;
        options.announcedProcessId = c.announced;
        Harness harness(options, c.host, c.raw);
        // The failed creation leaves the reference empty, and the harness keeps the error for the
        // checks that follow.
        EXPECT_FALSE(harness.transceiver.Valid());
        EXPECT_EQ(harness.construction.kind, Outcome::kFailed);
        EXPECT_EQ(harness.construction.message, c.message);
    }
    // A handshake longer than 4 bytes is refused by the read itself.
    Harness longer({}, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_FALSE(longer.transceiver.Valid());
    // Only the code is searched for, because the start of the text depends on which call reports
    // the failed read.
    EXPECT_NE(longer.construction.message.find("(error code 234)"), std::string::npos)
        << longer.construction.message;

    // The host process itself is accepted.
    Harness host({}, static_cast<unsigned int>(self));
    EXPECT_TRUE(host.Connected()) << host.construction.message;
}

TEST(Transceiver, SquattedPipeNameIsRefused)
{
    LUnicodeString name = Transceiver::GetPipeName(GetCurrentProcessId());
    // Takes the name before the transceiver does. Unlimited instances leave room for another one,
    // so the refusal below cannot come from an exhausted instance count.
    HANDLE squatter = CreateNamedPipeW(name.Str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 1024, 1024, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    LPtrRef<Transceiver> transceiver;
    Outcome outcome =
        Capture([&] { transceiver = Transceiver::CreateSecondaryTransceiverAndWaitForConnection(0); });
    // Closed before the checks, so the name, which depends only on the process id, is free again
    // for the tests that follow.
    CloseHandle(squatter);
    EXPECT_EQ(outcome.kind, Outcome::kFailed);
    EXPECT_EQ(outcome.message, "CreateNamedPipe for communication pipe failed (error code 5)");
}

// The names are the contract with every host library: their text is pinned here once, and both
// sides build them from the shared header with the id in decimal.
TEST(Transceiver, NamesCarryTheProcessId)
{
    EXPECT_STREQ(KELVARN_PIPE_NAME_PREFIX L"4242",
                 L"\\\\.\\pipe\\{9C41D0E7-25AB-4f18-B6C3-E04A7F912D58} - 4242");
    EXPECT_STREQ(KELVARN_READY_EVENT_NAME_PREFIX L"4242", L"{3A7E52C1-0B94-4d6e-A1F3-7C28E95D4B06} - 4242");
    // The last id is the largest 32-bit value: formatted as a signed number it would read -1
    // instead of 4294967295.
    for (unsigned int id : {1u, 4242u, 4294967295u})
    {
        const std::wstring decimal = std::to_wstring(id);
        EXPECT_EQ(Utf8(Transceiver::GetPipeName(id)),
                  KelvarnPartner::Utf8(KELVARN_PIPE_NAME_PREFIX + decimal));
        EXPECT_EQ(Utf8(Transceiver::GetReadyEventName(id)),
                  KelvarnPartner::Utf8(KELVARN_READY_EVENT_NAME_PREFIX + decimal));
        // The host side is compared with the same text as the transceiver side, so a change in
        // either one alone fails here rather than as a connection that never comes about.
        EXPECT_EQ(KelvarnPartner::PipeName(id), KELVARN_PIPE_NAME_PREFIX + decimal);
        EXPECT_EQ(KelvarnPartner::ReadyEventName(id), KELVARN_READY_EVENT_NAME_PREFIX + decimal);
    }
}

} // namespace
