#pragma once

// The wait loop shared by every waitable wrapper.
//
// `waitOnce(timeout, alertable)` performs one system wait and returns its raw
// result. Without `alertable` it is called once. Alertable without limit
// (INFINITE), it is repeated for as long as an I/O completion routine or APC
// ends it (WAIT_IO_COMPLETION). Alertable with a limit, it is repeated with the
// time that remains: when the routines have used up the whole time the result
// is WAIT_TIMEOUT. GetTickCount differences are unsigned, so the 49.7-day wrap
// of the tick count does no harm.

#include <windows.h>

namespace LCommon
{
namespace System
{

template <class WaitOnce> DWORD WaitLoop(DWORD timeout, bool alertable, WaitOnce waitOnce)
{
    if (!alertable)
    {
        return waitOnce(timeout, FALSE);
    }
    if (timeout == INFINITE)
    {
        DWORD result;
        do
        {
            result = waitOnce(INFINITE, TRUE);
        } while (result == WAIT_IO_COMPLETION);
        return result;
    }
    DWORD remaining = timeout;
    for (;;)
    {
        DWORD start = GetTickCount();
        DWORD result = waitOnce(remaining, TRUE);
        if (result != WAIT_IO_COMPLETION)
        {
            return result;
        }
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= remaining)
        {
            return WAIT_TIMEOUT;
        }
        remaining -= elapsed;
    }
}

} // namespace System
} // namespace LCommon
