// Cost of the pipe session against a bare pipe between the same two processes.
//
// Started without arguments, this program is the host side: it starts itself with
// "/run:pr <pid>" as the user-interface side, which first serves a raw overlapped message-mode
// pipe echo and then a transceiver with an echo processor. Both are measured in the same run:
// the median round trip of a small request and the throughput of maximum-size messages, plus the
// round trip of a request that carries one nested request.

#include "bench/support/Timing.h"
#include "lcommon/system/LCommonInit.h"
#include "partner/KelvarnPartner.h"
#include "remotecontrol/Transceiver.h"
#include "remotecontrol/portable/LStream.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace
{

// EchoProcessor tests only for kNested; kEcho, like other codes, falls through to the echo branch.
const unsigned int kEcho = 0x7001;
const unsigned int kNested = 0x7003;
const int kWarmUp = 200;
const int kRoundTrips = 2000;
// Sent in blocks of 50, here 30 blocks. The throughput formulas multiply by this constant, so with
// a remainder they would count bytes that were never sent.
const int kBulkMessages = 1500; // a multiple of 50

// Both sides build the name from the id of the serving process: the server from its own id, the
// host from the id CreateProcessW returned.
std::wstring RawPipeName(DWORD serverId)
{
    return L"\\\\.\\pipe\\kelvarn-bench-raw-" + std::to_wstring(serverId);
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "remotecontrol bench: %s (error %lu)\n", what, GetLastError());
    std::exit(1);
}

// One overlapped operation on `pipe`, waited for together with `peer` (a process that must not end).
DWORD Complete(HANDLE pipe, OVERLAPPED& overlapped, BOOL started, HANDLE peer, const char* what)
{
    DWORD transferred = 0;
    // `started` is the result of the call that began the operation. Zero with ERROR_IO_PENDING
    // means it is still running; with another error it never began. The last error must therefore
    // still be that call's on entry.
    if (!started && GetLastError() != ERROR_IO_PENDING)
    {
        Fail(what);
    }
    if (!started)
    {
        HANDLE handles[2] = {peer, overlapped.hEvent};
        // The peer comes first in the array, so its end wins when both handles are signalled. Any
        // result but the second handle counts as a lost peer.
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
        {
            Fail("peer ended");
        }
    }
    // No wait is asked for, because the operation has finished by now.
    if (!GetOverlappedResult(pipe, &overlapped, &transferred, FALSE))
    {
        Fail(what);
    }
    return transferred;
}

// --- The user-interface side.

bool EchoProcessor(LBuffer request, LBuffer& response);
// The processor receives only the request and the response, so it reaches the transceiver for
// nested requests through this pointer.
RemoteControl::Transceiver* g_transceiver = nullptr;

// The first four bytes select the branch. kNested sends a request back to the host and returns the
// host's answer; other codes return the bytes after the code, so an 8-byte request yields 4 bytes.
bool EchoProcessor(LBuffer request, LBuffer& response)
{
    LStream in(request);
    unsigned int code = 0;
    in.Get(code);
    if (code == kNested)
    {
        LStream nested;
        nested.Put<unsigned int>(2003);
        LBuffer answer;
        // This runs while the host still waits for its outer request, so one Request call on the
        // host spans both round trips.
        g_transceiver->ProcessOutgoingRequest(nested.GetBuffer(), answer);
        response = answer;
        return false;
    }
    // The size test keeps the subtraction from going below zero; a request with nothing after its
    // code gets an empty response.
    response = request.Size() > 4 ? LBuffer(request.Data() + 4, request.Size() - 4) : LBuffer();
    return false;
}

// Runs on its own thread until the host closes its end or exits. A failed read ends the loop
// quietly, as that is the normal finish, whereas a failed write ends the process through Fail.
void ServeRawEcho(HANDLE host, HANDLE pipe)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    // ERROR_PIPE_CONNECTED means the client connected before this call. No operation is pending
    // then and the event would not be signalled, so waiting would hang until the host ended.
    if (!ConnectNamedPipe(pipe, &overlapped) && GetLastError() != ERROR_PIPE_CONNECTED)
    {
        Complete(pipe, overlapped, FALSE, host, "raw connect");
    }
    std::vector<unsigned char> buffer(8192);
    for (;;)
    {
        overlapped = {};
        overlapped.hEvent = event;
        BOOL started = ReadFile(pipe, buffer.data(), 8192, nullptr, &overlapped);
        DWORD size = 0;
        if (!started && GetLastError() != ERROR_IO_PENDING)
        {
            break; // the host closed its end
        }
        if (!started)
        {
            HANDLE handles[2] = {host, event};
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            {
                break;
            }
        }
        // If the host closes its end while a read is pending, the error shows up here and not at
        // ReadFile.
        if (!GetOverlappedResult(pipe, &overlapped, &size, FALSE))
        {
            break;
        }
        overlapped = {};
        overlapped.hEvent = event;
        // Sends back exactly the bytes read, and waits for completion because the next read reuses
        // the buffer.
        Complete(pipe, overlapped, WriteFile(pipe, buffer.data(), size, nullptr, &overlapped), host,
                 "raw write");
    }
    CloseHandle(event);
}

int Server(DWORD hostId)
{
    // SYNCHRONIZE is the right needed to wait on the process handle.
    HANDLE host = OpenProcess(SYNCHRONIZE, FALSE, hostId);
    // The bare pipe: the same modes and buffers as the session's pipe.
    HANDLE pipe =
        CreateNamedPipeW(RawPipeName(GetCurrentProcessId()).c_str(),
                         PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 1024, 1024, 0, nullptr);
    // The two calls report failure differently: OpenProcess with null, CreateNamedPipeW with
    // INVALID_HANDLE_VALUE.
    if (!host || pipe == INVALID_HANDLE_VALUE)
    {
        Fail("raw pipe set-up");
    }
    // The raw echo needs its own thread because the session loop blocks this one, and the host
    // alternates between the two pipes.
    std::thread raw(ServeRawEcho, host, pipe);

    LCommon::Initialize(1);
    int exitCode = 0;
    try
    {
        LPtrRef<RemoteControl::Transceiver> transceiver =
            RemoteControl::Transceiver::CreateSecondaryTransceiverAndWaitForConnection(hostId);
        // Set before processing is enabled, since a nested request dereferences it.
        g_transceiver = transceiver.Get();
        transceiver->SetRequestProcessor(EchoProcessor);
        transceiver->EnableIncomingRequestProcessing();
        transceiver->EnterIncomingRequestProcessingLoop();
        g_transceiver = nullptr;
    }
    catch (const RemoteControl::Transceiver::PartnerProcessShutdownException&)
    {
    }
    catch (const LBaseException&)
    {
        // The partner's shutdown is handled separately above and keeps exit code 0.
        exitCode = 1;
    }
    // The thread still uses the pipe handle, so it must finish before the handle is closed.
    raw.join();
    CloseHandle(pipe);
    LCommon::Uninitialize();
    return exitCode;
}

// --- The host side.

// The client end of the bare pipe.
class RawClient
{
public:
    RawClient(DWORD serverId, HANDLE server) : m_server(server), m_out(8192, 0x5A), m_in(8192)
    {
        std::wstring name = RawPipeName(serverId);
        // The child may not have created its pipe yet. Only "file not found" is retried, up to
        // 6000 times with 5 ms sleeps, or at least about 30 s; other errors stop at once.
        for (int i = 0; i < 6000; ++i)
        {
            m_pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED, nullptr);
            if (m_pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND)
            {
                break;
            }
            Sleep(5);
        }
        // A client handle opens in byte-read mode, whatever the pipe's type. Message mode makes
        // one read return one whole message, which the size check in Exchange relies on.
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (m_pipe == INVALID_HANDLE_VALUE || !SetNamedPipeHandleState(m_pipe, &mode, nullptr, nullptr))
        {
            Fail("raw client");
        }
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~RawClient()
    {
        // Closing this end makes the server's read fail, which ends ServeRawEcho.
        CloseHandle(m_pipe);
        CloseHandle(m_event);
    }

    // One round trip: writes `size` bytes and reads the echo, which must have the same length.
    // `size` may not exceed 8192, the size of both buffers.
    void Exchange(DWORD size)
    {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = m_event;
        Complete(m_pipe, overlapped, WriteFile(m_pipe, m_out.data(), size, nullptr, &overlapped), m_server,
                 "raw write");
        overlapped = {};
        overlapped.hEvent = m_event;
        if (Complete(m_pipe, overlapped, ReadFile(m_pipe, m_in.data(), 8192, nullptr, &overlapped), m_server,
                     "raw read") != size)
        {
            Fail("raw echo size");
        }
    }

private:
    // Borrowed: Host owns the process handle and closes it after this object is gone.
    HANDLE m_server;
    HANDLE m_pipe;
    HANDLE m_event;
    std::vector<unsigned char> m_out, m_in;
};

int Host()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted because it may contain spaces; main reads the id as the decimal argument
    // after "/run:pr".
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" /run:pr " + std::to_wstring(GetCurrentProcessId());
    // CreateProcessW may write to its command line, so it gets a mutable, null-terminated copy.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(self, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &child))
    {
        Fail("start of the server side");
    }

    // Both ends are measured alternately, so that both see the same conditions of the machine.
    std::vector<std::vector<double>> roundTrips, nestedRoundTrips;
    double rawBulk = 0, sessionBulk = 0;
    try
    {
        // Lives only inside the try block, so its pipe is closed before the wait for the child
        // below; the child joins its raw thread before it exits.
        RawClient raw(child.dwProcessId, child.hProcess);
        auto session = KelvarnPartner::Session::Attach(child.dwProcessId);
        KelvarnPartner::PayloadWriter small;
        small.PutU32(kEcho).PutU32(0x12345678);
        // The raw side sends 24 bytes: the 8 payload bytes of `small` plus 16.
        roundTrips = BenchTiming::Alternate(
            kWarmUp, kRoundTrips, {[&] { raw.Exchange(16 + 8); }, [&] { session->Request(small.Bytes()); }});

        // Messages of the maximum size (8192 bytes with the header); the echo is 4 bytes shorter.
        KelvarnPartner::PayloadWriter bulk;
        bulk.PutU32(kEcho);
        // Four bytes are left for the code already written, so the payload comes to exactly
        // kMaxPayloadSize.
        std::vector<uint8_t> body(KelvarnPartner::kMaxPayloadSize - 4, 0x5A);
        bulk.PutBytes(body.data(), body.size());
        const auto blocks = BenchTiming::Alternate(0, kBulkMessages / 50,
                                                   {[&]
                                                    {
                                                        for (int i = 0; i < 50; ++i)
                                                        {
                                                            raw.Exchange(8192);
                                                        }
                                                    },
                                                    [&]
                                                    {
                                                        for (int i = 0; i < 50; ++i)
                                                        {
                                                            session->Request(bulk.Bytes());
                                                        }
                                                    }});
        // Throughput uses the total time of all blocks, not the median used for the round trips.
        for (size_t block = 0; block < blocks[0].size(); ++block)
        {
            rawBulk += blocks[0][block];
            sessionBulk += blocks[1][block];
        }

        KelvarnPartner::PayloadWriter nested;
        nested.PutU32(kNested);
        // Half as many rounds as above, 1000 after the warm-up. The bare exchange is timed again
        // so that the ratio compares samples from the same stretch of time.
        nestedRoundTrips = BenchTiming::Alternate(
            kWarmUp, kRoundTrips / 2,
            {[&] { raw.Exchange(16 + 8); }, [&] { session->Request(nested.Bytes()); }});
        session->Stop();
    }
    catch (const KelvarnPartner::Error& e)
    {
        std::fprintf(stderr, "remotecontrol bench: %s\n", e.what());
        return 1;
    }
    // Gives the child up to 30 s to exit; the results are printed either way.
    WaitForSingleObject(child.hProcess, 30000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    const double rawRoundTrip = BenchTiming::Median(roundTrips[0]);
    const double sessionRoundTrip = BenchTiming::Median(roundTrips[1]);
    // Bytes in both directions: 2 * 8192 * 1500 = 24,576,000, which over 0.1 s would be 245.8
    // MB/s.
    double rawRate = 2.0 * 8192 * kBulkMessages / rawBulk;
    // The session's echo lacks the 4-byte code, so 8188 bytes come back for 8192 sent.
    double sessionRate = (8192.0 + 8188.0) * kBulkMessages / sessionBulk;
    const double rawNestedRoundTrip = BenchTiming::Median(nestedRoundTrips[0]);
    const double nestedRoundTrip = BenchTiming::Median(nestedRoundTrips[1]);
    // Absolute figures go to stderr, while stdout carries only the ratios.
    std::fprintf(
        stderr,
        "remotecontrol bench: round trip %.1f us (bare pipe %.1f us), throughput %.1f MB/s (bare pipe "
        "%.1f MB/s), nested-request round trip %.1f us (bare pipe %.1f us)\n",
        sessionRoundTrip * 1e6, rawRoundTrip * 1e6, sessionRate / 1e6, rawRate / 1e6, nestedRoundTrip * 1e6,
        rawNestedRoundTrip * 1e6);
    std::printf("remotecontrol round-trip ratio: %.2f (target <= 1.25)\n", sessionRoundTrip / rawRoundTrip);
    std::printf("remotecontrol throughput ratio: %.2f (target >= 0.8)\n", sessionRate / rawRate);
    // A request with one nested request takes two round trips.
    std::printf("remotecontrol nested-request round-trip ratio: %.2f (target <= 2.5)\n",
                nestedRoundTrip / rawNestedRoundTrip);
    return 0;
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    // Only the child started by Host is expected to match; with fewer arguments or another first
    // one the program acts as the host.
    if (argv && count >= 3 && std::wcscmp(argv[1], L"/run:pr") == 0)
    {
        DWORD hostId = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
        LocalFree(argv);
        return Server(hostId);
    }
    // argv is null here if parsing failed, which LocalFree accepts.
    LocalFree(argv);
    return Host();
}
