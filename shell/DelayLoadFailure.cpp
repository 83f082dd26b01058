// Libraries of the system that the executable loads at their first use rather
// than at its start (see shell/CMakeLists.txt). When such a library cannot be
// loaded, or lacks a function, the process ends as for any fatal error: the
// unhandled-exception report, then exit code 0xC0000001. The call that needed
// the library cannot continue, and the thread it runs on (the GUI thread, as a
// rule) cannot take an exception from the loader's thunk.

#include "lcommon/core/LException.h"
#include "lcommon/core/LExitCode.h"
#include "lcommon/core/LUnicodeString.h"
#include "shell/UserInterface.h"

#include <windows.h>

#include <delayimp.h>

namespace
{

FARPROC WINAPI DelayLoadFailed(unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliFailLoadLib && notification != dliFailGetProc)
    {
        return nullptr;
    }
    try
    {
        const LUnicodeString module(info->szDll != nullptr ? info->szDll : "");
        LUnicodeString message;
        if (notification == dliFailLoadLib)
        {
            message = LUnicodeString::Format(LW("Unable to load module %1!s!, error code %2!d!"),
                                             module.Str(), static_cast<int>(info->dwLastError));
        }
        else if (info->dlp.fImportByName && info->dlp.szProcName != nullptr)
        {
            message = LUnicodeString::Format(LW("Unable to locate function %1!s! in module %2!s!"),
                                             LUnicodeString(info->dlp.szProcName).Str(), module.Str());
        }
        else
        {
            message = LUnicodeString::Format(LW("Unable to locate function %1!d! in module %2!s!"),
                                             static_cast<int>(info->dlp.dwOrdinal), module.Str());
        }
        UserInterface::DisplayExceptionMessage(
            LUnicodeStringException(message, __PRETTY_FUNCTION__, __LINE__));
    }
    catch (...)
    {
        // The process ends anyway.
    }
    TerminateProcess(GetCurrentProcess(), LExitCode::kFailure);
    return nullptr;
}

} // namespace

// Called by the delay-load helper of the runtime (declared with C linkage in delayimp.h).
PfnDliHook __pfnDliFailureHook2 = DelayLoadFailed;
