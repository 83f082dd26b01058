// The handle owner: what it closes, that closing leaves the thread's last error
// alone, and that moving, resetting and releasing hand the handle on exactly once.

#include "lcommon/system/HandleOwner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace LCommon::System;

namespace
{

// Placed in the last error right before a close, so finding it afterwards shows that the close did
// not disturb the value. It must differ from the codes a failing close sets, or a change would go
// unnoticed.
const DWORD kMarker = 0x2BADF00Du;

// Reading the flags succeeds just for a value that names an open handle in this process. A failed
// probe sets the last error itself, so callers read GetLastError first. The system may reuse a
// closed value, so probe before creating another handle.
bool IsOpenHandle(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// Returns an unnamed manual-reset event that the caller must close or hand to an owner. The check
// is an EXPECT because GoogleTest's fatal ASSERT macros cannot be used in a function that returns
// a value.
HANDLE NewEvent()
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    return event;
}

// Traits whose Close only records what it was given, so that a test sees which
// values the owner closes and can make a close fail on purpose.
template <class Base> struct RecordingTraits : Base
{
    using Type = typename Base::Type;
    // The static belongs to one instantiation, so each traits type has its own list, shared by
    // every owner using those traits. It outlives a test, so it has to be cleared before use.
    static std::vector<Type>& Closed()
    {
        static std::vector<Type> closed;
        return closed;
    }
    // Hides the Close of Base, so nothing is really freed and made-up values can be used. Setting
    // an error on each call imitates a system close that failed.
    static void Close(Type handle)
    {
        Closed().push_back(handle);
        SetLastError(ERROR_INVALID_HANDLE);
    }
};

// Closes one owner of `Traits` that holds `value`; true when its Close was called.
template <class Traits> bool OwnerCloses(typename Traits::Type value)
{
    using Recording = RecordingTraits<Traits>;
    // Entries from an earlier case with the same traits would otherwise spoil the count below.
    Recording::Closed().clear();
    {
        // The inner scope runs the destructor before the list is read.
        HandleOwner<Recording> owner(value);
    }
    return Recording::Closed().size() == 1 && Recording::Closed()[0] == value;
}

// The result names no real object, so it belongs with the recording traits, where nothing passes
// it to the system. Type has to be a pointer type, as HANDLE, HMODULE and HKEY are.
template <class Type> Type Fake(ULONG_PTR value)
{
    return reinterpret_cast<Type>(value);
}

} // namespace

// Kernel handles have two values that mean "nothing": null and INVALID_HANDLE_VALUE, which
// CreateFile returns on failure. The predefined registry keys are valid but were not opened by the
// holder, so an owner may carry them without closing them.
TEST(HandleOwner, ClosesOnlyTheValuesItOwns)
{
    struct Case
    {
        const char* what;
        // Each case instantiates OwnerCloses with different traits; wrapping the call gives them
        // one type for the table.
        std::function<bool()> closes;
        bool expected;
    };
    const Case cases[] = {
        {"kernel null", [] { return OwnerCloses<KernelHandleTraits>(nullptr); }, false},
        {"kernel INVALID_HANDLE_VALUE", [] { return OwnerCloses<KernelHandleTraits>(INVALID_HANDLE_VALUE); },
         false},
        {"kernel handle", [] { return OwnerCloses<KernelHandleTraits>(Fake<HANDLE>(0x1234)); }, true},
        {"module null", [] { return OwnerCloses<ModuleTraits>(nullptr); }, false},
        {"module", [] { return OwnerCloses<ModuleTraits>(Fake<HMODULE>(0x10000)); }, true},
        {"view null", [] { return OwnerCloses<FileViewTraits>(nullptr); }, false},
        {"local memory null", [] { return OwnerCloses<LocalMemoryTraits>(nullptr); }, false},
        {"registry null", [] { return OwnerCloses<RegistryKeyTraits>(nullptr); }, false},
        {"HKEY_CLASSES_ROOT", [] { return OwnerCloses<RegistryKeyTraits>(HKEY_CLASSES_ROOT); }, false},
        {"HKEY_CURRENT_USER", [] { return OwnerCloses<RegistryKeyTraits>(HKEY_CURRENT_USER); }, false},
        {"HKEY_LOCAL_MACHINE", [] { return OwnerCloses<RegistryKeyTraits>(HKEY_LOCAL_MACHINE); }, false},
        {"HKEY_USERS", [] { return OwnerCloses<RegistryKeyTraits>(HKEY_USERS); }, false},
        {"HKEY_CURRENT_CONFIG", [] { return OwnerCloses<RegistryKeyTraits>(HKEY_CURRENT_CONFIG); }, false},
        {"opened registry key", [] { return OwnerCloses<RegistryKeyTraits>(Fake<HKEY>(0x7FF0)); }, true},
        {"bitmap null", [] { return OwnerCloses<GdiObjectTraits<HBITMAP>>(nullptr); }, false},
        {"memory DC null", [] { return OwnerCloses<MemoryDcTraits>(nullptr); }, false},
        {"icon null", [] { return OwnerCloses<IconTraits>(nullptr); }, false},
        {"window null", [] { return OwnerCloses<WindowTraits>(nullptr); }, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.closes(), c.expected) << c.what;
    }
}

// Each kind really frees what it owns, through the owner's reset and its
// destructor alike, and the thread's last error is the same afterwards.
TEST(HandleOwner, EachKindFreesItsHandleAndKeepsTheLastError)
{
    struct Case
    {
        const char* what;
        // Makes a handle, hands it to an owner that closes it, and says whether it is gone.
        std::function<bool()> closedByOwner;
    };
    const Case cases[] = {
        {"event",
         []
         {
             // The raw copy stays behind so that the handle can be probed once the owner is gone.
             HANDLE event = NewEvent();
             {
                 KernelHandle owner(event);
                 // Set last in the scope, so that only the owner's destructor runs between this
                 // and the check.
                 SetLastError(kMarker);
             }
             // The order matters: the probe fails on a closed handle and would overwrite the
             // marker.
             return GetLastError() == kMarker && !IsOpenHandle(event);
         }},
        {"file view",
         []
         {
             // INVALID_HANDLE_VALUE here means memory backed by the paging file, so no file is
             // needed.
             KernelHandle mapping(
                 CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
             void* view = MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
             EXPECT_NE(view, nullptr);
             FileView owner(view);
             SetLastError(kMarker);
             owner.reset();
             // Zeroed so that a failed query leaves State at 0, which is not MEM_FREE, and the
             // case fails.
             MEMORY_BASIC_INFORMATION information = {};
             VirtualQuery(view, &information, sizeof information);
             return GetLastError() == kMarker && information.State == MEM_FREE;
         }},
        {"registry key",
         []
         {
             HKEY key = nullptr;
             EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
             {
                 RegistryKeyHandle owner(key);
                 SetLastError(kMarker);
             }
             const bool keptError = GetLastError() == kMarker;
             // With every output null the query is a mere probe: it returns an error code once the
             // key is closed.
             return keptError &&
                    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS;
         }},
        {"bitmap",
         []
         {
             HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
             EXPECT_NE(bitmap, nullptr);
             {
                 BitmapHandle owner(bitmap);
                 SetLastError(kMarker);
             }
             // GetObjectType gives 0 for a value that is no longer a live GDI object.
             return GetLastError() == kMarker && GetObjectType(bitmap) == 0;
         }},
        {"brush",
         []
         {
             HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
             EXPECT_NE(brush, nullptr);
             BrushHandle owner(brush);
             SetLastError(kMarker);
             // This case frees through reset; the destructor then finds an empty owner.
             owner.reset();
             return GetLastError() == kMarker && GetObjectType(brush) == 0;
         }},
        {"memory DC",
         []
         {
             HDC dc = CreateCompatibleDC(nullptr);
             EXPECT_NE(dc, nullptr);
             {
                 MemoryDc owner(dc);
                 SetLastError(kMarker);
             }
             return GetLastError() == kMarker && GetObjectType(dc) == 0;
         }},
        {"window",
         []
         {
             // STATIC is a system class, so nothing needs registering, and without WS_VISIBLE the
             // window stays hidden. A window can be destroyed only by the thread that created it,
             // so the owner must die on this one.
             HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                           nullptr, nullptr);
             EXPECT_NE(window, nullptr);
             {
                 WindowHandle owner(window);
                 SetLastError(kMarker);
             }
             return GetLastError() == kMarker && !IsWindow(window);
         }},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(c.closedByOwner()) << c.what;
    }
}

// A close that itself fails and sets the last error still leaves the caller's value.
TEST(HandleOwner, AFailingCloseKeepsTheLastError)
{
    // A real one: a handle value that names nothing.
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FF4));
    ASSERT_FALSE(IsOpenHandle(bogus));
    SetLastError(kMarker);
    // Shows that the plain system call does change the error, without which the check after the
    // owner's destructor would prove nothing.
    ASSERT_FALSE(CloseHandle(bogus));
    ASSERT_NE(GetLastError(), kMarker) << "the system's close must itself change the last error";
    SetLastError(kMarker);
    {
        KernelHandle owner(bogus);
    }
    EXPECT_EQ(GetLastError(), kMarker);

    // Through the traits, for reset and assignment as well as the destructor.
    using Recording = RecordingTraits<KernelHandleTraits>;
    Recording::Closed().clear();
    HandleOwner<Recording> owner(Fake<HANDLE>(0x1000));
    SetLastError(kMarker);
    owner.reset(Fake<HANDLE>(0x1004));
    EXPECT_EQ(GetLastError(), kMarker);
    // The assignment closes 0x1004 and takes 0x1008 from the temporary, which is empty when it is
    // destroyed at the end of the statement.
    owner = HandleOwner<Recording>(Fake<HANDLE>(0x1008));
    EXPECT_EQ(GetLastError(), kMarker);
    owner.reset();
    EXPECT_EQ(GetLastError(), kMarker);
    // One entry per handle, in order: 0x1000 from the first reset, 0x1004 from the assignment,
    // 0x1008 from the last reset. A second close by the temporary would add an entry.
    EXPECT_EQ(Recording::Closed(),
              (std::vector<HANDLE>{Fake<HANDLE>(0x1000), Fake<HANDLE>(0x1004), Fake<HANDLE>(0x1008)}));
}

// Passes one event from source to moved to target and probes it after each step, since a stray
// close by an emptied owner would show there.
TEST(HandleOwner, AMovedFromOwnerClosesNothing)
{
    HANDLE first = NewEvent();
    HANDLE second = NewEvent();
    {
        KernelHandle source(first);
        KernelHandle moved(std::move(source));
        EXPECT_EQ(source.get(), nullptr);
        EXPECT_FALSE(source);
        EXPECT_EQ(moved.get(), first);
        source.reset();
        EXPECT_TRUE(IsOpenHandle(first)) << "move construction";

        // Assignment closes what the target held and takes the source's handle.
        KernelHandle target(second);
        target = std::move(moved);
        EXPECT_FALSE(IsOpenHandle(second));
        EXPECT_EQ(moved.get(), nullptr);
        EXPECT_EQ(target.get(), first);
        {
            // Moving from an already empty owner yields another empty one, whose destructor must
            // not touch the event.
            KernelHandle gone(std::move(moved));
        }
        EXPECT_TRUE(IsOpenHandle(first)) << "move assignment";

        // Moving onto itself keeps the handle.
        KernelHandle& alias = target;
        // Both names are the same owner, so closing the old handle before taking the new one would
        // destroy the handle being kept.
        target = std::move(alias);
        EXPECT_TRUE(IsOpenHandle(first)) << "self assignment";
        EXPECT_EQ(target.get(), first);
    }
    // Of the owners in the scope only target still held the event, so its destructor closed it.
    EXPECT_FALSE(IsOpenHandle(first));
}

TEST(HandleOwner, ResetAndRelease)
{
    HANDLE first = NewEvent();
    HANDLE second = NewEvent();
    KernelHandle owner(first);
    EXPECT_TRUE(owner.valid());

    // The same handle again is not closed.
    owner.reset(first);
    EXPECT_TRUE(IsOpenHandle(first));

    owner.reset(second);
    EXPECT_FALSE(IsOpenHandle(first));
    EXPECT_EQ(owner.get(), second);

    // Release empties the owner without closing, so from here the test must close the event
    // itself.
    HANDLE released = owner.release();
    EXPECT_EQ(released, second);
    EXPECT_EQ(owner.get(), nullptr);
    EXPECT_FALSE(owner.valid());
    owner.reset();
    EXPECT_TRUE(IsOpenHandle(second)) << "a released handle belongs to the caller";
    // Succeeds only if the handle is still open, and keeps the test from leaking it.
    EXPECT_TRUE(CloseHandle(second));
}
