#pragma once

// Character-set wrappers of the Win32 calls that take or return text.
//
// Every wrapper takes UTF-16 text. On the NT family it calls the wide form of
// the function unchanged; on an ANSI-only platform it converts the strings to
// the system's multi-byte code page, calls the ANSI form and converts text
// results back. The platform is decided once, by InitializeCharacterSet during
// library start-up.

#include <windows.h>

#include <cstdarg>

// Sets the process-wide character-set variables from the cached OS version
// (the OS version cache must have been filled first).
void InitializeCharacterSet();

// Sets the character-set variables as for the given platform kind. On an ANSI
// platform the code pages and the largest character size are read from the
// system. Library start-up calls it through InitializeCharacterSet; a test may
// call it to take the ANSI paths on an NT system (and must restore it).
void InitializeCharacterSetForPlatform(bool unicodePlatform);

// Whether the wrappers call the wide forms.
bool IsUnicodePlatform();

// The code pages the ANSI paths convert with.
unsigned int GetCharacterSetAnsiCodePage();
unsigned int GetCharacterSetOemCodePage();
bool GetCharacterSetFileApisAnsi();
unsigned int GetCharacterSetMaxCharSize();

// GetLastError() right after the last CreateProcessU call, on success and failure.
DWORD GetLastCreateProcessError();

// Converts `in` (`length` code units, or up to its terminator when `length` is 0)
// into the ANSI code page, or for `fileApi` != 0 into the code page of the file
// functions. The output is `stackBuffer` when its `stackSize` bytes suffice,
// otherwise a block of the C runtime heap the caller frees with free(). The
// output holds room for at least `minimum` + 1 characters and is NUL-terminated.
// Returns the converted length in bytes; a null input gives a null output and 0.
// Throws LMessageException "Conversion error" when the conversion fails.
unsigned int UnicodeStringToAnsiStringWithAllocate(char*& out, const wchar_t* in, char* stackBuffer,
                                                   unsigned int stackSize, unsigned int fileApi,
                                                   unsigned int length, unsigned int minimum);

// Converts `count` bytes of `in` (with `byCount` 0: the text up to and including
// its terminator) from the ANSI code page (or the file functions' code page) into
// `out`, which must hold `count` code units, and NUL-terminates it. Frees `in`
// with free() unless it is `stackBuffer`. Returns the length in code units
// without the terminator; nothing to convert gives 0.
// Throws LMessageException "Conversion error" when the conversion fails.
unsigned int AnsiStringToUnicodeStringWithFree(wchar_t* out, char* in, unsigned int count, char* stackBuffer,
                                               unsigned int fileApi, unsigned int byCount);

HANDLE CreateEventU(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    const wchar_t* name);
HANDLE CreateFileMappingU(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const wchar_t* name);
HANDLE CreateFileU(const wchar_t* fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile);
HANDLE CreateMutexU(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, const wchar_t* name);
BOOL CreateProcessU(const wchar_t* applicationName, wchar_t* commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const wchar_t* currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
DWORD FormatMessageU(DWORD flags, const void* source, DWORD messageId, DWORD languageId, wchar_t* buffer,
                     DWORD size, va_list* arguments);
DWORD GetModuleFileNameU(HMODULE module, wchar_t* fileName, DWORD size);
HMODULE GetModuleHandleU(const wchar_t* moduleName);
BOOL GetVersionExU(OSVERSIONINFOW* versionInformation);
HMODULE LoadLibraryU(const wchar_t* fileName);
HANDLE OpenFileMappingU(DWORD desiredAccess, BOOL inheritHandle, const wchar_t* name);
DWORD QueryDosDeviceU(const wchar_t* deviceName, wchar_t* targetPath, DWORD max);
LONG RegCreateKeyExU(HKEY key, const wchar_t* subKey, DWORD reserved, wchar_t* className, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES attributes, PHKEY result, LPDWORD disposition);
LONG RegEnumKeyExU(HKEY key, DWORD index, wchar_t* name, LPDWORD nameLength, LPDWORD reserved,
                   wchar_t* className, LPDWORD classLength, PFILETIME lastWriteTime);
LONG RegEnumValueU(HKEY key, DWORD index, wchar_t* valueName, LPDWORD valueNameLength, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegOpenKeyExU(HKEY key, const wchar_t* subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegQueryValueExU(HKEY key, const wchar_t* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
LONG RegSetValueExU(HKEY key, const wchar_t* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
