#pragma once

// One end of the request/response channel with the partner process (the host library inside the
// protected application): a single named pipe in message mode on which either side may send
// requests. This process is the pipe server. While a thread waits for the response to its own
// request it serves the partner's requests that arrive meanwhile (nested requests); the partner
// process is watched so that no wait outlives it.
//
// A nested request may send requests of its own, so several requests of this process can wait at
// once, one inside the other. A response to one of them that arrives while a request sent later is
// waited for (a partner that sent two requests back to back and answers in the order they came)
// is kept for its request, whose wait takes it up when the inner one has ended. Only a response to
// no waiting request is stray and discarded.
//
// Wire format of every message: type (32-bit, 0 response, 1 request), 4 reserved bytes, the
// request id (64-bit), then the payload; all little-endian, at most 8192 bytes in all. The
// partner's first message is its process id alone (4 bytes). A request payload of exactly 4
// bytes holding 0 (stop) or 1 (terminate) is handled by the processing loop itself.
//
// Locks: the send lock is held for a whole outgoing request, the channel lock by whichever
// thread reads from the pipe, always taken in that order. Both are recursive (critical
// sections: taking a free one costs no system call), so a request processor running on the
// loop's thread may itself send a request. Outgoing requests from
// other threads must not overlap with request processing that sends requests of its own: the
// loop's thread then holds the channel lock and waits for the send lock held by the other thread.

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/Event.h"
#include "lcommon/system/LEvent.h"
#include "lcommon/system/LHandleObject.h"
#include "lcommon/system/LCriticalSection.h"
#include "lcommon/system/LProcess.h"
#include "remotecontrol/RequestProcessor.h"

#include <atomic>
#include <cstdint>

namespace RemoteControl
{

class Transceiver : public LRefObject
{
public:
    // Every pipe failure, with its message.
    class Exception : public LUnicodeStringException
    {
    public:
        using LUnicodeStringException::LUnicodeStringException;
    };
    // The partner process ended or closed its end of the pipe (empty message). The normal end of
    // a session.
    class PartnerProcessShutdownException : public Exception
    {
    public:
        PartnerProcessShutdownException(const char* location, unsigned int line)
            : Exception(LUnicodeString(), location, line)
        {
        }
    };
    // A response payload did not match what its request expects (empty message).
    class BadResponseException : public Exception
    {
    public:
        BadResponseException(const char* location, unsigned int line)
            : Exception(LUnicodeString(), location, line)
        {
        }
    };

    enum : unsigned int
    {
        kMessageTypeResponse = 0,
        kMessageTypeRequest = 1,
        kHeaderSize = 16,
        kMaximumMessageSize = 8192,
        kHandshakeSize = 4,
        kConnectTimeout = 30000,
        kHandshakeTimeout = 10000,
        kStopRequest = 0,
        kTerminateRequest = 1,
        kTerminateExitCode = 0xC000020C,
        // SYNCHRONIZE, PROCESS_QUERY_INFORMATION, PROCESS_SET_INFORMATION, PROCESS_DUP_HANDLE,
        // PROCESS_TERMINATE.
        kPartnerProcessAccess = 0x100641,
    };

    // Creates the pipe, sets the ready event and waits for the partner to connect (30 s) and send
    // its process id (10 s). The announced id must be that of the process at the other end of
    // the pipe and, when `hostProcessId` is not 0 (the id the command line named), that id too.
    explicit Transceiver(unsigned int hostProcessId);
    ~Transceiver() noexcept(false) override;

    static LPtrRef<Transceiver> CreateSecondaryTransceiverAndWaitForConnection(unsigned int hostProcessId);

    // The names for the user-interface process `processId`.
    static LUnicodeString GetPipeName(unsigned int processId);
    static LUnicodeString GetReadyEventName(unsigned int processId);

    unsigned int GetPartnerProcessId();
    void SetRequestProcessor(RequestProcessor processor) { m_requestProcessor = processor; }
    void EnableIncomingRequestProcessing() { m_incomingRequestProcessing = 1; }

    // Serves the partner's requests until a stop request, a processor result of true, or an
    // exception (which leaves with the locks released). Does nothing until enabled.
    void EnterIncomingRequestProcessingLoop();
    // Sends a request and returns its response, serving nested requests meanwhile. Any thread.
    void ProcessOutgoingRequest(LBuffer request, LBuffer& response);
    // Sends the stop request and waits for its response.
    void StopIncomingRequestProcessingOnRemoteTransceiver();

    // Called by the processing loop right before a terminate request ends the process, so that
    // what the other ways out clean up (temporary files) goes too. Exceptions of the hook are
    // ignored: the process ends anyway.
    typedef void (*TerminateHook)();
    void SetTerminateHook(TerminateHook hook) { m_terminateHook = hook; }

private:
    void CreatePipe();
    void ConnectPartner();
    void ReceiveHandshake(unsigned int hostProcessId);

    void SendRequest(uint64_t id, LBuffer payload) { PutData(kMessageTypeRequest, id, payload); }
    void SendResponse(uint64_t id, LBuffer payload) { PutData(kMessageTypeResponse, id, payload); }
    void PutData(unsigned int type, uint64_t id, LBuffer payload);
    // 1 when a message was received, 0 when interrupted.
    unsigned int GetData(unsigned int& type, uint64_t& id, LBuffer& payload);
    unsigned int WaitAndReceiveRequest(uint64_t& id, LBuffer& payload);
    void WaitAndReceiveResponseOrNestedRequest(uint64_t expectedId, uint64_t& id, unsigned int& type,
                                               LBuffer& payload);

    // A request of this process that waits for its response, in the chain of the requests that
    // wait one inside the other (innermost first; each one lives in the frame of its
    // ProcessOutgoingRequest). Used only under the channel lock.
    struct Outstanding
    {
        uint64_t id;
        bool answered;
        LBuffer response;
        Outstanding* outer;
    };
    class OutstandingScope;
    // Keeps a response that is not the one awaited for the waiting request it answers; false when
    // no request waits for it (a stray response).
    bool KeepResponseForWaitingRequest(uint64_t id, const LBuffer& payload);

    // How one overlapped operation on the pipe ended.
    struct Completion
    {
        enum Outcome
        {
            kCompleted,    // `transferred` bytes
            kStartFailed,  // the call that starts it failed with `error`
            kResultFailed, // it ended with `error` (GetOverlappedResult failed)
            kTimedOut,     // cancelled: the time given ran out
            kPartnerGone,  // cancelled: the partner process ended
            kInterrupted,  // cancelled: the interrupt event was set
        };
        Outcome outcome;
        DWORD error;
        DWORD transferred;
    };
    // Runs one overlapped operation on the pipe with the I/O event: `start(overlapped)` begins it
    // (ReadFile, WriteFile, ConnectNamedPipe). While it is pending this waits, alertable, for at
    // most `timeout` ms, for its completion, the end of the partner process (once that is known)
    // and, when `interruptible`, the interrupt event. An operation that is cancelled has ended
    // when this returns, so that nothing refers to the OVERLAPPED or the buffer any more; an
    // interrupted one that completed meanwhile counts as completed. A start that fails with
    // ERROR_MORE_DATA has read a whole buffer: `transferred` says how much.
    template <class Start> Completion RunOverlapped(Start start, DWORD timeout, bool interruptible);

    // Discards the rest of an incoming message that was too long for one read.
    void DrainPartialMessage();
    // The failure `e` left a pipe operation of `location`: throws PartnerProcessShutdownException
    // instead when the partner has ended or the pipe is broken; otherwise adds the caller record,
    // and the caller rethrows `e`.
    void OnPipeFailure(LBaseException& e, const char* location, unsigned int line);
    void Flush();
    void RunTerminateHook();
    HANDLE Pipe() const { return m_pipe->GetHandle(); }
    RequestProcessor Processor() const;

    RequestProcessor m_requestProcessor;
    TerminateHook m_terminateHook;
    unsigned int m_incomingRequestProcessing;
    unsigned int m_partnerProcessId;
    LPtrRef<LCriticalSection> m_channelLock;
    LPtrRef<LCriticalSection> m_sendLock;
    LPtrRef<LNotificationEvent> m_interruptEvent;
    LPtrRef<LProcessObject> m_partnerProcess;
    LPtrRef<LSyncronizationEvent> m_ioEvent;
    LPtrRef<LHandleObject> m_pipe;
    LPtrRef<LCommon::System::Event> m_readyEvent;
    // A read ended with ERROR_MORE_DATA: the rest of that message is still in the pipe. Used only
    // under the channel lock.
    bool m_partialMessagePending;
    // The innermost request of this process that waits for its response (null: none).
    Outstanding* m_outstanding;
    // The thread that holds the channel lock (0: none).
    std::atomic<unsigned long> m_channelOwner;
    // Every pipe read goes here; used only under the channel lock.
    unsigned char m_receiveBuffer[kMaximumMessageSize];

    class ChannelLocker;
};

} // namespace RemoteControl
