#pragma once

// An unnamed Win32 mutex (re-entrant for the owning thread) and its scoped locker.

#include "lcommon/core/LBaseException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/system/LHandleObject.h"

class LMutex : public LWaitableObject
{
public:
    // These exceptions carry no location and no line.
    class Exception : public LBaseException
    {
    };
    class UnableToCreateException : public Exception
    {
    };
    class TimeoutException : public Exception
    {
    };

    // Creates an unnamed mutex that nobody owns yet.
    LMutex();

    static LPtrRef<LMutex> Create() { return LPtrRef<LMutex>(new LMutex()); }
};

// Waits for the mutex (alertable) on construction and releases it on
// destruction; holds a reference to the mutex meanwhile. A timeout throws
// LMutex::TimeoutException; an abandoned mutex counts as acquired.
class LMutexLocker : public LObject
{
public:
    explicit LMutexLocker(const LPtrRef<LMutex>& mutex, unsigned int timeout = INFINITE);
    ~LMutexLocker() noexcept(false) override;

    LMutexLocker(const LMutexLocker&) = delete;
    LMutexLocker& operator=(const LMutexLocker&) = delete;

private:
    LPtrRef<LMutex> m_mutex;
};
