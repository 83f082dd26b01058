#include "lcommon/system/Handle.h"

#include "lcommon/core/LException.h"
#include "lcommon/system/WaitLoop.h"

namespace LCommon
{
namespace System
{

Handle::~Handle() noexcept(false)
{
    if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_handle);
    }
}

unsigned int WaitableObject::Wait(unsigned int timeout, unsigned int alertable)
{
    HANDLE handle = GetHandle();
    DWORD result =
        WaitLoop(timeout, alertable != 0,
                 [handle](DWORD time, BOOL alert) { return WaitForSingleObjectEx(handle, time, alert); });
    switch (result)
    {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return 1;
    case WAIT_TIMEOUT:
        return 0;
    default:
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LStringException(
            "Unexpected result from wait function",
            "unsigned int __cdecl LCommon::System::WaitableObject::Wait(unsigned int,unsigned int)",
            __LINE__);
    }
}

} // namespace System
} // namespace LCommon
