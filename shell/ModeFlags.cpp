/*
 * Holds the process-wide mode flags and sets them at start-up from the command line and from named
 * events. InitializeGlobalModeFlags has to run before InitializeEventLog, which reads
 * g_guiAvailable and creates the event log only when there is no GUI.
 */
#include "shell/ModeFlags.h"

#include "config/EventLog.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"
#include "sdk/SessionNames.h"
#include "shell/UserInterface.h"

#include <windows.h>

#include <cwchar>

unsigned int g_guiAvailable = 1;
bool g_partnerMode = false;
unsigned int g_hostProcessId = 0;

const wchar_t kNoGuiEventName[] = KELVARN_NO_GUI_EVENT_NAME;
const wchar_t kGlobalNoGuiEventName[] = KELVARN_GLOBAL_NO_GUI_EVENT_NAME;

const wchar_t kPartnerSwitch[] = L"/run:pr";
const wchar_t kPartnerSwitchAlternative[] = L"/run:pra";

unsigned int GetGuiAvailable()
{
    return g_guiAvailable;
}

bool IsPartnerMode()
{
    return g_partnerMode;
}

unsigned int GetHostProcessId()
{
    return g_hostProcessId;
}

namespace
{

// Exact comparison: same length, code unit for code unit. A missing argument is empty.
bool ArgumentIs(const wchar_t* argument, const wchar_t* literal)
{
    return wcscmp(argument != nullptr ? argument : L"", literal) == 0;
}

// Whether the named event exists; ERROR_FILE_NOT_FOUND means it does not, any
// other failure is unexpected.
enum class EventLookup
{
    kFound,
    kNotFound
};

EventLookup LookForEvent(const wchar_t* name)
{
    // The handle only proves existence and is closed at once. An event that exists but denies this
    // access fails with another error and therefore throws, rather than counting as absent.
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
    if (event != nullptr)
    {
        CloseHandle(event);
        return EventLookup::kFound;
    }
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
    {
        return EventLookup::kNotFound;
    }
    throw LUnicodeStringException(
        LUnicodeString::Format(LW("OpenEvent failed with unexpected error code %1!d!"),
                               static_cast<int>(error)),
        __PRETTY_FUNCTION__, __LINE__);
}

} // namespace

void UserInterface::InitializeGlobalModeFlags(unsigned int argc, const wchar_t* argv[])
{
    try
    {
        g_partnerMode = false;
        g_hostProcessId = 0;
        // argv[0] counts, so exactly two arguments must follow: "/run:pr 1234" gives partner mode
        // with host id 1234.
        if (argc == 3 &&
            (ArgumentIs(argv[1], kPartnerSwitch) || ArgumentIs(argv[1], kPartnerSwitchAlternative)))
        {
            g_partnerMode = true;
            if (argv[2] != nullptr && argv[2][0] != 0)
            {
                // Parsing stops at the first non-digit: "12ab" gives 12, and text without leading
                // digits gives 0, the same as no id.
                g_hostProcessId = static_cast<unsigned int>(wcstoul(argv[2], nullptr, 10));
            }
        }

        g_guiAvailable = 1;
        // Either event is enough; the second lookup is skipped when the global one is found.
        if (LookForEvent(kGlobalNoGuiEventName) == EventLookup::kFound ||
            LookForEvent(kNoGuiEventName) == EventLookup::kFound)
        {
            g_guiAvailable = 0;
        }
    }
    L_CATCH_ADD_CALLER()
}

void UserInterface::InitializeEventLog()
{
    if (g_guiAvailable != 0)
    {
        return;
    }
    try
    {
        EventLog::CreateInstance(LUnicodeString(LW("Brenwick")));
    }
    catch (...)
    {
        // Without an event log, the failure must be shown another way: with the flag back at 1,
        // DisplayExceptionMessage uses a message box instead of LogError.
        g_guiAvailable = 1;
        throw;
    }
}
