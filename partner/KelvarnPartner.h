#pragma once

// The host-library side of a Kelvarn pipe session.
//
// A protected application's host library starts kelvarn.exe with "/run:pr <own pid>", waits for
// the ready event the user-interface process sets, connects to its named pipe in message mode,
// announces its own process id, and from then on exchanges requests and responses with it. This
// library does all of that in plain Win32 and the C++ standard library, so that an integrator's
// own test code can drive a session:
//
//     auto session = KelvarnPartner::Session::Launch(L"C:\\app\\kelvarn.exe");
//     session->SetErrorInformation({0, {0x11, 0x22}, "disk full"});
//     auto text = session->LoadText(0x1000, 256);             // request 2100
//     session->DisplayInternalError(0xE1003070);              // request 3007
//     session->EndSession(L"", L"", 0);                       // request 3008
//     DWORD exitCode = 0;
//     session->WaitForUiExit(30000, &exitCode);
//
// While a session waits for the response to one of its own requests it serves the requests the
// user-interface process sends meanwhile (1000 and 2003 with their configured status, 2100 with
// the configured error information, the stop and terminate control requests), exactly as a host
// library must. A Session is used by one thread at a time.
//
// Errors are reported as exceptions derived from KelvarnPartner::Error.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace KelvarnPartner
{

// Framing of every pipe message: a 16-byte header (type, reserved, request id) and the payload.
constexpr uint32_t kMessageTypeResponse = 0;
constexpr uint32_t kMessageTypeRequest = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxMessageSize = 8192;
constexpr size_t kMaxPayloadSize = kMaxMessageSize - kHeaderSize;

// Control requests: request payloads of exactly 4 bytes holding one of these values.
constexpr uint32_t kStopRequest = 0;
constexpr uint32_t kTerminateRequest = 1;

// Requests the host library sends to the user-interface process.
constexpr uint32_t kRequestLoadString = 2100;
constexpr uint32_t kRequestDisplayInternalError = 3007;
constexpr uint32_t kRequestEndSession = 3008;

// Requests the user-interface process sends to the host library (a numbering of its own).
constexpr uint32_t kRequestPsaUninitialize = 1000;
constexpr uint32_t kRequestPscUninitialize = 2003;
constexpr uint32_t kRequestGetErrorInformation = 2100;

constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusBufferTooSmall = 0xC0000023;
// Exit code of a user-interface process that obeyed a terminate request.
constexpr uint32_t kExitCodeTerminated = 0xC000020C;

// Limits the user-interface process applies: the pipe must be opened within 30 s of its creation
// and the process id sent within 10 s of connecting.
constexpr DWORD kConnectLimitMs = 30000;
constexpr DWORD kHandshakeLimitMs = 10000;

// Names of the pipe and the ready event of the user-interface process with this id.
std::wstring PipeName(DWORD uiProcessId);
std::wstring ReadyEventName(DWORD uiProcessId);

// Something went wrong in the session; Code() is the Win32 error code when there is one.
class Error : public std::runtime_error
{
public:
    explicit Error(const std::string& what, DWORD code = 0) : std::runtime_error(what), m_code(code) {}
    DWORD Code() const { return m_code; }

private:
    DWORD m_code;
};

// The user-interface process ended or closed its end of the pipe.
class SessionEndedError : public Error
{
public:
    using Error::Error;
};

// A message from the user-interface process did not have the expected form.
class ProtocolError : public Error
{
public:
    using Error::Error;
};

// A wait that was given a limit ran out.
class TimeoutError : public Error
{
public:
    using Error::Error;
};

// Builds a payload: values appended one after another, little-endian, without padding.
class PayloadWriter
{
public:
    PayloadWriter& PutU32(uint32_t value);
    PayloadWriter& PutU64(uint64_t value);
    // A 32-bit byte count, then the bytes.
    PayloadWriter& PutBuffer(const void* data, size_t size);
    PayloadWriter& PutBuffer(const std::vector<uint8_t>& bytes)
    {
        return PutBuffer(bytes.data(), bytes.size());
    }
    // A 32-bit count of UTF-16 code units, the units and one terminating 0 unit.
    PayloadWriter& PutString(const std::wstring& text);
    PayloadWriter& PutBytes(const void* data, size_t size);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads a payload value by value. Every Get returns false (and reads nothing more) when the value
// does not fit in what is left; AtEnd() tells whether the whole payload was consumed.
class PayloadReader
{
public:
    explicit PayloadReader(const std::vector<uint8_t>& bytes) : m_bytes(bytes), m_position(0) {}

    bool GetU32(uint32_t& value);
    bool GetU64(uint64_t& value);
    bool GetBuffer(std::vector<uint8_t>& bytes);
    bool GetString(std::wstring& text);
    bool AtEnd() const { return m_position == m_bytes.size(); }
    size_t Position() const { return m_position; }

private:
    bool Fits(uint64_t count) const { return count <= m_bytes.size() - m_position; }

    const std::vector<uint8_t>& m_bytes;
    size_t m_position;
};

// One framed pipe message.
struct Message
{
    uint32_t type = kMessageTypeRequest;
    uint32_t reserved = 0;
    uint64_t id = 0;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> EncodeMessage(const Message& message);
// False when the bytes are shorter than a header; `message` is then left as it was.
bool DecodeMessage(const uint8_t* data, size_t size, Message& message);

// What a request 2100 from the user-interface process is answered with.
struct ErrorInformation
{
    uint32_t status = 0;
    std::vector<uint32_t> codes;
    std::string text;
};

// The reply to a load-string request: the status and the buffer. With status 0 the buffer holds
// the text and its terminator; with kStatusBufferTooSmall its size tells the capacity needed.
struct LoadStringReply
{
    uint32_t status = 0;
    std::vector<uint8_t> buffer;

    uint64_t NeededUnits() const { return buffer.size() / 2; }
    // The text without its terminator (meaningful when the status is 0).
    std::wstring Text() const;
};

// How Serve() ended.
enum class ServeOutcome
{
    StopRequested,      // the user-interface process sent the stop request (answered)
    TerminateRequested, // it sent the terminate request (answered)
    TimedOut,           // the time given ran out
};

class Session
{
public:
    struct ConnectOptions
    {
        // Limit for the ready event and the pipe to become available (0xFFFFFFFF: none).
        DWORD connectTimeoutMs = kConnectLimitMs;
        // Send the 4-byte process-id message after connecting.
        bool sendHandshake = true;
        // The process id announced in the handshake; 0 means this process's own id.
        DWORD announcedProcessId = 0;
        // Receives the readable lines from the start (see SetObserver).
        std::function<void(const std::string&)> observer;
    };

    // Starts `executable` with "/run:pr <this process's id>" (followed by `extraArguments` when
    // not empty) and connects to it.
    static std::unique_ptr<Session> Launch(const std::wstring& executable, const std::wstring& extraArguments,
                                           const ConnectOptions& options);
    static std::unique_ptr<Session> Launch(const std::wstring& executable)
    {
        return Launch(executable, std::wstring(), ConnectOptions());
    }
    // Connects to a user-interface process that is already running.
    static std::unique_ptr<Session> Attach(DWORD uiProcessId, const ConnectOptions& options);
    static std::unique_ptr<Session> Attach(DWORD uiProcessId)
    {
        return Attach(uiProcessId, ConnectOptions());
    }

    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    DWORD UiProcessId() const { return m_uiProcessId; }
    // The user-interface process (SYNCHRONIZE and query access); owned by the session.
    HANDLE UiProcess() const { return m_uiProcess.Get(); }

    // --- What requests of the user-interface process are answered with.
    void SetPsaUninitializeStatus(uint32_t status) { m_psaUninitializeStatus = status; }
    void SetPscUninitializeStatus(uint32_t status) { m_pscUninitializeStatus = status; }
    void SetErrorInformation(const ErrorInformation& information) { m_errorInformation = information; }
    // A handler that sees every request of the user-interface process first; when it returns true
    // the request counts as handled (the handler answered it, or chose not to).
    void SetRequestHandler(std::function<bool(Session&, const Message&)> handler) { m_handler = handler; }
    // Receives one readable line for every message sent and received.
    void SetObserver(std::function<void(const std::string&)> observer) { m_observer = observer; }
    // Limit for each wait for a response or request (default: none, as a host library waits).
    void SetResponseTimeout(DWORD timeoutMs) { m_responseTimeoutMs = timeoutMs; }

    // --- Requests to the user-interface process. Each waits for its response and serves the
    // requests that arrive meanwhile; a malformed response throws ProtocolError.
    std::vector<uint8_t> Request(const std::vector<uint8_t>& payload);
    LoadStringReply LoadText(uint32_t id, uint64_t capacityUnits);
    uint32_t DisplayInternalError(uint32_t code);
    uint32_t EndSession(const std::wstring& text1, const std::wstring& text2, uint32_t value);
    // The control requests; each waits for the empty response.
    void Stop();
    void Terminate();

    // Serves requests of the user-interface process until it sends a control request or the
    // time runs out. A stop or terminate request that arrives while a request of this session
    // waits for its response is answered, and remembered here.
    ServeOutcome Serve(DWORD timeoutMs);
    bool StopReceived() const { return m_stopReceived; }
    bool TerminateReceived() const { return m_terminateReceived; }

    // --- Raw access, for tests that need messages a well-behaved host library never sends.
    // Writes `bytes` as one pipe message.
    void WriteRaw(const std::vector<uint8_t>& bytes);
    // Sends a request under the next request id (returned) without waiting for its response, so
    // that several requests can be on their way at once (pipelined).
    uint64_t SendRequest(const std::vector<uint8_t>& payload);
    void SendResponse(uint64_t id, const std::vector<uint8_t>& payload);
    // Waits for the response to `id`, serving requests meanwhile. A response to another request of
    // this session that still waits (sent with SendRequest) is kept for it, here and in Serve;
    // only responses to no waiting request are discarded.
    std::vector<uint8_t> WaitForResponse(uint64_t id);
    // Reads the next message as it is. False when `timeoutMs` ran out.
    bool ReadMessage(Message& message, DWORD timeoutMs);
    // Answers one request of the user-interface process the way the session would.
    void ServeRequest(const Message& request);
    uint64_t NextRequestId() const { return m_nextRequestId; }

    // Ends the session by closing this side of the pipe.
    void Close();
    bool IsOpen() const { return m_pipe.IsValid(); }
    // Waits for the user-interface process to end; true when it did, with its exit code.
    bool WaitForUiExit(DWORD timeoutMs, DWORD* exitCode);

private:
    // Owns one kernel handle and closes it (keeping the thread's last error) unless it is null or
    // INVALID_HANDLE_VALUE. Neither copied nor moved: it lives in the session and is reset in place.
    class OwnedHandle
    {
    public:
        explicit OwnedHandle(HANDLE handle = nullptr) : m_handle(handle) {}
        ~OwnedHandle() { Reset(); }
        OwnedHandle(const OwnedHandle&) = delete;
        OwnedHandle& operator=(const OwnedHandle&) = delete;

        HANDLE Get() const { return m_handle; }
        bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
        void Reset(HANDLE handle = nullptr);

    private:
        HANDLE m_handle;
    };

    // How one overlapped pipe operation ended.
    struct Completion
    {
        enum Outcome
        {
            kCompleted,  // `transferred` bytes
            kFailed,     // the operation failed with `error`
            kTimedOut,   // cancelled: the time given ran out
            kUiEnded,    // cancelled: the user-interface process ended
            kWaitFailed, // the wait itself failed with `error`
        };
        Outcome outcome;
        DWORD error;
        DWORD transferred;
    };

    Session();
    void Connect(const ConnectOptions& options);
    void Log(const std::string& line) const;
    // Starts `start(overlapped)` (ReadFile or WriteFile on the pipe with the I/O event). While it
    // is pending waits at most `timeoutMs` for its completion or the end of the user-interface
    // process; an operation that is cancelled has ended when this returns, and one that completed
    // while it was being cancelled counts as completed.
    Completion RunOverlapped(const std::function<BOOL(OVERLAPPED&)>& start, DWORD timeoutMs);
    // Throws for a failed pipe operation: SessionEndedError when the user-interface process closed
    // the pipe, Error "<what> (error code <error>)" otherwise.
    [[noreturn]] static void ThrowPipeError(const std::string& what, DWORD error);

    DWORD m_uiProcessId;
    OwnedHandle m_uiProcess;
    OwnedHandle m_pipe;
    OwnedHandle m_ioEvent;
    uint64_t m_nextRequestId;
    DWORD m_responseTimeoutMs;
    uint32_t m_psaUninitializeStatus;
    uint32_t m_pscUninitializeStatus;
    ErrorInformation m_errorInformation;
    bool m_stopReceived;
    bool m_terminateReceived;
    std::function<bool(Session&, const Message&)> m_handler;
    std::function<void(const std::string&)> m_observer;
    // A request of this session whose response has not been taken yet.
    struct Pending
    {
        uint64_t id = 0;
        std::vector<uint8_t> request; // kept only to describe the response
        bool answered = false;
        std::vector<uint8_t> response;
    };
    // Takes a response that has arrived: kept for its request when that one waits, false for a
    // stray one (no request of this session waits for it).
    bool KeepResponse(const Message& response);
    std::vector<Pending> m_pending;
    std::vector<uint8_t> m_readBuffer;
};

// Readable forms used by the observer lines and the command-line program.
std::string Hex(uint32_t value);
std::string Utf8(const std::wstring& text);
std::wstring Widen(const std::string& utf8);

} // namespace KelvarnPartner
