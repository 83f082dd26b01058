// The platform layer of the host build, in plain C++ (and POSIX for page memory).
// The "ANSI code page" is UTF-8 here; see LPlatform.h.

#include "lcommon/core/LPlatform.h"
#include "lcommon/core/platform/LPortable.h"

#include <condition_variable>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <thread>

namespace
{

thread_local uint32_t t_lastError = 0;

// A recursive, thread-owned mutex with the Win32 ownership rules.
struct PortableMutex
{
    std::mutex guard;
    std::condition_variable released;
    std::thread::id owner;
    unsigned int recursion = 0;
};

// Page blocks keep their mapping size in front of the address handed out.
const size_t kPageHeader = 16;

} // namespace

namespace LPlatform
{

void* HeapAllocate(size_t size)
{
    return std::malloc(size);
}

void* HeapReallocate(void* block, size_t size)
{
    if (size == 0)
    {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void HeapFree(void* block)
{
    std::free(block);
}

void* HeapExpand(void* block, size_t size)
{
    // The allocator cannot grow a block in place beyond what it already has.
    return block && size && size <= malloc_usable_size(block) ? block : nullptr;
}

size_t HeapBlockSize(void* block)
{
    return block ? malloc_usable_size(block) : 0;
}

bool HeapCheck()
{
    // The host allocator offers no heap walk; the sanitizers watch it instead.
    return true;
}

void* PageAllocate(size_t size)
{
    const size_t length = size + kPageHeader;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
    {
        return nullptr;
    }
    *static_cast<size_t*>(mapping) = length;
    return static_cast<unsigned char*>(mapping) + kPageHeader;
}

void PageFree(void* address)
{
    if (address)
    {
        void* mapping = static_cast<unsigned char*>(address) - kPageHeader;
        munmap(mapping, *static_cast<size_t*>(mapping));
    }
}

uint32_t AtomicIncrement(volatile uint32_t* value)
{
    return __atomic_add_fetch(value, 1u, __ATOMIC_SEQ_CST);
}

uint32_t AtomicDecrement(volatile uint32_t* value)
{
    return __atomic_sub_fetch(value, 1u, __ATOMIC_SEQ_CST);
}

int AnsiToWide(const char* source, int sourceLength, LWChar* destination, int capacity)
{
    return LPortable::Utf8ToUtf16(source, sourceLength, destination, capacity);
}

int WideToAnsi(const LWChar* source, int sourceLength, char* destination, int capacity)
{
    return LPortable::Utf16ToUtf8(source, sourceLength, destination, capacity);
}

uint32_t FormatFromString(const LWChar* format, LWChar* buffer, uint32_t capacity, va_list* arguments)
{
    return LPortable::FormatFromString(format, buffer, capacity, arguments);
}

uint32_t GetLastErrorCode()
{
    return t_lastError;
}

void SetLastErrorCode(uint32_t code)
{
    t_lastError = code;
}

void InitializeDebuggerLookup() {}

bool IsDebuggerAttached()
{
    return false;
}

void BreakIntoDebugger() {}

LHandle CreateMutexObject()
{
    return new PortableMutex();
}

void CloseMutexObject(LHandle mutex)
{
    delete static_cast<PortableMutex*>(mutex);
}

uint32_t WaitForMutexObject(LHandle mutex)
{
    if (!mutex)
    {
        t_lastError = kErrorInvalidHandle;
        return 0xFFFFFFFFu;
    }
    PortableMutex* m = static_cast<PortableMutex*>(mutex);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m->guard);
    m->released.wait(lock, [&] { return m->recursion == 0 || m->owner == self; });
    m->owner = self;
    ++m->recursion;
    return 0;
}

int ReleaseMutexObject(LHandle mutex)
{
    if (!mutex)
    {
        t_lastError = kErrorInvalidHandle;
        return 0;
    }
    PortableMutex* m = static_cast<PortableMutex*>(mutex);
    std::unique_lock<std::mutex> lock(m->guard);
    if (m->recursion == 0 || m->owner != std::this_thread::get_id())
    {
        t_lastError = kErrorNotOwner;
        return 0;
    }
    if (--m->recursion == 0)
    {
        m->owner = std::thread::id();
        lock.unlock();
        m->released.notify_one();
    }
    return 1;
}

} // namespace LPlatform
