// The session library's decoding of pipe messages, as the host library's side receives them. The
// input is one message; shorter than a header it is also taken as a payload, so that the payload
// decoders see short inputs too.
//
// Properties:
// - a message decodes exactly when it holds a header, and encodes back to its bytes;
// - a request of either side that is recognised encodes back to its payload (a string's
//   terminator, which the reader skips, excepted), and is recognised exactly in the forms the
//   protocol gives it; a request or reply built from the input decodes back to itself;
// - a reply to a request of the host library is accepted exactly in its form, encodes back to its
//   bytes, and a refused one comes with an error text; the text of a load-string buffer is its
//   units without the zeros at its end;
// - the payload reader leaves the position where its rules say after every read, and what it read
//   encodes back to the bytes it consumed.
#include "tests/fuzz/FuzzSupport.h"

#include "partner/portable/Protocol.h"

#include <cstring>
#include <string>
#include <vector>

using namespace KelvarnPartner;

namespace
{

typedef std::vector<uint8_t> Bytes;

Bytes U32(uint32_t value)
{
    Bytes bytes;
    Protocol::PutU32(bytes, value);
    return bytes;
}

uint32_t Get32(const Bytes& bytes, size_t at)
{
    return static_cast<uint32_t>(Protocol::GetLe(bytes.data() + at, 4));
}

// The payload of a request of the user-interface process of a known kind.
Bytes EncodeUiRequest(const Protocol::UiRequest& request)
{
    FUZZ_CHECK(request.kind != Protocol::UiRequest::kUnknown);
    Bytes bytes;
    switch (request.kind)
    {
    case Protocol::UiRequest::kStop:
        return U32(Protocol::kStopRequest);
    case Protocol::UiRequest::kTerminate:
        return U32(Protocol::kTerminateRequest);
    case Protocol::UiRequest::kPsaUninitialize:
        return U32(Protocol::kRequestPsaUninitialize);
    case Protocol::UiRequest::kPscUninitialize:
        return U32(Protocol::kRequestPscUninitialize);
    case Protocol::UiRequest::kGetErrorInformation:
        Protocol::PutU32(bytes, Protocol::kRequestGetErrorInformation);
        Protocol::PutU64(bytes, request.codeCapacity);
        Protocol::PutU64(bytes, request.textCapacity);
        return bytes;
    case Protocol::UiRequest::kUnknown:
        break;
    }
    return bytes;
}

// The reply of the user-interface process of the given form.
Bytes EncodeHostReply(Protocol::HostRequest::Kind kind, const Protocol::HostReply& reply)
{
    Bytes bytes;
    if (kind == Protocol::HostRequest::kStop || kind == Protocol::HostRequest::kTerminate)
    {
        return bytes;
    }
    Protocol::PutU32(bytes, reply.status);
    if (kind == Protocol::HostRequest::kLoadString)
    {
        Protocol::PutBuffer(bytes, reply.buffer.data(), reply.buffer.size());
    }
    return bytes;
}

bool SameRequest(const Protocol::HostRequest& a, const Protocol::HostRequest& b)
{
    return a.kind == b.kind && a.value == b.value && a.capacity == b.capacity && a.text1 == b.text1 &&
           a.text2 == b.text2;
}

// Code units of 16 bits from `bytes` (what a string of a payload can hold on every platform).
std::wstring UnitsOf(const uint8_t* data, size_t size)
{
    std::wstring text;
    for (size_t i = 0; i + 2 <= size; i += 2)
    {
        text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    }
    return text;
}

void CheckUiRequest(const Bytes& payload, uint64_t seed)
{
    const Protocol::UiRequest request = Protocol::DecodeUiRequest(payload);
    if (request.kind != Protocol::UiRequest::kUnknown)
    {
        FUZZ_CHECK(EncodeUiRequest(request) == payload);
    }
    else if (payload.size() == 4)
    {
        const uint32_t code = Get32(payload, 0);
        FUZZ_CHECK(code != Protocol::kStopRequest && code != Protocol::kTerminateRequest &&
                   code != Protocol::kRequestPsaUninitialize && code != Protocol::kRequestPscUninitialize);
    }
    else if (payload.size() == 20)
    {
        FUZZ_CHECK(Get32(payload, 0) != Protocol::kRequestGetErrorInformation);
    }

    // The session's replies, built from the input, read back value by value.
    Protocol::UiReply reply;
    reply.status = static_cast<uint32_t>(seed);
    for (size_t i = 0; i + 4 <= payload.size() / 2; i += 4)
    {
        reply.codes.push_back(Get32(payload, i));
    }
    reply.text.assign(payload.begin() + static_cast<std::ptrdiff_t>(payload.size() / 2), payload.end());
    const Protocol::UiRequest::Kind kinds[] = {
        Protocol::UiRequest::kUnknown,         Protocol::UiRequest::kStop,
        Protocol::UiRequest::kTerminate,       Protocol::UiRequest::kPsaUninitialize,
        Protocol::UiRequest::kPscUninitialize, Protocol::UiRequest::kGetErrorInformation};
    for (const Protocol::UiRequest::Kind kind : kinds)
    {
        const Bytes bytes = Protocol::EncodeUiReply(kind, reply);
        Protocol::Reader reader(bytes);
        uint32_t status = 0;
        switch (kind)
        {
        case Protocol::UiRequest::kPsaUninitialize:
        case Protocol::UiRequest::kPscUninitialize:
            FUZZ_CHECK(reader.GetU32(status) && status == reply.status && reader.AtEnd());
            break;
        case Protocol::UiRequest::kGetErrorInformation:
        {
            Bytes codes, text;
            FUZZ_CHECK(reader.GetU32(status) && status == reply.status);
            FUZZ_CHECK(reader.GetBuffer(codes) && codes.size() == 4 * reply.codes.size());
            for (size_t i = 0; i < reply.codes.size(); ++i)
            {
                FUZZ_CHECK(Get32(codes, 4 * i) == reply.codes[i]);
            }
            FUZZ_CHECK(reader.GetBuffer(text) && std::string(text.begin(), text.end()) == reply.text);
            FUZZ_CHECK(reader.AtEnd());
            break;
        }
        default:
            FUZZ_CHECK(bytes.empty());
        }
    }
}

void CheckHostRequest(const Bytes& payload, uint64_t seed)
{
    const Protocol::HostRequest request = Protocol::DecodeHostRequest(payload);
    if (request.kind != Protocol::HostRequest::kUnknown)
    {
        const Bytes encoded = Protocol::EncodeHostRequest(request);
        FUZZ_CHECK(encoded.size() == payload.size());
        // Only the terminators of the two strings may differ, and they are written as 0.
        size_t differing = 0;
        for (size_t i = 0; i < encoded.size(); ++i)
        {
            if (encoded[i] != payload[i])
            {
                FUZZ_CHECK(request.kind == Protocol::HostRequest::kEndSession && encoded[i] == 0);
                ++differing;
            }
        }
        FUZZ_CHECK(differing <= 4);
        FUZZ_CHECK(SameRequest(Protocol::DecodeHostRequest(encoded), request));
    }
    else if (payload.size() == 4)
    {
        const uint32_t code = Get32(payload, 0);
        FUZZ_CHECK(code != Protocol::kStopRequest && code != Protocol::kTerminateRequest);
    }
    else if (payload.size() == 8 || payload.size() == 16)
    {
        FUZZ_CHECK(Get32(payload, 0) != (payload.size() == 8 ? Protocol::kRequestDisplayInternalError
                                                             : Protocol::kRequestLoadString));
    }

    // Requests of every kind built from the input.
    const size_t half = payload.size() / 2;
    const Protocol::HostRequest::Kind kinds[] = {
        Protocol::HostRequest::kStop, Protocol::HostRequest::kTerminate, Protocol::HostRequest::kLoadString,
        Protocol::HostRequest::kDisplayInternalError, Protocol::HostRequest::kEndSession};
    for (const Protocol::HostRequest::Kind kind : kinds)
    {
        Protocol::HostRequest built;
        built.kind = kind;
        if (kind != Protocol::HostRequest::kStop && kind != Protocol::HostRequest::kTerminate)
        {
            built.value = static_cast<uint32_t>(seed >> 16);
        }
        if (kind == Protocol::HostRequest::kLoadString)
        {
            built.capacity = seed;
        }
        if (kind == Protocol::HostRequest::kEndSession)
        {
            built.text1 = UnitsOf(payload.data(), half);
            built.text2 = UnitsOf(payload.data() + half, payload.size() - half);
        }
        FUZZ_CHECK(SameRequest(Protocol::DecodeHostRequest(Protocol::EncodeHostRequest(built)), built));
    }
}

void CheckHostReplies(const Bytes& payload)
{
    const Protocol::HostRequest::Kind kinds[] = {Protocol::HostRequest::kUnknown,
                                                 Protocol::HostRequest::kStop,
                                                 Protocol::HostRequest::kTerminate,
                                                 Protocol::HostRequest::kLoadString,
                                                 Protocol::HostRequest::kDisplayInternalError,
                                                 Protocol::HostRequest::kEndSession};
    for (const Protocol::HostRequest::Kind kind : kinds)
    {
        Protocol::HostReply reply;
        std::string error;
        const bool accepted = Protocol::DecodeHostReply(kind, payload, reply, error);
        bool form = false;
        switch (kind)
        {
        case Protocol::HostRequest::kStop:
        case Protocol::HostRequest::kTerminate:
            form = payload.empty();
            break;
        case Protocol::HostRequest::kLoadString:
            form = payload.size() >= 8 && Get32(payload, 4) == payload.size() - 8;
            break;
        case Protocol::HostRequest::kDisplayInternalError:
        case Protocol::HostRequest::kEndSession:
            form = payload.size() == 4;
            break;
        case Protocol::HostRequest::kUnknown:
            break;
        }
        FUZZ_CHECK(accepted == form);
        if (!accepted)
        {
            FUZZ_CHECK(!error.empty());
            continue;
        }
        FUZZ_CHECK(error.empty());
        FUZZ_CHECK(EncodeHostReply(kind, reply) == payload);
        if (kind == Protocol::HostRequest::kLoadString)
        {
            const std::wstring text = Protocol::TextOfBuffer(reply.buffer);
            const size_t units = reply.buffer.size() / 2;
            FUZZ_CHECK(text.size() <= units && (text.empty() || text.back() != 0));
            const std::wstring all = UnitsOf(reply.buffer.data(), reply.buffer.size());
            FUZZ_CHECK(all.compare(0, text.size(), text) == 0);
            for (size_t i = text.size(); i < units; ++i)
            {
                FUZZ_CHECK(all[i] == 0);
            }
        }
    }
}

// Reads values of the kinds `plan` gives (2 bits each) until one fails.
void CheckReader(const Bytes& payload, const uint8_t* plan, size_t planSize)
{
    Protocol::Reader reader(payload);
    for (size_t step = 0; step < 4 * planSize; ++step)
    {
        const int kind = (plan[step / 4] >> (2 * (step % 4))) & 3;
        const size_t before = reader.Position();
        const size_t left = payload.size() - before;
        Bytes encoded;
        bool read = false;
        size_t terminator = 0;
        switch (kind)
        {
        case 0:
        {
            uint32_t value = 0;
            read = reader.GetU32(value);
            Protocol::PutU32(encoded, value);
            break;
        }
        case 1:
        {
            uint64_t value = 0;
            read = reader.GetU64(value);
            Protocol::PutU64(encoded, value);
            break;
        }
        case 2:
        {
            Bytes value;
            read = reader.GetBuffer(value);
            Protocol::PutBuffer(encoded, value.data(), value.size());
            break;
        }
        default:
        {
            std::wstring value;
            read = reader.GetString(value);
            Protocol::PutString(encoded, value);
            terminator = 2;
            break;
        }
        }
        FUZZ_CHECK(reader.AtEnd() == (reader.Position() == payload.size()));
        if (!read)
        {
            // Fixed-size values leave the position; a buffer or string whose count fitted leaves it
            // after the count.
            const size_t expected = kind >= 2 && left >= 4 ? before + 4 : before;
            FUZZ_CHECK(reader.Position() == expected);
            return;
        }
        FUZZ_CHECK(reader.Position() - before == encoded.size());
        FUZZ_CHECK(std::memcmp(encoded.data(), payload.data() + before, encoded.size() - terminator) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
    {
        return 0;
    }
    Protocol::Header header;
    Bytes payload;
    const bool decoded = Protocol::DecodeMessage(data, size, header, payload);
    FUZZ_CHECK(decoded == (size >= Protocol::kHeaderSize));
    if (decoded)
    {
        FUZZ_CHECK(Protocol::EncodeMessage(header, payload) == Bytes(data, data + size));
    }
    else
    {
        FUZZ_CHECK(Protocol::ShortMessageError(size).find(std::to_string(size) + " bytes") !=
                   std::string::npos);
        payload.assign(data, data + size);
    }
    const uint64_t seed = header.id ^ header.reserved;
    CheckUiRequest(payload, seed);
    CheckHostRequest(payload, seed);
    CheckHostReplies(payload);
    CheckReader(payload, decoded ? data : data + size, decoded ? Protocol::kHeaderSize : 0);
    return 0;
}
