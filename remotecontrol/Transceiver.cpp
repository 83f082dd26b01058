#include "remotecontrol/Transceiver.h"
#include "remotecontrol/portable/LittleEndian.h"

#include "lcommon/core/LAssert.h"
#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/LWaiter.h"
#include "sdk/SessionNames.h"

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

// A write that failed because the partner closed its end. The pipe may still hold messages the
// partner wrote before, so the bytes-left check cannot see the end yet.
bool IsClosedByPartner(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA;
}

const char kCreatePipeFailed[] = "CreateNamedPipe for communication pipe failed (error code %1!d!)";
const char kReadFileFailed[] = "ReadFile for communication pipe failed (error code %1!d!)";
const char kWriteFileFailed[] = "WriteFile for communication pipe failed (error code %1!d!)";
const char kOverlappedFailed[] = "GetOverlappedResult for communication pipe failed (error code %1!d!)";
const char kPeekFailed[] = "PeekNamedPipe for communication pipe failed (error code %1!d!)";
const char kPartlyReceived[] =
    "Only part of message has been received (received data size is %1!d!, message size is %2!d!)";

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

// Enters a request of this process into the chain of waiting requests for as long as its
// ProcessOutgoingRequest waits, and takes it out again however that ends.
class Transceiver::OutstandingScope
{
public:
    OutstandingScope(Transceiver& transceiver, uint64_t id) : m_transceiver(transceiver)
    {
        m_entry.id = id;
        m_entry.answered = false;
        m_entry.outer = transceiver.m_outstanding;
        transceiver.m_outstanding = &m_entry;
    }
    ~OutstandingScope() { m_transceiver.m_outstanding = m_entry.outer; }
    OutstandingScope(const OutstandingScope&) = delete;
    OutstandingScope& operator=(const OutstandingScope&) = delete;

    Outstanding& Entry() { return m_entry; }

private:
    Transceiver& m_transceiver;
    Outstanding m_entry;
};

LUnicodeString Transceiver::GetPipeName(unsigned int processId)
{
    return LUnicodeString::Format(KELVARN_PIPE_NAME_PREFIX L"%1!u!", processId);
}

LUnicodeString Transceiver::GetReadyEventName(unsigned int processId)
{
    return LUnicodeString::Format(KELVARN_READY_EVENT_NAME_PREFIX L"%1!u!", processId);
}

Transceiver::Transceiver(unsigned int hostProcessId)
    : m_requestProcessor(nullptr), m_terminateHook(nullptr), m_incomingRequestProcessing(0),
      m_partnerProcessId(0), m_partialMessagePending(false), m_outstanding(nullptr), m_channelOwner(0)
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
    try
    {
        return LPtrRef<Transceiver>(new Transceiver(hostProcessId));
    }
    L_CATCH_ADD_CALLER()
}

void Transceiver::CreatePipe()
{
    PSECURITY_DESCRIPTOR built = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1, &built,
                                                              nullptr))
    {
        L_THROW_FORMATTED(Exception,
                          "Security descriptor for communication pipe could not be built (error code %1!d!)",
                          GetLastError());
    }
    LCommon::System::LocalMemory descriptor(built);
    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = built;
    attributes.bInheritHandle = FALSE;
    // FILE_FLAG_FIRST_PIPE_INSTANCE: when another process already serves this name, creation
    // fails instead of letting it talk to the partner.
    LUnicodeString name = GetPipeName(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(
        name.Str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1024, 1024, 0,
        &attributes);
    if (pipe == INVALID_HANDLE_VALUE)
    {
        L_THROW_FORMATTED(Exception, kCreatePipeFailed, GetLastError());
    }
    m_pipe = LPtrRef<LHandleObject>(new LHandleObject(pipe));
    // Some systems ignore FILE_FLAG_FIRST_PIPE_INSTANCE and add an instance to a pipe that
    // exists already; the instance limit then is the other creator's, not ours. Refuse that
    // pipe as the flag would have.
    DWORD maximumInstances = 0;
    if (!GetNamedPipeInfo(pipe, nullptr, nullptr, nullptr, &maximumInstances))
    {
        L_THROW_FORMATTED(Exception, kCreatePipeFailed, GetLastError());
    }
    if (maximumInstances != 1)
    {
        L_THROW_FORMATTED(Exception, kCreatePipeFailed, ERROR_ACCESS_DENIED);
    }
}

template <class Start>
Transceiver::Completion Transceiver::RunOverlapped(Start start, DWORD timeout, bool interruptible)
{
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = m_ioEvent->GetHandle();
    Completion completion = {Completion::kCompleted, ERROR_SUCCESS, 0};
    if (!start(overlapped))
    {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
        {
            completion.outcome = Completion::kStartFailed;
            completion.error = error;
            if (error == ERROR_MORE_DATA)
            {
                // The read has ended with a full buffer; the count comes with its result.
                GetOverlappedResult(Pipe(), &overlapped, &completion.transferred, FALSE);
            }
            return completion;
        }
        LPtrRef<LWaitableObject> signalled;
        try
        {
            LWaiter waiter;
            if (m_partnerProcess.Valid())
            {
                waiter.AddObject(m_partnerProcess);
            }
            if (interruptible)
            {
                waiter.AddObject(m_interruptEvent);
            }
            waiter.AddObject(m_ioEvent);
            signalled = waiter.Wait(timeout, 1);
        }
        catch (...)
        {
            // The operation must not outlive the OVERLAPPED it refers to.
            CancelIo(Pipe());
            GetOverlappedResult(Pipe(), &overlapped, &completion.transferred, TRUE);
            throw;
        }
        if (signalled.Get() != m_ioEvent.Get())
        {
            // Cancelled; wait until the operation has really ended.
            CancelIo(Pipe());
            const BOOL done = GetOverlappedResult(Pipe(), &overlapped, &completion.transferred, TRUE);
            const DWORD cancelError = done ? ERROR_SUCCESS : GetLastError();
            if (!signalled.Valid())
            {
                completion.outcome = Completion::kTimedOut;
                return completion;
            }
            if (signalled.Get() == m_partnerProcess.Get())
            {
                completion.outcome = Completion::kPartnerGone;
                return completion;
            }
            // Interrupted: a read that completed in the meantime is kept like any other.
            if (!done)
            {
                completion.outcome = cancelError == ERROR_OPERATION_ABORTED ? Completion::kInterrupted
                                                                            : Completion::kResultFailed;
                completion.error = cancelError;
            }
            return completion;
        }
    }
    if (!GetOverlappedResult(Pipe(), &overlapped, &completion.transferred, FALSE))
    {
        completion.outcome = Completion::kResultFailed;
        completion.error = GetLastError();
    }
    return completion;
}

void Transceiver::ConnectPartner()
{
    const Completion connect =
        RunOverlapped([this](OVERLAPPED& overlapped) { return ConnectNamedPipe(Pipe(), &overlapped); },
                      kConnectTimeout, false);
    switch (connect.outcome)
    {
    case Completion::kStartFailed:
        if (connect.error == ERROR_PIPE_CONNECTED)
        {
            return;
        }
        L_THROW_FORMATTED(Exception, "ConnectNamedPipe for communication pipe failed (error code %1!d!)",
                          connect.error);
    case Completion::kTimedOut:
        L_THROW_FORMATTED(Exception,
                          "Allowed time for connecting to communication pipe (%1!d! ms) is exceeded",
                          kConnectTimeout);
    case Completion::kResultFailed:
        L_THROW_FORMATTED(Exception, kOverlappedFailed, connect.error);
    default:
        return;
    }
}

void Transceiver::ReceiveHandshake(unsigned int hostProcessId)
{
    m_partnerProcessId = 0;
    unsigned char handshake[kHandshakeSize];
    const Completion read =
        RunOverlapped([this, &handshake](OVERLAPPED& overlapped)
                      { return ReadFile(Pipe(), handshake, kHandshakeSize, nullptr, &overlapped); },
                      kHandshakeTimeout, false);
    switch (read.outcome)
    {
    case Completion::kStartFailed:
        L_THROW_FORMATTED(Exception, kReadFileFailed, read.error);
    case Completion::kTimedOut:
        L_THROW_FORMATTED(Exception, "Allowed handshake time (%1!d!) ms is exceeded", kHandshakeTimeout);
    case Completion::kResultFailed:
        L_THROW_FORMATTED(Exception, kOverlappedFailed, read.error);
    default:
        break;
    }
    if (read.transferred != kHandshakeSize)
    {
        L_THROW_FORMATTED(Exception,
                          "Only part of handshake message has been received (received data size is %1!d!, "
                          "message size is %2!d!)",
                          read.transferred, kHandshakeSize);
    }
    unsigned int announced = static_cast<unsigned int>(DecodeLe(handshake, 4));

    // Only the process that really sits at the other end of the pipe, and the host process the
    // command line named, may become the partner.
    ULONG clientProcessId = 0;
    if (!GetNamedPipeClientProcessId(Pipe(), &clientProcessId))
    {
        L_THROW_FORMATTED(Exception,
                          "GetNamedPipeClientProcessId for communication pipe failed (error code %1!d!)",
                          GetLastError());
    }
    if (announced != clientProcessId)
    {
        L_THROW_FORMATTED(Exception,
                          "The partner announced process id %1!u!, but the pipe client is process %2!u!",
                          announced, clientProcessId);
    }
    if (hostProcessId != 0 && announced != hostProcessId)
    {
        L_THROW_FORMATTED(Exception, "The partner announced process id %1!u!, but the host process is %2!u!",
                          announced, hostProcessId);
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

void Transceiver::OnPipeFailure(LBaseException& e, const char* location, unsigned int line)
{
    if (dynamic_cast<PartnerProcessShutdownException*>(&e) == nullptr)
    {
        if (m_partnerProcess.Valid() && m_partnerProcess->Wait(0, 1) != 0)
        {
            throw PartnerProcessShutdownException(location, line);
        }
        DWORD left = 0;
        if (!PeekNamedPipe(Pipe(), nullptr, 0, nullptr, nullptr, &left) &&
            GetLastError() == ERROR_BROKEN_PIPE)
        {
            throw PartnerProcessShutdownException(location, line);
        }
    }
    e.AddCaller(location, line);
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
            L_THROW_FORMATTED(Exception, kPeekFailed, GetLastError());
        }
        if (left == 0)
        {
            m_partialMessagePending = false;
            break;
        }
        // The bytes are in the pipe already: the read must complete at once. A longer remainder
        // is read in pieces, each of which ends with ERROR_MORE_DATA.
        const DWORD chunk = left < DWORD(kMaximumMessageSize) ? left : DWORD(kMaximumMessageSize);
        const Completion read =
            RunOverlapped([this, chunk](OVERLAPPED& overlapped)
                          { return ReadFile(Pipe(), m_receiveBuffer, chunk, nullptr, &overlapped); },
                          0, false);
        const bool piece = read.error == ERROR_MORE_DATA && chunk < left;
        switch (read.outcome)
        {
        case Completion::kStartFailed:
            if (!piece)
            {
                L_THROW_FORMATTED(Exception, kReadFileFailed, read.error);
            }
            break;
        case Completion::kTimedOut:
            L_THROW_FORMATTED(Exception, kReadFileFailed, ERROR_IO_PENDING);
        case Completion::kResultFailed:
            if (!piece)
            {
                L_THROW_FORMATTED(Exception, kOverlappedFailed, read.error);
            }
            break;
        default:
            break;
        }
        if (read.transferred != chunk)
        {
            L_THROW_FORMATTED(Exception, kPartlyReceived, read.transferred, chunk);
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

        const uint64_t size = static_cast<uint64_t>(kHeaderSize) + payload.Size();
        if (size > kMaximumMessageSize)
        {
            L_THROW_FORMATTED(
                Exception, "Too large data block to send (data size is %1!d!, maximum allowed size is %2!d!)",
                static_cast<int>(size), kMaximumMessageSize);
        }
        unsigned char message[kMaximumMessageSize];
        EncodeLe(message, type, 4);
        EncodeLe(message + 4, 0, 4);
        EncodeLe(message + 8, id, 8);
        if (payload.Size())
        {
            std::memcpy(message + kHeaderSize, payload.Data(), payload.Size());
        }

        const Completion write = RunOverlapped(
            [this, &message, size](OVERLAPPED& overlapped)
            { return WriteFile(Pipe(), message, static_cast<DWORD>(size), nullptr, &overlapped); },
            INFINITE, false);
        switch (write.outcome)
        {
        case Completion::kStartFailed:
        case Completion::kResultFailed:
            if (IsClosedByPartner(write.error))
            {
                throw PartnerProcessShutdownException(__PRETTY_FUNCTION__, __LINE__);
            }
            L_THROW_FORMATTED(
                Exception, write.outcome == Completion::kStartFailed ? kWriteFileFailed : kOverlappedFailed,
                write.error);
        case Completion::kPartnerGone:
            throw PartnerProcessShutdownException(__PRETTY_FUNCTION__, __LINE__);
        default:
            break;
        }
        if (write.transferred != size)
        {
            L_THROW_FORMATTED(
                Exception,
                "Only part of message has been sent (sent data size is %1!d!, message size is %2!d!)",
                write.transferred, static_cast<int>(size));
        }
    }
    catch (LBaseException& e)
    {
        OnPipeFailure(e, __PRETTY_FUNCTION__, __LINE__);
        throw;
    }
}

unsigned int Transceiver::GetData(unsigned int& type, uint64_t& id, LBuffer& payload)
{
    try
    {
        DrainPartialMessage();

        const Completion read = RunOverlapped(
            [this](OVERLAPPED& overlapped)
            { return ReadFile(Pipe(), m_receiveBuffer, kMaximumMessageSize, nullptr, &overlapped); },
            INFINITE, true);
        // A message longer than the buffer: its rest is discarded before the next read or write.
        m_partialMessagePending = read.error == ERROR_MORE_DATA;
        switch (read.outcome)
        {
        case Completion::kStartFailed:
            L_THROW_FORMATTED(Exception, kReadFileFailed, read.error);
        case Completion::kResultFailed:
            L_THROW_FORMATTED(Exception, kOverlappedFailed, read.error);
        case Completion::kPartnerGone:
            throw PartnerProcessShutdownException(__PRETTY_FUNCTION__, __LINE__);
        case Completion::kInterrupted:
            return 0;
        default:
            break;
        }
        if (read.transferred < kHeaderSize)
        {
            L_THROW_FORMATTED(
                Exception, "The received messge is too small (message size is %1!d!, minimum size is %2!d!)",
                read.transferred, kHeaderSize);
        }
        type = static_cast<unsigned int>(DecodeLe(m_receiveBuffer, 4));
        id = DecodeLe(m_receiveBuffer + 8, 8);
        payload.Assign(m_receiveBuffer + kHeaderSize, read.transferred - kHeaderSize);
        return 1;
    }
    catch (LBaseException& e)
    {
        OnPipeFailure(e, __PRETTY_FUNCTION__, __LINE__);
        throw;
    }
}

unsigned int Transceiver::WaitAndReceiveRequest(uint64_t& id, LBuffer& payload)
{
    try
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
            KeepResponseForWaitingRequest(id, payload);
        }
    }
    L_CATCH_ADD_CALLER()
}

void Transceiver::WaitAndReceiveResponseOrNestedRequest(uint64_t expectedId, uint64_t& id, unsigned int& type,
                                                        LBuffer& payload)
{
    try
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
            KeepResponseForWaitingRequest(id, payload);
        }
    }
    L_CATCH_ADD_CALLER()
}

bool Transceiver::KeepResponseForWaitingRequest(uint64_t id, const LBuffer& payload)
{
    for (Outstanding* waiting = m_outstanding; waiting != nullptr; waiting = waiting->outer)
    {
        if (waiting->id == id)
        {
            // A second response to the same request is stray like any other.
            if (waiting->answered)
            {
                return false;
            }
            waiting->answered = true;
            waiting->response = payload;
            return true;
        }
    }
    // A response to no waiting request: discarded.
    return false;
}

void Transceiver::Flush()
{
    // Waits until the partner has read everything; a partner that has gone is no error here.
    FlushFileBuffers(Pipe());
}

void Transceiver::ProcessOutgoingRequest(LBuffer request, LBuffer& response)
{
    try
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
        OutstandingScope outstanding(*this, id);
        SendRequest(id, request);
        for (;;)
        {
            // The response may have come while a nested request waited for its own.
            if (outstanding.Entry().answered)
            {
                response = outstanding.Entry().response;
                break;
            }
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

void Transceiver::RunTerminateHook()
{
    if (m_terminateHook == nullptr)
    {
        return;
    }
    try
    {
        m_terminateHook();
    }
    catch (...)
    {
        // The process ends in any case.
    }
}

void Transceiver::StopIncomingRequestProcessingOnRemoteTransceiver()
{
    try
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
    try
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
                RunTerminateHook();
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
