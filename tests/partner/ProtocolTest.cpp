// The session library's decoders of the messages as bytes: what a refused input leaves behind.

#include "partner/portable/Protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KelvarnPartner;

namespace
{

typedef std::vector<uint8_t> Bytes;

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts)
    {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

Bytes U32(uint32_t value)
{
    Bytes bytes;
    Protocol::PutU32(bytes, value);
    return bytes;
}

// A reply that the caller had before, which no refused decode may change.
Protocol::HostReply Sentinel()
{
    Protocol::HostReply reply;
    reply.status = 0x5E47;
    reply.buffer = {0xAA, 0xBB, 0xCC};
    return reply;
}

// Every way a reply to each request kind can be malformed, among them those whose first values
// read well before a later read or the end check fails.
TEST(PartnerProtocol, ARefusedReplyLeavesTheReplyAsItWas)
{
    struct Case
    {
        const char* name;
        Protocol::HostRequest::Kind kind;
        Bytes payload;
        const char* error;
    };
    const Bytes buffer = {4, 0, 0, 0, 'a', 0, 0, 0};
    const std::vector<Case> cases = {
        {"2100: status, then a buffer longer than what follows", Protocol::HostRequest::kLoadString,
         Concat({U32(7), U32(10), {1, 2}}), "Malformed response to request 2100"},
        {"2100: status and no buffer", Protocol::HostRequest::kLoadString, U32(7),
         "Malformed response to request 2100"},
        {"2100: status, buffer, then a byte more", Protocol::HostRequest::kLoadString,
         Concat({U32(7), buffer, {9}}), "Malformed response to request 2100"},
        {"2100: shorter than a status",
         Protocol::HostRequest::kLoadString,
         {1, 2, 3},
         "Malformed response to request 2100"},
        {"3007: status, then a byte more", Protocol::HostRequest::kDisplayInternalError,
         Concat({U32(7), {9}}), "Malformed response to request 3007"},
        {"3008: status, then a byte more", Protocol::HostRequest::kEndSession, Concat({U32(7), {9}}),
         "Malformed response to request 3008"},
        {"3008: empty", Protocol::HostRequest::kEndSession, {}, "Malformed response to request 3008"},
        {"stop: not empty", Protocol::HostRequest::kStop, U32(7),
         "The response to the stop request is not empty"},
        {"terminate: not empty",
         Protocol::HostRequest::kTerminate,
         {0},
         "The response to the terminate request is not empty"},
        {"unknown request", Protocol::HostRequest::kUnknown, U32(7), "A response to an unknown request"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Protocol::HostReply reply = Sentinel();
        std::string error;
        EXPECT_FALSE(Protocol::DecodeHostReply(c.kind, c.payload, reply, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(reply.status, Sentinel().status);
        EXPECT_EQ(reply.buffer, Sentinel().buffer);
    }
}

// An accepted reply is the whole reply, and the error text stays as it was.
TEST(PartnerProtocol, AnAcceptedReplyReplacesTheReplyAndLeavesTheErrorText)
{
    struct Case
    {
        Protocol::HostRequest::Kind kind;
        Bytes payload;
        uint32_t status;
        Bytes buffer;
    };
    const std::vector<Case> cases = {
        {Protocol::HostRequest::kLoadString,
         Concat({U32(0xC0000023), U32(2), {'x', 0}}),
         0xC0000023,
         {'x', 0}},
        {Protocol::HostRequest::kLoadString, Concat({U32(0), U32(0)}), 0, {}},
        {Protocol::HostRequest::kDisplayInternalError, U32(3), 3, {}},
        {Protocol::HostRequest::kEndSession, U32(0), 0, {}},
        {Protocol::HostRequest::kStop, {}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Protocol::HostReply reply = Sentinel();
        std::string error = "earlier";
        EXPECT_TRUE(Protocol::DecodeHostReply(c.kind, c.payload, reply, error));
        EXPECT_EQ(error, "earlier");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.buffer, c.buffer);
    }
}

// The message decoder and the reader's Get functions leave what they were given when they refuse.
TEST(PartnerProtocol, RefusedMessagesAndValuesLeaveTheirOutputsAsTheyWere)
{
    Protocol::Header header;
    header.type = 7;
    header.reserved = 8;
    header.id = 9;
    Bytes payload = {1, 2, 3};
    const Bytes fifteen(15, 0x11);
    EXPECT_FALSE(Protocol::DecodeMessage(fifteen.data(), fifteen.size(), header, payload));
    EXPECT_EQ(header.type, 7u);
    EXPECT_EQ(header.reserved, 8u);
    EXPECT_EQ(header.id, 9u);
    EXPECT_EQ(payload, (Bytes{1, 2, 3}));

    // A count that was read, with too little after it.
    const Bytes shortBuffer = Concat({U32(5), {1, 2}});
    const Bytes shortString = Concat({U32(2), {'a', 0, 'b', 0}}); // no terminator
    const Bytes three = {1, 2, 3};
    const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
    uint32_t u32 = 0xABCD;
    uint64_t u64 = 0xABCDEF;
    Bytes bytes = {0xEE};
    std::wstring text = L"kept";
    EXPECT_FALSE(Protocol::Reader(three).GetU32(u32));
    EXPECT_FALSE(Protocol::Reader(seven).GetU64(u64));
    EXPECT_FALSE(Protocol::Reader(shortBuffer).GetBuffer(bytes));
    EXPECT_FALSE(Protocol::Reader(three).GetBuffer(bytes));
    EXPECT_FALSE(Protocol::Reader(shortString).GetString(text));
    EXPECT_EQ(u32, 0xABCDu);
    EXPECT_EQ(u64, 0xABCDEFu);
    EXPECT_EQ(bytes, Bytes{0xEE});
    EXPECT_EQ(text, L"kept");
}

} // namespace
