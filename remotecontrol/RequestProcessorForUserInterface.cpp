// The partner's requests: strict decoding, the string lookup, the internal-error
// window and the end of the session.

#include "remotecontrol/RequestProcessorForUserInterface.h"

#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"
#include "remotecontrol/UserInterfaceProcess.h"
#include "remotecontrol/portable/LStream.h"
#include "res/strings/StringIds.h"
#include "sdk/Exports.h"

#include <cstdint>
#include <cstring>

namespace RemoteControl
{

const char RequestProcessorForUserInterface::kProcessRequestSignature[] =
    "bool __cdecl RemoteControl::RequestProcessorForUserInterface::ProcessRequest(class LBuffer,class "
    "LBuffer &)";

namespace
{

void ExpectEnd(const LStream& stream, unsigned int line)
{
    if (!stream.IsAtEnd())
    {
        throw RequestProcessorForUserInterface::BadRequestException(line);
    }
}

LUnicodeString LoadFromUserInterface(unsigned int id)
{
    return GetUserInterfaceProcess().LoadText(id);
}

RequestProcessorForUserInterface::StringLookup g_stringLookup = &LoadFromUserInterface;

// The reply to request 2100: the status, and a buffer of the needed size that
// holds the text with its terminator when the status is 0 (zeros otherwise).
//
// The text is looked up once: the language can change at any moment on the
// GUI thread, and a size taken from one lookup must not frame the text of
// another. The buffer is sized by what the text needs, not by the capacity the
// partner names: a capacity beyond the text only means that the text fits.
void LoadStringReply(unsigned int id, uint64_t capacity, LStream& reply)
{
    const LUnicodeString text = g_stringLookup(id);
    // The text and its terminator; the empty text needs the terminator alone.
    const uint64_t needed = static_cast<uint64_t>(text.Length()) + 1;
    LBuffer buffer;
    buffer.SetSize(needed * sizeof(wchar_t));
    unsigned char* bytes = buffer.Lock();
    std::memset(bytes, 0, buffer.Size());
    const unsigned int status =
        capacity < needed ? static_cast<unsigned int>(RequestProcessorForUserInterface::kStatusBufferTooSmall)
                          : 0u;
    if (status == 0 && text.Length() > 0)
    {
        std::memcpy(bytes, text.Str(), text.Length() * sizeof(wchar_t));
    }
    buffer.Unlock();
    reply.Put<unsigned int>(status);
    reply.Put<LBuffer>(buffer);
}

} // namespace

RequestProcessorForUserInterface::StringLookup
RequestProcessorForUserInterface::SetStringLookup(StringLookup lookup)
{
    StringLookup previous = g_stringLookup;
    g_stringLookup = lookup ? lookup : &LoadFromUserInterface;
    return previous;
}

bool RequestProcessorForUserInterface::ProcessRequest(LBuffer request, LBuffer& response)
{
    try
    {
        LStream stream(request);
        unsigned int code = 0;
        if (!stream.Get(code))
        {
            throw BadRequestException(__LINE__);
        }

        LStream reply;
        bool endLoop = false;
        switch (code)
        {
        case kRequestLoadString:
        {
            unsigned int id = 0;
            uint64_t capacity = 0;
            if (!stream.Get(id) || !stream.Get(capacity))
            {
                throw BadRequestException(__LINE__);
            }
            ExpectEnd(stream, __LINE__);
            LoadStringReply(id, capacity, reply);
            break;
        }
        case kRequestDisplayInternalError:
        {
            unsigned int errorCode = 0;
            if (!stream.Get(errorCode))
            {
                throw BadRequestException(__LINE__);
            }
            ExpectEnd(stream, __LINE__);
            reply.Put<unsigned int>(PSI_DisplayInternalError(errorCode));
            break;
        }
        case kRequestEndSession:
        {
            // The texts and the value are accepted and not used further.
            LUnicodeString text1;
            LUnicodeString text2;
            unsigned int value = 0;
            if (!stream.Get(text1) || !stream.Get(text2) || !stream.Get(value))
            {
                throw BadRequestException(__LINE__);
            }
            ExpectEnd(stream, __LINE__);
            reply.Put<unsigned int>(0);
            endLoop = true;
            break;
        }
        default:
            throw BadRequestException(__LINE__);
        }

        response = reply.GetBuffer();
        return endLoop;
    }
    L_CATCH_ADD_CALLER_AT(kProcessRequestSignature)
}

} // namespace RemoteControl

unsigned int PSI_DisplayInternalError(unsigned int code)
{
    try
    {
        RemoteControl::GetUserInterfaceProcess().GetGui().ShowErrorWindow(
            code, StringId::kExit, 0, IBaseWindow::FlagLanguageSelection, L"", false);
        return 0;
    }
    L_CATCH_ADD_CALLER_AT("unsigned int __cdecl PSI_DisplayInternalError(unsigned int)")
}

extern "C" unsigned int PSC_LoadString(unsigned int id, wchar_t* buffer, unsigned __int64* size)
{
    const LUnicodeString text = RemoteControl::GetUserInterfaceProcess().LoadText(id);
    // The text and its terminator; the empty text needs the terminator alone.
    const uint64_t needed = static_cast<uint64_t>(text.Length()) + 1;
    if (*size < needed)
    {
        *size = needed;
        return RemoteControl::RequestProcessorForUserInterface::kStatusBufferTooSmall;
    }
    *size = needed;
    if (text.Length() == 0)
    {
        buffer[0] = 0;
    }
    else
    {
        memcpy(buffer, text.Str(), needed * sizeof(wchar_t));
    }
    return 0;
}
