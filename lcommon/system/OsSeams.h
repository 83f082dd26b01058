#pragma once

// The operating-system calls whose failures decide an error path that a test
// cannot provoke on every system (a view that cannot be mapped, a thread that
// cannot be started, an object or key the caller may not open, ...), and the
// tick count that numbers temporary files.
//
// The code calls them through Os(), which answers the real functions unless a
// ScopedOsCalls replaces them for its lifetime:
//
//     OsCalls calls = RealOsCalls();
//     calls.MapViewOfFile = [](HANDLE, DWORD, DWORD, DWORD, SIZE_T) -> LPVOID
//     {
//         SetLastError(ERROR_NOT_ENOUGH_MEMORY);
//         return nullptr;
//     };
//     ScopedOsCalls replaced(calls);
//
// Replacements are process-wide and nest; each one restores what it replaced.

#include "lcommon/system/UApi.h"

#include <windows.h>

namespace LCommon
{
namespace System
{

struct OsCalls
{
    decltype(&::CreateFileMappingU) CreateFileMappingU;
    decltype(&::MapViewOfFile) MapViewOfFile;
    decltype(&::CreateThread) CreateThread;
    decltype(&::TerminateThread) TerminateThread;
    decltype(&::CreateMutexU) CreateMutexU;
    decltype(&::CreateEventU) CreateEventU;
    decltype(&::RegOpenKeyExU) RegOpenKeyExU;
    decltype(&::RegCreateKeyExU) RegCreateKeyExU;
    decltype(&::RegCloseKey) RegCloseKey;
    decltype(&::QueryDosDeviceU) QueryDosDeviceU;
    decltype(&::GetTickCount) GetTickCount;
};

// The real functions.
const OsCalls& RealOsCalls();

// The functions in use.
const OsCalls& Os();

class ScopedOsCalls
{
public:
    explicit ScopedOsCalls(const OsCalls& calls);
    ~ScopedOsCalls();

    ScopedOsCalls(const ScopedOsCalls&) = delete;
    ScopedOsCalls& operator=(const ScopedOsCalls&) = delete;

private:
    OsCalls m_calls;
    const OsCalls* m_previous;
};

} // namespace System
} // namespace LCommon
