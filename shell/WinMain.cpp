// The process entry point: refuses unsupported systems, starts and stops the
// foundation library, derives the mode flags from the command line and turns
// every outcome into the process exit code.

#include "config/EventLog.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/LCommonInit.h"
#include "lcommon/system/OsVersion.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"

#include <windows.h>

#include <shellapi.h>

#include <cstring>

namespace
{

const unsigned int kFailureExitCode = 0xC0000001u;

const char kUnsupportedSystemText[] =
    "Your operating system does not meet system requirements of the product.";
const char kUnsupportedSystemCaption[] = "Fatal Error (3.12.4407.052, 09.11.19)";

// Shows an exception that reached the entry point.
// UNHANDLED-EXCEPTION REPORT: replaced by the application object's report (message box, or an
// error record of the event log without GUI) when that exists.
void ReportUnhandledException(const LBaseException& exception)
{
    LUnicodeString text(LGetRunTimeClassNameOf(exception));
    const LUnicodeStringException* withMessage = dynamic_cast<const LUnicodeStringException*>(&exception);
    if (withMessage != nullptr)
    {
        text = text + LW("\r\n") + withMessage->GetMessageText();
    }
    const LMessageException* withNarrowMessage = dynamic_cast<const LMessageException*>(&exception);
    if (withNarrowMessage != nullptr)
    {
        text = text + LW("\r\n") + LUnicodeString(withNarrowMessage->GetMessageText());
    }
    const char* location = exception.GetLocation();
    if (location != nullptr && strlen(location) < 256)
    {
        text = text + LW("\r\n") + LUnicodeString(location) +
               LUnicodeString::Format(LW(" (%1!u!)"), exception.GetLine());
    }
    wchar_t trail[4096];
    if (FormatCalledFrom(exception, trail, sizeof(trail) / sizeof(trail[0])))
    {
        text = text + trail;
    }
    if (g_guiAvailable == 0)
    {
        if (EventLog::HasInstance())
        {
            EventLog::Instance().LogError(text.Str());
        }
        return;
    }
    MessageBoxW(nullptr, text.Str(), L"Kelvarn (3.12.4407.052, 09.11.19)", MB_OK | MB_ICONERROR);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    unsigned int exitCode = kFailureExitCode;
    wchar_t** argv = nullptr;
    bool runReturned = false;

    try
    {
        InitializeOsVersion(1);
        if (!IsSupportedOperatingSystem())
        {
            MessageBoxA(nullptr, kUnsupportedSystemText, kUnsupportedSystemCaption,
                        MB_OK | MB_ICONEXCLAMATION);
            return static_cast<int>(kFailureExitCode);
        }

        LCommon::Initialize(1);

        int argc = 0;
        argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        if (argv == nullptr)
        {
            throw LUnicodeStringException(
                LUnicodeString::Format(LW("CommandLineToArgvW failed with error code %1!d!"),
                                       static_cast<int>(GetLastError())),
                "WinMain", __LINE__);
        }
        const wchar_t** arguments = const_cast<const wchar_t**>(argv);

        UserInterface::InitializeGlobalModeFlags(static_cast<unsigned int>(argc), arguments);
        UserInterface::InitializeEventLog();

        // APPLICATION OBJECT: UserInterface::CreateInstance() goes here (remember that the instance
        // exists), then exitCode = UserInterface::Instance().Run(argc, arguments). Until then every
        // command line that got this far ends with 0.
        exitCode = 0;
        runReturned = true;
    }
    catch (LBaseException& exception)
    {
        ReportUnhandledException(exception);
    }

    try
    {
        if (argv != nullptr)
        {
            LocalFree(argv);
            argv = nullptr;
        }
        // APPLICATION OBJECT: UserInterface::DeleteInstance() when the instance was created.
        if (EventLog::HasInstance())
        {
            EventLog::DeleteInstance();
        }
        LCommon::Uninitialize();
    }
    catch (LBaseException& exception)
    {
        if (runReturned)
        {
            ReportUnhandledException(exception);
        }
    }
    return static_cast<int>(exitCode);
}
