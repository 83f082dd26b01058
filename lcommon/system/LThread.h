#pragma once

// Worker threads. A derived class supplies the body (OnRun) and may react to
// the end of the thread (OnStop):
//
//     class Worker : public LThread
//     {
//         unsigned int OnRun() override { ...; return 0; }
//     };
//     LPtrRef<Worker> worker(new Worker);
//     worker->Start();
//     worker->Wait(INFINITE, 1);
//
// While the thread runs it holds a reference to its LThread, so the object
// outlives every other holder until the thread has finished. After the end the
// thread may be started again; the exit code and the state stay readable.

#include "lcommon/core/LException.h"
#include "lcommon/core/LExitCode.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/system/LHandleObject.h"
#include "lcommon/system/LMutex.h"

// Owns a thread handle.
class LThreadObject : public LWaitableObject
{
public:
    explicit LThreadObject(HANDLE handle) : LWaitableObject(handle) {}
};

class LThread : public LRefObject
{
public:
    class Exception : public LUnicodeStringException
    {
    public:
        using LUnicodeStringException::LUnicodeStringException;
    };
    class NoThreadException : public Exception
    {
    public:
        using Exception::Exception;
    };

    enum State : unsigned int
    {
        kStateNotStarted = 0,
        kStateRunning = 1,
        kStateReturned = 3,   // OnRun returned; the exit code is its result
        kStateFailed = 4,     // OnRun threw an LBaseException; the exit code is 0xC0000001
        kStateTerminated = 5, // ended by Terminate
    };

    LThread();
    ~LThread() noexcept(false) override;

    LThread(const LThread&) = delete;
    LThread& operator=(const LThread&) = delete;

    // Exception "The thread is already running" while a thread runs, "Unable to
    // start the thread" when the system cannot create one.
    void Start();
    // Ends the running thread forcibly; OnStop then runs on the caller's thread
    // with state 5. NoThreadException "No thread" without a running thread.
    void Terminate(unsigned int exitCode);
    // 1 when the thread has ended (also when none runs), 0 on timeout.
    unsigned int Wait(unsigned int timeout, unsigned int alertable);

    unsigned int GetState() const;
    unsigned int GetExitCode() const;
    // 0 while no thread runs.
    unsigned int GetThreadId() const;

protected:
    // The thread body; returns the exit code.
    virtual unsigned int OnRun() = 0;
    // Called once when the thread has ended, outside the object's lock; an
    // LBaseException it throws is swallowed.
    virtual void OnStop(unsigned int state);

private:
    static DWORD WINAPI Entry(void* parameter);
    void EndOfThread(unsigned int exitCode, unsigned int state);

    LPtrRef<LThreadObject> m_threadObject;
    unsigned int m_threadId;
    unsigned int m_exitCode;
    unsigned int m_state;
    LPtrRef<LMutex> m_mutex;
};
