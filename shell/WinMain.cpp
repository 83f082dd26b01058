// The process entry point: refuses unsupported systems, starts and stops the
// foundation library, derives the mode flags from the command line and turns
// every outcome into the process exit code.

#include "config/EventLog.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LExitCode.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/LCommonInit.h"
#include "lcommon/system/OsVersion.h"
#include "sdk/KelvarnVersion.h"
#include "shell/ModeFlags.h"
#include "shell/StartupTrace.h"
#include "shell/UserInterface.h"

#include <windows.h>

#include <shellapi.h>

namespace
{

const char kUnsupportedSystemText[] =
    "Your operating system does not meet system requirements of the product.";
// KELVARN_BUILD_INFO has to be a narrow string literal, because it is joined to its neighbours at
// compile time.
const char kUnsupportedSystemCaption[] = "Fatal Error (" KELVARN_BUILD_INFO ")";

} // namespace

// Two try blocks split start-up and run from tear-down, so an LBaseException from the first is
// reported and tear-down still follows. The flags and argv outlive the first block to tell the
// second how far start-up got.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Stays a failure unless Run returns, so an exception at any earlier step needs no code of its
    // own.
    unsigned int exitCode = LExitCode::kFailure;
    wchar_t** argv = nullptr;
    bool instanceCreated = false;
    bool runReturned = false;

    StartupTrace::Mark("entry");
    try
    {
        InitializeOsVersion(1);
        if (!IsSupportedOperatingSystem())
        {
            MessageBoxA(nullptr, kUnsupportedSystemText, kUnsupportedSystemCaption,
                        MB_OK | MB_ICONEXCLAMATION);
            // Leaves before LCommon::Initialize, so there is nothing to tear down.
            return static_cast<int>(LExitCode::kFailure);
        }
        StartupTrace::Mark("os version");

        LCommon::Initialize(1);
        StartupTrace::Mark("library start");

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
        StartupTrace::Mark("command line");

        UserInterface::InitializeGlobalModeFlags(static_cast<unsigned int>(argc), arguments);
        StartupTrace::Mark("mode flags");
        UserInterface::InitializeEventLog();
        StartupTrace::Mark("event log");

        UserInterface::CreateInstance();
        // Set only after CreateInstance has returned; if it throws, DeleteInstance is skipped
        // below.
        instanceCreated = true;
        // Written before Run, so the trace covers start-up only.
        StartupTrace::Write();
        exitCode = UserInterface::Instance().Run(static_cast<unsigned int>(argc), arguments);
        runReturned = true;
    }
    catch (LBaseException& exception)
    {
        UserInterface::DisplayExceptionMessage(exception);
    }
    // The exception is reported and gone: a plug-in kept for it may go too.
    UserInterface::ReleaseModulesKeptForReport();

    try
    {
        if (argv != nullptr)
        {
            // The array and its strings are one block, freed by this single call. Run receives the
            // same array, so this must wait until it has ended.
            LocalFree(argv);
            argv = nullptr;
        }
        if (instanceCreated)
        {
            instanceCreated = false;
            UserInterface::DeleteInstance();
        }
        // Asked directly instead of tracked by a flag, since the log can exist even when
        // CreateInstance threw.
        if (EventLog::HasInstance())
        {
            EventLog::DeleteInstance();
        }
        LCommon::Uninitialize();
    }
    catch (LBaseException& exception)
    {
        // Without a returned Run, the first handler has already reported a failure, and a second
        // box is suppressed. The exit code is untouched either way: if Run returned 0 and deleting
        // the plug-in's objects throws, the box appears and the process still ends with 0.
        if (runReturned)
        {
            UserInterface::DisplayExceptionMessage(exception);
        }
    }
    // A tear-down exception can also live in a plug-in, so this release comes after its report.
    UserInterface::ReleaseModulesKeptForReport();
    return static_cast<int>(exitCode);
}
