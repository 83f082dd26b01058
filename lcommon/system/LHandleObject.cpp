/*
 * Implements the timed wait: WaitLoop drives the system call and WaitResultSignalled turns its
 * final result into 1 or 0.
 */
#include "lcommon/system/LHandleObject.h"

#include "lcommon/system/WaitLoop.h"
#include "lcommon/system/WaitResult.h"

LHandleObject::~LHandleObject() noexcept(false) {}

unsigned int LWaitableObject::Wait(unsigned int timeout, unsigned int alertable)
{
    HANDLE handle = GetHandle();
    // WaitLoop supplies the time for each call, so a resumed wait can use a shorter one.
    DWORD result = LCommon::System::WaitLoop(timeout, alertable != 0,
                                             [handle](DWORD time, BOOL alert)
                                             { return WaitForSingleObjectEx(handle, time, alert); });
    return LCommon::System::WaitResultSignalled(
        result, "unsigned int __cdecl LWaitableObject::Wait(unsigned int,unsigned int)", __LINE__);
}
