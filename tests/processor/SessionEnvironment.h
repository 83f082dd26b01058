#pragma once

// The process the processor tests run in: the user-interface process in partner
// mode without GUI, with its partner on a thread of the same process.
//
// main() creates what another component of the runtime would (the no-GUI error
// block) and a log file for the event log, connects a real session library
// partner to the application object's real transceiver, and runs the tests.
// The partner answers the requests of this process with the replies configured
// here.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace SessionEnvironment
{

// What the partner answers, and what it saw.
struct PartnerReplies
{
    // Request 2100: status, codes and text of the error information.
    uint32_t errorStatus = 0;
    std::vector<uint32_t> errorCodes;
    std::string errorText;
    // The raw reply payload to requests 1000 and 2003.
    std::vector<uint8_t> uninitializeReply;
    // A raw reply payload to request 2100 that replaces the configured one when not empty.
    std::vector<uint8_t> rawErrorInformationReply;

    // When set, the partner asks for the text of this string id (request 2100, nested) before it
    // answers a request 1000 or 2003, and keeps the reply's status and text.
    uint32_t nestedLoadStringId = 0;
    uint32_t nestedStatus = 0xFFFFFFFF;
    std::wstring nestedText;

    // The capacities of the last request 2100 and the number of them.
    uint64_t lastCodeCapacity = 0;
    uint64_t lastTextCapacity = 0;
    unsigned int errorInformationRequests = 0;
    unsigned int uninitializeRequests = 0;
};

// The replies, guarded by their mutex (the partner thread reads them).
std::mutex& RepliesMutex();
PartnerReplies& Replies();

// Sets the error information the partner reports.
void SetErrorInformation(uint32_t status, const std::vector<uint32_t>& codes, const std::string& text);

// The name of the no-GUI error block, and the value in its first 4 bytes.
extern const wchar_t kNoGuiErrorBlockName[];
uint32_t ReadNoGuiErrorCode();
void WriteNoGuiErrorCode(uint32_t code);

// The log file's bytes from `offset` on, and its current size.
std::string ReadLogFile(size_t offset);
size_t LogFileSize();

} // namespace SessionEnvironment
