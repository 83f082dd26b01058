/*
 * Exercises memory managers at two levels. A recording subclass supplies allocation, freeing, size
 * and in-place resizing on the platform heap and counts the first two, which shows when the
 * inherited Reallocate moves a block and when it leaves it in place. The default manager is then
 * created, used and destroyed through the global g_memoryManager, which has to be null when that
 * test starts.
 */
#include "lcommon/core/LPlatform.h"
#include "lcommon/core/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A manager that records its calls, to observe the base class's Reallocate.
class RecordingManager : public MemoryManager
{
public:
    using MemoryManager::Allocate;
    using MemoryManager::Free;
    using MemoryManager::GetSize;
    using MemoryManager::ResizeInPlace;

    // Built with placement new in page memory, because deleting through the base class gives pages
    // back.
    static RecordingManager* Create()
    {
        return new (LPlatform::PageAllocate(sizeof(RecordingManager))) RecordingManager;
    }

    void* Allocate(size_t size) override
    {
        ++allocations;
        return LPlatform::HeapAllocate(size);
    }
    void Free(void* block) override
    {
        ++frees;
        LPlatform::HeapFree(block);
    }
    size_t GetSize(void* block) override
    {
        return sizeInPlace ? 0xFFFFFFFFu : LPlatform::HeapBlockSize(block);
    }
    bool ResizeInPlace(void* block, size_t size) override
    {
        // Never grows a block; the switch lets a test refuse shrinking too.
        return resizable && size <= LPlatform::HeapBlockSize(block);
    }

    int allocations = 0;
    int frees = 0;
    bool resizable = false;
    bool sizeInPlace = false;
};

} // namespace

TEST(MemoryManager, BaseReallocate)
{
    RecordingManager* manager = RecordingManager::Create();
    EXPECT_EQ(nullptr, manager->Reallocate(nullptr, 0));
    EXPECT_EQ(0, manager->allocations);

    char* block = static_cast<char*>(manager->Reallocate(nullptr, 8));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(1, manager->allocations);
    std::memcpy(block, "1234567", 8);

    // In-place resizing is off, so this must allocate, copy the 8 bytes and free the old block.
    char* moved = static_cast<char*>(manager->Reallocate(block, 4096));
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(2, manager->allocations);
    EXPECT_EQ(1, manager->frees);
    EXPECT_STREQ("1234567", moved);

    manager->resizable = true;
    // 16 bytes fit in the block of 4096, so the address and the allocation count stay as they
    // were.
    EXPECT_EQ(moved, manager->Reallocate(moved, 16));
    EXPECT_EQ(2, manager->allocations);

    manager->resizable = false;
    EXPECT_EQ(nullptr, manager->Reallocate(moved, 0));
    EXPECT_EQ(2, manager->frees);

    // The base answers for what a manager does not override.
    EXPECT_TRUE(manager->CheckHeap());
    // The overload with file and line reaches the override, so the count rises from 2 to 3.
    void* forwarded = manager->Allocate(4, __FILE__, __LINE__);
    EXPECT_EQ(3, manager->allocations);
    manager->Free(forwarded, __FILE__, __LINE__);
    EXPECT_EQ(3, manager->frees);
    delete static_cast<MemoryManager*>(manager); // returns the page memory
}

TEST(MemoryManager, DefaultManagerLifetime)
{
    ASSERT_EQ(nullptr, g_memoryManager);
    LCreateMemoryManager();
    ASSERT_NE(nullptr, g_memoryManager);
    MemoryManager& manager = *g_memoryManager;

    void* block = manager.Allocate(100);
    ASSERT_NE(nullptr, block);
    EXPECT_GE(manager.GetSize(block), 100u);
    EXPECT_TRUE(manager.CheckHeap());
    // Shrinking always succeeds in place.
    EXPECT_TRUE(manager.ResizeInPlace(block, 50));
    EXPECT_GE(manager.GetSize(block), 50u);
    // A block cannot grow in place into a neighbour that is in use... or beyond any sane size.
    EXPECT_FALSE(manager.ResizeInPlace(block, size_t(1) << 40));
    // The refused growth left the block valid; this call takes it over, so only the result is
    // freed.
    void* grown = manager.Reallocate(block, 1000);
    ASSERT_NE(nullptr, grown);
    manager.Free(grown);

    LDestroyMemoryManager();
    EXPECT_EQ(nullptr, g_memoryManager);
    LDestroyMemoryManager(); // harmless the second time
    EXPECT_EQ(nullptr, g_memoryManager);
}
