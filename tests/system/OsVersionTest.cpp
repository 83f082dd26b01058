/*
 * Tests the gate that decides whether a system is supported, and the reading of the native Windows
 * version. The gate tests use hand-built records, so their results do not depend on the machine.
 * The cache tests compare the library's answers with ntdll on the running system, and
 * InitializeOsVersion comes before the cached values are read.
 */
#include "lcommon/system/OsVersion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Zeroing leaves build number and service pack empty, so a case differs only in the three
// arguments.
OSVERSIONINFOA MakeVersion(DWORD platformId, DWORD major, DWORD minor)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwPlatformId = platformId;
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    return version;
}

struct GateCase
{
    unsigned int architecture;
    DWORD platformId;
    DWORD major;
    DWORD minor;
    bool supported;
};

const DWORD kNt = VER_PLATFORM_WIN32_NT;
const DWORD kWindows9x = VER_PLATFORM_WIN32_WINDOWS;

// The rows sit around the limits: 5.1 for Intel and 5.2 for AMD64, both on the NT platform only.
// The major number decides first, so 4.9 fails despite its higher minor, and 6.0 passes despite
// its lower one. IA64 and ARM64 are refused even with versions that AMD64 accepts.
const GateCase kGateCases[] = {
    {PROCESSOR_ARCHITECTURE_INTEL, kNt, 5, 0, false}, // Windows 2000
    {PROCESSOR_ARCHITECTURE_INTEL, kNt, 5, 1, true},  // XP
    {PROCESSOR_ARCHITECTURE_INTEL, kNt, 5, 2, true},
    {PROCESSOR_ARCHITECTURE_INTEL, kNt, 6, 0, true},
    {PROCESSOR_ARCHITECTURE_INTEL, kNt, 4, 9, false},
    {PROCESSOR_ARCHITECTURE_INTEL, kWindows9x, 5, 1, false},
    {PROCESSOR_ARCHITECTURE_AMD64, kNt, 5, 0, false},
    {PROCESSOR_ARCHITECTURE_AMD64, kNt, 5, 1, false}, // XP is not enough on x64
    {PROCESSOR_ARCHITECTURE_AMD64, kNt, 5, 2, true},  // Server 2003 / XP x64
    {PROCESSOR_ARCHITECTURE_AMD64, kNt, 6, 1, true},
    {PROCESSOR_ARCHITECTURE_AMD64, kNt, 10, 0, true},
    {PROCESSOR_ARCHITECTURE_AMD64, kWindows9x, 6, 1, false},
    {PROCESSOR_ARCHITECTURE_IA64, kNt, 6, 1, false},
    {PROCESSOR_ARCHITECTURE_ARM64, kNt, 10, 0, false},
};

} // namespace

TEST(OsVersionGate, AcceptsOnlySupportedSystems)
{
    for (const GateCase& c : kGateCases)
    {
        OSVERSIONINFOA version = MakeVersion(c.platformId, c.major, c.minor);
        EXPECT_EQ(c.supported, IsSupportedOperatingSystem(c.architecture, version))
            << "architecture " << c.architecture << ", platform " << c.platformId << ", version " << c.major
            << "." << c.minor;
    }
}

TEST(OsVersionGate, VersionTestsNeedTheNtPlatform)
{
    EXPECT_TRUE(IsWinXpOrLater(MakeVersion(kNt, 5, 1)));
    EXPECT_FALSE(IsWinXpOrLater(MakeVersion(kNt, 5, 0)));
    EXPECT_TRUE(IsWinXpOrLater(MakeVersion(kNt, 6, 0)));
    EXPECT_FALSE(IsWinXpOrLater(MakeVersion(kWindows9x, 6, 0)));
    EXPECT_TRUE(IsWin2003OrLater(MakeVersion(kNt, 5, 2)));
    EXPECT_FALSE(IsWin2003OrLater(MakeVersion(kNt, 5, 1)));
    EXPECT_TRUE(IsWin2003OrLater(MakeVersion(kNt, 6, 0)));
    EXPECT_FALSE(IsWin2003OrLater(MakeVersion(kWindows9x, 6, 0)));
}

TEST(OsVersionCache, HoldsTheNativeVersionOfTheSystem)
{
    InitializeOsVersion(1);

    // The Windows headers do not declare this ntdll function, so it is found by name and called
    // through a matching type.
    typedef void(WINAPI * NumbersFunction)(DWORD*, DWORD*, DWORD*);
    NumbersFunction numbers = reinterpret_cast<NumbersFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers")));
    ASSERT_NE(nullptr, numbers);
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    numbers(&major, &minor, &build);

    OSVERSIONINFOA cached;
    // Filling with a non-zero pattern exposes any field that the call leaves unwritten, such as
    // the tail of the service pack text.
    memset(&cached, 0xCC, sizeof(cached));
    ASSERT_NE(0u, GetNativeOsVersion(&cached));
    // Five DWORDs take 20 bytes and the text 128, which makes 148.
    EXPECT_EQ(148u, cached.dwOSVersionInfoSize);
    EXPECT_EQ(major, cached.dwMajorVersion);
    EXPECT_EQ(minor, cached.dwMinorVersion);
    // Compared unmasked, so the cache has to keep any high bits that ntdll puts into the build
    // number.
    EXPECT_EQ(build, cached.dwBuildNumber);
    EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), cached.dwPlatformId);
    EXPECT_EQ(0, cached.szCSDVersion[0]);
    for (char c : cached.szCSDVersion)
    {
        EXPECT_EQ(0, c);
    }

    EXPECT_TRUE(IsNtPlatform());
    // Holds only on an x64 system, so this test is tied to that platform.
    EXPECT_EQ(static_cast<unsigned int>(PROCESSOR_ARCHITECTURE_AMD64), GetProcessorArchitecture());
    EXPECT_TRUE(IsSupportedOperatingSystem());
    // Without a record only the success is reported.
    EXPECT_NE(0u, GetNativeOsVersion(nullptr));
}

TEST(OsVersionCache, RtlGetVersionGivesTheSameSystem)
{
    OSVERSIONINFOA numbers;
    OSVERSIONINFOA version;
    ASSERT_NE(0u, ReadNativeOsVersion(1, &numbers));
    ASSERT_NE(0u, ReadNativeOsVersion(0, &version));
    EXPECT_EQ(148u, version.dwOSVersionInfoSize);
    EXPECT_EQ(numbers.dwMajorVersion, version.dwMajorVersion);
    EXPECT_EQ(numbers.dwMinorVersion, version.dwMinorVersion);
    // RtlGetNtVersionNumbers sets flag bits in the upper half, so only the low 16 bits are
    // comparable: 0xF0004A61 gives 0x4A61, build 19041.
    EXPECT_EQ(numbers.dwBuildNumber & 0xFFFF, version.dwBuildNumber & 0xFFFF);
    EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), version.dwPlatformId);
    EXPECT_EQ(0, version.szCSDVersion[0]);
}
