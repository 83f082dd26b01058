#pragma once

// Status codes exchanged with the host library, and the two renderings of the
// partner's error-information buffer.
//
// A status whose upper half is 0xA100 (warning class) or 0xE100 (error class)
// carries in its lower half the string id of the text that explains it; any
// other status has no text of its own.

#include "lcommon/core/LUnicodeString.h"

#include <cstdint>

class PscStatus
{
public:
    static bool HasStringId(uint32_t status);
    // The string id of a status of the two classes; any other status raises an
    // LBaseException.
    static uint32_t GetStringId(uint32_t status);
};

// The error-information buffer holds at most this many codes; it ends at the
// first zero entry.
const unsigned int kInfoBufferEntries = 64;

// "ES: " and every entry from the last to the first ("%1!X!, "), then "0".
// A null buffer gives an empty text.
LUnicodeString FormatInfoBufferFull(const uint32_t* buffer);

// As the full form, but an entry with a group length n (the low 4 bits of its
// upper half) is left out together with the n - 1 entries before it.
LUnicodeString FormatInfoBufferShort(const uint32_t* buffer);
