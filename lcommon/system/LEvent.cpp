#include "lcommon/system/LEvent.h"

#include "lcommon/system/UApi.h"

namespace
{

HANDLE CreateEventObject(const LUnicodeString& name, bool manualReset, bool initialState)
{
    SetLastError(ERROR_SUCCESS);
    HANDLE handle = CreateEventU(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE,
                                 name.IsEmpty() ? nullptr : name.Str());
    if (handle == nullptr)
    {
        throw LEvent::UnableToCreateException();
    }
    return handle;
}

} // namespace

LEvent::LEvent(const LUnicodeString& name, bool manualReset, bool initialState, bool failIfExists)
    : LWaitableObject(CreateEventObject(name, manualReset, initialState))
{
    // Read at once, before anything else can change the last error.
    if (failIfExists && GetLastError() == ERROR_ALREADY_EXISTS)
    {
        // The base class closes the handle as the construction unwinds.
        throw AlreadyCreatedException();
    }
}

void LEvent::Set()
{
    if (!SetEvent(GetHandle()))
    {
        throw UnableToSetException();
    }
}

void LEvent::Reset()
{
    if (!ResetEvent(GetHandle()))
    {
        throw UnableToResetException();
    }
}
