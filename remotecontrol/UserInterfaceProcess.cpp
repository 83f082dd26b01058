/*
 * Holds the installed process object in one atomic pointer without owning it; a look-up loads it
 * once, so the check and the dereference see the same value.
 */
#include "remotecontrol/UserInterfaceProcess.h"

#include "lcommon/core/LAssert.h"

#include <atomic>

namespace RemoteControl
{

namespace
{

std::atomic<IUserInterfaceProcess*> g_process{nullptr};

} // namespace

void SetUserInterfaceProcess(IUserInterfaceProcess* process)
{
    g_process.store(process);
}

IUserInterfaceProcess& GetUserInterfaceProcess()
{
    IUserInterfaceProcess* process = g_process.load();
    L_ASSERT_TEXT(process != nullptr, "g_process");
    return *process;
}

} // namespace RemoteControl
