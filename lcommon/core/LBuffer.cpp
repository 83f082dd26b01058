/*
 * Implements a byte buffer on top of a storage block that several buffers can share. Copying takes
 * another reference, while changes go through LStorageBlock's resize functions, whose returned
 * block replaces the stored pointer. That pointer is null while the buffer has no block. Copying,
 * changing or reading through Data asserts that the buffer is not locked; between Lock and Unlock
 * the bytes are reached through the pointer Lock returned.
 */
#include "lcommon/core/LBuffer.h"

#include <cstring>

namespace
{

LBuffer::Storage* AsStorage(LStorageBlock* block)
{
    return static_cast<LBuffer::Storage*>(block);
}

} // namespace

LBuffer::LBuffer(const void* data, unsigned int size) : m_pDataStorage(nullptr)
{
    Assign(data, size);
}

LBuffer::LBuffer(const LBuffer& buffer) : m_pDataStorage(nullptr)
{
    L_ASSERT(!buffer.IsLocked());
    m_pDataStorage = AsStorage(LStorageBlock::Share(buffer.m_pDataStorage));
}

LBuffer::~LBuffer()
{
    LStorageBlock::ReleaseStorage(m_pDataStorage);
}

bool LBuffer::Contains(const void* data) const
{
    if (!m_pDataStorage || !data)
    {
        return false;
    }
    const unsigned char* begin = m_pDataStorage->Bytes();
    const unsigned char* byte = static_cast<const unsigned char*>(data);
    // The test covers the whole capacity, not just the used size: with a capacity of 64, offset 63
    // is inside and 64 is outside.
    return byte >= begin && byte < begin + m_pDataStorage->m_capacity;
}

LBuffer& LBuffer::Assign(const LBuffer& buffer)
{
    L_ASSERT(!buffer.IsLocked());
    L_ASSERT(!IsLocked());
    // Equal pointers cover self-assignment, buffers that already share a block, and two without
    // one.
    if (buffer.m_pDataStorage != m_pDataStorage)
    {
        Storage* shared = AsStorage(LStorageBlock::Share(buffer.m_pDataStorage));
        LStorageBlock::ReleaseStorage(m_pDataStorage);
        m_pDataStorage = shared;
    }
    return *this;
}

LBuffer& LBuffer::Assign(const void* data, unsigned int size)
{
    L_ASSERT(!IsLocked());
    if (size == 0)
    {
        LStorageBlock::ReleaseStorage(m_pDataStorage);
        m_pDataStorage = nullptr;
        return *this;
    }
    if (Contains(data))
    {
        // The source lies in this buffer's own block: copy it out first.
        LBuffer copy(data, size);
        // The copy started without a block, so its own Contains was false and it got separate
        // storage, which this buffer now shares.
        return Assign(copy);
    }
    m_pDataStorage = AsStorage(LStorageBlock::ResizeReplacing(m_pDataStorage, size));
    std::memcpy(m_pDataStorage->Bytes(), data, size);
    return *this;
}

void LBuffer::SetSize(uint64_t size)
{
    L_ASSERT(!IsLocked());
    m_pDataStorage = AsStorage(LStorageBlock::ResizePreserving(m_pDataStorage, static_cast<uint32_t>(size)));
}

LBuffer& LBuffer::Insert(unsigned int index, const void* data, unsigned int count)
{
    L_ASSERT(!IsLocked());
    L_ASSERT(index <= Size());
    if (count == 0)
    {
        return *this;
    }
    // Resizing may replace the block and the memmove shifts its bytes, so a source inside it is
    // copied first. The repeated call gets a pointer into the copy's block and passes this test.
    if (Contains(data))
    {
        LBuffer copy(data, count);
        return Insert(index, copy.Data(), count);
    }
    const unsigned int oldSize = Size();
    // The new size must fit in 32 bits, or oldSize + count would wrap to a small block.
    L_ASSERT_TEXT(count <= 0xFFFFFFFFu - oldSize, "temp");
    m_pDataStorage = AsStorage(LStorageBlock::ResizePreserving(m_pDataStorage, oldSize + count));
    unsigned char* bytes = m_pDataStorage->Bytes();
    // The ranges can overlap, hence memmove. Inserting 2 bytes at index 1 of 4 moves 3 bytes from
    // offset 1 to 3, then fills offsets 1 and 2.
    std::memmove(bytes + index + count, bytes + index, oldSize - index);
    std::memcpy(bytes + index, data, count);
    return *this;
}

LBuffer& LBuffer::Append(const LBuffer& other)
{
    L_ASSERT_TEXT(!other.IsLocked(), "!buffer.IsLocked()");
    // Holding a reference keeps the source alive while this buffer is resized,
    // which also covers appending a buffer to itself.
    const LBuffer source(other);
    // For a self-append the data lies in this buffer's block, so Insert takes its copying path; an
    // empty source returns there at count 0.
    return Insert(Size(), source.Data(), source.Size());
}

unsigned char* LBuffer::Data() const
{
    L_ASSERT(!IsLocked());
    return m_pDataStorage ? m_pDataStorage->Bytes() : nullptr;
}

unsigned char* LBuffer::Lock()
{
    L_ASSERT(!IsLocked());
    if (!m_pDataStorage)
    {
        return nullptr;
    }
    // The returned block is stored, so callers must use the pointer returned here rather than one
    // obtained earlier from Data.
    m_pDataStorage = AsStorage(LStorageBlock::Lock(m_pDataStorage));
    return m_pDataStorage->Bytes();
}

void LBuffer::Unlock()
{
    // A buffer without a block is accepted because Lock returns null for it and locks nothing, so
    // the calls still pair up.
    L_ASSERT(IsLocked() || !m_pDataStorage);
    if (m_pDataStorage)
    {
        LStorageBlock::Unlock(m_pDataStorage);
    }
}

bool LBuffer::operator==(const LBuffer& other) const
{
    if (Size() != other.Size())
    {
        return false;
    }
    // Sizes are equal here; this also keeps buffers without a block away from the memcmp.
    if (Size() == 0 || m_pDataStorage == other.m_pDataStorage)
    {
        return true;
    }
    return std::memcmp(m_pDataStorage->Bytes(), other.m_pDataStorage->Bytes(), Size()) == 0;
}
