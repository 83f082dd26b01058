// Start-up timestamps for the application benchmark: recorded in memory while
// the process starts, written to the file named by KELVARN_STARTUP_TRACE once
// the start-up is over.

#include "shell/StartupTrace.h"

#include "lcommon/system/HandleOwner.h"

#include <windows.h>

#include <cstdio>

namespace
{

// Collects marks in a fixed array and formats them only in Write, so taking a timestamp costs
// neither file access nor allocation. Both entry points first ask Enabled, which looks up the
// environment variable once and keeps the answer and the path in globals shared by all calls.
const unsigned int kMaximumMarks = 32;

struct MarkRecord
{
    LARGE_INTEGER counter;
    const char* step;
};

enum class State
{
    Unknown,
    Off,
    On
};

State g_state = State::Unknown;
wchar_t g_path[MAX_PATH];
MarkRecord g_marks[kMaximumMarks];
unsigned int g_markCount = 0;

bool Enabled()
{
    if (g_state == State::Unknown)
    {
        const DWORD length = GetEnvironmentVariableW(L"KELVARN_STARTUP_TRACE", g_path, MAX_PATH);
        // The call returns 0 for an unset or empty variable and the required size for a path that
        // does not fit in g_path; both switch the trace off.
        g_state = length > 0 && length < MAX_PATH ? State::On : State::Off;
    }
    return g_state == State::On;
}

} // namespace

namespace StartupTrace
{

void Mark(const char* step)
{
    // Once 32 marks are stored, later ones are dropped silently.
    if (!Enabled() || g_markCount == kMaximumMarks)
    {
        return;
    }
    QueryPerformanceCounter(&g_marks[g_markCount].counter);
    g_marks[g_markCount].step = step;
    ++g_markCount;
}

void Write()
{
    if (!Enabled())
    {
        return;
    }
    LCommon::System::KernelHandle file(
        CreateFileW(g_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        return;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    char line[128];
    int length =
        std::snprintf(line, sizeof line, "frequency %lld\n", static_cast<long long>(frequency.QuadPart));
    DWORD written = 0;
    WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr);
    for (unsigned int i = 0; i < g_markCount; ++i)
    {
        length = std::snprintf(line, sizeof line, "%lld %s\n",
                               static_cast<long long>(g_marks[i].counter.QuadPart), g_marks[i].step);
        // snprintf returns the length the whole line needs, so 128 or more means it was cut; such
        // a mark is left out.
        if (length > 0 && length < static_cast<int>(sizeof line))
        {
            WriteFile(file.get(), line, static_cast<DWORD>(length), &written, nullptr);
        }
    }
}

} // namespace StartupTrace
