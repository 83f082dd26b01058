#pragma once

// Waits for the first of up to 64 waitable objects.
//
//     LWaiter waiter;
//     waiter.AddObject(process);   // earlier objects win when several are signalled
//     waiter.AddObject(event);
//     LPtrRef<LWaitableObject> signalled = waiter.Wait(INFINITE, 1);
//
// The set only grows. AddObject and Wait are serialised by the waiter's own
// critical section, which Wait holds for the whole wait: an AddObject from
// another thread waits until the wait has ended.

#include "lcommon/core/LClassArray.h"
#include "lcommon/core/LObject.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/system/LCriticalSection.h"
#include "lcommon/system/LHandleObject.h"

class LWaiter : public LObject
{
public:
    enum
    {
        kMaximumObjects = MAXIMUM_WAIT_OBJECTS // 64
    };

    LWaiter();

    LWaiter(const LWaiter&) = delete;
    LWaiter& operator=(const LWaiter&) = delete;

    // LStringException "Duplicate object" for an object already in the set,
    // "Too many objects" beyond 64.
    void AddObject(LPtrRef<LWaitableObject> object);

    // The object that was signalled (the lowest index when several are), or an
    // empty pointer when `timeout` milliseconds elapsed. Alertable waits resume
    // with the remaining time after I/O completion routines and APCs.
    // LStringException "Empty waiter" without objects; an unexpected result of
    // the system throws LUnicodeStringException.
    LPtrRef<LWaitableObject> Wait(unsigned int timeout, unsigned int alertable);

    unsigned int GetCount() const { return m_objects.GetCount(); }

private:
    LPtrRef<LWaitableObject> WaitInternal(unsigned int timeout, unsigned int waitAll, unsigned int alertable);

    LClassArray<LPtrRef<LWaitableObject>, LPtrRef<LWaitableObject>&, 16> m_objects;
    LPtrRef<LCriticalSection> m_lock;
};
