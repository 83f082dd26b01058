#pragma once

// The processor of the partner's requests in the user-interface process.
//
// The transceiver hands every request payload that is not one of its control
// requests to ProcessRequest, which decodes it strictly, carries it out through
// the application object and its GUI (handed over as IUserInterfaceProcess, see
// UserInterfaceProcess.h), and builds the response payload. The processor keeps
// no state of its own.
//
// Requests (payload: the 32-bit code, then the arguments; reply values in order):
//
//   2100  load string     id (32-bit), capacity in UTF-16 units (64-bit)
//                         -> status (32-bit), LBuffer of capacity-needed x 2 bytes
//   3007  internal error  error code (32-bit)                  -> 0 (32-bit)
//   3008  end of session  LUnicodeString, LUnicodeString, 32-bit value
//                         -> 0 (32-bit); the processing loop ends
//
// Anything else, a short payload, a malformed argument or bytes after the last
// argument is a BadRequestException: nothing of the request is carried out and
// no response is sent.

#include "lcommon/core/LBaseException.h"
#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LUnicodeString.h"

namespace RemoteControl
{

class RequestProcessorForUserInterface
{
public:
    // A malformed request. It carries the processor's signature and the line of
    // the check that failed, and no message.
    class BadRequestException : public LBaseException
    {
    public:
        explicit BadRequestException(unsigned int line) : LBaseException(kProcessRequestSignature, line) {}
    };

    enum : unsigned int
    {
        kRequestLoadString = 2100,
        kRequestDisplayInternalError = 3007,
        kRequestEndSession = 3008,
        // The status of a load-string reply whose buffer was too small.
        kStatusBufferTooSmall = 0xC0000023,
    };

    // The signature under which the processor appears in error reports.
    static const char kProcessRequestSignature[];

    // Carries out one request and stores the reply in `response`. True when the
    // transceiver's processing loop is to end after this response (request 3008).
    static bool ProcessRequest(LBuffer request, LBuffer& response);

    // Where request 2100 looks its text up: by default the application's text
    // of the id in the current language. Replaceable (null restores the
    // default) so that a caller can stand in for the string blocks; returns the
    // lookup that was in place.
    typedef LUnicodeString (*StringLookup)(unsigned int id);
    static StringLookup SetStringLookup(StringLookup lookup);

private:
    RequestProcessorForUserInterface() = delete;
};

} // namespace RemoteControl

// Shows the error window for an internal error the partner reports; the
// window's result is not used. Returns 0.
unsigned int PSI_DisplayInternalError(unsigned int code);
