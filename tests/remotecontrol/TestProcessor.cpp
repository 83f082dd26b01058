/*
 * Answers the requests a transceiver reads from its partner. Each payload is recorded under a
 * lock, its leading 32-bit code picks a branch, and the branch either builds the reply in an
 * output stream or sets the response directly; the returned bool tells the loop whether to end.
 * Some branches send requests of their own through the shared transceiver pointer, which has to be
 * set before such codes arrive. Recorded requests and started threads share one lock and are
 * handed out by swapping.
 */
#include "tests/remotecontrol/TestProcessor.h"

#include "remotecontrol/portable/LStream.h"

#include <windows.h>

#include <mutex>
#include <thread>

namespace TestSupport
{

namespace
{

// Read without the lock, also by the threads kThreads starts, so it must stay valid until
// JoinThreads has returned.
RemoteControl::Transceiver* g_transceiver = nullptr;
std::mutex g_lock;
std::vector<std::vector<uint8_t>> g_requests;
std::vector<std::thread> g_threads;
bool g_threadsAllowed = false;

[[noreturn]] void Bad(const char* what)
{
    throw LMessageException(what, "bool TestSupport::Processor(LBuffer, LBuffer&)", 0);
}

// An offset at or past the end gives an empty buffer, which keeps the unsigned subtraction from
// wrapping: an echo request of 4 bytes has nothing from offset 4 on.
LBuffer Bytes(const LBuffer& payload, unsigned int from)
{
    return from < payload.Size() ? LBuffer(payload.Data() + from, payload.Size() - from) : LBuffer();
}

// Sends a payload that is only the code and blocks until the answer comes. The answer must be
// exactly one 32-bit status; a shorter or longer one is thrown as a bad response.
uint32_t SendStatusRequest(uint32_t code)
{
    LStream request;
    request.Put<unsigned int>(code);
    LBuffer response;
    g_transceiver->ProcessOutgoingRequest(request.GetBuffer(), response);
    LStream reply(response);
    unsigned int status = 0;
    if (!reply.Get(status) || !reply.IsAtEnd())
    {
        throw RemoteControl::Transceiver::BadResponseException(
            "uint32_t TestSupport::SendStatusRequest(uint32_t)", __LINE__);
    }
    return status;
}

} // namespace

void SetTransceiver(RemoteControl::Transceiver* transceiver)
{
    g_transceiver = transceiver;
}

std::vector<std::vector<uint8_t>> TakeRequests()
{
    std::lock_guard<std::mutex> lock(g_lock);
    std::vector<std::vector<uint8_t>> taken;
    taken.swap(g_requests);
    return taken;
}

void AllowThreads(bool allowed)
{
    g_threadsAllowed = allowed;
}

void JoinThreads()
{
    // Joining happens outside the lock: a request that arrives while one of these threads waits
    // for its answer runs Processor, which needs g_lock, and the join could then never finish.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        threads.swap(g_threads);
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
}

bool Processor(LBuffer request, LBuffer& response)
{
    {
        // Recorded before decoding, so malformed and refused requests show up in TakeRequests too.
        // The lock ends with this block because branches below can lead to a nested call of
        // Processor.
        std::lock_guard<std::mutex> lock(g_lock);
        g_requests.emplace_back(request.Data(), request.Data() + request.Size());
    }
    LStream in(request);
    LStream out;
    unsigned int code = 0;
    if (!in.Get(code))
    {
        // Shorter than a code: answered with its own bytes.
        response = request;
        return false;
    }
    unsigned int value = 0, second = 0;
    uint64_t capacity = 0;
    LUnicodeString text1, text2;
    switch (code)
    {
    case 2100: // load string, answered with a made-up text
    {
        if (!in.Get(value) || !in.Get(capacity) || !in.IsAtEnd())
        {
            Bad("bad 2100");
        }
        LUnicodeString text = LUnicodeString::Format("String %1!u!", value);
        // Counted in UTF-16 units with the closing zero: "String 7" needs 9, so a capacity of 8
        // gets the error status and a buffer of 18 bytes, while 9 gets the text.
        uint64_t needed = text.Length() + 1;
        out.Put<unsigned int>(capacity < needed ? 0xC0000023u : 0u);
        LBuffer units;
        if (capacity < needed)
        {
            units.SetSize(needed * 2);
        }
        else
        {
            units.Assign(text.Data(), static_cast<unsigned int>(needed * 2));
        }
        out.Put<LBuffer>(units);
        break;
    }
    case 3007: // internal error: fetches the partner's error information first
    {
        if (!in.Get(value) || !in.IsAtEnd())
        {
            Bad("bad 3007");
        }
        LStream ask;
        ask.Put<unsigned int>(2100);
        ask.Put<uint64_t>(64);
        ask.Put<uint64_t>(256);
        LBuffer answer;
        g_transceiver->ProcessOutgoingRequest(ask.GetBuffer(), answer);
        LStream reply(answer);
        LBuffer codes, text;
        if (!reply.Get(second) || !reply.Get(codes) || !reply.Get(text) || !reply.IsAtEnd())
        {
            throw RemoteControl::Transceiver::BadResponseException("3007", __LINE__);
        }
        out.Put<unsigned int>(0);
        break;
    }
    case 3008:
        if (!in.Get(text1) || !in.Get(text2) || !in.Get(value) || !in.IsAtEnd())
        {
            Bad("bad 3008");
        }
        out.Put<unsigned int>(0);
        response = out.GetBuffer();
        return true;
    case kEcho:
        response = Bytes(request, 4);
        return false;
    case kEnd:
        out.Put<unsigned int>(0);
        response = out.GetBuffer();
        return true;
    case kNested:
        if (!in.Get(value) || !in.IsAtEnd())
        {
            Bad("bad nested");
        }
        out.Put<unsigned int>(SendStatusRequest(value));
        break;
    case kSized:
    {
        // The limit lies far above what one message can carry, so a test can ask for a reply that
        // is too large to send.
        if (!in.Get(value) || !in.IsAtEnd() || value > 65536)
        {
            Bad("bad sized");
        }
        LBuffer bytes;
        bytes.SetSize(value);
        unsigned char* data = bytes.Lock();
        for (unsigned int i = 0; i < value; ++i)
        {
            data[i] = static_cast<unsigned char>(i * 7);
        }
        bytes.Unlock();
        response = bytes;
        return false;
    }
    case kSleep:
        // The end of the request is not checked here, because whatever follows the code and the
        // time is the reply.
        if (!in.Get(value) || value > 1000)
        {
            Bad("bad sleep");
        }
        Sleep(value);
        response = Bytes(request, 8);
        return false;
    case kThrow:
        Bad("processor failure");
    case kThreads:
    {
        if (!in.Get(value) || !in.Get(second) || !in.IsAtEnd() || !g_threadsAllowed || value > 8 ||
            second > 8)
        {
            Bad("bad threads");
        }
        // Sent before the lock is taken: a request read during this wait runs Processor on the
        // same thread, and the mutex cannot be locked twice.
        SendStatusRequest(2003);
        std::lock_guard<std::mutex> lock(g_lock);
        for (unsigned int t = 0; t < value; ++t)
        {
            // The count is copied because the threads run on after this call has returned. With 3
            // threads of 4 requests, the partner gets 12 besides the one sent above.
            g_threads.emplace_back(
                [second]
                {
                    for (unsigned int i = 0; i < second; ++i)
                    {
                        SendStatusRequest(2003);
                    }
                });
        }
        out.Put<unsigned int>(0);
        break;
    }
    default:
        // Unknown codes come back whole, code included, unlike kEcho, which drops the code.
        response = request;
        return false;
    }
    response = out.GetBuffer();
    return false;
}

} // namespace TestSupport
