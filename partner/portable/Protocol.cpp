/*
 * Builds and parses message payloads in three layers: byte-wise integer helpers, counted values
 * written by the Put functions and read back through Reader, and whole requests and replies
 * composed from those. Fields are identified by position alone, so an encoder and the decoder of
 * the same message have to change together. The request and reply decoders also insist that the
 * payload ends exactly after its last field, which rejects both truncated and overlong input.
 * Nothing is shared between calls; the one piece of running state is the position of a Reader,
 * local to the decoder that creates it.
 */
#include "partner/portable/Protocol.h"

#include <utility>

namespace KelvarnPartner
{
namespace Protocol
{

void PutLe(std::vector<uint8_t>& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
    {
        // Shifting the value instead of copying its memory makes the bytes independent of the
        // machine's byte order: 2100 is 0x834 and becomes 34 08 00 00. The shift must stay below
        // 64 bits, so size may be at most 8.
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint64_t GetLe(const uint8_t* data, int size)
{
    uint64_t value = 0;
    // Starts at the highest byte, so each step pushes the bytes read so far up by 8 bits and the
    // first byte ends lowest. There is no bounds check here; callers establish the length first,
    // with Fits or a size comparison.
    for (int i = size - 1; i >= 0; --i)
    {
        value = (value << 8) | data[i];
    }
    return value;
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    PutLe(bytes, value, 4);
}

void PutU64(std::vector<uint8_t>& bytes, uint64_t value)
{
    PutLe(bytes, value, 8);
}

void PutBuffer(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    PutU32(bytes, static_cast<uint32_t>(size));
    // An empty vector's data() may be null, and EncodeUiReply passes one when there are no codes.
    // An empty buffer is therefore just its count of 0.
    if (size != 0)
    {
        const uint8_t* begin = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
    }
}

void PutString(std::vector<uint8_t>& bytes, const std::wstring& text)
{
    PutU32(bytes, static_cast<uint32_t>(text.size()));
    for (wchar_t unit : text)
    {
        // Writes two bytes per unit whatever the width of wchar_t, which differs between
        // platforms.
        PutLe(bytes, static_cast<uint16_t>(unit), 2);
    }
    // The terminator is not part of the count written above, so the reader has to allow for two
    // more bytes than the count implies.
    PutLe(bytes, 0, 2);
}

bool Reader::GetU32(uint32_t& value)
{
    // The position moves only after this check succeeds, which keeps it at or before the end; Fits
    // depends on that, since it subtracts the position from the size without a sign.
    if (!Fits(4))
    {
        return false;
    }
    value = static_cast<uint32_t>(GetLe(m_data + m_position, 4));
    m_position += 4;
    return true;
}

bool Reader::GetU64(uint64_t& value)
{
    if (!Fits(8))
    {
        return false;
    }
    value = GetLe(m_data + m_position, 8);
    m_position += 8;
    return true;
}

bool Reader::GetBuffer(std::vector<uint8_t>& bytes)
{
    uint32_t count = 0;
    // The count is compared with what is left before anything is allocated, so a huge count in a
    // short payload fails without a large allocation.
    if (!GetU32(count) || !Fits(count))
    {
        return false;
    }
    if (count == 0)
    {
        bytes.clear();
        return true;
    }
    bytes.assign(m_data + m_position, m_data + m_position + count);
    m_position += count;
    return true;
}

bool Reader::GetString(std::wstring& text)
{
    uint32_t count = 0;
    // The 2ULL forces 64-bit arithmetic. In 32 bits a count of 0xFFFFFFFF would give 2 * count + 2
    // = 0 and pass the check; here it gives 0x200000000 and is refused unless that much data is
    // really there.
    if (!GetU32(count) || !Fits(2ULL * count + 2))
    {
        return false;
    }
    text.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        text[i] = static_cast<wchar_t>(GetLe(m_data + m_position + 2 * i, 2));
    }
    // Skips the units and the terminator together, so the next value starts right after them.
    m_position += 2ULL * count + 2;
    return true;
}

std::vector<uint8_t> EncodeMessage(const Header& header, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kHeaderSize + payload.size());
    // The widths 4, 4 and 8 add up to kHeaderSize and must match the offsets 0, 4 and 8 that
    // DecodeMessage reads.
    PutLe(bytes, header.type, 4);
    PutLe(bytes, header.reserved, 4);
    PutLe(bytes, header.id, 8);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

bool DecodeMessage(const uint8_t* data, size_t size, Header& header, std::vector<uint8_t>& payload)
{
    // Checked before any output is written. Exactly 16 bytes are accepted and give an empty
    // payload; the type and the reserved field are passed on unjudged.
    if (size < kHeaderSize)
    {
        return false;
    }
    header.type = static_cast<uint32_t>(GetLe(data, 4));
    header.reserved = static_cast<uint32_t>(GetLe(data + 4, 4));
    header.id = GetLe(data + 8, 8);
    payload.assign(data + kHeaderSize, data + size);
    return true;
}

std::string ShortMessageError(size_t size)
{
    return "Received a message of " + std::to_string(size) + " bytes, shorter than its header";
}

bool IsControl(const std::vector<uint8_t>& payload, uint32_t value)
{
    // The exact size matters: a longer payload whose first four bytes happen to be 0 or 1 is not a
    // control request. The size test also runs first, so GetLe never reads past a short payload.
    return payload.size() == 4 && GetLe(payload.data(), 4) == value;
}

UiRequest DecodeUiRequest(const std::vector<uint8_t>& payload)
{
    UiRequest request;
    if (IsControl(payload, kStopRequest))
    {
        request.kind = UiRequest::kStop;
        return request;
    }
    if (IsControl(payload, kTerminateRequest))
    {
        request.kind = UiRequest::kTerminate;
        return request;
    }
    // Each condition below tests the code before reading arguments, so a branch that does not
    // match consumes nothing. A payload with the right code but missing or extra bytes falls
    // through and stays kUnknown; kRequestGetErrorInformation needs exactly 4 + 8 + 8 = 20 bytes.
    Reader reader(payload);
    uint32_t code = 0;
    uint64_t codeCapacity = 0, textCapacity = 0;
    if (reader.GetU32(code))
    {
        if (code == kRequestPsaUninitialize && reader.AtEnd())
        {
            request.kind = UiRequest::kPsaUninitialize;
        }
        else if (code == kRequestPscUninitialize && reader.AtEnd())
        {
            request.kind = UiRequest::kPscUninitialize;
        }
        else if (code == kRequestGetErrorInformation && reader.GetU64(codeCapacity) &&
                 reader.GetU64(textCapacity) && reader.AtEnd())
        {
            request.kind = UiRequest::kGetErrorInformation;
            request.codeCapacity = codeCapacity;
            request.textCapacity = textCapacity;
        }
    }
    return request;
}

std::vector<uint8_t> EncodeUiReply(UiRequest::Kind kind, const UiReply& reply)
{
    std::vector<uint8_t> bytes;
    switch (kind)
    {
    case UiRequest::kPsaUninitialize:
    case UiRequest::kPscUninitialize:
        PutU32(bytes, reply.status);
        break;
    case UiRequest::kGetErrorInformation:
    {
        // Every code and the whole text: the requester learns the full sizes from them.
        std::vector<uint8_t> codes;
        // The codes are serialized separately first because PutBuffer writes the length in bytes,
        // not in codes. Two codes and the text "ab" give 4 + (4 + 8) + (4 + 2) = 22 bytes in all.
        for (uint32_t value : reply.codes)
        {
            PutU32(codes, value);
        }
        PutU32(bytes, reply.status);
        PutBuffer(bytes, codes.data(), codes.size());
        PutBuffer(bytes, reply.text.data(), reply.text.size());
        break;
    }
    case UiRequest::kUnknown:
    case UiRequest::kStop:
    case UiRequest::kTerminate:
        // A request that is not understood gets an empty response, so that the requester fails
        // with a bad response instead of waiting forever.
        break;
    }
    return bytes;
}

std::vector<uint8_t> EncodeHostRequest(const HostRequest& request)
{
    std::vector<uint8_t> bytes;
    // The field order in each case is the order in which DecodeHostRequest reads. For kEndSession
    // with the texts "ab" and "" the payload is 4 + (4 + 4 + 2) + (4 + 0 + 2) + 4 = 24 bytes.
    switch (request.kind)
    {
    case HostRequest::kStop:
        PutU32(bytes, kStopRequest);
        break;
    case HostRequest::kTerminate:
        PutU32(bytes, kTerminateRequest);
        break;
    case HostRequest::kLoadString:
        PutU32(bytes, kRequestLoadString);
        PutU32(bytes, request.value);
        PutU64(bytes, request.capacity);
        break;
    case HostRequest::kDisplayInternalError:
        PutU32(bytes, kRequestDisplayInternalError);
        PutU32(bytes, request.value);
        break;
    case HostRequest::kEndSession:
        PutU32(bytes, kRequestEndSession);
        PutString(bytes, request.text1);
        PutString(bytes, request.text2);
        PutU32(bytes, request.value);
        break;
    case HostRequest::kUnknown:
        break;
    }
    return bytes;
}

HostRequest DecodeHostRequest(const std::vector<uint8_t>& payload)
{
    HostRequest request;
    if (IsControl(payload, kStopRequest))
    {
        request.kind = HostRequest::kStop;
        return request;
    }
    if (IsControl(payload, kTerminateRequest))
    {
        request.kind = HostRequest::kTerminate;
        return request;
    }
    Reader reader(payload);
    // Arguments are read into locals and copied to the request only in a branch that matched
    // completely, so an unknown request carries no half-read values.
    uint32_t code = 0, value = 0;
    uint64_t capacity = 0;
    std::wstring text1, text2;
    if (!reader.GetU32(code))
    {
        return request;
    }
    if (code == kRequestLoadString && reader.GetU32(value) && reader.GetU64(capacity) && reader.AtEnd())
    {
        request.kind = HostRequest::kLoadString;
        request.capacity = capacity;
    }
    else if (code == kRequestDisplayInternalError && reader.GetU32(value) && reader.AtEnd())
    {
        request.kind = HostRequest::kDisplayInternalError;
    }
    else if (code == kRequestEndSession && reader.GetString(text1) && reader.GetString(text2) &&
             reader.GetU32(value) && reader.AtEnd())
    {
        request.kind = HostRequest::kEndSession;
        request.text1.swap(text1);
        request.text2.swap(text2);
    }
    else
    {
        // Leaves before the shared assignment of value below, which by now may hold a number read
        // by a condition that failed later on.
        return request;
    }
    request.value = value;
    return request;
}

bool DecodeHostReply(HostRequest::Kind kind, const std::vector<uint8_t>& payload, HostReply& reply,
                     std::string& error)
{
    // Read into a reply of its own: the caller's changes only when the whole reply was read.
    Reader reader(payload);
    HostReply decoded;
    // A reply carries no code of its own, so the caller must pass the kind of the request it
    // answers; that alone selects the expected layout.
    switch (kind)
    {
    case HostRequest::kStop:
    case HostRequest::kTerminate:
        if (!payload.empty())
        {
            error = std::string("The response to the ") +
                    (kind == HostRequest::kStop ? "stop" : "terminate") + " request is not empty";
            return false;
        }
        break;
    case HostRequest::kLoadString:
        // The buffer is required whatever the status is, so a failure reply without even a zero
        // count is malformed.
        if (!reader.GetU32(decoded.status) || !reader.GetBuffer(decoded.buffer) || !reader.AtEnd())
        {
            error = "Malformed response to request 2100";
            return false;
        }
        break;
    case HostRequest::kDisplayInternalError:
    case HostRequest::kEndSession:
        if (!reader.GetU32(decoded.status) || !reader.AtEnd())
        {
            error = kind == HostRequest::kDisplayInternalError ? "Malformed response to request 3007"
                                                               : "Malformed response to request 3008";
            return false;
        }
        break;
    case HostRequest::kUnknown:
        error = "A response to an unknown request";
        return false;
    }
    // For the control requests this stores a default reply, replacing an earlier status and buffer
    // with 0 and an empty one.
    reply = std::move(decoded);
    return true;
}

std::wstring TextOfBuffer(const std::vector<uint8_t>& buffer)
{
    std::wstring text;
    // Written as i + 2 <= size because size - 2 would wrap around for an empty buffer. The bytes
    // 41 00 00 00 7F yield the units 0x41 and 0, and the last byte is ignored.
    for (size_t i = 0; i + 2 <= buffer.size(); i += 2)
    {
        text += static_cast<wchar_t>(GetLe(&buffer[i], 2));
    }
    // Strips zeros from the end only; a zero unit between other characters stays in the text.
    while (!text.empty() && text.back() == L'\0')
    {
        text.pop_back();
    }
    return text;
}

} // namespace Protocol
} // namespace KelvarnPartner
