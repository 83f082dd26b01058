/*
 * Builds and reads message payloads in one buffer with one position. Each Put encodes its value
 * and hands the bytes to Append, which leaves the position at the end, where the next Put requires
 * it. The integer Gets copy through Read; the buffer and string ones take their count with the
 * integer Get, then check the body against what is left before they touch the output. Values must
 * be read in the order and with the types they were written.
 */
#include "remotecontrol/portable/LStream.h"
#include "remotecontrol/portable/LittleEndian.h"

#include "lcommon/core/LAssert.h"

#include <cstring>

using RemoteControl::DecodeLe;
using RemoteControl::EncodeLe;

void LStream::Append(const void* data, unsigned int size)
{
    m_payload.Insert(m_payload.Size(), data, size);
    m_streamPointer = m_payload.Size();
}

template <> void LStream::Put<unsigned int>(unsigned int value)
{
    L_ASSERT_AT(m_streamPointer == Size(), "m_streamPointer == Size()",
                "void __cdecl LStream::Put<unsigned int>(unsigned int)");
    unsigned char bytes[4];
    EncodeLe(bytes, value, 4);
    Append(bytes, 4);
}

template <> void LStream::Put<uint64_t>(uint64_t value)
{
    L_ASSERT_AT(m_streamPointer == Size(), "m_streamPointer == Size()",
                "void __cdecl LStream::Put<unsigned __int64>(unsigned __int64)");
    unsigned char bytes[8];
    EncodeLe(bytes, value, 8);
    Append(bytes, 8);
}

template <> void LStream::Put<LBuffer>(LBuffer value)
{
    L_ASSERT_AT(m_streamPointer == Size(), "m_streamPointer == Size()",
                "void __cdecl LStream::Put<class LBuffer>(class LBuffer)");
    unsigned char count[4];
    EncodeLe(count, value.Size(), 4);
    Append(count, 4);
    Append(value.Data(), value.Size());
}

template <> void LStream::Put<LUnicodeString>(LUnicodeString value)
{
    L_ASSERT_AT(m_streamPointer == Size(), "m_streamPointer == Size()",
                "void __cdecl LStream::Put<class LUnicodeString>(class LUnicodeString)");
    const LBuffer& storage = value.GetBuffer();
    unsigned char count[4];
    // A stored size of 0 would make the count further down wrap to 0xFFFFFFFF.
    if (storage.Size() < 2)
    {
        // The empty string: a count of 0 and the terminator alone.
        EncodeLe(count, 0, 4);
        Append(count, 4);
        const unsigned char terminator[2] = {0, 0};
        Append(terminator, 2);
        return;
    }
    // The stored bytes already end in the terminator, which the count leaves out: "abc" is stored
    // in 8 bytes, giving 8 / 2 - 1 = 3, and takes 12 bytes in the payload.
    EncodeLe(count, storage.Size() / 2 - 1, 4);
    Append(count, 4);
    Append(storage.Data(), storage.Size());
}

bool LStream::Read(void* out, unsigned int size)
{
    // When the bytes do not fit, neither the output nor the position changes.
    if (static_cast<uint64_t>(m_streamPointer) + size > m_payload.Size())
    {
        return false;
    }
    std::memcpy(out, m_payload.Data() + m_streamPointer, size);
    m_streamPointer += size;
    return true;
}

bool LStream::Get(unsigned int& value)
{
    unsigned char bytes[4];
    if (!Read(bytes, 4))
    {
        return false;
    }
    value = static_cast<unsigned int>(DecodeLe(bytes, 4));
    return true;
}

bool LStream::Get(uint64_t& value)
{
    unsigned char bytes[8];
    if (!Read(bytes, 8))
    {
        return false;
    }
    value = DecodeLe(bytes, 8);
    return true;
}

bool LStream::Get(LBuffer& value)
{
    unsigned int count = 0;
    if (!Get(count))
    {
        return false;
    }
    if (static_cast<uint64_t>(m_streamPointer) + count > m_payload.Size())
    {
        return false;
    }
    value.Assign(m_payload.Data() + m_streamPointer, count);
    m_streamPointer += count;
    return true;
}

bool LStream::Get(LUnicodeString& value)
{
    unsigned int count = 0;
    if (!Get(count))
    {
        return false;
    }
    // Computed in 64 bits: a count of 0xFFFFFFFF gives 0x200000000, which 32 bits would cut to 0
    // and let through the check.
    uint64_t bytes = 2 * static_cast<uint64_t>(count) + 2;
    if (static_cast<uint64_t>(m_streamPointer) + bytes > m_payload.Size())
    {
        return false;
    }
    // The units are copied byte-wise (the payload gives them no alignment); the terminator unit
    // is skipped without being examined.
    if (count == 0)
    {
        value.Assign(static_cast<const LWChar*>(nullptr), 0);
    }
    else
    {
        LWChar* units = value.LockBuffer(count);
        std::memcpy(units, m_payload.Data() + m_streamPointer, 2 * static_cast<size_t>(count));
        value.UnlockBuffer(count);
    }
    // The cast loses nothing, since `bytes` was found to fit in a payload whose size is itself
    // 32-bit.
    m_streamPointer += static_cast<uint32_t>(bytes);
    return true;
}
