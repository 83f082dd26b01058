// The exported requests to the partner process.

#include "remotecontrol/ClientExports.h"

#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "remotecontrol/Transceiver.h"
#include "remotecontrol/UserInterfaceProcess.h"
#include "remotecontrol/portable/LStream.h"
#include "sdk/Exports.h"

#include <cstdint>
#include <cstring>

namespace
{

// These signatures are passed as the location of assertions and exceptions, so an error raised in
// a shared helper still names the exported function that was called.
const char kGetErrorInformationSignature[] = "unsigned int __cdecl PSC_GetErrorInformation(unsigned int "
                                             "*,unsigned __int64 *,char *,unsigned __int64 *)";
const char kPscUninitializeSignature[] = "unsigned int __cdecl PSC_Uninitialize(void)";
const char kPsaUninitializeSignature[] = "unsigned int __cdecl PSA_Uninitialize(void)";

// Sends `request` on the process's transceiver and returns the reply.
LBuffer Send(const LStream& request, const char* location, unsigned int line)
{
    LPtrRef<RemoteControl::Transceiver> transceiver =
        RemoteControl::GetUserInterfaceProcess().GetTransceiver();
    // Without a session the request fails with an exception, not with a status, so callers of the
    // exports below must expect both kinds of failure.
    if (!transceiver.Valid())
    {
        throw LUnicodeStringException(
            LW("There is no session with a host library: requests to it are only possible in partner mode"),
            location, line);
    }
    LBuffer response;
    transceiver->ProcessOutgoingRequest(request.GetBuffer(), response);
    return response;
}

// A request without arguments whose reply is the status alone.
unsigned int StatusRequest(unsigned int code, const char* location)
{
    LStream request;
    request.Put<unsigned int>(code);
    LStream reply(Send(request, location, __LINE__));
    unsigned int status = 0;
    // Requires the status and nothing after it. An empty reply, which EncodeUiReply produces for a
    // request it does not understand, fails at the first Get and ends in the exception.
    if (!reply.Get(status) || !reply.IsAtEnd())
    {
        throw RemoteControl::Transceiver::BadResponseException(location, __LINE__);
    }
    return status;
}

// min(capacity, available) without overflow of the capacity arithmetic.
uint64_t Smaller(uint64_t capacity, uint64_t available)
{
    return capacity < available ? capacity : available;
}

} // namespace

extern "C"
{

    unsigned int PSC_GetErrorInformation(unsigned int* codes, unsigned __int64* codeCount, char* text,
                                         unsigned __int64* textSize)
    {
        // Both counts are read as capacities and later overwritten with the received sizes, so
        // neither pointer may be null.
        L_ASSERT_AT(codeCount != nullptr && textSize != nullptr, "codeCount != NULL && textSize != NULL",
                    kGetErrorInformationSignature);

        LStream request;
        request.Put<unsigned int>(RemoteControl::kClientRequestGetErrorInformation);
        request.Put<uint64_t>(*codeCount);
        request.Put<uint64_t>(*textSize);
        LStream reply(Send(request, kGetErrorInformationSignature, __LINE__));

        unsigned int status = 0;
        LBuffer codeBuffer;
        LBuffer textBuffer;
        // The whole reply is read into locals before any output is touched, so a malformed one
        // leaves the caller's arrays and counts unchanged.
        if (!reply.Get(status) || !reply.Get(codeBuffer) || !reply.Get(textBuffer) || !reply.IsAtEnd())
        {
            throw RemoteControl::Transceiver::BadResponseException(kGetErrorInformationSignature, __LINE__);
        }

        // The arrays receive what fits; the counts tell what the partner sent.
        const uint64_t codeCapacityBytes =
            *codeCount > UINT64_MAX / sizeof(unsigned int) ? UINT64_MAX : *codeCount * sizeof(unsigned int);
        // Both operands are in bytes. The capacity above is capped because a count of 2^62 times 4
        // would wrap to 0 and nothing would be copied. With room for 2 codes and 12 bytes
        // received, 8 bytes are copied and the count becomes 3.
        const uint64_t codeBytes = Smaller(codeCapacityBytes, codeBuffer.Size());
        // With a capacity of 0 or no codes received the array is not touched, so codes may then be
        // null; the same holds for text below.
        if (codeBytes != 0)
        {
            memcpy(codes, codeBuffer.Data(), static_cast<size_t>(codeBytes));
        }
        *codeCount = codeBuffer.Size() / sizeof(unsigned int);

        // The text is measured in bytes and no terminator is added. A returned size larger than
        // the capacity passed in tells the caller that the text was cut.
        const uint64_t textBytes = Smaller(*textSize, textBuffer.Size());
        if (textBytes != 0)
        {
            memcpy(text, textBuffer.Data(), static_cast<size_t>(textBytes));
        }
        *textSize = textBuffer.Size();
        // The partner's status is handed back unexamined; the arrays and counts were filled
        // whatever its value.
        return status;
    }

    // Differs from PSA_Uninitialize only in the request code and the location; both return the
    // partner's status and throw when there is no session or the reply is malformed.
    unsigned int PSC_Uninitialize()
    {
        return StatusRequest(RemoteControl::kClientRequestPscUninitialize, kPscUninitializeSignature);
    }

    unsigned int PSA_Uninitialize()
    {
        return StatusRequest(RemoteControl::kClientRequestPsaUninitialize, kPsaUninitializeSignature);
    }

    void PSA_DummyFunction() {}

} // extern "C"
