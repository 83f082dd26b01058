#pragma once

// Events: LNotificationEvent stays signalled until it is reset (manual reset),
// LSyncronizationEvent releases one waiter and resets itself (auto reset).

#include "lcommon/core/LBaseException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/LHandleObject.h"

class LEvent : public LWaitableObject
{
public:
    // These exceptions carry no location and no line.
    class Exception : public LBaseException
    {
    };
    class UnableToCreateException : public Exception
    {
    };
    class UnableToSetException : public Exception
    {
    };
    class UnableToResetException : public Exception
    {
    };
    // Creation with "fail if exists" found an event of that name.
    class AlreadyCreatedException : public Exception
    {
    };

    // Creates the event (an unnamed one when `name` is empty).
    LEvent(const LUnicodeString& name, bool manualReset, bool initialState, bool failIfExists);

    void Set();
    void Reset();

protected:
    // Takes ownership of an existing event handle.
    explicit LEvent(HANDLE handle) : LWaitableObject(handle) {}
};

class LNotificationEvent : public LEvent
{
public:
    explicit LNotificationEvent(const LUnicodeString& name = LUnicodeString(), bool initialState = false,
                                bool failIfExists = false)
        : LEvent(name, true, initialState, failIfExists)
    {
    }

    // An unnamed, non-signalled event.
    static LPtrRef<LNotificationEvent> Create()
    {
        return LPtrRef<LNotificationEvent>(new LNotificationEvent());
    }

protected:
    explicit LNotificationEvent(HANDLE handle) : LEvent(handle) {}
};

class LSyncronizationEvent : public LEvent
{
public:
    explicit LSyncronizationEvent(const LUnicodeString& name = LUnicodeString(), bool initialState = false,
                                  bool failIfExists = false)
        : LEvent(name, false, initialState, failIfExists)
    {
    }

    // An unnamed, non-signalled event.
    static LPtrRef<LSyncronizationEvent> Create()
    {
        return LPtrRef<LSyncronizationEvent>(new LSyncronizationEvent());
    }

protected:
    explicit LSyncronizationEvent(HANDLE handle) : LEvent(handle) {}
};
