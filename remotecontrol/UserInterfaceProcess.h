#pragma once

// What the request processor and the exported requests to the partner need of
// the user-interface process: its string lookup, its GUI and its transceiver.
//
// The process's application object implements the interface and hands itself
// over with SetUserInterfaceProcess once it exists, and takes itself back
// (SetUserInterfaceProcess(nullptr)) before it goes. The hand-over and the
// look-up may happen on any thread.

#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "remotecontrol/Transceiver.h"

class IGui;

namespace RemoteControl
{

class IUserInterfaceProcess
{
public:
    // The text of `id` in the current language; empty when no block holds it.
    virtual LUnicodeString LoadText(unsigned int id) const = 0;
    virtual IGui& GetGui() = 0;
    // Null unless the process holds a session with a host library.
    virtual LPtrRef<Transceiver> GetTransceiver() const = 0;

protected:
    // Not deleted through this interface.
    ~IUserInterfaceProcess() = default;
};

// Installs `process` (null: none) for the functions of this folder.
void SetUserInterfaceProcess(IUserInterfaceProcess* process);

// The installed process. None installed is the assertion "g_process".
IUserInterfaceProcess& GetUserInterfaceProcess();

} // namespace RemoteControl
