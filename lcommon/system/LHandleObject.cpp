#include "lcommon/system/LHandleObject.h"

#include "lcommon/core/LException.h"
#include "lcommon/system/WaitLoop.h"

LHandleObject::~LHandleObject() noexcept(false)
{
    if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_handle);
    }
}

unsigned int LWaitableObject::Wait(unsigned int timeout, unsigned int alertable)
{
    HANDLE handle = m_handle;
    DWORD result = LCommon::System::WaitLoop(timeout, alertable != 0,
                                             [handle](DWORD time, BOOL alert)
                                             { return WaitForSingleObjectEx(handle, time, alert); });
    switch (result)
    {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return 1;
    case WAIT_TIMEOUT:
        return 0;
    default:
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LStringException("Unexpected result from wait function",
                               "unsigned int __cdecl LWaitableObject::Wait(unsigned int,unsigned int)",
                               __LINE__);
    }
}
