#pragma once

// One owner for every kind of operating-system handle.
//
// HandleOwner<Traits> holds one handle and closes it through Traits::Close
// when it is reset, released from or destroyed. It is move-only; a moved-from
// owner holds the null value and closes nothing. Closing keeps the thread's
// last-error value, so an owner that goes out of scope on an error path never
// hides the error the caller is about to report.
//
// A traits class names the handle type and how to close it:
//
//     struct KernelHandleTraits
//     {
//         using Type = HANDLE;
//         static Type Null() { return nullptr; }
//         static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
//         static void Close(Type h) { CloseHandle(h); }
//     };
//
// `IsValid` says which values are owned at all: the null value and, for the
// kinds that have one, the invalid value (INVALID_HANDLE_VALUE, the root
// registry keys) are never closed.
//
//     KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
//     if (!event) ... // GetLastError() is still the creation's error
//     SetEvent(event.get());

#include "lcommon/system/OsSeams.h"

#include <windows.h>

#include <utility>

namespace LCommon
{
namespace System
{

template <class Traits> class HandleOwner
{
public:
    using Type = typename Traits::Type;

    HandleOwner() noexcept : m_handle(Traits::Null()) {}
    explicit HandleOwner(Type handle) noexcept : m_handle(handle) {}
    ~HandleOwner() { Close(m_handle); }

    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;

    HandleOwner(HandleOwner&& other) noexcept : m_handle(other.release()) {}
    HandleOwner& operator=(HandleOwner&& other) noexcept
    {
        if (this != &other)
        {
            reset(other.release());
        }
        return *this;
    }

    Type get() const noexcept { return m_handle; }
    bool valid() const noexcept { return Traits::IsValid(m_handle); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the handle up without closing it; the owner then holds the null value.
    Type release() noexcept
    {
        Type handle = m_handle;
        m_handle = Traits::Null();
        return handle;
    }

    // Closes the held handle (when it is owned) and takes `handle`.
    void reset(Type handle = Traits::Null()) noexcept
    {
        Type old = m_handle;
        m_handle = handle;
        if (old != handle)
        {
            Close(old);
        }
    }

private:
    static void Close(Type handle) noexcept
    {
        if (Traits::IsValid(handle))
        {
            DWORD error = GetLastError();
            Traits::Close(handle);
            SetLastError(error);
        }
    }

    Type m_handle;
};

// Kernel objects closed with CloseHandle: events, mutexes, threads, processes,
// files, pipes, file mappings.
struct KernelHandleTraits
{
    using Type = HANDLE;
    static Type Null() { return nullptr; }
    static bool IsValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { CloseHandle(handle); }
};
using KernelHandle = HandleOwner<KernelHandleTraits>;

// Loaded libraries and resource modules, freed with FreeLibrary.
struct ModuleTraits
{
    using Type = HMODULE;
    static Type Null() { return nullptr; }
    static bool IsValid(Type module) { return module != nullptr; }
    static void Close(Type module) { FreeLibrary(module); }
};
using ModuleHandle = HandleOwner<ModuleTraits>;

// A mapped view of a file mapping, unmapped with UnmapViewOfFile.
struct FileViewTraits
{
    using Type = void*;
    static Type Null() { return nullptr; }
    static bool IsValid(Type view) { return view != nullptr; }
    static void Close(Type view) { UnmapViewOfFile(view); }
};
using FileView = HandleOwner<FileViewTraits>;

// Memory the system hands out with LocalAlloc (security descriptors, FormatMessage texts).
struct LocalMemoryTraits
{
    using Type = HLOCAL;
    static Type Null() { return nullptr; }
    static bool IsValid(Type memory) { return memory != nullptr; }
    static void Close(Type memory) { LocalFree(memory); }
};
using LocalMemory = HandleOwner<LocalMemoryTraits>;

// Registry keys; the predefined root keys (HKEY_CLASSES_ROOT and the others,
// whose values have the top bit set) are never closed.
struct RegistryKeyTraits
{
    using Type = HKEY;
    static Type Null() { return nullptr; }
    static bool IsValid(Type key)
    {
        return key != nullptr && (reinterpret_cast<ULONG_PTR>(key) & 0x80000000u) == 0;
    }
    static void Close(Type key) { Os().RegCloseKey(key); }
};
using RegistryKeyHandle = HandleOwner<RegistryKeyTraits>;

// Event-log sources from RegisterEventSource, closed with DeregisterEventSource.
struct EventSourceTraits
{
    using Type = HANDLE;
    static Type Null() { return nullptr; }
    static bool IsValid(Type source) { return source != nullptr; }
    static void Close(Type source) { DeregisterEventSource(source); }
};
using EventSourceHandle = HandleOwner<EventSourceTraits>;

// GDI objects freed with DeleteObject: bitmaps, fonts, brushes, pens, regions.
template <class GdiType> struct GdiObjectTraits
{
    using Type = GdiType;
    static Type Null() { return nullptr; }
    static bool IsValid(Type object) { return object != nullptr; }
    static void Close(Type object) { DeleteObject(object); }
};
using BitmapHandle = HandleOwner<GdiObjectTraits<HBITMAP>>;
using FontHandle = HandleOwner<GdiObjectTraits<HFONT>>;
using BrushHandle = HandleOwner<GdiObjectTraits<HBRUSH>>;
using RegionHandle = HandleOwner<GdiObjectTraits<HRGN>>;

// Memory device contexts from CreateCompatibleDC, deleted with DeleteDC.
struct MemoryDcTraits
{
    using Type = HDC;
    static Type Null() { return nullptr; }
    static bool IsValid(Type dc) { return dc != nullptr; }
    static void Close(Type dc) { DeleteDC(dc); }
};
using MemoryDc = HandleOwner<MemoryDcTraits>;

// Icons created or loaded as unshared copies, destroyed with DestroyIcon.
struct IconTraits
{
    using Type = HICON;
    static Type Null() { return nullptr; }
    static bool IsValid(Type icon) { return icon != nullptr; }
    static void Close(Type icon) { DestroyIcon(icon); }
};
using IconHandle = HandleOwner<IconTraits>;

// Windows created by this thread, destroyed with DestroyWindow.
struct WindowTraits
{
    using Type = HWND;
    static Type Null() { return nullptr; }
    static bool IsValid(Type window) { return window != nullptr; }
    static void Close(Type window) { DestroyWindow(window); }
};
using WindowHandle = HandleOwner<WindowTraits>;

// Selects an object into a device context for the scope and selects the
// previous object back afterwards.
class SelectedObject
{
public:
    SelectedObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    ~SelectedObject()
    {
        if (m_previous != nullptr && m_previous != HGDI_ERROR)
        {
            SelectObject(m_dc, m_previous);
        }
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

    bool Succeeded() const { return m_previous != nullptr && m_previous != HGDI_ERROR; }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// A device context of a window from GetDC, released with ReleaseDC.
class WindowDc
{
public:
    explicit WindowDc(HWND window) : m_window(window), m_dc(GetDC(window)) {}
    ~WindowDc()
    {
        if (m_dc != nullptr)
        {
            DWORD error = GetLastError();
            ReleaseDC(m_window, m_dc);
            SetLastError(error);
        }
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC get() const { return m_dc; }
    explicit operator bool() const { return m_dc != nullptr; }

private:
    HWND m_window;
    HDC m_dc;
};

} // namespace System
} // namespace LCommon
