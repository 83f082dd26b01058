/*
 * Makes names from the process id and a counter, so neither parallel processes nor repeated calls
 * collide.
 */
#include "tests/support/Names.h"

#include <windows.h>

#include <atomic>

namespace TestSupport
{

std::wstring UniqueName(const wchar_t* base)
{
    static std::atomic<unsigned int> counter(0);
    return std::wstring(base) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
}

std::wstring TempPath(const wchar_t* stem)
{
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; both
    // give an empty path.
    if (length == 0 || length >= MAX_PATH)
    {
        return std::wstring();
    }
    return std::wstring(temp) + UniqueName(stem);
}

} // namespace TestSupport
