#pragma once

// The request processor the transceiver tests install, in the test executables and in the
// stand-in user-interface process (test_server). Besides the codes the host library sends (2100,
// 3007, 3008, answered like the user-interface process does), it knows a few test codes that
// make the server side do something on request.

#include "remotecontrol/Transceiver.h"
#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport
{

enum : uint32_t
{
    kEcho = 0x7001,    // reply: the bytes after the code
    kEnd = 0x7002,     // reply: u32 0; ends the loop
    kNested = 0x7003,  // u32 code (1000 or 2003): sends it to the partner; reply: u32 its status
    kSized = 0x7004,   // u32 n: reply n bytes
    kSleep = 0x7005,   // u32 ms: waits, then replies like kEcho
    kThrow = 0x7006,   // throws an LMessageException
    kThreads = 0x7008, // u32 threads, u32 each: one nested 2003 from this thread, then
                       // `threads` threads each sending `each` requests 2003
};

// The transceiver the processor sends its own requests through.
void SetTransceiver(RemoteControl::Transceiver* transceiver);
bool Processor(LBuffer request, LBuffer& response);
// The request payloads the processor has seen since the last call.
std::vector<std::vector<uint8_t>> TakeRequests();
// Waits for the threads kThreads started.
void JoinThreads();
// kThreads is refused unless allowed (its threads outlive the request).
void AllowThreads(bool allowed);

} // namespace TestSupport
