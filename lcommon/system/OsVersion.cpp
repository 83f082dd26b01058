/*
 * Reads the system version once into g_osVersion and answers the version and architecture
 * questions from that copy. InitializeOsVersion has to run first: it chooses the source, triggers
 * the fill and reads g_systemInfo. Until then the records are zero, so the platform tests and the
 * start-up gate answer false. The overloads that take a record use no shared state.
 */
#include "lcommon/system/OsVersion.h"

#include "lcommon/core/LBaseException.h"

#include <cstring>

namespace
{

OSVERSIONINFOA g_osVersion;
bool g_osVersionFilled = false;
SYSTEM_INFO g_systemInfo;
// Kept so that a fill triggered later by GetNativeOsVersion uses the same source.
unsigned int g_useNtVersionNumbers = 0;

typedef void(WINAPI* RtlGetNtVersionNumbersFunction)(DWORD* major, DWORD* minor, DWORD* build);
typedef LONG(WINAPI* RtlGetVersionFunction)(OSVERSIONINFOW* version);

// Yields null when the module does not export the name; callers test for that before calling.
template <typename Function> Function LookUp(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// GetVersionExA rejects a record whose size field is not set, so the size follows the clearing.
void ClearRecord(OSVERSIONINFOA* record)
{
    memset(record, 0, sizeof(*record));
    record->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
}

} // namespace

unsigned int ReadNativeOsVersion(unsigned int useNtVersionNumbers, OSVERSIONINFOA* record)
{
    ClearRecord(record);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (useNtVersionNumbers != 0 && ntdll != nullptr)
    {
        RtlGetNtVersionNumbersFunction getNtVersionNumbers =
            LookUp<RtlGetNtVersionNumbersFunction>(ntdll, "RtlGetNtVersionNumbers");
        if (getNtVersionNumbers != nullptr)
        {
            DWORD major = 0;
            DWORD minor = 0;
            DWORD build = 0;
            getNtVersionNumbers(&major, &minor, &build);
            record->dwMajorVersion = major;
            record->dwMinorVersion = minor;
            record->dwBuildNumber = build;
            // RtlGetNtVersionNumbers reports no platform, yet the version tests require this
            // value.
            record->dwPlatformId = VER_PLATFORM_WIN32_NT;
            return 1;
        }
    }
    if (ntdll != nullptr)
    {
        RtlGetVersionFunction getVersion = LookUp<RtlGetVersionFunction>(ntdll, "RtlGetVersion");
        if (getVersion != nullptr)
        {
            // RtlGetVersion fills the wide-character record, so the numbers are copied one by one
            // and the service pack text in the result stays empty.
            OSVERSIONINFOW wide;
            memset(&wide, 0, sizeof(wide));
            wide.dwOSVersionInfoSize = sizeof(wide);
            // A failure here ends the read; GetVersionExA is tried only when ntdll or the export
            // is not found.
            if (getVersion(&wide) != 0)
            {
                return 0;
            }
            record->dwMajorVersion = wide.dwMajorVersion;
            record->dwMinorVersion = wide.dwMinorVersion;
            record->dwBuildNumber = wide.dwBuildNumber;
            record->dwPlatformId = wide.dwPlatformId;
            return 1;
        }
    }
    return GetVersionExA(record) ? 1 : 0;
}

void InitializeOsVersion(unsigned int useNtVersionNumbers)
{
    // Must precede the fill, which reads it. If the cache is already filled, the new choice has no
    // effect on it.
    g_useNtVersionNumbers = useNtVersionNumbers;
    if (!GetNativeOsVersion(nullptr))
    {
        throw LBaseException();
    }
    GetSystemInfo(&g_systemInfo);
}

unsigned int GetNativeOsVersion(OSVERSIONINFOA* record)
{
    if (!g_osVersionFilled)
    {
        // Read into a local record first, so a failed read leaves the cache untouched and the next
        // call tries again.
        OSVERSIONINFOA version;
        if (!ReadNativeOsVersion(g_useNtVersionNumbers, &version))
        {
            return 0;
        }
        g_osVersion = version;
        g_osVersionFilled = true;
    }
    if (record != nullptr)
    {
        memcpy(record, &g_osVersion, sizeof(g_osVersion));
    }
    return 1;
}

unsigned int GetProcessorArchitecture()
{
    return g_systemInfo.wProcessorArchitecture;
}

bool IsNtPlatform()
{
    return g_osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The minor number counts only for major version 5: 5.0 fails, 5.1 passes, and 6.0 passes through
// the major test.
bool IsWinXpOrLater(const OSVERSIONINFOA& version)
{
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion != 0));
}

// 5.1 fails here and 5.2 passes.
bool IsWin2003OrLater(const OSVERSIONINFOA& version)
{
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           (version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 2));
}

bool IsWinXpOrLater()
{
    return IsWinXpOrLater(g_osVersion);
}

bool IsWin2003OrLater()
{
    return IsWin2003OrLater(g_osVersion);
}

// A 32-bit process on 64-bit Windows is told the x86 architecture by GetSystemInfo, so the x86
// rule applies to it.
bool IsSupportedOperatingSystem(unsigned int processorArchitecture, const OSVERSIONINFOA& version)
{
    if (processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
    {
        return IsWinXpOrLater(version);
    }
    if (processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
    {
        return IsWin2003OrLater(version);
    }
    return false;
}

bool IsSupportedOperatingSystem()
{
    return IsSupportedOperatingSystem(GetProcessorArchitecture(), g_osVersion);
}
