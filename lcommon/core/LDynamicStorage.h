#pragma once

// The copy-on-write heap block behind LBuffer and LString: a 16-byte header
// followed by the elements. Only those two classes use it directly.
//
// m_refscount counts the holders sharing the block; kLocked (~0u) means exactly
// one holder owns it and may be writing through a raw pointer.

#include "lcommon/core/LAssert.h"

#include <cstdint>

class LStorageBlock
{
public:
    enum : uint32_t
    {
        kLocked = ~0u
    };

    uint32_t m_refscount;
    uint32_t m_capacity;
    uint32_t m_size;
    uint32_t m_reserved;

    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    bool IsLocked() const { return m_refscount == kLocked; }

    // Capacity for n elements: 16 up to 16; otherwise n rounded up to a multiple
    // of 16, raised to the next power of two while below 256.
    static uint32_t RoundCapacity(uint32_t n);

    // A new block of size n (capacity RoundCapacity(n), count 1); null for n = 0.
    // Heap exhaustion is an assertion failure on "tmp".
    static LStorageBlock* NewStorage(uint32_t n);

    // Makes `block` (non-null) exclusive with size n, keeping the first
    // min(size, n) bytes; returns the block to hold from now on. A shared or
    // locked block is left to its other holders (a shared one loses a
    // reference, a locked one is freed). Exhaustion: assertion failure on "temp".
    static LStorageBlock* CopyOnWriteInternal(LStorageBlock* block, uint32_t n);

    // The block a new copy holds: the same block with one more reference, or a
    // private copy when `block` is locked (the locked block is left untouched).
    static LStorageBlock* Share(LStorageBlock* block);

    // Makes the block exclusive and locked ("m_refscount != ~0u" must hold).
    static LStorageBlock* Lock(LStorageBlock* block);
    // Takes a locked block back to exclusive ("m_refscount == ~0" must hold).
    static void Unlock(LStorageBlock* block);

    // Drops one holder (frees the block with its last holder; a locked block at once).
    static void ReleaseStorage(LStorageBlock* block);

    // Resize keeping the first min(size, n) bytes.
    static LStorageBlock* ResizePreserving(LStorageBlock* block, uint32_t n);
    // Resize without keeping the content (the bytes are undefined afterwards).
    static LStorageBlock* ResizeReplacing(LStorageBlock* block, uint32_t n);
};

static_assert(sizeof(LStorageBlock) == 16, "the block header is 16 bytes");

// The typed view used by the two instances (LDynamicStorage<unsigned char,16,256,0>
// for LBuffer and LDynamicStorage<char,16,256,0> for LString). The element size
// is one byte in both.
template <class T, unsigned int Granularity, unsigned int PowerLimit, unsigned int Reserved>
class LDynamicStorage : public LStorageBlock
{
    static_assert(sizeof(T) == 1, "storage elements are bytes");
    static_assert(Granularity == 16 && PowerLimit == 256, "one rounding rule");

public:
    T* Elements() { return reinterpret_cast<T*>(Bytes()); }
    const T* Elements() const { return reinterpret_cast<const T*>(Bytes()); }
};
