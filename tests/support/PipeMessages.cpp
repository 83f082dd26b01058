/*
 * Builds the byte sequences tests send over the pipe, leaving the message header to the partner
 * library's own encoder.
 */
#include "tests/support/PipeMessages.h"

#include "partner/KelvarnPartner.h"

namespace TestSupport
{

std::vector<uint8_t> Framed(uint32_t type, uint64_t id, const std::vector<uint8_t>& payload)
{
    KelvarnPartner::Message message;
    message.type = type;
    message.id = id;
    message.payload = payload;
    return KelvarnPartner::EncodeMessage(message);
}

std::vector<uint8_t> Request(uint32_t code, std::initializer_list<uint32_t> arguments)
{
    KelvarnPartner::PayloadWriter writer;
    // The code comes first and the arguments follow in order, so two arguments make a payload of
    // 12 bytes.
    writer.PutU32(code);
    for (uint32_t argument : arguments)
    {
        writer.PutU32(argument);
    }
    return writer.Bytes();
}

std::vector<uint8_t> U32(uint32_t value)
{
    // The lowest byte goes first: 0x01020304 becomes 04 03 02 01.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

} // namespace TestSupport
