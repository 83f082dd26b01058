#pragma once

// What a wait on one object means to the waitable wrappers.
//
// WaitResultSignalled maps the raw result of a single-object wait: 1 when the
// object was signalled (WAIT_OBJECT_0) or, for a mutex, abandoned
// (WAIT_ABANDONED), 0 when the time ran out (WAIT_TIMEOUT). Any other result
// should be impossible: it breaks into an attached debugger and throws
// LStringException "Unexpected result from wait function" with the caller's
// `location` and `line`.
//
//     DWORD result = WaitLoop(timeout, alertable, ...);
//     return WaitResultSignalled(result, "unsigned int __cdecl X::Wait(unsigned int,unsigned int)",
//                                __LINE__);

#include "lcommon/core/LException.h"

#include <windows.h>

namespace LCommon
{
namespace System
{

inline unsigned int WaitResultSignalled(DWORD result, const char* location, unsigned int line)
{
    switch (result)
    {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return 1;
    case WAIT_TIMEOUT:
        return 0;
    default:
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LStringException("Unexpected result from wait function", location, line);
    }
}

} // namespace System
} // namespace LCommon
