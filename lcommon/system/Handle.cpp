/*
 * Waits on the held handle by giving WaitLoop a single-wait callback and passing its final result
 * to WaitResultSignalled.
 */
#include "lcommon/system/Handle.h"

#include "lcommon/system/WaitLoop.h"
#include "lcommon/system/WaitResult.h"

namespace LCommon
{
namespace System
{

Handle::~Handle() noexcept(false) {}

unsigned int WaitableObject::Wait(unsigned int timeout, unsigned int alertable)
{
    // Captured once, so repeated waits use the same handle value.
    HANDLE handle = GetHandle();
    DWORD result =
        WaitLoop(timeout, alertable != 0,
                 [handle](DWORD time, BOOL alert) { return WaitForSingleObjectEx(handle, time, alert); });
    return WaitResultSignalled(
        result, "unsigned int __cdecl LCommon::System::WaitableObject::Wait(unsigned int,unsigned int)",
        __LINE__);
}

} // namespace System
} // namespace LCommon
