// The platform layer of the Windows build: the Win32 and C runtime functions.

#include "lcommon/core/LPlatform.h"

#include <windows.h>

#include <malloc.h>
#include <cstdlib>

// Forwards the LPlatform calls to the C runtime heap and to Win32, adding little beyond guards for
// null and zero arguments. Heap blocks and page blocks come from different allocators, so each
// must go back through its own free function. The one piece of state kept here is the debugger
// function pointer, which InitializeDebuggerLookup must fill before IsDebuggerAttached can report
// true.
static_assert(sizeof(LWChar) == sizeof(WCHAR), "LWChar is the Win32 wide character");

namespace
{

typedef BOOL(WINAPI* IsDebuggerPresentFunction)();
IsDebuggerPresentFunction g_isDebuggerPresent = nullptr;

} // namespace

namespace LPlatform
{

void* HeapAllocate(size_t size)
{
    return std::malloc(size);
}

// Size 0 frees the block and returns null. Null for any other size means failure, and the old
// block is then still allocated and owned by the caller.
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
    // _expand never moves the block; on null the block stays valid at its old address.
    return block && size ? _expand(block, size) : nullptr;
}

size_t HeapBlockSize(void* block)
{
    return block ? _msize(block) : 0;
}

bool HeapCheck()
{
    return HeapValidate(GetProcessHeap(), 0, nullptr) != FALSE;
}

void* PageAllocate(size_t size)
{
    // With a null address, MEM_COMMIT reserves the range as well. Sizes round up to whole pages:
    // with 4096-byte pages, 5000 bytes take two.
    return VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
}

void PageFree(void* address)
{
    if (address)
    {
        // MEM_RELEASE requires size 0 and the exact base address VirtualAlloc returned.
        VirtualFree(address, 0, MEM_RELEASE);
    }
}

uint32_t AtomicIncrement(volatile uint32_t* value)
{
    return static_cast<uint32_t>(InterlockedIncrement(reinterpret_cast<volatile LONG*>(value)));
}

uint32_t AtomicDecrement(volatile uint32_t* value)
{
    return static_cast<uint32_t>(InterlockedDecrement(reinterpret_cast<volatile LONG*>(value)));
}

int AnsiToWide(const char* source, int sourceLength, LWChar* destination, int capacity)
{
    // A null destination forces capacity 0, which makes the call return the required length. With
    // sourceLength -1 the terminator counts too, so "abc" gives 4.
    return MultiByteToWideChar(CP_ACP, 0, source, sourceLength, destination, destination ? capacity : 0);
}

int WideToAnsi(const LWChar* source, int sourceLength, char* destination, int capacity)
{
    return WideCharToMultiByte(CP_ACP, 0, source, sourceLength, destination, destination ? capacity : 0,
                               nullptr, nullptr);
}

uint32_t FormatFromString(const LWChar* format, LWChar* buffer, uint32_t capacity, va_list* arguments)
{
    return FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buffer, capacity, arguments);
}

uint32_t GetLastErrorCode()
{
    return ::GetLastError();
}

void SetLastErrorCode(uint32_t code)
{
    ::SetLastError(code);
}

void InitializeDebuggerLookup()
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC address = kernel ? GetProcAddress(kernel, "IsDebuggerPresent") : nullptr;
    g_isDebuggerPresent = reinterpret_cast<IsDebuggerPresentFunction>(reinterpret_cast<void (*)()>(address));
}

bool IsDebuggerAttached()
{
    return g_isDebuggerPresent && g_isDebuggerPresent() != FALSE;
}

void BreakIntoDebugger()
{
    DebugBreak();
}

LHandle CreateMutexObject()
{
    return CreateMutexW(nullptr, FALSE, nullptr);
}

void CloseMutexObject(LHandle mutex)
{
    if (mutex)
    {
        CloseHandle(mutex);
    }
}

uint32_t WaitForMutexObject(LHandle mutex)
{
    // WAIT_ABANDONED also grants ownership, so a nonzero result is not necessarily a failure. Each
    // successful wait needs its own release by the same thread.
    return WaitForSingleObject(mutex, INFINITE);
}

int ReleaseMutexObject(LHandle mutex)
{
    return ReleaseMutex(mutex);
}

} // namespace LPlatform
