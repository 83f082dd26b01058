#pragma once

// The functions and the data item that kelvarn.exe exports, and the two entry
// points a GUI plug-in exports.
//
// Families:
//   PSE_  the environment: settings, texts, language, overlay resources,
//         logging, memory for returned data, the helper program;
//   PSC_, PSA_  requests to the host library over the session pipe (call them
//         only when PSE_IsTransceiverValid() is true), and the local string
//         lookup PSC_LoadString;
//   PSU_  the entry points of a GUI plug-in ("tavix.gui" beside the executable).
//
// None of the functions catches anything: an LBaseException raised inside
// passes to the calling module, which must share the executable's C++
// exception model (the same compiler and run-time library). Text arguments are
// 0-terminated UTF-16; a null text pointer counts as the empty text. Memory
// returned to the caller (PseString texts, PSE_GetOverlay2 data) comes from
// PSE_MemoryAlloc and is freed with PSE_MemoryFree.
//
// Code built into kelvarn.exe defines KELVARN_BUILDING_EXE; everybody else
// (plug-ins, host-side tests) imports the functions, linking against the
// executable's import library libkelvarn.dll.a.

#include <windows.h>

#include <cstddef>

#include "IGui.h"
#include "ILogic.h"
#include "PseString.h"

#if defined(KELVARN_BUILDING_EXE)
#define KELVARN_API __declspec(dllexport)
#else
#define KELVARN_API __declspec(dllimport)
#endif

// The root of the executable's exception hierarchy (see the core library).
class LBaseException;

extern "C"
{
    // The version of this interface: "{4F8B2D17-6C3E-4A91-B5D0-2E97C8A1F364}".
    KELVARN_API extern char ProtectSdkVersion[39];

    // ---- Environment ---------------------------------------------------------

    // Runs the operating system's system-information tool and returns its
    // report text. `callback` is called with `context` about every 500 ms while
    // the collection runs; a non-zero result cancels it.
    KELVARN_API PseString PSE_CollectSystemInformation(int (*callback)(void*), void* context);
    // Shows the unhandled-exception report for `e`: a message box, or an error
    // record in the log without GUI.
    KELVARN_API void PSE_DisplayExceptionMessage(const LBaseException& e);
    // The current user-interface language (a Windows language id).
    KELVARN_API unsigned int PSE_GetCurrentLanguage();
    // The host library's process id; 0 outside partner mode.
    KELVARN_API unsigned int PSE_GetHostProcessId();
    // An integer setting of the settings snapshot, such as "Protection.Gui.LanguageId".
    KELVARN_API unsigned int PSE_GetInteger(const wchar_t* name);
    // The native OS version in the first 148 bytes of `info` (size 148, major,
    // minor, build, platform id, empty service-pack text).
    KELVARN_API void PSE_GetNativeOsVersion(OSVERSIONINFOW* info);
    // The overlay resource `name` in the current language (with `withFallback`
    // non-zero, in English when the current language has none): a block of
    // `*size` bytes in `*data`.
    KELVARN_API void PSE_GetOverlay2(const wchar_t* name, int withFallback, unsigned char** data,
                                     unsigned __int64* size);
    // A string setting of the settings snapshot.
    KELVARN_API PseString PSE_GetString(const wchar_t* name);
    // The full path of kelvarn.exe.
    KELVARN_API PseString PSE_GetUserInterfaceModulePathName();
    // Non-zero when windows may be shown (no no-GUI event exists).
    KELVARN_API unsigned int PSE_IsGuiAvailable();
    // 1 when the settings key path exists in the current user's or the machine's hive.
    KELVARN_API unsigned int PSE_IsPathDefined(const wchar_t* path);
    // Whether the process holds a session with a host library (partner mode).
    KELVARN_API bool PSE_IsTransceiverValid();
    // The text of string id `id` in the current language; empty when no string
    // block holds the id.
    KELVARN_API PseString PSE_LoadString(unsigned int id);
    // Log records (written only when the process runs without GUI).
    KELVARN_API void PSE_LogErrorEvent(const wchar_t* text);
    KELVARN_API void PSE_LogInformationEvent(const wchar_t* text);
    KELVARN_API void PSE_LogWarningEvent(const wchar_t* text);
    // The executable's C runtime heap: size 0 allocates 1 byte; null when the
    // memory is exhausted. PSE_MemoryFree ignores null.
    KELVARN_API void* PSE_MemoryAlloc(size_t size);
    KELVARN_API void PSE_MemoryFree(void* block);
    // Writes `code` into the no-GUI error block of the runtime.
    KELVARN_API void PSE_NoGuiReportError(unsigned int code);
    // Settings read directly from the registry (current user, then machine),
    // with a default; they work before the application object exists.
    KELVARN_API unsigned int PSE_ReadInteger(const wchar_t* name, unsigned int defaultValue);
    KELVARN_API PseString PSE_ReadString(const wchar_t* name, const wchar_t* defaultValue);
    // Runs the runtime's helper program with `parameters`, waits for it and
    // returns its exit code (0xE2000014 when the user cancelled its start and
    // `cancelAllowed` is non-zero).
    KELVARN_API unsigned int PSE_RunHelper(const wchar_t* parameters, unsigned int cancelAllowed);
    // Makes `language` the current language (texts, settings defaults and the
    // setting "Protection.Gui.LanguageId" in the snapshot).
    KELVARN_API void PSE_SetCurrentLanguage(unsigned int language);
    // Changes the settings snapshot (the registry is not written).
    KELVARN_API void PSE_SetInteger(const wchar_t* name, unsigned int value);
    KELVARN_API void PSE_SetString(const wchar_t* name, const wchar_t* value);
    // Raises an LUnicodeStringException with `message` (taken as it is), the
    // location (a static text, such as the raising function's signature) and
    // the line.
    [[noreturn]] KELVARN_API void PSE_ThrowStringException(const wchar_t* message, const char* location,
                                                           unsigned int line);
    // Write a setting to the current user's hive: 1 on success, 0 on failure.
    KELVARN_API unsigned int PSE_WriteInteger(const wchar_t* name, unsigned int value);
    KELVARN_API unsigned int PSE_WriteString(const wchar_t* name, const wchar_t* value);
    // Exports the registry key `keyPath` below `root` (HKEY_LOCAL_MACHINE or
    // HKEY_CURRENT_USER) with all its subkeys to `fileName` in the registry
    // editor's text format; returns 0.
    KELVARN_API unsigned int PSE_WriteRegFile(const wchar_t* fileName, HKEY root, const wchar_t* keyPath);

    // ---- Requests to the host library, and the local string lookup -----------

    // The host library's error information: in, the capacities in entries and
    // bytes; out, the codes and the 8-bit text (no terminator added), with the
    // full counts the host library reported (which may exceed the capacities).
    // Returns the host library's status.
    KELVARN_API unsigned int PSC_GetErrorInformation(unsigned int* codes, unsigned __int64* codeCount,
                                                     char* text, unsigned __int64* textSize);
    // Uninitialisation requests; they return the host library's status.
    KELVARN_API unsigned int PSC_Uninitialize();
    KELVARN_API unsigned int PSA_Uninitialize();
    // Does nothing.
    KELVARN_API void PSA_DummyFunction();
    // The text of string id `id` in the current language, with its terminator,
    // into `buffer` of `*size` code units. `*size` receives the number of code
    // units needed (at least 1); returns 0, or 0xC0000023 (nothing written) when
    // the buffer is too small.
    KELVARN_API unsigned int PSC_LoadString(unsigned int id, wchar_t* buffer, unsigned __int64* size);
}

// ---- GUI plug-in ---------------------------------------------------------------
//
// A plug-in exports both entry points, unmangled:
//
//     KELVARN_PLUGIN_EXPORT void PSU_CreateObjects(ILogic** logic, IGui** gui);
//     KELVARN_PLUGIN_EXPORT void PSU_DeleteObjects(ILogic* logic, IGui* gui);
//
// PSU_CreateObjects stores a new logic object and a new GUI object in the two
// out-parameters (both must be set); PSU_DeleteObjects destroys them when the
// process ends. A plug-in that lacks either export is refused.

#define KELVARN_PLUGIN_EXPORT extern "C" __declspec(dllexport)

typedef void (*PSU_CreateObjectsFunction)(ILogic** logic, IGui** gui);
typedef void (*PSU_DeleteObjectsFunction)(ILogic* logic, IGui* gui);

// Owns the text of a PseString and frees it with PSE_MemoryFree.
class PseStringHolder
{
public:
    explicit PseStringHolder(PseString text) : m_string(text) {}
    ~PseStringHolder() { PSE_MemoryFree(m_string.m_text); }

    PseStringHolder(const PseStringHolder&) = delete;
    PseStringHolder& operator=(const PseStringHolder&) = delete;

    // The text; never null (an empty text for a null pointer).
    const wchar_t* Get() const { return m_string.m_text ? m_string.m_text : L""; }
    bool IsEmpty() const { return m_string.m_text == nullptr || m_string.m_text[0] == 0; }

private:
    PseString m_string;
};
