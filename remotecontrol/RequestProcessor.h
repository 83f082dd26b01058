#pragma once

// What the transceiver calls for every request the partner sends (other than the control
// requests its loop handles itself): the request payload in, the response payload out. The
// result true ends the transceiver's processing loop once the response has been sent.
//
// The user-interface process installs RemoteControl::RequestProcessorForUserInterface::ProcessRequest;
// an exception leaving the processor ends the loop and travels on to the loop's caller.

#include "lcommon/core/LBuffer.h"

namespace RemoteControl
{

typedef bool (*RequestProcessor)(LBuffer request, LBuffer& response);

} // namespace RemoteControl
