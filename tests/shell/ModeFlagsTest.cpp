/*
 * Calls the start-up functions of UserInterface inside the test process and checks the global
 * flags they leave behind. SetFlags feeds a command line to InitializeGlobalModeFlags, which sets
 * partner mode and the host process id from the arguments and GUI availability from named events.
 * InitializeEventLog then depends on the GUI flag. Because flags, named objects and the event log
 * instance are shared by the whole process, the tests preset or release them themselves.
 */
#include "config/EventLog.h"
#include "lcommon/core/LException.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"

#include <windows.h>

#include "tests/support/Exceptions.h"
#include "tests/support/ScopedHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::ScopedHandle;
using TestSupport::WideMessageOf;

namespace
{

// Puts a program path in front, as in a real argument vector, so two test arguments arrive as a
// count of 3. The vector is taken by value, which leaves the caller's list unchanged.
void SetFlags(std::vector<const wchar_t*> arguments)
{
    arguments.insert(arguments.begin(), L"C:\\Program Files\\Kelvarn\\kelvarn.exe");
    UserInterface::InitializeGlobalModeFlags(static_cast<unsigned int>(arguments.size()), arguments.data());
}

// One command line, without the program path, and the flags expected from it.
struct ArgumentCase
{
    std::vector<const wchar_t*> arguments;
    bool partnerMode;
    unsigned int hostProcessId;
};

TEST(ModeFlags, PartnerModeNeedsExactlyTheSwitchAndOneMoreArgument)
{
    // The switch has to match exactly, including case and trailing spaces. The number is read from
    // its leading digits: "12ab" gives 12, "  +77" gives 77, and text without digits gives 0 but
    // still turns partner mode on.
    const ArgumentCase cases[] = {
        {{L"/run:pr", L"5"}, true, 5},
        {{L"/run:pra", L"4242"}, true, 4242},
        {{L"/run:pr", L"12ab"}, true, 12},
        {{L"/run:pr", L""}, true, 0},
        {{L"/run:pr", L"abc"}, true, 0},
        {{L"/run:pr", L"  +77"}, true, 77},
        {{L"/run:pr", L"4294967295"}, true, 4294967295u},
        {{L"/RUN:PR", L"5"}, false, 0},
        {{L"/run:PR", L"5"}, false, 0},
        {{L"/run:pr ", L"5"}, false, 0},
        {{L"/run:prb", L"5"}, false, 0},
        {{L"/run:pr"}, false, 0},
        {{L"/run:pr", L"5", L"6"}, false, 0},
        {{L"/help", L"5"}, false, 0},
        {{}, false, 0},
    };
    for (const ArgumentCase& c : cases)
    {
        // Both globals start with values the case does not expect, so a call that left them
        // untouched would fail.
        g_partnerMode = !c.partnerMode;
        g_hostProcessId = 999;
        SetFlags(c.arguments);
        std::wstring shown;
        for (const wchar_t* argument : c.arguments)
        {
            shown += L"\"" + std::wstring(argument) + L"\" ";
        }
        EXPECT_EQ(c.partnerMode, g_partnerMode) << std::string(shown.begin(), shown.end());
        EXPECT_EQ(c.hostProcessId, g_hostProcessId) << std::string(shown.begin(), shown.end());
        EXPECT_EQ(g_partnerMode, IsPartnerMode());
        EXPECT_EQ(g_hostProcessId, GetHostProcessId());
    }
}

TEST(ModeFlags, GuiIsAvailableWithoutTheNoGuiEvent)
{
    g_guiAvailable = 0;
    SetFlags({});
    EXPECT_EQ(1u, g_guiAvailable);
    EXPECT_EQ(1u, GetGuiAvailable());
}

TEST(ModeFlags, NoGuiEventInEitherNamespaceTurnsTheGuiOff)
{
    for (const wchar_t* name : {kNoGuiEventName, kGlobalNoGuiEventName})
    {
        // The event is created unsignalled, since its existence alone has to turn the GUI off.
        ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, name));
        ASSERT_TRUE(event);
        SetFlags({L"/run:pr", L"5"});
        EXPECT_EQ(0u, g_guiAvailable) << std::wstring(name).size();
        EXPECT_TRUE(g_partnerMode);
        // The event is only looked at, never waited on or changed.
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event.get(), 0));
        // Closing the only handle removes the named event, so the next call has to set the flag
        // from 0 back to 1.
        event.reset();

        SetFlags({L"/run:pr", L"5"});
        EXPECT_EQ(1u, g_guiAvailable);
    }
}

TEST(ModeFlags, AnotherObjectUnderTheEventNameIsAnUnexpectedError)
{
    // Events and mutexes share one namespace, so opening this name as an event fails with
    // ERROR_INVALID_HANDLE (6) and not with "not found".
    ScopedHandle mutex(CreateMutexW(nullptr, FALSE, kNoGuiEventName));
    ASSERT_TRUE(mutex);
    try
    {
        SetFlags({});
        FAIL() << "no exception";
    }
    catch (const LUnicodeStringException& e)
    {
        mutex.reset();
        EXPECT_EQ(std::wstring(L"OpenEvent failed with unexpected error code 6"), WideMessageOf(e));
        ASSERT_NE(nullptr, e.GetFirstCaller());
        EXPECT_NE(nullptr,
                  strstr(e.GetFirstCaller()->GetLocation(), "UserInterface::InitializeGlobalModeFlags"));
    }
}

TEST(ModeFlags, EventLogExistsOnlyWithoutGui)
{
    ASSERT_FALSE(EventLog::HasInstance());
    g_guiAvailable = 1;
    UserInterface::InitializeEventLog();
    EXPECT_FALSE(EventLog::HasInstance());

    g_guiAvailable = 0;
    UserInterface::InitializeEventLog();
    ASSERT_TRUE(EventLog::HasInstance());
    EXPECT_EQ(std::wstring(L"Brenwick"), std::wstring(EventLog::Instance().GetSourceName().Str()));
    EXPECT_EQ(0u, g_guiAvailable);

    // A failure to create it brings the GUI back, so that the failure can be shown.
    EXPECT_THROW(UserInterface::InitializeEventLog(), LMessageException);
    EXPECT_EQ(1u, g_guiAvailable);
    // The instance outlives the test unless it is deleted, and a repeated run would then fail at
    // the first assertion.
    EventLog::DeleteInstance();
}

} // namespace
