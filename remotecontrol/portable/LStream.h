#pragma once

// The payload of a request or response: values written one after another with no tags, no
// padding and no alignment, all integers little-endian.
//
//   unsigned 32-bit     4 bytes
//   unsigned 64-bit     8 bytes
//   LBuffer             32-bit byte count n, then the n bytes
//   LUnicodeString      32-bit count n of UTF-16 units (terminator not counted), the n units,
//                       then one 0 unit; the empty string is 6 bytes (count 0 and the 0 unit)
//
// A stream is either built (each Put appends at the end) or read (each Get walks a position from
// the start). Writing is only allowed while the position is at the end of the payload: a Put on a
// stream with unread bytes is the fatal assertion "m_streamPointer == Size()". A Get that does not
// fit in what is left returns false; bounds are computed without wrap-around, so a count near 2^32
// fails the read. After a failed buffer or string read the position stays after its count; a
// reader treats any false as a malformed payload and stops.

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LUnicodeString.h"

#include <cstdint>

class LStream
{
public:
    // An empty stream, for building a payload.
    LStream() : m_streamPointer(0) {}
    // A stream over a received payload, positioned at its start.
    explicit LStream(const LBuffer& payload) : m_payload(payload), m_streamPointer(0) {}

    template <class T> void Put(T value) = delete;

    bool Get(unsigned int& value);
    bool Get(uint64_t& value);
    bool Get(LBuffer& value);
    bool Get(LUnicodeString& value);

    // The payload, for sending.
    const LBuffer& GetBuffer() const { return m_payload; }
    unsigned int Size() const { return m_payload.Size(); }
    unsigned int GetPosition() const { return m_streamPointer; }
    // True when every byte has been read (a well-formed payload ends exactly here).
    bool IsAtEnd() const { return m_streamPointer == m_payload.Size(); }

private:
    // Copies `size` bytes at the position when they fit, and advances past them.
    bool Read(void* out, unsigned int size);
    void Append(const void* data, unsigned int size);

    LBuffer m_payload;
    uint32_t m_streamPointer;
};

template <> void LStream::Put<unsigned int>(unsigned int value);
template <> void LStream::Put<uint64_t>(uint64_t value);
template <> void LStream::Put<LBuffer>(LBuffer value);
template <> void LStream::Put<LUnicodeString>(LUnicodeString value);
