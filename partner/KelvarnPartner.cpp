/*
 * Runs the partner's side of a conversation with a user-interface process over a named pipe.
 * Launch or Attach obtains the process, and Connect waits for its ready event, opens the pipe and
 * can announce a process id. Requests and responses then pass through WriteRaw and ReadMessage,
 * which share RunOverlapped, so the end of the process also ends a wait for the pipe. Both sides
 * may send requests: while waiting for one response the session serves incoming requests and keeps
 * other responses in m_pending. The session takes no lock and has one I/O event, so one transfer
 * may run at a time.
 */
#include "partner/KelvarnPartner.h"

#include "partner/portable/Protocol.h"
#include "sdk/SessionNames.h"

#include <cstdio>
#include <cstring>

namespace KelvarnPartner
{

// The header spells the protocol's values for integrators; they are those of the decoding.
static_assert(kMessageTypeResponse == Protocol::kMessageTypeResponse &&
                  kMessageTypeRequest == Protocol::kMessageTypeRequest &&
                  kHeaderSize == Protocol::kHeaderSize && kMaxMessageSize == Protocol::kMaxMessageSize,
              "framing");
// The describing functions and Serve compare payloads with these constants, while Protocol encodes
// and decodes with its own; a difference would make the log and the traffic disagree, so it stops
// the build.
static_assert(kStopRequest == Protocol::kStopRequest && kTerminateRequest == Protocol::kTerminateRequest &&
                  kRequestLoadString == Protocol::kRequestLoadString &&
                  kRequestDisplayInternalError == Protocol::kRequestDisplayInternalError &&
                  kRequestEndSession == Protocol::kRequestEndSession &&
                  kRequestPsaUninitialize == Protocol::kRequestPsaUninitialize &&
                  kRequestPscUninitialize == Protocol::kRequestPscUninitialize &&
                  kRequestGetErrorInformation == Protocol::kRequestGetErrorInformation,
              "request codes");

namespace
{

using Protocol::GetLe;
using Protocol::IsControl;
using Protocol::PutLe;

// Passed on to the Windows wait functions as it is, so it must stay equal to INFINITE.
const DWORD kNoLimit = INFINITE;

// Milliseconds left until `deadline` (a GetTickCount64 value; ~0 means no limit).
DWORD Remaining(ULONGLONG deadline)
{
    if (deadline == ~0ULL)
    {
        return kNoLimit;
    }
    ULONGLONG now = GetTickCount64();
    if (now >= deadline)
    {
        return 0;
    }
    ULONGLONG left = deadline - now;
    // Cut to one below INFINITE, because a finite distance that reached that value would turn into
    // an endless wait.
    return left >= kNoLimit ? kNoLimit - 1 : static_cast<DWORD>(left);
}

// Turns a relative limit into a fixed point in time, so that several waits can share it through
// Remaining. A limit of 0 gives the present moment, for which Remaining returns 0 at once.
ULONGLONG Deadline(DWORD timeoutMs)
{
    return timeoutMs == kNoLimit ? ~0ULL : GetTickCount64() + timeoutMs;
}

// The errors that mean the other end of the pipe is gone. ThrowPipeError turns them into
// SessionEndedError, so callers can tell a finished session from a failed operation.
bool IsDisconnection(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA;
}

std::string WithCode(const std::string& text, DWORD code)
{
    return text + " (error code " + std::to_string(code) + ")";
}

// Makes text fit on one log line: a quote or backslash gets a backslash in front, and a control
// character becomes its hex code, so a line feed is written as \x0A. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 sequences whole; reading them as unsigned keeps them out of the
// control range.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
        else
        {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string HexBytes(const std::vector<uint8_t>& bytes)
{
    std::string out;
    // Limits a log line to 32 bytes of payload. A payload of 40 bytes shows the first 32 and ends
    // in " ...".
    size_t shown = bytes.size() < 32 ? bytes.size() : 32;
    for (size_t i = 0; i < shown; ++i)
    {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        if (i)
        {
            out += ' ';
        }
        out += byte;
    }
    if (shown < bytes.size())
    {
        out += " ...";
    }
    return out;
}

// The readable form of a request payload. `fromUi` selects the catalogue of the direction.
std::string DescribeRequest(const std::vector<uint8_t>& payload, bool fromUi)
{
    // The two control payloads are recognised as a whole, before anything is read as a request
    // code.
    if (IsControl(payload, kStopRequest))
    {
        return "stop";
    }
    if (IsControl(payload, kTerminateRequest))
    {
        return "terminate";
    }
    PayloadReader reader(payload);
    uint32_t code = 0;
    if (reader.GetU32(code))
    {
        // The direction must be known because 2100 means something different each way. Each
        // condition tests the code before it reads from the payload, so a branch for another code
        // doesn't move the reader. AtEnd rejects surplus bytes, and a known code with a malformed
        // body falls through to the hex form.
        if (fromUi)
        {
            uint64_t codes = 0, textSize = 0;
            if ((code == kRequestPsaUninitialize || code == kRequestPscUninitialize) && reader.AtEnd())
            {
                return std::to_string(code) +
                       (code == kRequestPsaUninitialize ? " PSA uninitialize" : " PSC uninitialize");
            }
            if (code == kRequestGetErrorInformation && reader.GetU64(codes) && reader.GetU64(textSize) &&
                reader.AtEnd())
            {
                return "2100 get error information (capacity " + std::to_string(codes) + " codes, " +
                       std::to_string(textSize) + " bytes)";
            }
        }
        else
        {
            uint32_t value = 0;
            uint64_t capacity = 0;
            std::wstring text1, text2;
            if (code == kRequestLoadString && reader.GetU32(value) && reader.GetU64(capacity) &&
                reader.AtEnd())
            {
                return "2100 load string (id " + Hex(value) + ", capacity " + std::to_string(capacity) +
                       " units)";
            }
            if (code == kRequestDisplayInternalError && reader.GetU32(value) && reader.AtEnd())
            {
                return "3007 display internal error (code " + Hex(value) + ")";
            }
            if (code == kRequestEndSession && reader.GetString(text1) && reader.GetString(text2) &&
                reader.GetU32(value) && reader.AtEnd())
            {
                return "3008 end session (" + Quoted(Utf8(text1)) + ", " + Quoted(Utf8(text2)) + ", " +
                       Hex(value) + ")";
            }
        }
    }
    return "unrecognised request (" + std::to_string(payload.size()) + " bytes: " + HexBytes(payload) + ")";
}

// The readable form of a response payload to a request whose payload was `request`.
std::string DescribeResponse(const std::vector<uint8_t>& payload, const std::vector<uint8_t>& request,
                             bool toUi)
{
    if (payload.empty())
    {
        return "empty";
    }
    PayloadReader requestReader(request);
    uint32_t code = 0;
    // A response carries no request code of its own, so its layout is chosen by the code in the
    // request. An empty request has none, and the response is then shown as hex.
    bool known = !IsControl(request, kStopRequest) && !IsControl(request, kTerminateRequest) &&
                 requestReader.GetU32(code);
    PayloadReader reader(payload);
    uint32_t status = 0;
    if (known && reader.GetU32(status))
    {
        std::string text = "status " + Hex(status);
        // These requests are answered by a status alone; further bytes would make the response
        // unrecognised.
        if (reader.AtEnd() && (toUi ? (code == kRequestPsaUninitialize || code == kRequestPscUninitialize)
                                    : (code == kRequestDisplayInternalError || code == kRequestEndSession)))
        {
            return text;
        }
        std::vector<uint8_t> first, second;
        if (code == 2100 && reader.GetBuffer(first))
        {
            if (!toUi && reader.AtEnd())
            {
                LoadStringReply reply;
                reply.status = status;
                reply.buffer = first;
                // With this status the reply is described by the size it asks for, and its buffer
                // isn't shown as text.
                if (status == kStatusBufferTooSmall)
                {
                    return text + " (buffer too small), needs " + std::to_string(reply.NeededUnits()) +
                           " units";
                }
                return text + ", text " + Quoted(Utf8(reply.Text())) + " (" +
                       std::to_string(reply.NeededUnits()) + " units)";
            }
            if (toUi && reader.GetBuffer(second) && reader.AtEnd())
            {
                text += ", codes [";
                // Every code takes 4 bytes, and an incomplete group at the end is ignored: 10
                // bytes give the codes at offsets 0 and 4.
                for (size_t i = 0; i + 4 <= first.size(); i += 4)
                {
                    text += (i ? ", " : "") + Hex(static_cast<uint32_t>(GetLe(&first[i], 4)));
                }
                return text + "], text " + Quoted(std::string(second.begin(), second.end()));
            }
        }
    }
    return "unrecognised (" + std::to_string(payload.size()) + " bytes: " + HexBytes(payload) + ")";
}

// Sends `request`, waits for its response and decodes it; a malformed response throws ProtocolError.
Protocol::HostReply Exchange(Session& session, const Protocol::HostRequest& request)
{
    Protocol::HostReply reply;
    std::string error;
    // Request may serve any number of incoming requests before it returns, so the session's
    // handler and observer can run during this call. The kind is passed to the decoder because the
    // reply doesn't name it.
    if (!Protocol::DecodeHostReply(request.kind, session.Request(Protocol::EncodeHostRequest(request)), reply,
                                   error))
    {
        throw ProtocolError(error);
    }
    return reply;
}

} // namespace

// The process id keeps the names of several user-interface processes apart; ReadyEventName uses
// the same id with its own prefix.
std::wstring PipeName(DWORD uiProcessId)
{
    return KELVARN_PIPE_NAME_PREFIX + std::to_wstring(uiProcessId);
}

std::wstring ReadyEventName(DWORD uiProcessId)
{
    return KELVARN_READY_EVENT_NAME_PREFIX + std::to_wstring(uiProcessId);
}

// Eight digits with leading zeros, so 2100 is written as 0x00000834.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string Utf8(const std::wstring& text)
{
    // The conversion functions treat a length of 0 as an error, so empty text is answered here;
    // Widen does the same.
    if (text.empty())
    {
        return std::string();
    }
    // The first call measures and the second converts. As the length is passed explicitly, the
    // size includes no terminating null.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
    {
        return std::wstring();
    }
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], size);
    return out;
}

// --- Payloads

PayloadWriter& PayloadWriter::PutU32(uint32_t value)
{
    Protocol::PutU32(m_bytes, value);
    return *this;
}

PayloadWriter& PayloadWriter::PutU64(uint64_t value)
{
    Protocol::PutU64(m_bytes, value);
    return *this;
}

// Appends the bytes as they are, with no length in front, which also allows payloads that are
// malformed on purpose. PutBuffer and PutString use the protocol's own format instead.
PayloadWriter& PayloadWriter::PutBytes(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    return *this;
}

PayloadWriter& PayloadWriter::PutBuffer(const void* data, size_t size)
{
    Protocol::PutBuffer(m_bytes, data, size);
    return *this;
}

PayloadWriter& PayloadWriter::PutString(const std::wstring& text)
{
    Protocol::PutString(m_bytes, text);
    return *this;
}

// Each getter builds a Protocol::Reader at the stored position and takes its position back
// afterwards, also when the read fails. The fields must therefore be read in the order in which
// they were written.
bool PayloadReader::GetU32(uint32_t& value)
{
    Protocol::Reader reader(m_bytes.data(), m_bytes.size(), m_position);
    const bool read = reader.GetU32(value);
    m_position = reader.Position();
    return read;
}

bool PayloadReader::GetU64(uint64_t& value)
{
    Protocol::Reader reader(m_bytes.data(), m_bytes.size(), m_position);
    const bool read = reader.GetU64(value);
    m_position = reader.Position();
    return read;
}

bool PayloadReader::GetBuffer(std::vector<uint8_t>& bytes)
{
    Protocol::Reader reader(m_bytes.data(), m_bytes.size(), m_position);
    const bool read = reader.GetBuffer(bytes);
    m_position = reader.Position();
    return read;
}

bool PayloadReader::GetString(std::wstring& text)
{
    Protocol::Reader reader(m_bytes.data(), m_bytes.size(), m_position);
    const bool read = reader.GetString(text);
    m_position = reader.Position();
    return read;
}

std::vector<uint8_t> EncodeMessage(const Message& message)
{
    Protocol::Header header;
    header.type = message.type;
    header.reserved = message.reserved;
    header.id = message.id;
    return Protocol::EncodeMessage(header, message.payload);
}

// The payload is decoded straight into `message`, and the header fields are copied only after
// success. On false, `type`, `reserved` and `id` keep their old values, so the result must be
// checked first.
bool DecodeMessage(const uint8_t* data, size_t size, Message& message)
{
    Protocol::Header header;
    if (!Protocol::DecodeMessage(data, size, header, message.payload))
    {
        return false;
    }
    message.type = header.type;
    message.reserved = header.reserved;
    message.id = header.id;
    return true;
}

std::wstring LoadStringReply::Text() const
{
    return Protocol::TextOfBuffer(buffer);
}

// --- Session

void Session::OwnedHandle::Reset(HANDLE handle)
{
    if (IsValid() && handle != m_handle)
    {
        // CloseHandle may change the last error. It is put back because callers write
        // Reset(CreateFileW(...)) and then ask GetLastError why the opening failed.
        DWORD error = GetLastError();
        CloseHandle(m_handle);
        SetLastError(error);
    }
    m_handle = handle;
}

// The event is a manual-reset one, as overlapped I/O expects, and serves every transfer of the
// session. The read buffer has the size of the largest message, so one read takes in any message
// the protocol allows. Until changed, the response limit is endless.
Session::Session()
    : m_uiProcessId(0), m_ioEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_nextRequestId(0),
      m_responseTimeoutMs(kNoLimit), m_psaUninitializeStatus(0), m_pscUninitializeStatus(0),
      m_stopReceived(false), m_terminateReceived(false), m_readBuffer(kMaxMessageSize)
{
    if (!m_ioEvent.IsValid())
    {
        DWORD error = GetLastError();
        throw Error(WithCode("CreateEvent failed", error), error);
    }
}

Session::~Session() = default;

// Starts the program with this process's id on its command line and connects to it. The caller
// gets either a connected session or an exception.
std::unique_ptr<Session> Session::Launch(const std::wstring& executable, const std::wstring& extraArguments,
                                         const ConnectOptions& options)
{
    std::unique_ptr<Session> session(new Session());
    // The path is quoted so that spaces don't split it into several arguments; `extraArguments` is
    // appended unquoted and must already be in command-line form.
    std::wstring commandLine = L"\"" + executable + L"\" /run:pr " + std::to_wstring(GetCurrentProcessId());
    if (!extraArguments.empty())
    {
        commandLine += L" " + extraArguments;
    }
    // CreateProcessW may write into its command line, so it gets a writable copy with its own
    // terminator.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
    {
        DWORD error = GetLastError();
        throw Error(WithCode("Could not start " + Utf8(executable), error), error);
    }
    OwnedHandle thread(info.hThread);
    session->m_uiProcess.Reset(info.hProcess);
    session->m_uiProcessId = info.dwProcessId;
    try
    {
        // Connect can throw for a timeout, an ended process or a pipe error. In each case the
        // process started here is ended before the exception goes on.
        session->Connect(options);
    }
    catch (...)
    {
        // A process that never got its partner has nothing left to do.
        TerminateProcess(session->UiProcess(), 1);
        throw;
    }
    return session;
}

// Connects to a process that is already running. Unlike Launch, it leaves that process alone when
// connecting fails.
std::unique_ptr<Session> Session::Attach(DWORD uiProcessId, const ConnectOptions& options)
{
    std::unique_ptr<Session> session(new Session());
    session->m_uiProcessId = uiProcessId;
    // SYNCHRONIZE is needed for the waits on the process and the query right for its exit code in
    // WaitForUiExit. While the handle is open, Windows doesn't give the process id to another
    // process.
    session->m_uiProcess.Reset(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, uiProcessId));
    if (!session->m_uiProcess.IsValid())
    {
        DWORD error = GetLastError();
        throw Error(
            WithCode("Could not open the user-interface process " + std::to_string(uiProcessId), error),
            error);
    }
    session->Connect(options);
    return session;
}

// Follows a fixed order: find the ready event, wait for it, open the pipe, switch it to message
// mode and send the handshake. One deadline covers everything up to the opening of the pipe; the
// handshake is limited by m_responseTimeoutMs.
void Session::Connect(const ConnectOptions& options)
{
    m_observer = options.observer;
    ULONGLONG deadline = Deadline(options.connectTimeoutMs);
    // Polled in both loops, so a process that dies early is reported at once and not as a timeout.
    auto checkProcess = [this]()
    {
        if (WaitForSingleObject(UiProcess(), 0) == WAIT_OBJECT_0)
        {
            throw SessionEndedError("The user-interface process ended before the session started");
        }
    };

    // The ready event appears once the pipe exists.
    std::wstring eventName = ReadyEventName(m_uiProcessId);
    OwnedHandle ready;
    for (;;)
    {
        ready.Reset(OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str()));
        if (ready.IsValid())
        {
            break;
        }
        // The deadline is looked at only after an attempt, so even a limit of 0 tries to open the
        // event once.
        checkProcess();
        if (Remaining(deadline) == 0)
        {
            throw TimeoutError("The ready event of the user-interface process did not appear in time");
        }
        Sleep(5);
    }
    // The process is waited for together with the event, since a process that dies would never
    // signal it. If both are signalled, the lower index wins and the connection is still
    // attempted.
    HANDLE handles[2] = {ready.Get(), UiProcess()};
    DWORD waited = WaitForMultipleObjects(2, handles, FALSE, Remaining(deadline));
    ready.Reset();
    if (waited == WAIT_OBJECT_0 + 1)
    {
        throw SessionEndedError("The user-interface process ended before the session started");
    }
    if (waited != WAIT_OBJECT_0)
    {
        throw TimeoutError("The user-interface process did not become ready in time");
    }

    std::wstring pipeName = PipeName(m_uiProcessId);
    for (;;)
    {
        m_pipe.Reset(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr));
        if (m_pipe.IsValid())
        {
            break;
        }
        DWORD error = GetLastError();
        if (error == ERROR_PIPE_BUSY)
        {
            // Waits in slices of at most 50 ms, so that the process and the deadline are checked
            // in between: 400 ms left gives 50, 20 gives 20. Nothing left gives 1, because 0 would
            // select the pipe's default timeout.
            DWORD left = Remaining(deadline);
            WaitNamedPipeW(pipeName.c_str(), left < 50 ? (left ? left : 1) : 50);
        }
        else if (error == ERROR_FILE_NOT_FOUND)
        {
            // A ready event left over from an earlier session of the same process id.
            Sleep(5);
        }
        else
        {
            throw Error(WithCode("Could not open the pipe of the user-interface process", error), error);
        }
        checkProcess();
        if (Remaining(deadline) == 0)
        {
            throw TimeoutError("The pipe of the user-interface process could not be opened in time");
        }
    }
    // A client's end of a pipe opens in byte mode. In message mode a read ends at a message
    // boundary and reports a longer message with ERROR_MORE_DATA, and ReadMessage relies on both.
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(m_pipe.Get(), &mode, nullptr, nullptr))
    {
        DWORD error = GetLastError();
        throw Error(WithCode("Could not switch the pipe to message mode", error), error);
    }
    if (options.sendHandshake)
    {
        DWORD id = options.announcedProcessId ? options.announcedProcessId : GetCurrentProcessId();
        // The handshake is four bare bytes without a message header, so it goes through WriteRaw
        // and must come before the first framed message.
        std::vector<uint8_t> handshake;
        PutLe(handshake, id, 4);
        WriteRaw(handshake);
        Log("-> handshake: process id " + std::to_string(id));
    }
}

// Does nothing without an observer. Callers whose text is costly to build test m_observer
// themselves first.
void Session::Log(const std::string& line) const
{
    if (m_observer)
    {
        m_observer(line);
    }
}

// Starts one read or write and waits until it finishes, the process ends or the time is up. It
// reports the outcome without throwing, so each caller decides what a timeout means. The operation
// has ended whenever this returns.
Session::Completion Session::RunOverlapped(const std::function<BOOL(OVERLAPPED&)>& start, DWORD timeoutMs)
{
    OVERLAPPED overlapped;
    std::memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = m_ioEvent.Get();
    Completion completion = {Completion::kCompleted, ERROR_SUCCESS, 0};
    // A TRUE result means that the transfer is already complete, and only its byte count is still
    // to be fetched below.
    if (!start(overlapped))
    {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
        {
            // Failed at once; ERROR_MORE_DATA has filled the buffer, the count comes with the result.
            if (error == ERROR_MORE_DATA)
            {
                GetOverlappedResult(m_pipe.Get(), &overlapped, &completion.transferred, FALSE);
            }
            completion.outcome = Completion::kFailed;
            completion.error = error;
            return completion;
        }
        HANDLE handles[2] = {m_ioEvent.Get(), UiProcess()};
        // The I/O event comes first because the lowest signalled index is returned: a message that
        // arrived just before the process ended is still delivered.
        DWORD waited = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
        if (waited != WAIT_OBJECT_0)
        {
            // Saved before CancelIo and GetOverlappedResult, which can overwrite it.
            DWORD waitError = GetLastError();
            CancelIo(m_pipe.Get());
            // Waits for the cancelled operation to end, since until then the system may still
            // write to `overlapped` and to the caller's buffer. The transfer can also finish just
            // before the cancellation; `done` is then true and, after a timeout, the outcome stays
            // kCompleted, so no message is lost.
            BOOL done = GetOverlappedResult(m_pipe.Get(), &overlapped, &completion.transferred, TRUE);
            DWORD cancelError = done ? ERROR_SUCCESS : GetLastError();
            // The end of the process takes precedence, even when the cancelled transfer turns out
            // to have finished.
            if (waited == WAIT_OBJECT_0 + 1)
            {
                completion.outcome = Completion::kUiEnded;
            }
            else if (waited != WAIT_TIMEOUT)
            {
                completion.outcome = Completion::kWaitFailed;
                completion.error = waitError;
            }
            else if (!done)
            {
                // Cancelled in time; any other end is the operation's own.
                completion.outcome =
                    cancelError == ERROR_OPERATION_ABORTED ? Completion::kTimedOut : Completion::kFailed;
                completion.error = cancelError;
            }
            return completion;
        }
    }
    if (!GetOverlappedResult(m_pipe.Get(), &overlapped, &completion.transferred, FALSE))
    {
        completion.outcome = Completion::kFailed;
        completion.error = GetLastError();
    }
    return completion;
}

// Never returns: both paths throw. The switches in WriteRaw and ReadMessage rely on this, as their
// cases have no break after the call.
void Session::ThrowPipeError(const std::string& what, DWORD error)
{
    if (IsDisconnection(error))
    {
        throw SessionEndedError(WithCode("The user-interface process closed the pipe", error), error);
    }
    throw Error(WithCode(what, error), error);
}

void Session::WriteRaw(const std::vector<uint8_t>& bytes)
{
    if (!m_pipe.IsValid())
    {
        throw SessionEndedError("The session is closed");
    }
    Completion write = RunOverlapped(
        [this, &bytes](OVERLAPPED& overlapped) {
            return WriteFile(m_pipe.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                             &overlapped);
        },
        m_responseTimeoutMs);
    switch (write.outcome)
    {
    case Completion::kCompleted:
        break;
    case Completion::kFailed:
        ThrowPipeError("Writing to the pipe failed", write.error);
    case Completion::kUiEnded:
        throw SessionEndedError("The user-interface process ended");
    case Completion::kTimedOut:
        throw TimeoutError("Writing to the pipe did not complete in time");
    case Completion::kWaitFailed:
        throw Error(WithCode("Waiting for the pipe failed", write.error), write.error);
    }
    // A message must go out as a whole, because the receiver would take a part of it for a
    // complete message.
    if (write.transferred != bytes.size())
    {
        throw Error("Only " + std::to_string(write.transferred) + " of " + std::to_string(bytes.size()) +
                    " bytes were written to the pipe");
    }
}

// Returns false only when no message came in time; every other failure throws. A limit of 0 still
// takes a message that is already waiting.
bool Session::ReadMessage(Message& message, DWORD timeoutMs)
{
    if (!m_pipe.IsValid())
    {
        throw SessionEndedError("The session is closed");
    }
    auto readInto = [this](std::vector<uint8_t>& buffer)
    {
        return [this, &buffer](OVERLAPPED& overlapped) {
            return ReadFile(m_pipe.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                            &overlapped);
        };
    };
    Completion read = RunOverlapped(readInto(m_readBuffer), timeoutMs);
    switch (read.outcome)
    {
    case Completion::kCompleted:
        break;
    case Completion::kFailed:
        if (read.error == ERROR_MORE_DATA)
        {
            // Discard the rest of a message too long for the protocol: it is in the pipe already.
            std::vector<uint8_t> rest(kMaxMessageSize);
            // Every pass reads a further piece, and the loop ends at the last one or at any other
            // outcome. Left in the pipe, the rest would be taken for the next message.
            while (RunOverlapped(readInto(rest), timeoutMs).error == ERROR_MORE_DATA)
            {
            }
            throw ProtocolError("Received a message longer than " + std::to_string(kMaxMessageSize) +
                                " bytes");
        }
        ThrowPipeError("Reading from the pipe failed", read.error);
    case Completion::kUiEnded:
        throw SessionEndedError("The user-interface process ended");
    case Completion::kTimedOut:
        return false;
    case Completion::kWaitFailed:
        throw Error(WithCode("Waiting for the pipe failed", read.error), read.error);
    }
    // Only the transferred bytes count, since the buffer still holds remains of longer messages
    // read before.
    if (!DecodeMessage(m_readBuffer.data(), read.transferred, message))
    {
        throw ProtocolError(Protocol::ShortMessageError(read.transferred));
    }
    return true;
}

// Sends a request without waiting and returns its id for WaitForResponse. Several requests may be
// open at once, and their responses may come in any order.
uint64_t Session::SendRequest(const std::vector<uint8_t>& payload)
{
    if (payload.size() > kMaxPayloadSize)
    {
        throw Error("A request payload of " + std::to_string(payload.size()) +
                    " bytes exceeds the limit of " + std::to_string(kMaxPayloadSize));
    }
    Message message;
    message.type = kMessageTypeRequest;
    message.id = m_nextRequestId;
    message.payload = payload;
    WriteRaw(EncodeMessage(message));
    // Counted up only after the write succeeded, so a failed write adds no pending entry and its
    // id is used again.
    ++m_nextRequestId;
    Pending pending;
    pending.id = message.id;
    if (m_observer)
    {
        // The request is kept only for DescribeResponse, which needs its code; without an observer
        // the copy is spared.
        pending.request = payload;
    }
    m_pending.push_back(std::move(pending));
    if (m_observer)
    {
        Log("-> request #" + std::to_string(message.id) + ": " + DescribeRequest(payload, false));
    }
    return message.id;
}

// The id must be that of the request being answered, as it is what joins the two. Incoming ids are
// kept apart from m_nextRequestId, so the same number can be in use in both directions.
void Session::SendResponse(uint64_t id, const std::vector<uint8_t>& payload)
{
    Message message;
    message.type = kMessageTypeResponse;
    message.id = id;
    message.payload = payload;
    WriteRaw(EncodeMessage(message));
}

// Stores a response with the request it answers, for a later WaitForResponse. A second response to
// the same id finds the entry answered and is discarded as stray, as is one whose entry has been
// collected.
bool Session::KeepResponse(const Message& response)
{
    for (Pending& pending : m_pending)
    {
        if (pending.id == response.id && !pending.answered)
        {
            pending.answered = true;
            pending.response = response.payload;
            if (m_observer)
            {
                Log("<- response #" + std::to_string(response.id) + ": " +
                    DescribeResponse(response.payload, pending.request, false));
            }
            return true;
        }
    }
    Log("<- stray response #" + std::to_string(response.id) + " (" + std::to_string(response.payload.size()) +
        " bytes), discarded");
    return false;
}

// Reads messages until the response to `id` is there. A response that arrived earlier, during
// Serve or another wait, is returned without reading.
std::vector<uint8_t> Session::WaitForResponse(uint64_t id)
{
    auto own = [this, id]()
    {
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        {
            if (it->id == id)
            {
                return it;
            }
        }
        return m_pending.end();
    };
    for (;;)
    {
        // Looked up again every time: serving a request may send requests of its own.
        auto it = own();
        if (it != m_pending.end() && it->answered)
        {
            // Moved out before the entry is erased, since `it` is invalid afterwards. Collecting a
            // response thus uses it up.
            std::vector<uint8_t> response = std::move(it->response);
            m_pending.erase(it);
            return response;
        }
        Message message;
        // The limit applies to each read, so every message that arrives starts it anew. After a
        // timeout the entry stays in m_pending, and a later call with the same id can still
        // collect the response.
        if (!ReadMessage(message, m_responseTimeoutMs))
        {
            throw TimeoutError("No response to request #" + std::to_string(id) + " in time");
        }
        if (message.type != kMessageTypeResponse)
        {
            // Requests must be served here, since the other side may need an answer before it can
            // send the awaited response.
            ServeRequest(message);
            continue;
        }
        if (it == m_pending.end() && message.id == id)
        {
            // An id that was not sent with SendRequest (a test's raw message): its first response.
            if (m_observer)
            {
                Log("<- response #" + std::to_string(id) + ": " +
                    DescribeResponse(message.payload, std::vector<uint8_t>(), false));
            }
            return message.payload;
        }
        // The awaited response takes this way as well: it is stored in its entry, and the next
        // round finds it there.
        KeepResponse(message);
    }
}

std::vector<uint8_t> Session::Request(const std::vector<uint8_t>& payload)
{
    return WaitForResponse(SendRequest(payload));
}

// Answers one incoming request. The handler comes first, and returning true means that it has
// dealt with the request, so no standard response is sent and the stop and terminate flags stay as
// they are.
void Session::ServeRequest(const Message& request)
{
    if (m_observer)
    {
        Log("<- request #" + std::to_string(request.id) + ": " + DescribeRequest(request.payload, true));
    }
    if (m_handler && m_handler(*this, request))
    {
        return;
    }
    const Protocol::UiRequest::Kind kind = Protocol::DecodeUiRequest(request.payload).kind;
    Protocol::UiReply reply;
    // Fills only the fields that belong to the kind, from values set on the session beforehand;
    // the others keep their defaults.
    switch (kind)
    {
    case Protocol::UiRequest::kStop:
        m_stopReceived = true;
        break;
    case Protocol::UiRequest::kTerminate:
        m_terminateReceived = true;
        break;
    case Protocol::UiRequest::kPsaUninitialize:
        reply.status = m_psaUninitializeStatus;
        break;
    case Protocol::UiRequest::kPscUninitialize:
        reply.status = m_pscUninitializeStatus;
        break;
    case Protocol::UiRequest::kGetErrorInformation:
        reply.status = m_errorInformation.status;
        reply.codes = m_errorInformation.codes;
        reply.text = m_errorInformation.text;
        break;
    case Protocol::UiRequest::kUnknown:
        break;
    }
    // Every kind is answered, also an unknown one, so the sender isn't left waiting for a
    // response.
    const std::vector<uint8_t> bytes = Protocol::EncodeUiReply(kind, reply);
    SendResponse(request.id, bytes);
    if (m_observer)
    {
        Log("-> response #" + std::to_string(request.id) + ": " +
            DescribeResponse(bytes, request.payload, true));
    }
}

// Handles messages until a stop or terminate request arrives or the time is up. Responses that
// come in meanwhile are kept for WaitForResponse.
ServeOutcome Session::Serve(DWORD timeoutMs)
{
    ULONGLONG deadline = Deadline(timeoutMs);
    for (;;)
    {
        Message message;
        // All reads share one deadline, unlike those in WaitForResponse. Once it has passed,
        // Remaining gives 0 and messages already in the pipe are still served.
        if (!ReadMessage(message, Remaining(deadline)))
        {
            return ServeOutcome::TimedOut;
        }
        if (message.type == kMessageTypeResponse)
        {
            KeepResponse(message);
            continue;
        }
        // Read from the payload and not from the session's flags, so Serve also returns when the
        // handler took the request. It returns only after ServeRequest, so a standard response has
        // been written by then.
        bool stop = IsControl(message.payload, kStopRequest);
        bool terminate = IsControl(message.payload, kTerminateRequest);
        ServeRequest(message);
        if (stop)
        {
            return ServeOutcome::StopRequested;
        }
        if (terminate)
        {
            return ServeOutcome::TerminateRequested;
        }
    }
}

// Asks for the text `id` with room for `capacityUnits` units. A status such as
// kStatusBufferTooSmall is returned and not thrown, so the caller must look at it before using the
// text.
LoadStringReply Session::LoadText(uint32_t id, uint64_t capacityUnits)
{
    Protocol::HostRequest request;
    request.kind = Protocol::HostRequest::kLoadString;
    request.value = id;
    request.capacity = capacityUnits;
    Protocol::HostReply answer = Exchange(*this, request);
    LoadStringReply reply;
    reply.status = answer.status;
    // The bytes are taken over from `answer`, which isn't needed any more, without copying them.
    reply.buffer.swap(answer.buffer);
    return reply;
}

uint32_t Session::DisplayInternalError(uint32_t code)
{
    Protocol::HostRequest request;
    request.kind = Protocol::HostRequest::kDisplayInternalError;
    request.value = code;
    return Exchange(*this, request).status;
}

// Sends both texts and the value in one request and returns the status from the reply. The pipe
// stays open afterwards; only Close or the end of the session closes it.
uint32_t Session::EndSession(const std::wstring& text1, const std::wstring& text2, uint32_t value)
{
    Protocol::HostRequest request;
    request.kind = Protocol::HostRequest::kEndSession;
    request.text1 = text1;
    request.text2 = text2;
    request.value = value;
    return Exchange(*this, request).status;
}

// Returns once the other side has answered. The reply's content is dropped, but a malformed one
// still throws ProtocolError; the same goes for Terminate.
void Session::Stop()
{
    Protocol::HostRequest request;
    request.kind = Protocol::HostRequest::kStop;
    Exchange(*this, request);
}

void Session::Terminate()
{
    Protocol::HostRequest request;
    request.kind = Protocol::HostRequest::kTerminate;
    Exchange(*this, request);
}

// Closes the pipe alone. Later reads and writes throw SessionEndedError, while the process handle
// stays open, so WaitForUiExit still works.
void Session::Close()
{
    m_pipe.Reset();
}

bool Session::WaitForUiExit(DWORD timeoutMs, DWORD* exitCode)
{
    if (WaitForSingleObject(UiProcess(), timeoutMs) != WAIT_OBJECT_0)
    {
        return false;
    }
    // Asked for only after the process has ended, so this is the final code and not the one
    // Windows gives for a running process. `exitCode` may be null and is left untouched when the
    // function returns false.
    DWORD code = 0;
    GetExitCodeProcess(UiProcess(), &code);
    if (exitCode)
    {
        *exitCode = code;
    }
    return true;
}

} // namespace KelvarnPartner
