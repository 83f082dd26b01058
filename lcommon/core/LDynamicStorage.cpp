/*
 * Manages the reference-counted heap blocks behind the copy-on-write classes: it allocates them,
 * shares them and splits one off when a holder needs it alone. The count field carries the state:
 * 1 is exclusive, a higher count is shared, and kLocked is exclusive with a raw pointer handed
 * out. Locking or resizing may free or move the block passed in, so the caller must store the
 * returned pointer and forget the old one. The resize functions represent empty content as a null
 * pointer.
 */
#include "lcommon/core/LDynamicStorage.h"

#include "lcommon/core/LPlatform.h"

#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a compiler without __has_feature could not parse the call in a
// combined condition.
#define L_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(L_ADDRESS_SANITIZER)
#define L_ADDRESS_SANITIZER 1
#endif
#ifdef L_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace
{

// The largest element count whose rounded capacity plus header still fits 32 bits.
const uint32_t kMaximumElements = 0xFFFFFFFFu - 2 * 16;

LStorageBlock* AllocateBlock(uint32_t capacity)
{
    return static_cast<LStorageBlock*>(
        LPlatform::HeapAllocate(static_cast<size_t>(capacity) + sizeof(LStorageBlock)));
}

// Under the address sanitizer the spare capacity behind the size is marked
// unaddressable, so that a read just past the content is reported even though
// it stays inside the allocation. Returns `block` (which may be null).
LStorageBlock* MarkSpareCapacity(LStorageBlock* block)
{
#ifdef L_ADDRESS_SANITIZER
    if (block)
    {
        unsigned char* bytes = block->Bytes();
        // The size may have grown over bytes poisoned earlier, so the content is opened before the
        // tail is closed.
        ASAN_UNPOISON_MEMORY_REGION(bytes, block->m_size);
        ASAN_POISON_MEMORY_REGION(bytes + block->m_size, block->m_capacity - block->m_size);
    }
#endif
    return block;
}

} // namespace

uint32_t LStorageBlock::RoundCapacity(uint32_t n)
{
    if (n <= 16)
    {
        return 16;
    }
    if (n > kMaximumElements)
    {
        // Not representable; the callers treat it as exhaustion.
        return 0;
    }
    uint32_t capacity = (n + 15) & ~15u;
    if (capacity < 256)
    {
        // Steps of 16 reach the next power of two, 256 at the latest: n = 100 gives 112, then 128.
        // From 256 on only the multiple of 16 counts, so 260 gives 272.
        while (capacity & (capacity - 1))
        {
            capacity += 16;
        }
    }
    return capacity;
}

LStorageBlock* LStorageBlock::NewStorage(uint32_t n)
{
    if (n == 0)
    {
        return nullptr;
    }
    const uint32_t capacity = RoundCapacity(n);
    LStorageBlock* tmp = capacity ? AllocateBlock(capacity) : nullptr;
    L_ASSERT(tmp);
    tmp->m_refscount = 1;
    tmp->m_capacity = capacity;
    tmp->m_size = n;
    tmp->m_reserved = 0;
    return MarkSpareCapacity(tmp);
}

LStorageBlock* LStorageBlock::CopyOnWriteInternal(LStorageBlock* block, uint32_t n)
{
    const uint32_t capacity = RoundCapacity(n);
    // A locked block takes this path too, since kLocked is not 1.
    if (block->m_refscount != 1)
    {
        LStorageBlock* temp = capacity ? AllocateBlock(capacity) : nullptr;
        L_ASSERT(temp);
        temp->m_refscount = 1;
        temp->m_capacity = capacity;
        temp->m_size = n;
        temp->m_reserved = 0;
        std::memcpy(temp->Bytes(), block->Bytes(), block->m_size < n ? block->m_size : n);
        // Must follow the copy, as it may free the source bytes.
        ReleaseStorage(block);
        return MarkSpareCapacity(temp);
    }
    // Checked before reallocating: a capacity of 0 would cut the block down to its bare header.
    L_ASSERT_TEXT(capacity != 0, "temp");
    if (capacity != block->m_capacity)
    {
        void* temp = LPlatform::HeapReallocate(block, static_cast<size_t>(capacity) + sizeof(LStorageBlock));
        L_ASSERT(temp);
        block = static_cast<LStorageBlock*>(temp);
        block->m_capacity = capacity;
    }
    block->m_size = n;
    return MarkSpareCapacity(block);
}

LStorageBlock* LStorageBlock::Share(LStorageBlock* block)
{
    if (!block)
    {
        return nullptr;
    }
    if (block->IsLocked())
    {
        // A locked block belongs to its one holder: the copy gets its own.
        LStorageBlock* copy = NewStorage(block->m_size);
        std::memcpy(copy->Bytes(), block->Bytes(), block->m_size);
        return copy;
    }
    LPlatform::AtomicIncrement(&block->m_refscount);
    return block;
}

LStorageBlock* LStorageBlock::Lock(LStorageBlock* block)
{
    L_ASSERT_TEXT(block->m_refscount != kLocked, "m_refscount != ~0u");
    if (block->m_refscount != 1)
    {
        block = CopyOnWriteInternal(block, block->m_size);
    }
    block->m_refscount = kLocked;
    return block;
}

void LStorageBlock::Unlock(LStorageBlock* block)
{
    L_ASSERT_TEXT(block->m_refscount == kLocked, "m_refscount == ~0");
    block->m_refscount = 1;
}

void LStorageBlock::ReleaseStorage(LStorageBlock* block)
{
    if (!block)
    {
        return;
    }
    // The lock test comes first because decrementing kLocked would give 0xFFFFFFFE, not 0, and the
    // block would never be freed.
    if (block->IsLocked() || LPlatform::AtomicDecrement(&block->m_refscount) == 0)
    {
        LPlatform::HeapFree(block);
    }
}

LStorageBlock* LStorageBlock::ResizePreserving(LStorageBlock* block, uint32_t n)
{
    if (!block)
    {
        return NewStorage(n);
    }
    if (n == 0)
    {
        ReleaseStorage(block);
        return nullptr;
    }
    // Only growth within the capacity stays in place. Shrinking goes through CopyOnWriteInternal,
    // which can give memory back: from size 100 to 20 the capacity drops from 128 to 32.
    if (block->m_refscount == 1 && block->m_size <= n && n <= block->m_capacity)
    {
        block->m_size = n;
        return MarkSpareCapacity(block);
    }
    return CopyOnWriteInternal(block, n);
}

LStorageBlock* LStorageBlock::ResizeReplacing(LStorageBlock* block, uint32_t n)
{
    if (block && block->m_refscount == 1 && block->m_size <= n && n <= block->m_capacity)
    {
        block->m_size = n;
        return MarkSpareCapacity(block);
    }
    // The old content is not needed, so a shared block just loses this holder and nothing is
    // copied.
    ReleaseStorage(block);
    return NewStorage(n);
}
