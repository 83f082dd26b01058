#include "gui/DefaultGui.h"
#include "tests/gui/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Waits up to 10 s for `condition`; false when it never held.
template <class Condition> bool WaitUntil(Condition condition)
{
    for (int i = 0; i < 10000; ++i)
    {
        if (condition())
        {
            return true;
        }
        Sleep(1);
    }
    return false;
}

TEST(MarshallingTest, TheProcedureRunsOnTheGuiThreadBeforeTheCallReturns)
{
    DefaultGui gui;
    struct Context
    {
        DWORD threadId;
        int parameterSeen;
    } context = {0, 0};
    gui.ExecuteGuiThreadAsynchronousRequest(
        [](void* parameter)
        {
            Context* c = static_cast<Context*>(parameter);
            c->threadId = GetCurrentThreadId();
            c->parameterSeen = 1;
        },
        &context);
    EXPECT_EQ(1, context.parameterSeen);
    EXPECT_NE(0u, gui.GetGuiThreadId());
    EXPECT_EQ(gui.GetGuiThreadId(), context.threadId);
    EXPECT_NE(GetCurrentThreadId(), context.threadId);
    EXPECT_FALSE(gui.IsGuiThread());
    EXPECT_EQ(0u, gui.GetQueuedRequestCount());
}

// While the GUI thread is busy with a first request, further callers queue up,
// one after the other; their procedures then run in arrival order, each on the
// GUI thread, and each caller returns only after its own procedure has run.
void ExpectConcurrentCallersToRunOneAtATimeInArrivalOrder(DefaultGui& gui)
{
    const unsigned int kCallers = 5; // caller 0 blocks the GUI thread
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    struct Shared
    {
        HANDLE release;
        HANDLE started;
        DWORD guiThreadId;
        std::mutex mutex;
        std::vector<unsigned int> order;
        std::atomic<int> wrongThread{0};
        std::atomic<int> returned{0};
        std::atomic<int> returnedTooEarly{0};
    } shared;
    shared.release = release;
    shared.started = started;
    shared.guiThreadId = gui.GetGuiThreadId();

    struct Call
    {
        Shared* shared;
        unsigned int index;
        std::atomic<bool> done{false};
    };
    std::vector<Call> calls(kCallers);
    auto procedure = [](void* parameter)
    {
        Call* call = static_cast<Call*>(parameter);
        if (GetCurrentThreadId() != call->shared->guiThreadId)
        {
            ++call->shared->wrongThread;
        }
        if (call->index == 0)
        {
            SetEvent(call->shared->started);
            WaitForSingleObject(call->shared->release, 10000);
        }
        {
            std::lock_guard<std::mutex> lock(call->shared->mutex);
            call->shared->order.push_back(call->index);
        }
        call->done = true;
    };

    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < kCallers; ++i)
    {
        calls[i].shared = &shared;
        calls[i].index = i;
        Call* call = &calls[i];
        threads.emplace_back(
            [&gui, call, procedure]
            {
                gui.ExecuteGuiThreadAsynchronousRequest(procedure, call);
                if (!call->done)
                {
                    ++call->shared->returnedTooEarly;
                }
                ++call->shared->returned;
            });
        // Each caller waits until the one before it runs (caller 0) or is queued.
        const bool waiting = i == 0 ? WaitForSingleObject(started, 10000) == WAIT_OBJECT_0
                                    : WaitUntil([&gui, i] { return gui.GetQueuedRequestCount() == i; });
        EXPECT_TRUE(waiting) << "caller " << i << " was not served or not queued";
        if (!waiting)
        {
            break;
        }
    }
    if (threads.size() == kCallers)
    {
        EXPECT_EQ(0, shared.returned.load()); // all of them wait for the GUI thread
    }
    // The threads end before the test does, whatever happened.
    SetEvent(release);
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    if (threads.size() != kCallers)
    {
        CloseHandle(release);
        CloseHandle(started);
        return;
    }

    EXPECT_EQ(std::vector<unsigned int>({0, 1, 2, 3, 4}), shared.order);
    EXPECT_EQ(0, shared.wrongThread.load());
    EXPECT_EQ(0, shared.returnedTooEarly.load());
    EXPECT_EQ(0u, gui.GetQueuedRequestCount());
    CloseHandle(release);
    CloseHandle(started);
}

TEST(MarshallingTest, ConcurrentCallersRunOneAtATimeInArrivalOrder)
{
    DefaultGui gui;
    ExpectConcurrentCallersToRunOneAtATimeInArrivalOrder(gui);
}

TEST(MarshallingTest, DestroyingTheGuiEndsItsThread)
{
    DWORD threadId = 0;
    HANDLE thread = nullptr;
    {
        DefaultGui gui;
        threadId = gui.GetGuiThreadId();
        thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 0));
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
    CloseHandle(thread);
}

// An exception that escapes a procedure on the GUI thread is shown with the
// unhandled-exception report, and the process ends with 0xC0000001.
TEST(MarshallingDeathTest, AnExceptionOnTheGuiThreadEndsTheProcess)
{
    EXPECT_EXIT(
        {
            DefaultGui gui;
            gui.ExecuteGuiThreadAsynchronousRequest(
                [](void*) { throw LMessageException("procedure failed", __PRETTY_FUNCTION__, __LINE__); },
                nullptr);
        },
        ::testing::ExitedWithCode(static_cast<int>(0xC0000001u)),
        "PSE_DisplayExceptionMessage: procedure failed");
}

// A request made on the GUI thread would wait for itself: it is a fatal assertion.
TEST(MarshallingDeathTest, ARequestFromTheGuiThreadIsAFatalAssertion)
{
    EXPECT_EXIT(
        {
            DefaultGui gui;
            gui.ExecuteGuiThreadAsynchronousRequest(
                [](void* parameter) {
                    static_cast<DefaultGui*>(parameter)->ExecuteGuiThreadAsynchronousRequest([](void*) {},
                                                                                             nullptr);
                },
                &gui);
        },
        ::testing::ExitedWithCode(static_cast<int>(0xC0000001u)),
        "PSE_DisplayExceptionMessage: Assertion failed, !IsGuiThread");
}

} // namespace

namespace
{

// The handle a new kernel object gets: the lowest free slot of the process's
// handle table, so a handle left open below it shows as a different value.
HANDLE ProbeHandle()
{
    HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(probe);
    return probe;
}

// Each request's completion event, and the GUI's own events, mutexes and thread,
// are closed again.
TEST(MarshallingTest, NoHandleOutlivesItsRequestOrItsGui)
{
    {
        DefaultGui warmUp;
        warmUp.ExecuteGuiThreadAsynchronousRequest([](void*) {}, nullptr);
    }
    DefaultGui gui;
    gui.ExecuteGuiThreadAsynchronousRequest([](void*) {}, nullptr);
    const HANDLE before = ProbeHandle();
    for (int j = 0; j < 100; ++j)
    {
        gui.ExecuteGuiThreadAsynchronousRequest([](void*) {}, nullptr);
    }
    EXPECT_EQ(before, ProbeHandle());

    for (int i = 0; i < 3; ++i)
    {
        DefaultGui other;
        other.ExecuteGuiThreadAsynchronousRequest([](void*) {}, nullptr);
    }
    EXPECT_EQ(before, ProbeHandle());
}

} // namespace

namespace
{

// A window of the GUI thread whose handler of kLoopMessage runs a message loop
// of its own until `release` is set, as the system's modal loops do inside the
// handler of a system command (the menu mode, a title-bar drag).
const UINT kLoopMessage = WM_APP + 1;

struct NestedLoop
{
    HANDLE release;
    HANDLE entered;
    std::atomic<bool> left{false};
};

// Its handler of the system command kLoopCommand runs the same loop, as the
// system's handlers of its own commands do (SC_KEYMENU, SC_MOVE).
const WPARAM kLoopCommand = 0xA000;

// And its handler of kBlockMessage holds the GUI thread (at most 15 s) until the
// event in lParam is set, after setting the event in wParam.
const UINT kBlockMessage = WM_APP + 3;

LRESULT CALLBACK NestedLoopWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kBlockMessage)
    {
        SetEvent(reinterpret_cast<HANDLE>(wParam));
        WaitForSingleObject(reinterpret_cast<HANDLE>(lParam), 15000);
        return 0;
    }
    if (message != kLoopMessage && !(message == WM_SYSCOMMAND && wParam == kLoopCommand))
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    NestedLoop* loop = reinterpret_cast<NestedLoop*>(lParam);
    SetEvent(loop->entered);
    // At most 15 s, so that a GUI that does not serve its calls here fails the test rather than hangs it.
    const ULONGLONG end = GetTickCount64() + 15000;
    while (GetTickCount64() < end &&
           MsgWaitForMultipleObjects(1, &loop->release, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0)
    {
        MSG queued;
        while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE))
        {
            DispatchMessageW(&queued);
        }
    }
    loop->left = true;
    return 0;
}

// Makes a window with that handler on the GUI thread (destroyed with the GUI thread).
HWND MakeNestedLoopWindow(DefaultGui& gui)
{
    struct Made
    {
        HWND window;
    } made = {nullptr};
    gui.ExecuteGuiThreadAsynchronousRequest(
        [](void* parameter)
        {
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = NestedLoopWindowProcedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"KelvarnTest.NestedLoop";
            RegisterClassW(&windowClass);
            static_cast<Made*>(parameter)->window =
                CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
        },
        &made);
    return made.window;
}

// While a handler of the GUI thread runs a message loop of its own (as the
// system does in menu mode or while a title bar is dragged), calls from other
// threads still run, in arrival order and one at a time, and the callers return.
TEST(MarshallingTest, CallsRunInsideAModalLoopOfTheGuiThread)
{
    DefaultGui gui;
    HWND window = MakeNestedLoopWindow(gui);
    ASSERT_NE(nullptr, window);
    NestedLoop loop;
    loop.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    loop.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(PostMessageW(window, kLoopMessage, 0, reinterpret_cast<LPARAM>(&loop)));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(loop.entered, 10000));

    ExpectConcurrentCallersToRunOneAtATimeInArrivalOrder(gui);
    // Still inside the loop: the calls did not wait for it to end.
    EXPECT_FALSE(loop.left.load());
    SetEvent(loop.release);
    EXPECT_TRUE(WaitUntil([&loop] { return loop.left.load(); }));
    CloseHandle(loop.release);
    CloseHandle(loop.entered);
}

// A call queued while the GUI thread works through its messages, with a system
// command behind it that starts a modal loop (as a lone Alt behind the call's
// message does), runs before that loop and does not wait for it to end.
TEST(MarshallingTest, ACallQueuedBeforeAMessageThatStartsAModalLoopDoesNotWaitForTheLoop)
{
    DefaultGui gui;
    HWND window = MakeNestedLoopWindow(gui);
    ASSERT_NE(nullptr, window);
    HANDLE blocked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE unblock = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    NestedLoop loop;
    loop.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    loop.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The GUI thread is inside a handler of its own loop, with the rest of its messages still to come.
    ASSERT_TRUE(PostMessageW(window, kBlockMessage, reinterpret_cast<WPARAM>(blocked),
                             reinterpret_cast<LPARAM>(unblock)));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(blocked, 10000));

    std::atomic<bool> ran{false};
    std::thread caller(
        [&gui, &ran]
        {
            gui.ExecuteGuiThreadAsynchronousRequest(
                [](void* parameter) { *static_cast<std::atomic<bool>*>(parameter) = true; }, &ran);
        });
    // Once counted, the call's message has been posted; the loop's command comes after it.
    ASSERT_TRUE(WaitUntil([&gui] { return gui.GetQueuedRequestCount() == 1; }));
    ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, kLoopCommand, reinterpret_cast<LPARAM>(&loop)));
    SetEvent(unblock);

    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(loop.entered, 10000));
    const bool ranWhileTheLoopRuns = WaitUntil([&ran] { return ran.load(); }) && !loop.left.load();
    SetEvent(loop.release);
    caller.join();
    EXPECT_TRUE(ranWhileTheLoopRuns);
    EXPECT_TRUE(WaitUntil([&loop] { return loop.left.load(); }));
    for (HANDLE handle : {blocked, unblock, loop.release, loop.entered})
    {
        CloseHandle(handle);
    }
}

// A call that runs a message loop of its own does not let the next call start
// inside it: that one runs when the first has returned.
TEST(MarshallingTest, ACallThatRunsAMessageLoopIsNotInterruptedByTheNextCall)
{
    DefaultGui gui;
    const UINT kStop = WM_APP + 2;
    struct Shared
    {
        DefaultGui* gui;
        UINT stop;
        HANDLE entered;
        std::atomic<bool> secondRan{false};
        std::atomic<bool> secondRanInside{false};
        std::atomic<int> requestMessages{0};
    } shared;
    shared.gui = &gui;
    shared.stop = kStop;
    shared.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    std::thread first(
        [&shared]
        {
            shared.gui->ExecuteGuiThreadAsynchronousRequest(
                [](void* parameter)
                {
                    Shared* s = static_cast<Shared*>(parameter);
                    SetEvent(s->entered);
                    // Until the test's stop message, which comes after the second call's message.
                    const ULONGLONG end = GetTickCount64() + 20000;
                    MSG queued;
                    for (bool stopped = false; !stopped && GetTickCount64() < end;)
                    {
                        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
                        while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE))
                        {
                            if (queued.message == s->stop)
                            {
                                stopped = true;
                                break;
                            }
                            if (queued.hwnd == s->gui->GetRequestWindow())
                            {
                                ++s->requestMessages;
                            }
                            DispatchMessageW(&queued);
                            if (s->secondRan)
                            {
                                s->secondRanInside = true;
                            }
                        }
                    }
                },
                &shared);
        });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(shared.entered, 10000));
    std::thread second(
        [&shared]
        {
            shared.gui->ExecuteGuiThreadAsynchronousRequest(
                [](void* parameter) { static_cast<Shared*>(parameter)->secondRan = true; }, &shared);
        });
    // Once counted, the second call's message has been posted; the stop message comes after it.
    ASSERT_TRUE(WaitUntil([&gui] { return gui.GetQueuedRequestCount() == 1; }));
    ASSERT_TRUE(PostThreadMessageW(gui.GetGuiThreadId(), kStop, 0, 0));
    first.join();
    second.join();
    // The second call's message was dispatched inside the first call's loop (the first call's own
    // message may be there too: its loop can take the call off the queue by its event before the
    // message is read).
    EXPECT_LE(1, shared.requestMessages.load());
    EXPECT_FALSE(shared.secondRanInside.load());
    EXPECT_TRUE(shared.secondRan.load());
    CloseHandle(shared.entered);
}

} // namespace
