#pragma once

// The library's abstract allocator interface and its default implementation
// over the C runtime heap. One MsMemoryManager is created at library start-up
// (LCreateMemoryManager) and destroyed at shutdown (LDestroyMemoryManager). The
// object itself lives in a block of virtual memory taken directly from the OS,
// so creating and destroying it never depends on the heap. Nothing else in the
// system allocates through it; the containers and strings use the heap directly.

#include <cstddef>

class MemoryManager
{
public:
    MemoryManager() = default;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;
    // Deleting form returns the object's page memory to the OS.
    virtual ~MemoryManager();

    // True when the block now has `size` bytes without having moved.
    virtual bool ResizeInPlace(void* block, size_t size);
    virtual void* Allocate(size_t size) = 0;
    // null/0 -> null; null/n -> Allocate(n); in place when possible; size 0
    // frees; otherwise allocate, copy min(GetSize(block), size) bytes, free.
    virtual void* Reallocate(void* block, size_t size);
    // The block's size; 0xFFFFFFFF when unavailable.
    virtual size_t GetSize(void* block);
    virtual void Free(void* block) = 0;

    // Variants carrying the allocating source position (ignored).
    virtual void* Allocate(size_t size, const char* file, int line);
    virtual bool ResizeInPlace(void* block, size_t size, const char* file, int line);
    virtual void* Reallocate(void* block, size_t size, const char* file, int line);
    virtual void Free(void* block, const char* file, int line);
    virtual size_t GetSize(void* block, const char* file, int line);

    // True when the heap is intact.
    virtual bool CheckHeap();
    // Reports outstanding blocks; the base has nothing to report.
    virtual void ReportLeaks();

    static void operator delete(void* address);

protected:
    static void* operator new(size_t size, void* place) { return (static_cast<void>(size), place); }
    static void operator delete(void*, void*) {}
};

class MsMemoryManager : public MemoryManager
{
public:
    using MemoryManager::Allocate;
    using MemoryManager::Free;
    using MemoryManager::GetSize;
    using MemoryManager::Reallocate;
    using MemoryManager::ResizeInPlace;

    ~MsMemoryManager() override;

    bool ResizeInPlace(void* block, size_t size) override;
    void* Allocate(size_t size) override;
    void* Reallocate(void* block, size_t size) override;
    size_t GetSize(void* block) override;
    void Free(void* block) override;
    bool CheckHeap() override;
    // Whether the manager may be used from several threads at once.
    virtual bool IsThreadSafe();

    // Constructs a manager in `place` (page memory of at least sizeof(MsMemoryManager)).
    static MsMemoryManager* ConstructAt(void* place);
};

// The process-wide manager (null outside the library's lifetime or when its
// memory could not be obtained).
extern MemoryManager* g_memoryManager;

// Creates the manager in 8 bytes of committed page memory; leaves
// g_memoryManager null when that allocation fails.
void LCreateMemoryManager();
// Destroys the manager (releasing its page memory); harmless when there is none.
void LDestroyMemoryManager();
