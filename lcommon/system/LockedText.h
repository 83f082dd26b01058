#pragma once

// Helpers for strings that serve as output buffers of system calls.

#include "lcommon/core/LUnicodeString.h"

namespace LCommon
{
namespace System
{

// Unlocks a string locked with LockBuffer(room), cutting it at the first 0
// code unit of `units` (or at `room`).
inline void UnlockAtFirstZero(LUnicodeString& text, const LWChar* units, unsigned int room)
{
    unsigned int length = 0;
    while (length < room && units[length] != 0)
    {
        ++length;
    }
    text.UnlockBuffer(length);
}

} // namespace System
} // namespace LCommon
