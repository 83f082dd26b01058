#pragma once

// The thin layer through which the core library reaches the operating system.
//
// Everything the core library needs from the OS goes through the functions of
// the LPlatform namespace: the C runtime heap, atomic counts, code-page
// conversion, message formatting, the thread's last error, the debugger check,
// page allocation for the memory manager and mutex handles for LLocker. There
// are two implementations: platform_win32.cpp (the Windows build, which calls
// the Win32 functions) and platform_portable.cpp (the host build, written in
// plain C++).
//
// The host build treats the "ANSI code page" as UTF-8: narrow text is decoded
// as UTF-8 (an invalid byte becomes U+FFFD) and UTF-16 is encoded as UTF-8 (an
// unpaired surrogate becomes U+FFFD). The Windows build uses CP_ACP.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// One UTF-16 code unit. On Windows it is wchar_t, so every Win32 call keeps
// taking plain wchar_t pointers; on the host it is char16_t.
#ifdef _WIN32
typedef wchar_t LWChar;
#define L_WIDE_LITERAL_(text) L##text
#else
typedef char16_t LWChar;
#define L_WIDE_LITERAL_(text) u##text
#endif

// A UTF-16 string literal: LW("text") is L"text" on Windows and u"text" on the host.
#define LW(text) L_WIDE_LITERAL_(text)

// An OS handle (HANDLE on Windows).
typedef void* LHandle;

namespace LPlatform
{

// Win32 error codes the core library sets or tests.
enum : uint32_t
{
    kErrorSuccess = 0,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidParameter = 87,
    kErrorInsufficientBuffer = 122,
    kErrorNotOwner = 288,
};

// C runtime heap (malloc, realloc, free).
void* HeapAllocate(size_t size);
void* HeapReallocate(void* block, size_t size);
void HeapFree(void* block);
// The heap's in-place resize (_expand): returns `block` when it now has `size`
// bytes without having moved, otherwise null (the block is unchanged).
void* HeapExpand(void* block, size_t size);
// The usable size of a heap block (_msize).
size_t HeapBlockSize(void* block);
// Validates the process heap; true when it is intact.
bool HeapCheck();

// Committed read-write memory taken directly from the OS, outside the heap
// (VirtualAlloc / VirtualFree with MEM_RELEASE). Null on failure.
void* PageAllocate(size_t size);
void PageFree(void* address);

// Atomic (interlocked) increment and decrement; both return the new value.
uint32_t AtomicIncrement(volatile uint32_t* value);
uint32_t AtomicDecrement(volatile uint32_t* value);

// Code-page conversion with the semantics of MultiByteToWideChar /
// WideCharToMultiByte (code page CP_ACP, flags 0, no default character):
// `sourceLength` counts the input units (-1: up to and including the
// terminator); with `destination` null or `capacity` 0 the result length is
// only measured. Returns the number of units written (or needed); 0 on
// failure, with the last error set (122 when the destination is too small).
int AnsiToWide(const char* source, int sourceLength, LWChar* destination, int capacity);
int WideToAnsi(const LWChar* source, int sourceLength, char* destination, int capacity);

// FormatMessage with FORMAT_MESSAGE_FROM_STRING: formats `format` with the
// numbered inserts %1 .. %99 (optionally followed by a printf conversion between
// exclamation marks, for example %1!d!, %2!s!, %3!08X!; a bare %n is a wide
// string) taking the arguments from `*arguments`, into `buffer` of `capacity`
// code units. Returns the length written without the terminator; 0 on failure
// with the last error set (122 when the buffer is too small, 87 for a malformed
// format). `*arguments` is consumed; copy it with va_copy to format again.
uint32_t FormatFromString(const LWChar* format, LWChar* buffer, uint32_t capacity, va_list* arguments);

// The calling thread's last error (GetLastError / SetLastError).
uint32_t GetLastErrorCode();
void SetLastErrorCode(uint32_t code);

// The debugger check. InitializeDebuggerLookup looks up IsDebuggerPresent in
// "kernel32.dll" once, at library start-up; before that, or when the lookup
// failed, no debugger is assumed. The host build never sees a debugger.
void InitializeDebuggerLookup();
bool IsDebuggerAttached();
void BreakIntoDebugger();

// Unnamed, not initially owned mutexes (CreateMutexW / CloseHandle). The
// handle is what LLocker and LPtrRefMt take; on Windows it is a HANDLE.
LHandle CreateMutexObject();
void CloseMutexObject(LHandle mutex);
// Waits without time limit. Returns 0 when the mutex was signalled and is now
// owned (WAIT_OBJECT_0), 0x80 when it was abandoned (and is now owned),
// 0xFFFFFFFF when the wait failed (last error set).
uint32_t WaitForMutexObject(LHandle mutex);
// Releases one ownership; non-zero on success, 0 with the last error set
// (288 when the caller does not own it).
int ReleaseMutexObject(LHandle mutex);

} // namespace LPlatform

// Breaks into an attached debugger; does nothing without one. Used before
// throwing on an operating-system result that should be impossible.
void LDebugBreakIfAttached();
#define L_DEBUG_BREAK_IF_ATTACHED() LDebugBreakIfAttached()
