#pragma once

// The messages of a pipe session as bytes: the framing, the payload values, and the requests and
// replies that the host library and the user-interface process exchange, each with its decoding
// and its errors. Plain C++ and nothing of the operating system, so that it is built and tested on
// every platform; the session library (partner/KelvarnPartner.h) is built on it.
//
// Every decoder here (the message decoder, the reply decoder, the reader's Get functions) that
// fails leaves its outputs as they were: what it has decoded becomes visible only when the whole
// value was read. The only thing a failed decoder writes is its error text where it has one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KelvarnPartner
{
namespace Protocol
{

// Framing of every pipe message: a 16-byte header (type, reserved, request id) and the payload.
constexpr uint32_t kMessageTypeResponse = 0;
constexpr uint32_t kMessageTypeRequest = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxMessageSize = 8192;

// Control requests: request payloads of exactly 4 bytes holding one of these values.
constexpr uint32_t kStopRequest = 0;
constexpr uint32_t kTerminateRequest = 1;

// Requests the host library sends to the user-interface process.
constexpr uint32_t kRequestLoadString = 2100;
constexpr uint32_t kRequestDisplayInternalError = 3007;
constexpr uint32_t kRequestEndSession = 3008;

// Requests the user-interface process sends to the host library (a numbering of its own).
constexpr uint32_t kRequestPsaUninitialize = 1000;
constexpr uint32_t kRequestPscUninitialize = 2003;
constexpr uint32_t kRequestGetErrorInformation = 2100;

// `size` bytes of `value`, least significant first.
void PutLe(std::vector<uint8_t>& bytes, uint64_t value, int size);
uint64_t GetLe(const uint8_t* data, int size);

// Payload values, appended one after another without padding: 32- and 64-bit integers; a buffer as
// a 32-bit byte count and the bytes; a string as a 32-bit count of UTF-16 code units, the units
// and one terminating 0 unit (each character of `text` is one unit).
void PutU32(std::vector<uint8_t>& bytes, uint32_t value);
void PutU64(std::vector<uint8_t>& bytes, uint64_t value);
void PutBuffer(std::vector<uint8_t>& bytes, const void* data, size_t size);
void PutString(std::vector<uint8_t>& bytes, const std::wstring& text);

// Reads payload values from `position` on. A value that does not fit in what is left is not read
// and the result is false: the value passed in is left as it was, and the position stays where it
// was, except that a buffer or a string whose count was read but whose contents do not fit leaves
// it after the count. The terminating unit of a string is skipped without being looked at.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size, size_t position = 0)
        : m_data(data), m_size(size), m_position(position)
    {
    }
    explicit Reader(const std::vector<uint8_t>& bytes) : Reader(bytes.data(), bytes.size()) {}

    bool GetU32(uint32_t& value);
    bool GetU64(uint64_t& value);
    bool GetBuffer(std::vector<uint8_t>& bytes);
    bool GetString(std::wstring& text);
    bool AtEnd() const { return m_position == m_size; }
    size_t Position() const { return m_position; }

private:
    bool Fits(uint64_t count) const { return count <= m_size - m_position; }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position;
};

// The header of one framed message.
struct Header
{
    uint32_t type = kMessageTypeRequest;
    uint32_t reserved = 0;
    uint64_t id = 0;
};

std::vector<uint8_t> EncodeMessage(const Header& header, const std::vector<uint8_t>& payload);
// False when the bytes are shorter than a header; `header` and `payload` are then left as they were.
bool DecodeMessage(const uint8_t* data, size_t size, Header& header, std::vector<uint8_t>& payload);
// The error text for a message of `size` bytes that DecodeMessage refused.
std::string ShortMessageError(size_t size);

// Whether a request payload is the control request `value`.
bool IsControl(const std::vector<uint8_t>& payload, uint32_t value);

// A request of the user-interface process, as the host library tells them apart: a payload that
// is not exactly one of these is unknown.
struct UiRequest
{
    enum Kind
    {
        kUnknown,
        kStop,
        kTerminate,
        kPsaUninitialize,
        kPscUninitialize,
        kGetErrorInformation,
    };
    Kind kind = kUnknown;
    // kGetErrorInformation: how many codes and text bytes the requester has room for.
    uint64_t codeCapacity = 0;
    uint64_t textCapacity = 0;
};
UiRequest DecodeUiRequest(const std::vector<uint8_t>& payload);

// The reply to a request of the user-interface process: the status alone for kPsaUninitialize
// and kPscUninitialize, the status, the codes and the text for kGetErrorInformation, nothing for
// the control requests and unknown requests.
struct UiReply
{
    uint32_t status = 0;
    std::vector<uint32_t> codes;
    std::string text;
};
std::vector<uint8_t> EncodeUiReply(UiRequest::Kind kind, const UiReply& reply);

// A request of the host library.
struct HostRequest
{
    enum Kind
    {
        kUnknown,
        kStop,
        kTerminate,
        kLoadString,
        kDisplayInternalError,
        kEndSession,
    };
    Kind kind = kUnknown;
    // kLoadString: the string id; kDisplayInternalError: the error code; kEndSession: the value.
    uint32_t value = 0;
    // kLoadString: the capacity in UTF-16 units.
    uint64_t capacity = 0;
    // kEndSession: the two texts.
    std::wstring text1;
    std::wstring text2;
};
// The payload of a request that is not unknown.
std::vector<uint8_t> EncodeHostRequest(const HostRequest& request);
HostRequest DecodeHostRequest(const std::vector<uint8_t>& payload);

// The reply of the user-interface process to a request of the host library: empty for the
// control requests; the status for kDisplayInternalError and kEndSession; the status and the
// buffer for kLoadString (with status 0 the text and its terminator, with 0xC0000023 a buffer
// whose size tells the capacity needed).
struct HostReply
{
    uint32_t status = 0;
    std::vector<uint8_t> buffer;
};
// False when `payload` is not the reply of that form, with the error text of the session in
// `error` and `reply` left as it was; `error` is left as it was on success.
bool DecodeHostReply(HostRequest::Kind kind, const std::vector<uint8_t>& payload, HostReply& reply,
                     std::string& error);

// The text a load-string reply's buffer holds: its UTF-16 units up to the end of the buffer (an
// odd last byte is ignored), without the 0 units at its end.
std::wstring TextOfBuffer(const std::vector<uint8_t>& buffer);

} // namespace Protocol
} // namespace KelvarnPartner
