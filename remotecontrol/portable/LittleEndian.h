#pragma once

// Little-endian integers of the wire format: payload values and message headers.

#include <cstdint>

namespace RemoteControl
{

inline void EncodeLe(unsigned char* out, uint64_t value, unsigned int size)
{
    for (unsigned int i = 0; i < size; ++i)
    {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline uint64_t DecodeLe(const unsigned char* in, unsigned int size)
{
    uint64_t value = 0;
    for (unsigned int i = size; i > 0; --i)
    {
        value = (value << 8) | in[i - 1];
    }
    return value;
}

} // namespace RemoteControl
