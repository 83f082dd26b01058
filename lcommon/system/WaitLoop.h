#pragma once

// The wait loop shared by every waitable wrapper.
//
// `waitOnce(timeout, alertable)` performs one system wait and returns its raw
// result. Without `alertable` it is called once. Alertable without limit
// (INFINITE), it is repeated for as long as an I/O completion routine or APC
// ends it (WAIT_IO_COMPLETION). Alertable with a limit, it is repeated with the
// time that remains: when the routines have used up the whole time the result
// is WAIT_TIMEOUT. The time is read from `clock` (the tick count unless the
// caller passes another millisecond clock); differences are unsigned, so the
// 49.7-day wrap of the tick count does no harm.

#include <windows.h>

namespace LCommon
{
namespace System
{

// The system's millisecond tick count.
struct TickCountClock
{
    DWORD operator()() const { return GetTickCount(); }
};

template <class WaitOnce, class Clock = TickCountClock>
DWORD WaitLoop(DWORD timeout, bool alertable, WaitOnce waitOnce, Clock clock = Clock())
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
        DWORD start = clock();
        DWORD result = waitOnce(remaining, TRUE);
        if (result != WAIT_IO_COMPLETION)
        {
            return result;
        }
        DWORD elapsed = clock() - start;
        if (elapsed >= remaining)
        {
            return WAIT_TIMEOUT;
        }
        remaining -= elapsed;
    }
}

} // namespace System
} // namespace LCommon
