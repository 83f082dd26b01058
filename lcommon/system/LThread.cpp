#include "lcommon/system/LThread.h"

#include "lcommon/system/OsSeams.h"

namespace
{

const char kStartLocation[] = "void __cdecl LThread::Start(void)";
const char kTerminateLocation[] = "void __cdecl LThread::Terminate(unsigned int)";

} // namespace

LThread::LThread() : m_threadId(0), m_exitCode(0), m_state(kStateNotStarted), m_mutex(LMutex::Create()) {}

LThread::~LThread() noexcept(false) {}

void LThread::OnStop(unsigned int) {}

void LThread::Start()
{
    LMutexLocker locker(m_mutex);
    if (m_threadObject.Valid())
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(LW("The thread is already running"), kStartLocation, __LINE__);
    }
    DWORD threadId = 0;
    HANDLE handle = LCommon::System::Os().CreateThread(nullptr, 0, &LThread::Entry, this, 0, &threadId);
    if (handle == nullptr)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(LW("Unable to start the thread"), kStartLocation, __LINE__);
    }
    // The new thread waits for the lock before it runs the body, so it cannot
    // give up its reference before it has it.
    AddRef();
    m_threadId = threadId;
    m_threadObject.Reset(new LThreadObject(handle));
    m_state = kStateRunning;
}

DWORD WINAPI LThread::Entry(void* parameter)
{
    LThread* self = static_cast<LThread*>(parameter);
    {
        // The body starts only after Start has finished.
        LMutexLocker locker(self->m_mutex);
    }
    unsigned int exitCode;
    unsigned int state;
    try
    {
        exitCode = self->OnRun();
        state = kStateReturned;
    }
    catch (LBaseException&)
    {
        if (LPlatform::IsDebuggerAttached())
        {
            // Left unhandled, so that it reaches the debugger.
            throw;
        }
        exitCode = LExitCode::kFailure;
        state = kStateFailed;
    }
    self->EndOfThread(exitCode, state);
    return exitCode;
}

void LThread::EndOfThread(unsigned int exitCode, unsigned int state)
{
    {
        LMutexLocker locker(m_mutex);
        m_exitCode = exitCode;
        m_state = state;
        m_threadObject.Reset();
        m_threadId = 0;
    }
    try
    {
        OnStop(state);
    }
    catch (LBaseException&)
    {
    }
    // The reference the running thread owned; this may destroy the object.
    Release();
}

void LThread::Terminate(unsigned int exitCode)
{
    LMutexLocker locker(m_mutex);
    if (!m_threadObject.Valid())
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw NoThreadException(LW("No thread"), kTerminateLocation, __LINE__);
    }
    HANDLE handle = m_threadObject->GetHandle();
    if (!LCommon::System::Os().TerminateThread(handle, exitCode))
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw Exception(LW("Error terminating thread"), kTerminateLocation, __LINE__);
    }
    // Termination is asynchronous: wait until the thread is really gone, so that
    // it cannot reach its own end-of-thread step once the lock is free again.
    WaitForSingleObject(handle, INFINITE);
    // The locker holds its own reference to the mutex, so the final Release in
    // the end-of-thread step may destroy this object.
    EndOfThread(exitCode, kStateTerminated);
}

unsigned int LThread::Wait(unsigned int timeout, unsigned int alertable)
{
    LPtrRef<LThreadObject> threadObject;
    {
        LMutexLocker locker(m_mutex);
        threadObject = m_threadObject;
    }
    if (!threadObject.Valid())
    {
        return 1;
    }
    return threadObject->Wait(timeout, alertable);
}

unsigned int LThread::GetState() const
{
    LMutexLocker locker(m_mutex);
    return m_state;
}

unsigned int LThread::GetExitCode() const
{
    LMutexLocker locker(m_mutex);
    return m_exitCode;
}

unsigned int LThread::GetThreadId() const
{
    LMutexLocker locker(m_mutex);
    return m_threadId;
}
