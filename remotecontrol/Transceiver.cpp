#include "remotecontrol/Transceiver.h"
#include "remotecontrol/portable/LittleEndian.h"

#include "lcommon/core/LAssert.h"
#include "lcommon/system/LWaiter.h"

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <cstring>

namespace RemoteControl
{

namespace
{

// Shared by every transceiver of the process: the id of the next outgoing request.
std::atomic<uint64_t> g_nextRequestId(0);

// Only SYSTEM, the administrators and the owner may open the pipe.
const wchar_t kPipeSecurity[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)";

// A request payload of exactly 4 bytes holding `value`.
bool IsControlRequest(const LBuffer& payload, unsigned int value)
{
    return payload.Size() == 4 && DecodeLe(payload.Data(), 4) == value;
}

[[noreturn]] void ThrowError(const char* format, int value, const char* location, unsigned int line)
{
    throw Transceiver::Exception(LUnicodeString::Format(format, value), location, line);
}

[[noreturn]] void ThrowSizes(const char* format, int first, int second, const char* location,
                             unsigned int line)
{
    throw Transceiver::Exception(LUnicodeString::Format(format, first, second), location, line);
}

#define THROW_ERROR(format, value)                                                                           \
    ThrowError((format), static_cast<int>(value), __PRETTY_FUNCTION__, __LINE__)
#define THROW_SIZES(format, first, second)                                                                   \
    ThrowSizes((format), static_cast<int>(first), static_cast<int>(second), __PRETTY_FUNCTION__, __LINE__)

// A write that failed because the partner closed its end. The pipe may still hold messages the
// partner wrote before, so the bytes-left check cannot see the end yet.
bool IsClosedByPartner(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA;
}

const char kReadFileFailed[] = "ReadFile for communication pipe failed (error code %1!d!)";
const char kWriteFileFailed[] = "WriteFile for communication pipe failed (error code %1!d!)";
const char kOverlappedFailed[] = "GetOverlappedResult for communication pipe failed (error code %1!d!)";
const char kPeekFailed[] = "PeekNamedPipe for communication pipe failed (error code %1!d!)";
const char kPartlyReceived[] =
    "Only part of message has been received (received data size is %1!d!, message size is %2!d!)";

void InitOverlapped(OVERLAPPED& overlapped, HANDLE event)
{
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = event;
}

} // namespace

// Holds the channel lock and records its owner, so that a thread can tell whether it already
// holds it.
class Transceiver::ChannelLocker
{
public:
    explicit ChannelLocker(Transceiver& transceiver)
        : m_transceiver(transceiver), m_locker(transceiver.m_channelLock),
          m_previousOwner(transceiver.m_channelOwner.load())
    {
        m_transceiver.m_channelOwner = GetCurrentThreadId();
    }
    ~ChannelLocker() { m_transceiver.m_channelOwner = m_previousOwner; }
    ChannelLocker(const ChannelLocker&) = delete;
    ChannelLocker& operator=(const ChannelLocker&) = delete;

private:
    Transceiver& m_transceiver;
    LCriticalSectionLocker m_locker;
    unsigned long m_previousOwner;
};

LUnicodeString Transceiver::GetPipeName(unsigned int processId)
{
    return LUnicodeString::Format("\\\\.\\pipe\\{9C41D0E7-25AB-4f18-B6C3-E04A7F912D58} - %1!u!", processId);
}

LUnicodeString Transceiver::GetReadyEventName(unsigned int processId)
{
    return LUnicodeString::Format("{3A7E52C1-0B94-4d6e-A1F3-7C28E95D4B06} - %1!u!", processId);
}

Transceiver::Transceiver(unsigned int hostProcessId)
    : m_requestProcessor(nullptr), m_incomingRequestProcessing(0), m_partnerProcessId(0),
      m_partialMessagePending(false), m_channelOwner(0)
{
    try
    {
        m_channelLock = LCriticalSection::Create();
        m_sendLock = LCriticalSection::Create();
        m_interruptEvent = LNotificationEvent::Create();
        m_ioEvent = LSyncronizationEvent::Create();
        CreatePipe();
        m_readyEvent = LPtrRef<LCommon::System::Event>(new LCommon::System::Event(
            0, 0, 0, GetReadyEventName(GetCurrentProcessId()), LCommon::System::Event::kNsNone));
        m_readyEvent->Set();
        ConnectPartner();
        ReceiveHandshake(hostProcessId);
        m_partnerProcess =
            LPtrRef<LProcessObject>(new LProcessObject(m_partnerProcessId, kPartnerProcessAccess));
    }
    catch (LBaseException& e)
    {
        // Whatever was created so far goes with the members (the pipe handle is closed).
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
}

Transceiver::~Transceiver() noexcept(false) {}

LPtrRef<Transceiver> Transceiver::CreateSecondaryTransceiverAndWaitForConnection(unsigned int hostProcessId)
{
    L_TRY
    {
        return LPtrRef<Transceiver>(new Transceiver(hostProcessId));
    }
    L_CATCH_ADD_CALLER()
}

void Transceiver::CreatePipe()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    {
        THROW_ERROR("Security descriptor for communication pipe could not be built (error code %1!d!)",
                    GetLastError());
    }
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    // FILE_FLAG_FIRST_PIPE_INSTANCE: when another process already serves this name, creation
    // fails instead of letting it talk to the partner.
    LUnicodeString name = GetPipeName(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(
        name.Str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1024, 1024, 0,
        &attributes);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE)
    {
        THROW_ERROR("CreateNamedPipe for communication pipe failed (error code %1!d!)", error);
    }
    m_pipe = LPtrRef<LHandleObject>(new LHandleObject(pipe));
    // Some systems ignore FILE_FLAG_FIRST_PIPE_INSTANCE and add an instance to a pipe that
    // exists already; the instance limit then is the other creator's, not ours. Refuse that
    // pipe as the flag would have.
    DWORD maximumInstances = 0;
    if (!GetNamedPipeInfo(pipe, nullptr, nullptr, nullptr, &maximumInstances))
    {
        THROW_ERROR("CreateNamedPipe for communication pipe failed (error code %1!d!)", GetLastError());
    }
    if (maximumInstances != 1)
    {
        THROW_ERROR("CreateNamedPipe for communication pipe failed (error code %1!d!)", ERROR_ACCESS_DENIED);
    }
}

void Transceiver::CancelAndWait(OVERLAPPED& overlapped)
{
    CancelIo(Pipe());
    DWORD transferred = 0;
    GetOverlappedResult(Pipe(), &overlapped, &transferred, TRUE);
}

void Transceiver::ConnectPartner()
{
    OVERLAPPED overlapped;
    InitOverlapped(overlapped, m_ioEvent->GetHandle());
    if (ConnectNamedPipe(Pipe(), &overlapped))
    {
        return;
    }
    DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED)
    {
        return;
    }
    if (error != ERROR_IO_PENDING)
    {
        THROW_ERROR("ConnectNamedPipe for communication pipe failed (error code %1!d!)", error);
    }
    if (m_ioEvent->Wait(kConnectTimeout, 1) == 0)
    {
        CancelAndWait(overlapped);
        THROW_ERROR("Allowed time for connecting to communication pipe (%1!d! ms) is exceeded",
                    kConnectTimeout);
    }
    DWORD transferred = 0;
    if (!GetOverlappedResult(Pipe(), &overlapped, &transferred, FALSE))
    {
        THROW_ERROR(kOverlappedFailed, GetLastError());
    }
}

void Transceiver::ReceiveHandshake(unsigned int hostProcessId)
{
    m_partnerProcessId = 0;
    unsigned char handshake[kHandshakeSize];
    OVERLAPPED overlapped;
    InitOverlapped(overlapped, m_ioEvent->GetHandle());
    if (!ReadFile(Pipe(), handshake, kHandshakeSize, nullptr, &overlapped))
    {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
        {
            THROW_ERROR(kReadFileFailed, error);
        }
        if (m_ioEvent->Wait(kHandshakeTimeout, 1) == 0)
        {
            CancelAndWait(overlapped);
            THROW_ERROR("Allowed handshake time (%1!d!) ms is exceeded", kHandshakeTimeout);
        }
    }
    DWORD received = 0;
    if (!GetOverlappedResult(Pipe(), &overlapped, &received, FALSE))
    {
        THROW_ERROR(kOverlappedFailed, GetLastError());
    }
    if (received != kHandshakeSize)
    {
        THROW_SIZES("Only part of handshake message has been received (received data size is %1!d!, message "
                    "size is %2!d!)",
                    received, kHandshakeSize);
    }
    unsigned int announced = static_cast<unsigned int>(DecodeLe(handshake, 4));

    // Only the process that really sits at the other end of the pipe, and the host process the
    // command line named, may become the partner.
    ULONG clientProcessId = 0;
    if (!GetNamedPipeClientProcessId(Pipe(), &clientProcessId))
    {
        THROW_ERROR("GetNamedPipeClientProcessId for communication pipe failed (error code %1!d!)",
                    GetLastError());
    }
    if (announced != clientProcessId)
    {
        THROW_SIZES("The partner announced process id %1!u!, but the pipe client is process %2!u!", announced,
                    clientProcessId);
    }
    if (hostProcessId != 0 && announced != hostProcessId)
    {
        THROW_SIZES("The partner announced process id %1!u!, but the host process is %2!u!", announced,
                    hostProcessId);
    }
    m_partnerProcessId = announced;
}

unsigned int Transceiver::GetPartnerProcessId()
{
    L_ASSERT(m_partnerProcessId != 0);
    return m_partnerProcessId;
}

RequestProcessor Transceiver::Processor() const
{
    L_ASSERT(m_requestProcessor != nullptr);
    return m_requestProcessor;
}

void Transceiver::CheckPartnerGone(const char* location, unsigned int line)
{
    if (m_partnerProcess.Valid() && m_partnerProcess->Wait(0, 1) != 0)
    {
        throw PartnerProcessShutdownException(location, line);
    }
    DWORD left = 0;
    if (!PeekNamedPipe(Pipe(), nullptr, 0, nullptr, nullptr, &left) && GetLastError() == ERROR_BROKEN_PIPE)
    {
        throw PartnerProcessShutdownException(location, line);
    }
}

void Transceiver::DrainPartialMessage()
{
    // Only the rest of a message whose first part was read is discarded: the bytes-left count of
    // a message that has not been started is that whole message, which must not be lost.
    while (m_partialMessagePending)
    {
        DWORD left = 0;
        if (!PeekNamedPipe(Pipe(), nullptr, 0, nullptr, nullptr, &left))
        {
            THROW_ERROR(kPeekFailed, GetLastError());
        }
        if (left == 0)
        {
            m_partialMessagePending = false;
            break;
        }
        DWORD chunk = left < DWORD(kMaximumMessageSize) ? left : DWORD(kMaximumMessageSize);
        OVERLAPPED overlapped;
        InitOverlapped(overlapped, m_ioEvent->GetHandle());
        DWORD received = 0;
        if (!ReadFile(Pipe(), m_receiveBuffer, chunk, nullptr, &overlapped))
        {
            DWORD error = GetLastError();
            // A longer remainder is read in pieces.
            if (!(error == ERROR_MORE_DATA && chunk < left))
            {
                CancelAndWait(overlapped);
                THROW_ERROR(kReadFileFailed, error);
            }
        }
        if (!GetOverlappedResult(Pipe(), &overlapped, &received, TRUE) &&
            !(GetLastError() == ERROR_MORE_DATA && chunk < left))
        {
            DWORD error = GetLastError();
            CancelAndWait(overlapped);
            THROW_ERROR(kOverlappedFailed, error);
        }
        if (received != chunk)
        {
            CancelAndWait(overlapped);
            THROW_SIZES(kPartlyReceived, received, chunk);
        }
        if (chunk == left)
        {
            m_partialMessagePending = false;
        }
    }
}

void Transceiver::PutData(unsigned int type, uint64_t id, LBuffer payload)
{
    try
    {
        DrainPartialMessage();

        uint64_t size = static_cast<uint64_t>(kHeaderSize) + payload.Size();
        if (size > kMaximumMessageSize)
        {
            THROW_SIZES("Too large data block to send (data size is %1!d!, maximum allowed size is %2!d!)",
                        size, kMaximumMessageSize);
        }
        unsigned char message[kMaximumMessageSize];
        EncodeLe(message, type, 4);
        EncodeLe(message + 4, 0, 4);
        EncodeLe(message + 8, id, 8);
        if (payload.Size())
        {
            std::memcpy(message + kHeaderSize, payload.Data(), payload.Size());
        }

        OVERLAPPED overlapped;
        InitOverlapped(overlapped, m_ioEvent->GetHandle());
        if (!WriteFile(Pipe(), message, static_cast<DWORD>(size), nullptr, &overlapped))
        {
            DWORD error = GetLastError();
            if (IsClosedByPartner(error))
            {
                throw PartnerProcessShutdownException(__PRETTY_FUNCTION__, __LINE__);
            }
            if (error != ERROR_IO_PENDING)
            {
                THROW_ERROR(kWriteFileFailed, error);
            }
            LWaiter waiter;
            waiter.AddObject(m_partnerProcess);
            waiter.AddObject(m_ioEvent);
            if (waiter.Wait(INFINITE, 1).Get() == m_partnerProcess.Get())
            {
                CancelAndWait(overlapped);
                throw PartnerProcessShutdownException(__PRETTY_FUNCTION__, __LINE__);
            }
        }
        DWORD sent = 0;
        if (!GetOverlappedResult(Pipe(), &overlapped, &sent, FALSE))
        {
            DWORD error = GetLastError();
            if (IsClosedByPartner(error))
            {
                throw PartnerProcessShutdownException(__PRETTY_FUNCTION__, __LINE__);
            }
            THROW_ERROR(kOverlappedFailed, error);
        }
        if (sent != size)
        {
            THROW_SIZES("Only part of message has been sent (sent data size is %1!d!, message size is %2!d!)",
                        sent, size);
        }
    }
    catch (PartnerProcessShutdownException& e)
    {
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
    catch (LBaseException& e)
    {
        CheckPartnerGone(__PRETTY_FUNCTION__, __LINE__);
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
}

unsigned int Transceiver::GetData(unsigned int& type, uint64_t& id, LBuffer& payload)
{
    try
    {
        DrainPartialMessage();

        OVERLAPPED overlapped;
        InitOverlapped(overlapped, m_ioEvent->GetHandle());
        DWORD received = 0;
        if (!ReadFile(Pipe(), m_receiveBuffer, kMaximumMessageSize, nullptr, &overlapped))
        {
            DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
            {
                // A message longer than the buffer: its rest is discarded before the next
                // read or write.
                m_partialMessagePending = error == ERROR_MORE_DATA;
                THROW_ERROR(kReadFileFailed, error);
            }
            LWaiter waiter;
            waiter.AddObject(m_partnerProcess);
            waiter.AddObject(m_interruptEvent);
            waiter.AddObject(m_ioEvent);
            LPtrRef<LWaitableObject> signalled = waiter.Wait(INFINITE, 1);
            if (signalled.Get() == m_partnerProcess.Get())
            {
                CancelAndWait(overlapped);
                throw PartnerProcessShutdownException(__PRETTY_FUNCTION__, __LINE__);
            }
            if (signalled.Get() == m_interruptEvent.Get())
            {
                CancelIo(Pipe());
                // Wait until the cancelled read has completed. A message that arrived in the
                // meantime is kept and returned like any other.
                if (!GetOverlappedResult(Pipe(), &overlapped, &received, TRUE))
                {
                    DWORD error = GetLastError();
                    if (error == ERROR_OPERATION_ABORTED)
                    {
                        return 0;
                    }
                    m_partialMessagePending = error == ERROR_MORE_DATA;
                    THROW_ERROR(kOverlappedFailed, error);
                }
            }
            else if (!GetOverlappedResult(Pipe(), &overlapped, &received, FALSE))
            {
                DWORD error = GetLastError();
                m_partialMessagePending = error == ERROR_MORE_DATA;
                THROW_ERROR(kOverlappedFailed, error);
            }
        }
        else if (!GetOverlappedResult(Pipe(), &overlapped, &received, FALSE))
        {
            THROW_ERROR(kOverlappedFailed, GetLastError());
        }
        if (received < kHeaderSize)
        {
            THROW_SIZES("The received messge is too small (message size is %1!d!, minimum size is %2!d!)",
                        received, kHeaderSize);
        }
        type = static_cast<unsigned int>(DecodeLe(m_receiveBuffer, 4));
        id = DecodeLe(m_receiveBuffer + 8, 8);
        payload.Assign(m_receiveBuffer + kHeaderSize, received - kHeaderSize);
        return 1;
    }
    catch (PartnerProcessShutdownException& e)
    {
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
    catch (LBaseException& e)
    {
        CheckPartnerGone(__PRETTY_FUNCTION__, __LINE__);
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
}

unsigned int Transceiver::WaitAndReceiveRequest(uint64_t& id, LBuffer& payload)
{
    L_TRY
    {
        for (;;)
        {
            unsigned int type = 0;
            if (GetData(type, id, payload) == 0)
            {
                return 0;
            }
            if (type != kMessageTypeResponse)
            {
                return 1;
            }
            // A response nobody waits for: discarded.
        }
    }
    L_CATCH_ADD_CALLER()
}

void Transceiver::WaitAndReceiveResponseOrNestedRequest(uint64_t expectedId, uint64_t& id, unsigned int& type,
                                                        LBuffer& payload)
{
    L_TRY
    {
        for (;;)
        {
            if (GetData(type, id, payload) == 0)
            {
                continue;
            }
            if (type != kMessageTypeResponse || id == expectedId)
            {
                return;
            }
            // A response to some other request: discarded.
        }
    }
    L_CATCH_ADD_CALLER()
}

void Transceiver::Flush()
{
    // Waits until the partner has read everything; a partner that has gone is no error here.
    FlushFileBuffers(Pipe());
}

void Transceiver::ProcessOutgoingRequest(LBuffer request, LBuffer& response)
{
    L_TRY
    {
        LCriticalSectionLocker sendLocker(m_sendLock);
        // Pull the processing loop out of its read so that it gives up the channel; not needed
        // when this thread holds the channel already (a request sent by a request processor).
        bool interrupt = m_channelOwner.load() != GetCurrentThreadId();
        if (interrupt)
        {
            m_interruptEvent->Set();
        }
        ChannelLocker channelLocker(*this);
        if (interrupt)
        {
            m_interruptEvent->Reset();
        }

        uint64_t id = g_nextRequestId++;
        SendRequest(id, request);
        for (;;)
        {
            uint64_t receivedId = 0;
            unsigned int type = 0;
            LBuffer payload;
            WaitAndReceiveResponseOrNestedRequest(id, receivedId, type, payload);
            if (type == kMessageTypeResponse)
            {
                response = payload;
                break;
            }
            // A nested request: answered here; a stop result does not apply to this wait.
            LBuffer nestedResponse;
            Processor()(payload, nestedResponse);
            SendResponse(receivedId, nestedResponse);
        }
    }
    L_CATCH_ADD_CALLER()
}

void Transceiver::StopIncomingRequestProcessingOnRemoteTransceiver()
{
    L_TRY
    {
        unsigned char stop[4];
        EncodeLe(stop, kStopRequest, 4);
        LBuffer response;
        ProcessOutgoingRequest(LBuffer(stop, 4), response);
    }
    L_CATCH_ADD_CALLER()
}

void Transceiver::EnterIncomingRequestProcessingLoop()
{
    if (m_incomingRequestProcessing == 0)
    {
        return;
    }
    L_TRY
    {
        for (;;)
        {
            // Waits while an outgoing request is in progress, so that it is never overtaken.
            {
                LCriticalSectionLocker sendLocker(m_sendLock);
            }
            ChannelLocker channelLocker(*this);
            uint64_t id = 0;
            LBuffer payload;
            if (WaitAndReceiveRequest(id, payload) == 0)
            {
                if (m_incomingRequestProcessing == 0)
                {
                    return;
                }
                continue;
            }
            if (IsControlRequest(payload, kStopRequest))
            {
                SendResponse(id, LBuffer());
                Flush();
                return;
            }
            if (IsControlRequest(payload, kTerminateRequest))
            {
                SendResponse(id, LBuffer());
                Flush();
                TerminateProcess(GetCurrentProcess(), kTerminateExitCode);
            }
            LBuffer response;
            bool stop = Processor()(payload, response);
            SendResponse(id, response);
            if (stop)
            {
                Flush();
                return;
            }
        }
    }
    L_CATCH_ADD_CALLER()
}

} // namespace RemoteControl
