#pragma once

// The process-wide cache of the true (native) operating-system version and of
// the processor information, filled once at start-up.

#include <windows.h>

// Stores whether RtlGetNtVersionNumbers may be used, fills the version cache and
// reads the processor information. Throws a default-constructed LBaseException
// when the version cannot be read.
void InitializeOsVersion(unsigned int useNtVersionNumbers);

// Fills the cache on first use and copies the 148-byte version record to
// `record` when one is given. Returns non-zero on success.
unsigned int GetNativeOsVersion(OSVERSIONINFOA* record);

// The processor architecture of the cached system information (0 = x86, 9 = x64).
unsigned int GetProcessorArchitecture();

// Tests of the cached version.
bool IsNtPlatform();
bool IsWinXpOrLater();
bool IsWin2003OrLater();

// The version tests on a given record, and the start-up gate: on x86 the system
// must be Windows XP or later, on x64 Windows Server 2003 or later; any other
// processor architecture is refused.
bool IsWinXpOrLater(const OSVERSIONINFOA& version);
bool IsWin2003OrLater(const OSVERSIONINFOA& version);
bool IsSupportedOperatingSystem(unsigned int processorArchitecture, const OSVERSIONINFOA& version);
// The gate on the cached values.
bool IsSupportedOperatingSystem();

// Reads the native version into `record` without touching the cache: with
// `useNtVersionNumbers` set through RtlGetNtVersionNumbers, otherwise through
// RtlGetVersion, else GetVersionExA. Returns non-zero on success.
unsigned int ReadNativeOsVersion(unsigned int useNtVersionNumbers, OSVERSIONINFOA* record);
