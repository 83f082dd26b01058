#pragma once

// A copy-on-write byte buffer. Copies share one heap block (an O(1) atomic
// increment) and the block is duplicated only when a sharing holder changes
// it. Lock() hands out a writable pointer (for example as the output buffer of
// an OS call); while locked the buffer must not be copied from, read through
// Data(), resized, assigned or appended to: it may only be unlocked or
// destroyed. Misuse is an assertion failure ("!IsLocked()",
// "!buffer.IsLocked()", "index <= Size()", ...).

#include "lcommon/core/LDynamicStorage.h"

#include <cstdint>

class LBuffer
{
public:
    typedef LDynamicStorage<unsigned char, 16, 256, 0> Storage;

    LBuffer() : m_pDataStorage(nullptr) {}
    LBuffer(const void* data, unsigned int size);
    LBuffer(const LBuffer& buffer);
    LBuffer& operator=(const LBuffer& buffer) { return Assign(buffer); }
    ~LBuffer();

    LBuffer& Assign(const LBuffer& buffer);
    // Replaces the content with `size` bytes from `data` (size 0: empty buffer).
    LBuffer& Assign(const void* data, unsigned int size);
    // Resizes to the low 32 bits of `size`, keeping the first min(old, new)
    // bytes; bytes beyond the old size are undefined.
    void SetSize(uint64_t size);
    // Inserts `count` bytes from `data` at `index` ("index <= Size()").
    LBuffer& Insert(unsigned int index, const void* data, unsigned int count);
    // Appends the whole of `other` (appending a buffer to itself doubles it).
    LBuffer& Append(const LBuffer& other);
    LBuffer& Append(const void* data, unsigned int count) { return Insert(Size(), data, count); }

    // Read access to the bytes (null when empty); not allowed while locked. The
    // pointer is valid until the buffer is next modified, assigned or destroyed.
    unsigned char* Data() const;
    // Makes the block exclusive and locked and returns a writable pointer
    // (null when the buffer is empty, in which case nothing is locked).
    unsigned char* Lock();
    void Unlock();

    unsigned int Size() const { return m_pDataStorage ? m_pDataStorage->m_size : 0; }
    bool IsLocked() const { return m_pDataStorage && m_pDataStorage->IsLocked(); }
    bool IsEmpty() const { return Size() == 0; }

    // Introspection of the storage (diagnostics and tests): the slots allocated,
    // the number of sharing holders (0 without block, 0xFFFFFFFF when locked),
    // and the block's identity.
    unsigned int GetCapacity() const { return m_pDataStorage ? m_pDataStorage->m_capacity : 0; }
    uint32_t GetRefCount() const { return m_pDataStorage ? m_pDataStorage->m_refscount : 0; }
    const void* GetStorage() const { return m_pDataStorage; }

    bool operator==(const LBuffer& other) const;
    bool operator!=(const LBuffer& other) const { return !(*this == other); }

private:
    bool Contains(const void* data) const;

    Storage* m_pDataStorage;
};
