#pragma once

// Scoped lock on a mutex handle (a Win32 mutex HANDLE; on the host a handle
// from LPlatform::CreateMutexObject). Construction waits without time limit;
// destruction releases the mutex.
//
// A wait that does not end with the mutex signalled (abandoned, or a failed
// wait) throws LUnicodeStringException "Error code is <GetLastError()>" from
// "__cdecl LLocker::LLocker(void *)"; an abandoned mutex is released before
// that, so it is not left owned. A failed release throws WindowsErrorException
// from "__cdecl LLocker::~LLocker(void)".

#include "lcommon/core/LPlatform.h"

class LLocker
{
public:
    explicit LLocker(LHandle mutex);
    ~LLocker() noexcept(false);

    LLocker(const LLocker&) = delete;
    LLocker& operator=(const LLocker&) = delete;

private:
    LHandle m_mutex;
};
