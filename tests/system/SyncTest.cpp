/*
 * Exercises the event, mutex, critical section and multi-object wait wrappers, mostly against real
 * kernel objects. Failures that are hard to get from a running system are provoked by handles with
 * reduced access, by a bogus handle or by exchanging entries of the OS call table through
 * ScopedOsCalls. Alertable waits are driven by a routine that the test thread queues to itself and
 * configures through globals, so QueueSleepingApc has to run on the waiting thread before the
 * wait. The remaining-time arithmetic is checked without real time, by giving WaitLoop a scripted
 * wait and clock.
 */
#include "SystemTestSupport.h"

#include "lcommon/system/CriticalSection.h"
#include "lcommon/system/Event.h"
#include "lcommon/system/LCriticalSection.h"
#include "lcommon/system/LEvent.h"
#include "lcommon/system/LMutex.h"
#include "lcommon/system/LWaiter.h"
#include "lcommon/system/OsSeams.h"
#include "lcommon/system/SystemManager.h"
#include "lcommon/system/WaitLoop.h"

#include <sddl.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Wraps a duplicate of `handle` that carries only `access`.
HANDLE DuplicateWithAccess(HANDLE handle, DWORD access)
{
    // Options are 0, not DUPLICATE_SAME_ACCESS, so the mask in `access` counts. The result stays
    // null if duplication fails, which EXPECT_TRUE reports without ending the test.
    HANDLE duplicate = nullptr;
    EXPECT_TRUE(
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, access, FALSE, 0));
    return duplicate;
}

// Builds an LEvent around a handle made elsewhere, here one without the right to change the event,
// so that Set and Reset are refused by the system itself.
class RestrictedEvent : public LEvent
{
public:
    explicit RestrictedEvent(HANDLE handle) : LEvent(handle) {}
};

// An APC that sleeps inside the wait and counts its calls.
std::atomic<int> g_apcCalls(0);
// This setting and the next need no atomics: the routine reads them on the same thread that wrote
// them, during that thread's own wait.
DWORD g_apcSleepMs = 0;
HANDLE g_apcEventToSet = nullptr;

// The event is set only after the sleep, so a wait cannot see the signal before the routine's time
// has been used up.
void CALLBACK SleepingApc(ULONG_PTR)
{
    ++g_apcCalls;
    Sleep(g_apcSleepMs);
    if (g_apcEventToSet != nullptr)
    {
        SetEvent(g_apcEventToSet);
    }
}

// Nothing runs here: the routine starts once this thread enters an alertable wait. Its settings
// are shared globals, so a second call before that wait would change them for the routine already
// queued.
void QueueSleepingApc(DWORD sleepMs, HANDLE eventToSet = nullptr)
{
    g_apcCalls = 0;
    g_apcSleepMs = sleepMs;
    g_apcEventToSet = eventToSet;
    ASSERT_NE(0u, QueueUserAPC(&SleepingApc, GetCurrentThread(), 0));
}

// Opens without creating, and counts a failed open as absence. A named event disappears with its
// last handle, so false after a scope has ended shows that no handle was left behind; the probe
// closes its own for the same reason.
bool NamedEventExists(const std::wstring& name)
{
    HANDLE handle = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (handle == nullptr)
    {
        return false;
    }
    CloseHandle(handle);
    return true;
}

// A bogus handle value the wait functions reject (ERROR_INVALID_HANDLE).
HANDLE const kBogusHandle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFF0));

} // namespace

// ---- LEvent -------------------------------------------------------------------------------------------

TEST(LEventTest, NotificationEventStaysSignalledUntilReset)
{
    // A limit of 0 makes Wait a poll that returns 1 for signalled and 0 for timed out.
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    EXPECT_EQ(0u, event->Wait(0, 0));
    event->Set();
    EXPECT_EQ(1u, event->Wait(0, 0));
    EXPECT_EQ(1u, event->Wait(0, 0));
    event->Reset();
    EXPECT_EQ(0u, event->Wait(0, 0));
}

TEST(LEventTest, SynchronizationEventReleasesOneWait)
{
    LPtrRef<LSyncronizationEvent> event = LSyncronizationEvent::Create();
    EXPECT_EQ(0u, event->Wait(0, 0));
    event->Set();
    EXPECT_EQ(1u, event->Wait(0, 0));
    // The wait before this one consumed the signal, so the second poll times out.
    EXPECT_EQ(0u, event->Wait(0, 0));
    LSyncronizationEvent initiallySet(LUnicodeString(), true, false);
    EXPECT_EQ(1u, initiallySet.Wait(0, 0));
}

TEST(LEventTest, FailIfExistsThrowsAndClosesTheNewHandle)
{
    std::wstring name = UniqueName(L"KelvarnTestLEvent");
    {
        // The last argument asks for an exception if the name is already taken.
        LNotificationEvent first(name.c_str(), false, true);
        // Without the flag an existing event is opened.
        LNotificationEvent opened(name.c_str(), false, false);
        // A signal set through one object and seen through the other proves that both refer to the
        // same kernel event.
        first.Set();
        EXPECT_EQ(1u, opened.Wait(0, 0));
        EXPECT_THROW(LNotificationEvent(name.c_str(), false, true), LEvent::AlreadyCreatedException);
        EXPECT_TRUE(NamedEventExists(name));
    }
    // Had the failed construction kept its handle, the event would still exist.
    EXPECT_FALSE(NamedEventExists(name));
}

TEST(LEventTest, NameOfAnotherObjectKindCannotBeCreated)
{
    std::wstring name = UniqueName(L"KelvarnTestLEventMutex");
    // Events and mutexes share one set of names, so creating an event under this one fails instead
    // of opening anything. The mutex has to stay open until after the check, or the name would be
    // free again.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, mutex);
    EXPECT_THROW(LSyncronizationEvent(name.c_str(), false, false), LEvent::UnableToCreateException);
    CloseHandle(mutex);
}

TEST(LEventTest, SetAndResetFailuresThrow)
{
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    // SYNCHRONIZE permits waiting only; SetEvent and ResetEvent need EVENT_MODIFY_STATE.
    RestrictedEvent restricted(DuplicateWithAccess(event->GetHandle(), SYNCHRONIZE));
    EXPECT_THROW(restricted.Set(), LEvent::UnableToSetException);
    EXPECT_THROW(restricted.Reset(), LEvent::UnableToResetException);
    // The exceptions of this family carry no location.
    try
    {
        // Repeated with a handler because EXPECT_THROW gives no access to the exception object.
        restricted.Set();
        FAIL();
    }
    catch (const LEvent::Exception& e)
    {
        EXPECT_EQ(nullptr, e.GetLocation());
        EXPECT_EQ(0u, e.GetLine());
    }
}

// ---- LWaitableObject::Wait ------------------------------------------------------------------------------

TEST(WaitTest, UnexpectedResultThrows)
{
    LWaitableObject bogus(kBogusHandle);
    try
    {
        bogus.Wait(0, 0);
        FAIL() << "no exception";
    }
    catch (const LStringException& e)
    {
        EXPECT_EQ("Unexpected result from wait function", MessageOf(e));
        // The location holds the whole signature, so a change to the parameters or return type of
        // Wait has to be followed here.
        EXPECT_STREQ("unsigned int __cdecl LWaitableObject::Wait(unsigned int,unsigned int)",
                     e.GetLocation());
    }
}

// The remaining-time logic of the alertable waits, on a clock of its own: each
// scripted wait returns its result after the clock has moved on by `takes`.
TEST(WaitLoopTest, AlertableTimedWaitGoesOnWithTheTimeThatRemains)
{
    struct Step
    {
        DWORD result;
        DWORD takes;
    };
    struct Case
    {
        const char* title;
        DWORD timeout;
        bool alertable;
        DWORD clockStart;
        std::vector<Step> steps;
        // The limit expected at each call. Comparing the list checks the number of waits as well
        // as the arithmetic.
        std::vector<DWORD> timeoutsGiven;
        DWORD result;
    };
    const DWORD io = WAIT_IO_COMPLETION;
    // In the first case 800 of 1000 ms are used, so the second wait gets 200. In the wrap case the
    // clock moves by 0x200 = 512 from 0xFFFFFF00 to 0x100; the unsigned difference is still 512
    // and leaves 488. Once nothing remains, as after 300 or 600 of 300 ms, the result is
    // WAIT_TIMEOUT without another wait. INFINITE is handed on unreduced.
    const Case cases[] = {
        {"a routine, then the object",
         1000,
         true,
         5000,
         {{io, 800}, {WAIT_OBJECT_0, 50}},
         {1000, 200},
         WAIT_OBJECT_0},
        {"routines, then the rest runs out",
         1000,
         true,
         5000,
         {{io, 100}, {io, 250}, {WAIT_TIMEOUT, 650}},
         {1000, 900, 650},
         WAIT_TIMEOUT},
        {"the routine used up more than the time", 300, true, 5000, {{io, 600}}, {300}, WAIT_TIMEOUT},
        {"the routine used up exactly the time", 300, true, 5000, {{io, 300}}, {300}, WAIT_TIMEOUT},
        {"a routine that took no time",
         300,
         true,
         5000,
         {{io, 0}, {WAIT_OBJECT_0 + 1, 0}},
         {300, 300},
         WAIT_OBJECT_0 + 1},
        {"the tick count wraps",
         1000,
         true,
         0xFFFFFF00u,
         {{io, 0x200}, {WAIT_OBJECT_0, 0}},
         {1000, 488},
         WAIT_OBJECT_0},
        {"without limit",
         INFINITE,
         true,
         5000,
         {{io, 70000}, {io, 70000}, {WAIT_ABANDONED, 0}},
         {INFINITE, INFINITE, INFINITE},
         WAIT_ABANDONED},
        {"not alertable: one wait, its result as it is", 500, false, 5000, {{io, 10}}, {500}, io},
    };
    for (const Case& c : cases)
    {
        DWORD now = c.clockStart;
        size_t next = 0;
        std::vector<DWORD> given;
        bool alertableEachTime = true;
        DWORD result = LCommon::System::WaitLoop(
            c.timeout, c.alertable,
            [&](DWORD timeout, BOOL alertable) -> DWORD
            {
                // Recorded before the script is consulted, so that a surplus wait also shows up as
                // an extra entry in the list.
                given.push_back(timeout);
                // Compared with FALSE because a BOOL may hold any non-zero value for true.
                alertableEachTime = alertableEachTime && (alertable != FALSE) == c.alertable;
                if (next == c.steps.size())
                {
                    return WAIT_FAILED; // waited once more than scripted
                }
                now += c.steps[next].takes;
                return c.steps[next++].result;
            },
            [&] { return now; });
        EXPECT_EQ(c.result, result) << c.title;
        EXPECT_EQ(c.timeoutsGiven, given) << c.title;
        EXPECT_TRUE(alertableEachTime) << c.title;
    }
}

// A routine that runs during a timed alertable wait does not end it: the wait
// goes on and sees what the routine signalled.
TEST(WaitTest, AlertableTimedWaitGoesOnAfterARoutine)
{
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    QueueSleepingApc(0, event->GetHandle());
    // The system ends an alertable wait with WAIT_IO_COMPLETION after running a routine. Getting 1
    // shows that Wait went on and found the event set; the long limit is only a bound for a
    // failing run.
    EXPECT_EQ(1u, event->Wait(60000, 1));
    EXPECT_EQ(1, g_apcCalls.load());
}

// A routine that takes longer than the whole limit ends the wait as a timeout.
TEST(WaitTest, AlertableTimedWaitEndsAsATimeoutWhenTheRoutineUsedUpTheTime)
{
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    QueueSleepingApc(100);
    // The routine sleeps 100 ms against a limit of 20, so nothing remains for a second wait. No
    // event was handed to it, so the object stays unsignalled.
    EXPECT_EQ(0u, event->Wait(20, 1));
    EXPECT_EQ(1, g_apcCalls.load());
}

TEST(WaitTest, AlertableWaitSeesWhatTheRoutineSignals)
{
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    QueueSleepingApc(0, event->GetHandle());
    // Without a limit there is no remaining time to work out. Only the routine sets the event, so
    // if it did not run this wait would not return.
    EXPECT_EQ(1u, event->Wait(INFINITE, 1));
    EXPECT_EQ(1, g_apcCalls.load());
}

TEST(WaitTest, NonAlertableWaitRunsNoRoutine)
{
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    QueueSleepingApc(0);
    // The second argument 0 makes the wait non-alertable, so the routine stays queued for the
    // whole 50 ms.
    EXPECT_EQ(0u, event->Wait(50, 0));
    EXPECT_EQ(0, g_apcCalls.load());
    // Run it now so that it does not leak into another test.
    SleepEx(0, TRUE);
    EXPECT_EQ(1, g_apcCalls.load());
}

// ---- LMutex ---------------------------------------------------------------------------------------------

TEST(LMutexTest, LockerIsReentrantAndTimesOutAgainstAnotherOwner)
{
    LPtrRef<LMutex> mutex = LMutex::Create();
    {
        LMutexLocker outer(mutex, 0);
        // A Windows mutex lets its owning thread acquire it again and counts the acquisitions, so
        // each locker has to release exactly one.
        LMutexLocker inner(mutex, 0);
        bool timedOut = false;
        // Ownership belongs to a thread, so a conflict can only be shown from another one. The
        // exception is caught inside the thread function because one that left it would terminate
        // the process.
        std::thread other(
            [&]
            {
                try
                {
                    LMutexLocker locker(mutex, 0);
                }
                catch (const LMutex::TimeoutException& e)
                {
                    // One flag covers two checks: it stays false if nothing is thrown and also if
                    // the exception carries a location.
                    timedOut = e.GetLocation() == nullptr;
                }
            });
        other.join();
        EXPECT_TRUE(timedOut);
    }
    // Both lockers released their ownership: another thread gets the mutex.
    bool acquired = false;
    std::thread other(
        [&]
        {
            LMutexLocker locker(mutex, 0);
            acquired = true;
        });
    other.join();
    EXPECT_TRUE(acquired);
}

TEST(LMutexTest, AbandonedMutexCountsAsAcquired)
{
    LPtrRef<LMutex> mutex = LMutex::Create();
    // The owner ends without releasing the mutex, which leaves it abandoned.
    std::thread owner([&] { EXPECT_EQ(1u, mutex->Wait(0, 0)); });
    // A mutex becomes abandoned only when its owning thread ends, so the join has to come before
    // the next wait.
    owner.join();
    std::unique_ptr<LMutexLocker> locker;
    // The system reports WAIT_ABANDONED here but grants ownership all the same. The locker sits in
    // a pointer so that the test can release it midway.
    ASSERT_NO_THROW(locker.reset(new LMutexLocker(mutex, 0)));
    // This thread owns it now: another thread finds it taken until the locker ends.
    unsigned int otherResult = 2;
    // The variable starts at 2, which is neither expected result, so a thread that wrote nothing
    // would be noticed.
    std::thread taken([&] { otherResult = mutex->Wait(0, 0); });
    taken.join();
    EXPECT_EQ(0u, otherResult);
    locker.reset();
    std::thread released(
        [&]
        {
            otherResult = mutex->Wait(0, 0);
            if (otherResult == 1)
            {
                // No locker guards this direct wait, so the thread gives the mutex back itself;
                // otherwise it would be abandoned again.
                ReleaseMutex(mutex->GetHandle());
            }
        });
    released.join();
    EXPECT_EQ(1u, otherResult);
}

// ---- LCriticalSection -----------------------------------------------------------------------------------

TEST(LCriticalSectionTest, LockerExcludesOtherThreads)
{
    LPtrRef<LCriticalSection> section = LCriticalSection::Create();
    LPtrRef<LCommon::System::CriticalSection> systemSection = LCommon::System::CriticalSection::Create();
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    LCriticalSectionLocker locker(section);
                    LCriticalSectionLocker reentered(section);
                    // The threads take the two locks in the same order, the LCriticalSection
                    // first, so they cannot block each other for good.
                    systemSection->Enter();
                    // Reading and writing are separate steps, and in 21 of the 2000 rounds the
                    // thread offers its time slice in between. Without exclusion, updates would
                    // get lost and the total would fall below 4 * 2000 = 8000.
                    int value = counter;
                    if (i % 97 == 0)
                    {
                        Sleep(0);
                    }
                    counter = value + 1;
                    systemSection->Leave();
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(8000, counter);
}

// ---- LWaiter --------------------------------------------------------------------------------------------

TEST(LWaiterTest, SetRules)
{
    LWaiter waiter;
    try
    {
        waiter.Wait(0, 0);
        FAIL() << "no exception";
    }
    catch (const LStringException& e)
    {
        EXPECT_EQ("Empty waiter", MessageOf(e));
    }

    LPtrRef<LWaitableObject> first(LNotificationEvent::Create());
    waiter.AddObject(first);
    try
    {
        // WaitForMultipleObjects does not allow the same handle twice in its array, so the set
        // refuses the second one when it is added.
        waiter.AddObject(first);
        FAIL() << "no exception";
    }
    catch (const LStringException& e)
    {
        EXPECT_EQ("Duplicate object", MessageOf(e));
        EXPECT_STREQ("void __cdecl LWaiter::AddObject(class LPtrRef<class LWaitableObject>)",
                     e.GetLocation());
    }
    // Counting starts at 1 because `first` is already in the set; 63 more make 64, which is
    // MAXIMUM_WAIT_OBJECTS.
    for (int i = 1; i < 64; ++i)
    {
        waiter.AddObject(LPtrRef<LWaitableObject>(LNotificationEvent::Create()));
    }
    EXPECT_EQ(64u, waiter.GetCount());
    try
    {
        waiter.AddObject(LPtrRef<LWaitableObject>(LNotificationEvent::Create()));
        FAIL() << "no exception";
    }
    catch (const LStringException& e)
    {
        EXPECT_EQ("Too many objects", MessageOf(e));
    }
    // The refused object left the full set unchanged and usable; a timeout comes back as an
    // invalid reference, not as an exception.
    EXPECT_EQ(64u, waiter.GetCount());
    EXPECT_FALSE(waiter.Wait(0, 0).Valid());
}

TEST(LWaiterTest, ReturnsTheSignalledObjectAndTheFirstAddedOfSeveral)
{
    LPtrRef<LNotificationEvent> a = LNotificationEvent::Create();
    LPtrRef<LNotificationEvent> b = LNotificationEvent::Create();
    LPtrRef<LNotificationEvent> c = LNotificationEvent::Create();
    LWaiter waiter;
    waiter.AddObject(a);
    waiter.AddObject(b);
    waiter.AddObject(c);
    EXPECT_FALSE(waiter.Wait(0, 1).Valid());
    c->Set();
    EXPECT_EQ(c.Get(), waiter.Wait(0, 0).Get());
    b->Set();
    // c is still signalled, since nothing reset it. b wins because the system reports the lowest
    // signalled index, and a then wins over both.
    EXPECT_EQ(b.Get(), waiter.Wait(INFINITE, 1).Get());
    a->Set();
    EXPECT_EQ(a.Get(), waiter.Wait(0, 0).Get());
}

TEST(LWaiterTest, AbandonedMutexIsReturned)
{
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    LPtrRef<LMutex> mutex = LMutex::Create();
    std::thread owner([&] { EXPECT_EQ(1u, mutex->Wait(0, 0)); });
    owner.join();
    LWaiter waiter;
    waiter.AddObject(event);
    waiter.AddObject(mutex);
    // With the mutex at index 1 the system returns WAIT_ABANDONED_0 + 1 = 0x81, which has to lead
    // back to the second object just as WAIT_OBJECT_0 + 1 does.
    EXPECT_EQ(mutex.Get(), waiter.Wait(0, 0).Get());
    // The wait made this thread the owner, so it also has to release.
    ReleaseMutex(mutex->GetHandle());
}

TEST(LWaiterTest, WakesWhenAnotherThreadSignals)
{
    LPtrRef<LSyncronizationEvent> event = LSyncronizationEvent::Create();
    LWaiter waiter;
    // An event that stays unsignalled takes index 0, so the right answer is not simply the first
    // object.
    waiter.AddObject(LNotificationEvent::Create());
    waiter.AddObject(event);
    std::thread setter(
        [&]
        {
            // The pause makes it likely that the main thread is already waiting. The result does
            // not depend on it, since the event stays set until a wait takes it.
            Sleep(50);
            event->Set();
        });
    EXPECT_EQ(event.Get(), waiter.Wait(5000, 1).Get());
    setter.join();
}

TEST(LWaiterTest, AlertableTimedWaitGoesOnAfterARoutine)
{
    LPtrRef<LNotificationEvent> event = LNotificationEvent::Create();
    LWaiter waiter;
    waiter.AddObject(LNotificationEvent::Create());
    waiter.AddObject(event);
    QueueSleepingApc(0, event->GetHandle());
    EXPECT_EQ(event.Get(), waiter.Wait(60000, 1).Get());
    EXPECT_EQ(1, g_apcCalls.load());
}

TEST(LWaiterTest, UnexpectedResultThrowsWithResultAndLastError)
{
    LWaiter waiter;
    waiter.AddObject(LPtrRef<LWaitableObject>(new LWaitableObject(kBogusHandle)));
    try
    {
        waiter.Wait(0, 0);
        FAIL() << "no exception";
    }
    catch (const LUnicodeStringException& e)
    {
        // WAIT_FAILED is 0xFFFFFFFF and appears as -1 when printed signed; 6 is
        // ERROR_INVALID_HANDLE.
        EXPECT_EQ(L"Unexpected result while waiting (result: -1, last error: 6)", MessageOf(e));
    }
}

// ---- LCommon::System::Event -----------------------------------------------------------------------------

using LCommon::System::Event;

TEST(SystemEventTest, NamespaceRule)
{
    struct Case
    {
        const wchar_t* name;
        Event::NsType type;
        bool supported;
        const wchar_t* expected;
    };
    // Support for namespaces is passed in, so both outcomes can be tested on one system. A prefix
    // needs a known type, support and a name: an empty name stays empty, which keeps the event
    // unnamed.
    const Case cases[] = {
        {L"N", Event::kNsNone, true, L"N"},
        {L"N", Event::kNsLocal, true, L"Local\\N"},
        {L"N", Event::kNsGlobal, true, L"Global\\N"},
        {L"N", Event::kNsGlobal, false, L"N"},
        {L"N", Event::kNsLocal, false, L"N"},
        {L"", Event::kNsGlobal, true, L""},
        {L"N", static_cast<Event::NsType>(7), true, L"N"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::wstring(c.expected), ToStd(Event::PlaceName(c.name, c.type, c.supported)))
            << c.name << " " << c.type << " " << c.supported;
    }
}

TEST(SystemEventTest, CreatesInTheGlobalNamespaceAndRefusesAnExistingName)
{
    ASSERT_TRUE(LCommon::System::Manager::Instance().SupportsNamespaces());
    std::wstring name = UniqueName(L"KelvarnTestSystemEvent");
    {
        Event event(1, 0, 1, name.c_str(), Event::kNsGlobal);
        EXPECT_TRUE(NamedEventExists(L"Global\\" + name));
        try
        {
            Event(1, 0, 1, name.c_str(), Event::kNsGlobal);
            FAIL() << "no exception";
        }
        catch (const Event::AlreadyExistsException& e)
        {
            // 183 is ERROR_ALREADY_EXISTS.
            EXPECT_EQ(183u, e.GetWindowsErrorCode());
        }
        event.Set();
        EXPECT_EQ(1u, event.Wait(0, 0));
        event.Reset();
        EXPECT_EQ(0u, event.Wait(0, 0));
    }
    // The refused second event left no handle open.
    EXPECT_FALSE(NamedEventExists(L"Global\\" + name));
}

TEST(SystemEventTest, UnnamedEventsDoNotCollide)
{
    Event first(0, 1, 1, LUnicodeString(), Event::kNsGlobal);
    // Both events refuse an existing name. Had the empty name received a prefix, this one would
    // collide with the first.
    Event second(0, 0, 1, LUnicodeString(), Event::kNsGlobal);
    EXPECT_EQ(1u, first.Wait(0, 0));
    EXPECT_EQ(0u, first.Wait(0, 0));
    EXPECT_EQ(0u, second.Wait(0, 0));
}

TEST(SystemEventTest, InitializeReplacesTheHandle)
{
    Event event(1, 1, 0, LUnicodeString(), Event::kNsNone);
    HANDLE before = event.GetHandle();
    event.Initialize(1, 0, 0, LUnicodeString(), Event::kNsNone, 0,
                     LPtrRef<LCommon::System::SecurityDescriptor>());
    // Windows may reuse the value of a closed handle, so the values are sure to differ only if the
    // new event is created before the old handle is closed.
    EXPECT_NE(before, event.GetHandle());
    EXPECT_EQ(0u, event.Wait(0, 0));
}

TEST(SystemEventTest, NameOfAnotherObjectKindThrowsWithTheLastError)
{
    std::wstring name = UniqueName(L"KelvarnTestSystemEventMutex");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, mutex);
    try
    {
        Event(1, 0, 0, name.c_str(), Event::kNsNone);
        FAIL() << "no exception";
    }
    catch (const Event::AccessDeniedException&)
    {
        // This handler comes before the one for Event::Exception so that a report of denied access
        // is told apart from a general failure.
        FAIL() << "wrong class";
    }
    catch (const Event::Exception& e)
    {
        EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_HANDLE), e.GetWindowsErrorCode());
    }
    CloseHandle(mutex);
}

TEST(SystemEventTest, AccessDeniedForAProtectedExistingEvent)
{
    // An existing event whose descriptor grants nobody anything.
    std::wstring name = UniqueName(L"KelvarnTestProtectedEvent");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // "D:P" is an access list without entries, which grants nothing; a missing list would grant
    // everything.
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    HANDLE existing = CreateEventW(&attributes, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, existing);
    // Where the system does not enforce the descriptor, a stand-in refuses the creation as it would.
    std::unique_ptr<LCommon::System::ScopedOsCalls> refusing;
    // Creating under an existing name opens that event with full access, so a system that enforces
    // the descriptor returns null here.
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (probe != nullptr)
    {
        CloseHandle(probe);
        LCommon::System::OsCalls calls = LCommon::System::RealOsCalls();
        calls.CreateEventU = [](LPSECURITY_ATTRIBUTES, BOOL, BOOL, const wchar_t*) -> HANDLE
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        };
        // Kept in a pointer outside this block, so that the replacement is still in force when the
        // event is constructed below.
        refusing.reset(new LCommon::System::ScopedOsCalls(calls));
    }
    try
    {
        Event(1, 0, 0, name.c_str(), Event::kNsNone);
        // Unlike FAIL, this does not return from the test, so the handle and the descriptor are
        // still released.
        ADD_FAILURE() << "no exception";
    }
    catch (const Event::AccessDeniedException& e)
    {
        EXPECT_EQ(5u, e.GetWindowsErrorCode());
    }
    CloseHandle(existing);
    LocalFree(descriptor);
}

namespace
{

// Starts as an ordinary event and then exchanges its handle for a duplicate that can only be
// waited on. The duplicate alone keeps the kernel object alive.
class RestrictedSystemEvent : public Event
{
public:
    RestrictedSystemEvent() : Event(1, 0, 0, LUnicodeString(), kNsNone)
    {
        SetHandle(LPtrRef<LCommon::System::Handle>(
            new LCommon::System::Handle(DuplicateWithAccess(GetHandle(), SYNCHRONIZE))));
    }
};

} // namespace

TEST(SystemEventTest, SetFailureThrowsWithTheLastError)
{
    RestrictedSystemEvent event;
    try
    {
        event.Set();
        FAIL() << "no exception";
    }
    catch (const Event::Exception& e)
    {
        EXPECT_EQ(static_cast<uint32_t>(ERROR_ACCESS_DENIED), e.GetWindowsErrorCode());
        EXPECT_STREQ("void __cdecl LCommon::System::Event::Set(void)", e.GetLocation());
    }
}

TEST(SystemEventTest, NeedsTheSystemManager)
{
    // Later tests need the manager too, so both ways out create it again before anything can leave
    // the test.
    LCommon::System::Manager::DeleteInstance();
    try
    {
        Event(1, 0, 0, L"x", Event::kNsGlobal);
        LCommon::System::Manager::CreateInstance();
        FAIL() << "no exception";
    }
    catch (const LMessageException& e)
    {
        LCommon::System::Manager::CreateInstance();
        EXPECT_STREQ("Assertion failed, g_instance != 0", e.GetMessageText());
    }
}

TEST(LMutexTest, CreationFailure)
{
    using namespace LCommon::System;
    // Creating an unnamed mutex does not fail in a healthy process: a stand-in refuses it.
    OsCalls calls = RealOsCalls();
    calls.CreateMutexU = [](LPSECURITY_ATTRIBUTES, BOOL, const wchar_t*) -> HANDLE
    {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    };
    {
        ScopedOsCalls refusing(calls);
        EXPECT_THROW(LMutex::Create(), LMutex::UnableToCreateException);
    }
    // Runs after the scope of the replacement, so success also shows that the real calls are back.
    EXPECT_NE(nullptr, LMutex::Create()->GetHandle());
}
