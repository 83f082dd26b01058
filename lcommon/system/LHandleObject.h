#pragma once

// Owners of kernel-object handles.
//
// LHandleObject owns one handle and closes it when the last reference goes
// (unless it is null or INVALID_HANDLE_VALUE). LWaitableObject adds the one
// timed wait every waitable kernel object offers.

#include "lcommon/core/LRefObject.h"
#include "lcommon/system/HandleOwner.h"

#include <windows.h>

class LHandleObject : public LRefObject
{
public:
    // Takes ownership of `handle`.
    explicit LHandleObject(HANDLE handle) : m_handle(handle) {}
    ~LHandleObject() noexcept(false) override;

    LHandleObject(const LHandleObject&) = delete;
    LHandleObject& operator=(const LHandleObject&) = delete;

    HANDLE GetHandle() const { return m_handle.get(); }

private:
    LCommon::System::KernelHandle m_handle;
};

class LWaitableObject : public LHandleObject
{
public:
    explicit LWaitableObject(HANDLE handle) : LHandleObject(handle) {}

    // 1 when the object was signalled (or, for a mutex, abandoned), 0 when
    // `timeout` milliseconds (INFINITE: no limit) elapsed. An alertable wait
    // runs I/O completion routines and APCs and then goes on waiting for the
    // time that remains. Any other result of the system breaks into an attached
    // debugger and throws LStringException "Unexpected result from wait function".
    unsigned int Wait(unsigned int timeout, unsigned int alertable);
};
