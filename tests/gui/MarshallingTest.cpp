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
TEST(MarshallingTest, ConcurrentCallersRunOneAtATimeInArrivalOrder)
{
    DefaultGui gui;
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
        if (i == 0)
        {
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 10000));
        }
        else
        {
            ASSERT_TRUE(WaitUntil([&gui, i] { return gui.GetQueuedRequestCount() == i; }));
        }
    }
    EXPECT_EQ(0, shared.returned.load()); // all of them wait for the GUI thread
    SetEvent(release);
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    EXPECT_EQ(std::vector<unsigned int>({0, 1, 2, 3, 4}), shared.order);
    EXPECT_EQ(0, shared.wrongThread.load());
    EXPECT_EQ(0, shared.returnedTooEarly.load());
    EXPECT_EQ(0u, gui.GetQueuedRequestCount());
    CloseHandle(release);
    CloseHandle(started);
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
