/*
 * Runs threads whose body signals m_running and then parks on m_release, so a test decides how
 * long a thread lives. Outcome fields are set before Start, and checks follow a wait on m_running
 * or on the thread, which fixes the moment they look at. Where the system's view matters, or the
 * object may already be gone, a separate handle is opened while the body is still parked. The last
 * test replaces the system calls behind Start and Terminate to make them fail.
 */
#include "SystemTestSupport.h"

#include "lcommon/system/LEvent.h"
#include "lcommon/system/LThread.h"
#include "lcommon/system/LWaiter.h"
#include "lcommon/system/OsSeams.h"

#include <atomic>

namespace
{

// A thread whose body waits for `release` and then returns `exitCode` or throws.
class TestThread : public LThread
{
public:
    TestThread(std::atomic<int>* destroyed = nullptr)
        : m_release(LNotificationEvent::Create()), m_running(LNotificationEvent::Create()),
          m_destroyed(destroyed)
    {
    }
    // Counts destructions, so a test can tell when the last reference was dropped, even if that
    // happens on the thread itself.
    ~TestThread() noexcept(false) override
    {
        if (m_destroyed)
        {
            ++*m_destroyed;
        }
    }

    // Held by reference count, so a test can keep m_release and set it after giving up the thread
    // object.
    LPtrRef<LNotificationEvent> m_release;
    LPtrRef<LNotificationEvent> m_running;
    // Plain fields are enough here: tests write them before Start, while no body is running.
    unsigned int m_exitCode = 7;
    bool m_throw = false;
    bool m_throwInOnStop = false;
    std::atomic<int> m_stopCalls{0};
    // The initial value matches none of the end states 3, 4 and 5, so a skipped OnStop shows up.
    std::atomic<unsigned int> m_stopState{0xFFFF};
    std::atomic<unsigned int> m_refCountInBody{0};

protected:
    unsigned int OnRun() override
    {
        // Must be stored before m_running is set; a test that has waited for m_running then reads
        // a settled value.
        m_refCountInBody = GetReferenceCount();
        m_running->Set();
        // No timeout: the body stays here until m_release is set or the thread is terminated.
        m_release->Wait(INFINITE, 1);
        if (m_throw)
        {
            throw LStringException("body failed", __PRETTY_FUNCTION__, __LINE__);
        }
        return m_exitCode;
    }
    // Receives the end state: 3 after a return, 4 after an exception, 5 after Terminate.
    void OnStop(unsigned int state) override
    {
        m_stopState = state;
        ++m_stopCalls;
        if (m_throwInOnStop)
        {
            throw LStringException("stop failed", __PRETTY_FUNCTION__, __LINE__);
        }
    }

private:
    std::atomic<int>* m_destroyed;
};

} // namespace

TEST(LThreadTest, RunsTheBodyAndKeepsItsResult)
{
    LPtrRef<TestThread> thread(new TestThread);
    // Wait gives 1 when there is nothing to wait for, so even a zero timeout succeeds before the
    // first Start.
    EXPECT_EQ(1u, thread->Wait(0, 0)); // never started
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateNotStarted), thread->GetState());
    thread->Start();
    EXPECT_EQ(1u, thread->m_running->Wait(5000, 0));
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateRunning), thread->GetState());
    EXPECT_NE(0u, thread->GetThreadId());
    // The running thread owns a reference of its own.
    EXPECT_EQ(2u, thread->m_refCountInBody.load());
    // The body is still parked, so a zero timeout gives 0.
    EXPECT_EQ(0u, thread->Wait(0, 0));
    thread->m_release->Set();
    EXPECT_EQ(1u, thread->Wait(5000, 1));
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateReturned), thread->GetState());
    EXPECT_EQ(7u, thread->GetExitCode());
    EXPECT_EQ(0u, thread->GetThreadId());
    EXPECT_EQ(1, thread->m_stopCalls.load());
    EXPECT_EQ(3u, thread->m_stopState.load());
    // Down from 2 to 1: the thread's own reference is gone and only the local pointer is left.
    EXPECT_EQ(1u, thread->GetReferenceCount());
}

TEST(LThreadTest, StartWhileRunningThrowsAndRestartAfterTheEndWorks)
{
    LPtrRef<TestThread> thread(new TestThread);
    thread->Start();
    try
    {
        thread->Start();
        // FAIL returns from the test, so a missing exception cannot slip past the catch block to
        // the checks below.
        FAIL() << "no exception";
    }
    catch (const LThread::Exception& e)
    {
        EXPECT_EQ(L"The thread is already running", MessageOf(e));
        EXPECT_STREQ("void __cdecl LThread::Start(void)", e.GetLocation());
    }
    thread->m_release->Set();
    // The first run has to be over before the next Start, which would otherwise throw again.
    EXPECT_EQ(1u, thread->Wait(5000, 0));
    // m_release is still set from the first run, so the second body passes its wait at once and
    // returns 9. OnStop runs once per run, hence two calls in total.
    thread->m_exitCode = 9;
    thread->Start();
    EXPECT_EQ(1u, thread->Wait(5000, 0));
    EXPECT_EQ(9u, thread->GetExitCode());
    EXPECT_EQ(2, thread->m_stopCalls.load());
}

TEST(LThreadTest, BodyThatThrowsEndsWithFailureCodeAndState4)
{
    LPtrRef<TestThread> thread(new TestThread);
    thread->m_throw = true;
    thread->m_throwInOnStop = true; // swallowed as well
    thread->Start();
    // The body holds the thread until it is released, so the thread is still there to be opened.
    ASSERT_EQ(1u, thread->m_running->Wait(5000, 0));
    // SYNCHRONIZE is needed for the wait below and THREAD_QUERY_INFORMATION for reading the exit
    // code.
    HANDLE handle = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, thread->GetThreadId());
    ASSERT_NE(nullptr, handle);
    thread->m_release->Set();
    EXPECT_EQ(1u, thread->Wait(5000, 0));
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateFailed), thread->GetState());
    EXPECT_EQ(0xC0000001u, thread->GetExitCode());
    EXPECT_EQ(4u, thread->m_stopState.load());
    // The operating system sees the same exit code.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 5000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(0xC0000001u, code);
    CloseHandle(handle);
}

TEST(LThreadTest, TerminateEndsTheThreadWithState5)
{
    LPtrRef<TestThread> thread(new TestThread);
    try
    {
        thread->Terminate(1);
        FAIL() << "no exception";
    }
    catch (const LThread::NoThreadException& e)
    {
        EXPECT_EQ(L"No thread", MessageOf(e));
        EXPECT_STREQ("void __cdecl LThread::Terminate(unsigned int)", e.GetLocation());
    }
    thread->Start();
    // Makes sure the kill hits a body parked in its wait; m_release is not set in this test, so 42
    // can only come from Terminate.
    EXPECT_EQ(1u, thread->m_running->Wait(5000, 0));
    thread->Terminate(42);
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateTerminated), thread->GetState());
    EXPECT_EQ(42u, thread->GetExitCode());
    EXPECT_EQ(1, thread->m_stopCalls.load());
    EXPECT_EQ(5u, thread->m_stopState.load());
    EXPECT_EQ(1u, thread->Wait(0, 0));
    // The reference of the killed thread was given back exactly once.
    EXPECT_EQ(1u, thread->GetReferenceCount());
    // A terminated thread counts as no thread, just like one that was not started.
    EXPECT_THROW(thread->Terminate(1), LThread::NoThreadException);
}

TEST(LThreadTest, ObjectOutlivesItsLastOutsideHolderUntilTheThreadEnds)
{
    std::atomic<int> destroyed(0);
    LPtrRef<LNotificationEvent> release;
    LPtrRef<LWaitableObject> threadHandle;
    {
        LPtrRef<TestThread> thread(new TestThread(&destroyed));
        // Taken while the object is still reachable; after the inner scope this is the only way to
        // let the body go.
        release = thread->m_release;
        thread->Start();
        EXPECT_EQ(1u, thread->m_running->Wait(5000, 0));
        HANDLE handle = OpenThread(SYNCHRONIZE, FALSE, thread->GetThreadId());
        ASSERT_NE(nullptr, handle);
        threadHandle.Reset(new LWaitableObject(handle));
    }
    // The local pointer is gone, but the running thread's own reference keeps the object alive.
    EXPECT_EQ(0, destroyed.load());
    release->Set();
    // Waits on the system handle because the object may be destroyed at any moment now. The thread
    // drops its reference before it exits, so the count is final once the handle is signaled.
    EXPECT_EQ(1u, threadHandle->Wait(5000, 0));
    EXPECT_EQ(1, destroyed.load());
}

TEST(LThreadTest, WaiterWaitsForAThread)
{
    LPtrRef<TestThread> thread(new TestThread);
    thread->Start();
    // The body cannot end before m_release is set, so the id still belongs to this thread.
    HANDLE handle = OpenThread(SYNCHRONIZE, FALSE, thread->GetThreadId());
    ASSERT_NE(nullptr, handle);
    LPtrRef<LWaitableObject> threadObject(new LThreadObject(handle));
    LWaiter waiter;
    waiter.AddObject(threadObject);
    EXPECT_FALSE(waiter.Wait(0, 0).Valid());
    thread->m_release->Set();
    // The waiter hands back the very object that was added, which tells a caller what was
    // signaled.
    EXPECT_EQ(threadObject.Get(), waiter.Wait(5000, 1).Get());
}

TEST(LThreadTest, SystemFailuresOfStartAndTerminate)
{
    using namespace LCommon::System;
    // Neither call fails for a healthy process: stand-ins refuse them.
    OsCalls calls = RealOsCalls();
    // Sets the last error as the real call does on failure; the other entries keep the real
    // functions.
    calls.CreateThread = [](LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                            LPDWORD) -> HANDLE
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    };
    calls.TerminateThread = [](HANDLE, DWORD) -> BOOL
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    };
    LPtrRef<TestThread> thread(new TestThread);
    {
        // Replaces the calls for this block only; the Start further down needs the real
        // CreateThread again.
        ScopedOsCalls refusing(calls);
        try
        {
            thread->Start();
            FAIL() << "no exception";
        }
        catch (const LThread::Exception& e)
        {
            EXPECT_EQ(L"Unable to start the thread", MessageOf(e));
            EXPECT_STREQ("void __cdecl LThread::Start(void)", e.GetLocation());
        }
    }
    // Nothing was started and no reference was taken for a thread.
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateNotStarted), thread->GetState());
    EXPECT_EQ(1u, thread->GetReferenceCount());
    EXPECT_EQ(1u, thread->Wait(0, 0));

    thread->Start();
    ASSERT_EQ(1u, thread->m_running->Wait(5000, 0));
    {
        // The thread is already running, so only the TerminateThread replacement matters here.
        ScopedOsCalls refusing(calls);
        try
        {
            thread->Terminate(42);
            FAIL() << "no exception";
        }
        catch (const LThread::Exception& e)
        {
            EXPECT_EQ(L"Error terminating thread", MessageOf(e));
            EXPECT_STREQ("void __cdecl LThread::Terminate(unsigned int)", e.GetLocation());
        }
    }
    // The thread runs on untouched and ends the normal way.
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateRunning), thread->GetState());
    // A refused Terminate must not report an end: OnStop is left for the real one.
    EXPECT_EQ(0, thread->m_stopCalls.load());
    thread->m_release->Set();
    EXPECT_EQ(1u, thread->Wait(5000, 0));
    EXPECT_EQ(static_cast<unsigned int>(LThread::kStateReturned), thread->GetState());
    EXPECT_EQ(7u, thread->GetExitCode());
}
