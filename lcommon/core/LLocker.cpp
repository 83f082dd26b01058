/*
 * Acquires a mutex on construction and gives it back on destruction, reporting any wait result
 * other than a plain acquisition as an exception.
 */
#include "lcommon/core/LLocker.h"

#include "lcommon/core/LException.h"

namespace
{
const uint32_t kWaitObject0 = 0;
const uint32_t kWaitAbandoned = 0x80;
} // namespace

LLocker::LLocker(LHandle mutex) : m_mutex(mutex)
{
    const uint32_t result = LPlatform::WaitForMutexObject(mutex);
    if (result == kWaitObject0)
    {
        return;
    }
    // Read before the release below, since a failing release sets the last error itself.
    const uint32_t error = LPlatform::GetLastErrorCode();
    // A constructor that throws gets no destructor call, so the release has to happen here.
    if (result == kWaitAbandoned)
    {
        // The wait made this thread the owner; the exception must not leave it owned.
        LPlatform::ReleaseMutexObject(mutex);
    }
    L_DEBUG_BREAK_IF_ATTACHED();
    LThrowErrorCode(error, "__cdecl LLocker::LLocker(void *)", __LINE__);
}

LLocker::~LLocker() noexcept(false)
{
    CheckNzThrowLeImplementation<int>(LPlatform::ReleaseMutexObject(m_mutex),
                                      "__cdecl LLocker::~LLocker(void)", __LINE__);
}
