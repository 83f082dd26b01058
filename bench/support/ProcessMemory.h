// The private bytes of a process, as the benchmarks read them from outside.
#pragma once

#include <windows.h>

#include <psapi.h>

namespace BenchMemory
{

// The process's private bytes (its commit charge). Windows reports them as PrivateUsage and, with
// the same value, as PagefileUsage; Wine fills only the latter, so that one stands in when the
// former is 0. `source` names the field used. 0 when the counters cannot be read.
inline SIZE_T PrivateBytes(HANDLE process, const char** source)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
    {
        return 0;
    }
    *source = counters.PrivateUsage != 0 ? "PrivateUsage" : "PagefileUsage";
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

} // namespace BenchMemory
