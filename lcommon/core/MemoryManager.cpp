/*
 * Implements an allocator interface with generic fallbacks in the base class and a concrete
 * manager that forwards its block operations to the LPlatform heap functions. The overloads with a
 * file and line drop both and call the plain virtual, so a derived class needs to override only
 * the plain forms. The single instance is built with placement new in page memory, so deleting it
 * must go through the class's own operator delete. Creation publishes it in g_memoryManager and
 * destruction clears that pointer; neither takes a lock.
 */
#include "lcommon/core/MemoryManager.h"

#include "lcommon/core/LPlatform.h"

#include <cstring>

MemoryManager* g_memoryManager = nullptr;

static_assert(sizeof(MsMemoryManager) <= 8, "the manager fits the 8 bytes of page memory it is created in");

// ---- MemoryManager -------------------------------------------------------------------------------------

MemoryManager::~MemoryManager() {}

// A delete through a MemoryManager pointer ends here because the destructor is virtual. It pairs
// with PageAllocate; the global operator delete would hand page memory to the wrong allocator.
void MemoryManager::operator delete(void* address)
{
    LPlatform::PageFree(address);
}

bool MemoryManager::ResizeInPlace(void*, size_t)
{
    return false;
}

void* MemoryManager::Reallocate(void* block, size_t size)
{
    if (!block)
    {
        return size ? Allocate(size) : nullptr;
    }
    if (ResizeInPlace(block, size))
    {
        return block;
    }
    if (size == 0)
    {
        Free(block);
        return nullptr;
    }
    void* moved = Allocate(size);
    if (!moved)
    {
        // As realloc: the old block stays valid.
        return nullptr;
    }
    const size_t oldSize = GetSize(block);
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    Free(block);
    return moved;
}

size_t MemoryManager::GetSize(void*)
{
    return 0xFFFFFFFFu;
}

void* MemoryManager::Allocate(size_t size, const char*, int)
{
    return Allocate(size);
}

bool MemoryManager::ResizeInPlace(void* block, size_t size, const char*, int)
{
    return ResizeInPlace(block, size);
}

void* MemoryManager::Reallocate(void* block, size_t size, const char*, int)
{
    return Reallocate(block, size);
}

void MemoryManager::Free(void* block, const char*, int)
{
    Free(block);
}

size_t MemoryManager::GetSize(void* block, const char*, int)
{
    return GetSize(block);
}

bool MemoryManager::CheckHeap()
{
    return true;
}

void MemoryManager::ReportLeaks() {}

// ---- MsMemoryManager -----------------------------------------------------------------------------------

MsMemoryManager::~MsMemoryManager() {}

bool MsMemoryManager::ResizeInPlace(void* block, size_t size)
{
    // Success means that the heap returned the same address; a null block is refused before the
    // heap is asked.
    return block && LPlatform::HeapExpand(block, size) == block;
}

void* MsMemoryManager::Allocate(size_t size)
{
    return LPlatform::HeapAllocate(size);
}

void* MsMemoryManager::Reallocate(void* block, size_t size)
{
    return LPlatform::HeapReallocate(block, size);
}

size_t MsMemoryManager::GetSize(void* block)
{
    return LPlatform::HeapBlockSize(block);
}

void MsMemoryManager::Free(void* block)
{
    LPlatform::HeapFree(block);
}

bool MsMemoryManager::CheckHeap()
{
    return LPlatform::HeapCheck();
}

bool MsMemoryManager::IsThreadSafe()
{
    return true;
}

MsMemoryManager* MsMemoryManager::ConstructAt(void* place)
{
    return new (place) MsMemoryManager();
}

void LCreateMemoryManager()
{
    void* place = LPlatform::PageAllocate(8);
    g_memoryManager = place ? MsMemoryManager::ConstructAt(place) : nullptr;
}

void LDestroyMemoryManager()
{
    if (g_memoryManager)
    {
        MemoryManager* manager = g_memoryManager;
        // Cleared before the delete, so the global never points to a destroyed manager.
        g_memoryManager = nullptr;
        delete manager;
    }
}
