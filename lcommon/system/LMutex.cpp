/*
 * Creates the mutex before the base class takes its handle, and pairs each successful wait of a
 * locker with one ReleaseMutex.
 */
#include "lcommon/system/LMutex.h"

#include "lcommon/system/OsSeams.h"
#include "lcommon/system/UApi.h"

namespace
{

HANDLE CreateMutexObject()
{
    HANDLE handle = LCommon::System::Os().CreateMutexU(nullptr, FALSE, nullptr);
    if (handle == nullptr)
    {
        throw LMutex::UnableToCreateException();
    }
    return handle;
}

} // namespace

LMutex::LMutex() : LWaitableObject(CreateMutexObject()) {}

LMutexLocker::LMutexLocker(const LPtrRef<LMutex>& mutex, unsigned int timeout) : m_mutex(mutex)
{
    if (m_mutex->Wait(timeout, 1) == 0)
    {
        // Throwing from the constructor skips the destructor, so a mutex that was not acquired is
        // not released.
        throw LMutex::TimeoutException();
    }
}

LMutexLocker::~LMutexLocker() noexcept(false)
{
    ReleaseMutex(m_mutex->GetHandle());
}
