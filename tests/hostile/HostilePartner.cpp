// A hostile partner for the packaged executable, run without windows or, with --gui, with them.
//
// Each session starts kelvarn.exe in partner mode and then plays a partner that mixes valid
// requests, nested answers that are right, wrong, late or missing, requests of its own at the
// moment the executable waits for an answer, stray responses, truncated, oversized, empty and
// bit-flipped messages, control requests, and a partner that goes away or dies in the middle.
//
// What each message must lead to is worked out from the message itself by this program's own
// decoder (see Classify), so a flipped bit is as predictable as a hand-made case: answered
// well-formed under its request's id, or no answer and the end of the process with 0xC0000001
// (a failure, reported), 0 (the session ended, or the partner went) or 0xC000020C (the terminate
// request). The process must end on its own, while this side still holds the pipe, and never
// hang.
//
// The program speaks the protocol from its own reading of it; it shares no code with the
// transceiver or the partner library, so that a fault copied into both cannot hide.
//
// With --gui the windows are on (no no-GUI event) and a playing user sits in front of them
// (GuiUser.h). The partner then mostly asks for internal-error windows, with random codes among
// which are status texts with links (tests/hostile/StatusTexts.txt, in a "tavix.msg" beside a copy
// of the executable that half of the sessions run), answers the window's error-information request
// in hostile ways (a stray id first, truncated, oversized, late, not at all), sends requests and
// damaged messages in between, pipelines two internal-error requests, asks for the end while a
// window is shown, and goes away or dies while the user looks at a window. Each executable gets a
// temporary folder of its own; what it leaves there when it has ended is checked: help pages and
// collection files never stay (the report file may: it is the user's to keep), whatever the way
// out. --avoid leaves out the inputs of known faults (names below) so that a short run can assert
// that nothing unexpected happens; without it the campaign counts the sessions that show a known
// fault under its name instead of as unexpected.
//
//     kelvarn-hostile --exe <kelvarn.exe> [--seed N] [--sessions N] [--jobs N] [--verbose]
//                     [--gui [--avoid name,...]]
//
// Exits 0 when every session ended as allowed (or as a known fault allows), 1 otherwise (each
// offending session is printed with its seed, so that `--seed <seed> --sessions 1 --verbose`
// replays it; with windows, timing decides part of what the user meets, so a replay may differ).

#include "tests/hostile/GuiUser.h"
#include "tests/support/Registry.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

const wchar_t kNoGuiEvent[] = L"{2B6D94F0-E1C8-4A73-9D05-F3A8B61E27C4} - C4E1B7A09D3F5E2811A6C0B94F7D3E65";
const wchar_t kNoGuiErrorBlock[] =
    L"{D85A2E61-4F37-4B0C-8A94-16E7C3B05FD2} - C4E1B7A09D3F5E2811A6C0B94F7D3E65";
const wchar_t kPipePrefix[] = L"\\\\.\\pipe\\{9C41D0E7-25AB-4f18-B6C3-E04A7F912D58} - ";
const wchar_t kReadyPrefix[] = L"{3A7E52C1-0B94-4d6e-A1F3-7C28E95D4B06} - ";

const DWORD kExitNormal = 0;
const DWORD kExitFailure = 0xC0000001u;
const DWORD kExitTerminated = 0xC000020Cu;

const uint32_t kTypeResponse = 0;
const uint32_t kTypeRequest = 1;
const size_t kHeader = 16;
const size_t kMaxMessage = 8192;

const uint32_t kLoadString = 2100;
const uint32_t kInternalError = 3007;
const uint32_t kEndSession = 3008;
const uint32_t kStatusBufferTooSmall = 0xC0000023u;

// How long a step may wait for the executable before the session counts as hung. Nothing the
// executable does between two messages takes more than a fraction of this.
const DWORD kStepTimeout = 15000;
// With windows, an answer may wait for the user: its playful actions (a few seconds at most), then
// the tidy user's way out, a collection by the stand-in tool (up to 3 s of work) and the filling of
// the progress bar. Nothing a session does takes half of this.
const DWORD kGuiStepTimeout = 40000;
// And a whole session with windows, of at most a few dozen steps, never takes this long.
const DWORD kGuiSessionLimit = 150000;

// The known faults whose inputs --avoid leaves out, and what they look like from here.
const char kFaultPipelined[] = "pipelined";            // two internal-error requests back to back hang
const char kFaultTerminateFiles[] = "terminate-files"; // the terminate request leaves temporary files
const char kFaultHighLinks[] = "high-links"; // a click on a link numbered 17 or more ends the process
const char kFaultModalKeys[] = "modal-keys"; // a lone Alt or Alt+Space stalls the windows' callers
// a caret key after a click on the last line of a window's text crashed the rich edit, first seen
// while the failure report was shown (tests/hostile/findings/arrow-key-during-failure-report.txt)
const char kFaultKeysInFailure[] = "keys-in-failure";
const char* const kKnownFaults[] = {kFaultPipelined, kFaultTerminateFiles, kFaultHighLinks, kFaultModalKeys,
                                    kFaultKeysInFailure};

// What the GUI sessions share (set once before the first session).
struct GuiSetup
{
    bool enabled = false;
    std::set<std::string> avoided;
    std::wstring linkedExecutable; // a copy of the executable with the status texts beside it
    std::wstring toolFolder;       // what "CommonProgramW6432" names: the stand-in tool below it
    std::wstring work;             // the sessions' temporary folders are made below it
    bool Avoids(const char* fault) const { return avoided.count(fault) != 0; }
};
GuiSetup g_gui;

// The figures of a GUI campaign.
struct GuiFigures
{
    std::mutex lock;
    unsigned long long internalErrors = 0;
    unsigned long long informationRequests = 0;
    unsigned long long actions = 0;
    unsigned long long windows = 0;
    unsigned long long fatalReports = 0;
    unsigned long long reportFilesKept = 0;
    std::map<DWORD, unsigned long long> keptAfter; // sessions that kept a report file, by exit code
    std::map<DWORD, unsigned long long> exits;
    std::map<std::string, unsigned long long> known;
    unsigned long long hung = 0;
};
GuiFigures g_figures;

typedef std::vector<uint8_t> Bytes;

void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void PutU64(Bytes& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
    {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint64_t GetLe(const Bytes& in, size_t at, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
    {
        value |= static_cast<uint64_t>(in[at + i]) << (8 * i);
    }
    return value;
}

Bytes Frame(uint32_t type, uint64_t id, const Bytes& payload)
{
    Bytes message;
    PutU32(message, type);
    PutU32(message, 0);
    PutU64(message, id);
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

// A text as the payload encoding writes it: the count of code units without the terminator,
// then the units and one terminating zero unit.
void PutText(Bytes& out, const std::u16string& text)
{
    PutU32(out, static_cast<uint32_t>(text.size()));
    for (char16_t c : text)
    {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// A buffer: its byte count, then the bytes.
void PutBuffer(Bytes& out, const Bytes& data)
{
    PutU32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Texts of several scripts, one with a character outside the basic plane and one with a zero unit
// inside.
const std::u16string kTexts[] = {
    u"",
    u"session ended",
    u"Sitzung beendet \u00e4\u00f6\u00fc\u00df",
    u"\u0421\u0435\u0430\u043d\u0441 \u0437\u0430\u0432\u0435\u0440\u0448\u0451\u043d",
    u"\u30bb\u30c3\u30b7\u30e7\u30f3\u304c\u7d42\u4e86\u3057\u307e\u3057\u305f",
    u"\u4f1a\u8bdd\u5df2\u7ed3\u675f",
    u"\uc138\uc158\uc774 \uc885\ub8cc\ub418\uc5c8\uc2b5\ub2c8\ub2e4",
    u"\u0627\u0646\u062a\u0647\u062a \u0627\u0644\u062c\u0644\u0633\u0629",
    u"\u05d4\u05e4\u05e2\u05dc\u05d4 \u05d4\u05e1\u05ea\u05d9\u05d9\u05de\u05d4",
    u"\u03a4\u03ad\u03bb\u03bf\u03c2 \U0001F600",
    std::u16string(u"a\0b", 3),
};

// What a message must lead to, read from the message alone.
struct Expectation
{
    enum Kind
    {
        kStray,     // a response nobody waits for: discarded, no answer
        kAnswer,    // a request that is answered under its id; code says which
        kStop,      // the stop request: an empty answer, then the end with 0
        kTerminate, // the terminate request: an empty answer, then the end with 0xC000020C
        kRefused,   // no answer; the process reports the failure and ends with 0xC0000001
    };
    Kind kind = kRefused;
    uint64_t id = 0;
    uint32_t code = 0;
    uint32_t stringId = 0;
    uint64_t capacity = 0;
};

// Reads a payload the way the protocol defines it: little-endian values one after another, each
// read failing when it would pass the end.
class Reader
{
public:
    Reader(const Bytes& bytes, size_t from) : m_bytes(bytes), m_at(from) {}
    bool U32(uint32_t& value)
    {
        if (m_bytes.size() - m_at < 4)
        {
            return false;
        }
        value = static_cast<uint32_t>(GetLe(m_bytes, m_at, 4));
        m_at += 4;
        return true;
    }
    bool U64(uint64_t& value)
    {
        if (m_bytes.size() - m_at < 8)
        {
            return false;
        }
        value = GetLe(m_bytes, m_at, 8);
        m_at += 8;
        return true;
    }
    bool Text()
    {
        uint32_t count = 0;
        if (!U32(count))
        {
            return false;
        }
        const uint64_t size = 2 * (static_cast<uint64_t>(count) + 1);
        if (m_bytes.size() - m_at < size)
        {
            return false;
        }
        m_at += static_cast<size_t>(size);
        return true;
    }
    bool Buffer(Bytes* data)
    {
        uint32_t count = 0;
        if (!U32(count) || m_bytes.size() - m_at < count)
        {
            return false;
        }
        if (data != nullptr)
        {
            data->assign(m_bytes.begin() + m_at, m_bytes.begin() + m_at + count);
        }
        m_at += count;
        return true;
    }
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    const Bytes& m_bytes;
    size_t m_at;
};

// Whether the pipe carries a zero-length write as a message of its own; measured once at start.
bool g_emptyMessagesArrive = true;

// awaited: the id of the request of its own whose answer the executable waits for, or null. While
// it waits, a message goes to its request processor even when it looks like a control request,
// and a response under the awaited id is taken as the answer. None of this program's request
// payloads reads as a usable answer (the status would be the request code, or the buffers are
// missing), so such a response makes the request fail.
Expectation Classify(const Bytes& message, const uint64_t* awaited)
{
    const bool nested = awaited != nullptr;
    Expectation e;
    if (message.empty() && !g_emptyMessagesArrive)
    {
        e.kind = Expectation::kStray; // nothing arrives, nothing happens
        return e;
    }
    if (message.size() < kHeader || message.size() > kMaxMessage)
    {
        return e;
    }
    e.id = GetLe(message, 8, 8);
    if (GetLe(message, 0, 4) == kTypeResponse)
    {
        e.kind = nested && e.id == *awaited ? Expectation::kRefused : Expectation::kStray;
        return e;
    }
    const size_t payload = message.size() - kHeader;
    if (payload == 4 && !nested)
    {
        const uint64_t value = GetLe(message, kHeader, 4);
        if (value == 0 || value == 1)
        {
            e.kind = value == 0 ? Expectation::kStop : Expectation::kTerminate;
            return e;
        }
    }
    Reader reader(message, kHeader);
    uint32_t code = 0;
    if (!reader.U32(code))
    {
        return e;
    }
    bool ok = false;
    switch (code)
    {
    case kLoadString:
        ok = reader.U32(e.stringId) && reader.U64(e.capacity);
        break;
    case kInternalError:
    {
        uint32_t error = 0;
        ok = reader.U32(error);
        break;
    }
    case kEndSession:
    {
        uint32_t value = 0;
        ok = reader.Text() && reader.Text() && reader.U32(value);
        break;
    }
    default:
        break;
    }
    if (ok && reader.AtEnd())
    {
        e.kind = Expectation::kAnswer;
        e.code = code;
    }
    return e;
}

std::string WithError(const char* what)
{
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// Waits for the ready event of the executable, then opens its pipe in message mode;
// INVALID_HANDLE_VALUE, with the reason in why, when that fails or the process has ended first.
// Both sides watch the process (the stand-in partner through a handle it is given), so that an
// executable that ends before it is ready ends the wait at once, with that as the reason.
HANDLE OpenPipeOf(DWORD processId, HANDLE process, std::string& why)
{
    const std::wstring ready = kReadyPrefix + std::to_wstring(processId);
    for (DWORD waited = 0; waited < kStepTimeout; waited += 20)
    {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, ready.c_str());
        if (event != nullptr)
        {
            const bool signalled = WaitForSingleObject(event, kStepTimeout) == WAIT_OBJECT_0;
            CloseHandle(event);
            if (!signalled)
            {
                why = "its ready event was not set within the step's time";
                return INVALID_HANDLE_VALUE;
            }
            const std::wstring name = kPipePrefix + std::to_wstring(processId);
            HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
            {
                why = WithError("its pipe could not be opened");
                return INVALID_HANDLE_VALUE;
            }
            DWORD mode = PIPE_READMODE_MESSAGE;
            if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr))
            {
                why = WithError("its pipe could not be put into message mode");
                CloseHandle(pipe);
                return INVALID_HANDLE_VALUE;
            }
            return pipe;
        }
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0)
        {
            why = "the executable ended before its ready event";
            return INVALID_HANDLE_VALUE;
        }
    }
    why = "no ready event within the step's time";
    return INVALID_HANDLE_VALUE;
}

// Writes a line of text to a handle; reads one back (without the line end).
bool WriteLine(HANDLE handle, const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool ReadLine(HANDLE handle, std::string& line)
{
    line.clear();
    for (;;)
    {
        char c = 0;
        DWORD read = 0;
        if (!ReadFile(handle, &c, 1, &read, nullptr) || read == 0)
        {
            return false;
        }
        if (c == '\n')
        {
            return true;
        }
        line += c;
    }
}

// The stand-in partner process: it reads the executable's process id and a handle to it (given to
// it by the process that started it) from its input, opens that executable's pipe, so that it is
// the pipe's client, hands the pipe to the process that started it (its handle value on its
// output, or 0 and the reason), and then lives until it is ended.
int RunStandInPartner(DWORD parentId)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string line;
    HANDLE parent = OpenProcess(PROCESS_DUP_HANDLE, FALSE, parentId);
    if (parent == nullptr)
    {
        WriteLine(output,
                  "0 " + WithError("the stand-in partner could not open the process that started it"));
        return 1;
    }
    if (!ReadLine(input, line))
    {
        WriteLine(output, "0 the stand-in partner was not told which executable to connect to");
        return 1;
    }
    char* rest = nullptr;
    const DWORD processId = static_cast<DWORD>(strtoul(line.c_str(), &rest, 10));
    HANDLE process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoull(rest, nullptr, 10)));
    std::string why;
    HANDLE pipe = OpenPipeOf(processId, process, why);
    if (pipe == INVALID_HANDLE_VALUE)
    {
        WriteLine(output, "0 " + why);
        return 1;
    }
    HANDLE handed = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), pipe, parent, &handed, 0, FALSE, DUPLICATE_SAME_ACCESS))
    {
        WriteLine(output, "0 " + WithError("the stand-in partner could not hand the pipe over"));
        return 1;
    }
    CloseHandle(pipe);
    WriteLine(output, std::to_string(reinterpret_cast<uintptr_t>(handed)));
    Sleep(INFINITE);
    return 0;
}

// Handles are made inheritable only while this is held, so that no other process inherits them.
std::mutex g_inheritance;

class Session
{
public:
    Session(const std::wstring& executable, const std::wstring& self, uint32_t seed, bool verbose)
        : m_executable(executable), m_self(self), m_seed(seed), m_random(seed), m_verbose(verbose)
    {
    }
    ~Session()
    {
        m_user.reset();
        ClosePipe();
        if (m_ioEvent != nullptr)
        {
            CloseHandle(m_ioEvent);
        }
        End(m_process);
        End(m_child);
        if (m_childInput != nullptr)
        {
            CloseHandle(m_childInput);
        }
        if (m_childOutput != nullptr)
        {
            CloseHandle(m_childOutput);
        }
        RemoveTemporaryFolder();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the session; an empty result means it ended as allowed, otherwise what went wrong.
    std::string Run()
    {
        m_ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_deadline = GetTickCount64() + kGuiSessionLimit;
        // Some sessions name a process of their own as the partner, so that the partner can die.
        m_partnerId = GetCurrentProcessId();
        if (Below(g_gui.enabled ? 3 : 5) == 0)
        {
            if (!StartChild())
            {
                return Fail("the stand-in partner could not be started (error " +
                            std::to_string(GetLastError()) + ")");
            }
            m_partnerId = m_childId;
        }
        if (m_ioEvent == nullptr || !Start())
        {
            return Fail("the executable could not be started (error " + std::to_string(GetLastError()) + ")");
        }
        if (g_gui.enabled)
        {
            m_user.reset(new Hostile::GuiUser(m_processId, m_seed * 2654435761u,
                                              !g_gui.Avoids(kFaultHighLinks), !g_gui.Avoids(kFaultModalKeys),
                                              !g_gui.Avoids(kFaultKeysInFailure), m_verbose));
        }
        std::string why;
        std::string problem;
        if (m_child != nullptr ? !ConnectThroughChild(why) : !Connect(why))
        {
            problem = Finish("no pipe to connect to: " + why);
        }
        else
        {
            problem = Finish(g_gui.enabled ? PlayWithWindows() : Play());
        }
        if (m_user)
        {
            m_user->Stop();
            m_log += m_user->Log();
            if (!problem.empty())
            {
                const std::string report = m_user->FatalText();
                problem += (report.empty() ? std::string() : "\n  its failure report: " + report) + "\n" +
                           m_user->Log();
            }
            problem = CheckTemporaryFiles(problem);
            Count(problem);
        }
        return problem;
    }

    unsigned int Steps() const { return m_steps; }
    const std::string& Log() const { return m_log; }
    // The known fault that explains the session's problem, or empty.
    const std::string& KnownFault() const { return m_knownFault; }

private:
    uint32_t Below(uint32_t limit) { return limit == 0 ? 0 : m_random() % limit; }

    static void End(HANDLE& process)
    {
        if (process != nullptr)
        {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
            {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, 5000);
            }
            CloseHandle(process);
            process = nullptr;
        }
    }

    void ClosePipe()
    {
        if (m_pipe != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_pipe);
            m_pipe = INVALID_HANDLE_VALUE;
        }
    }

    std::string Fail(const std::string& what)
    {
        char prefix[64];
        snprintf(prefix, sizeof(prefix), "seed %u: ", m_seed);
        return prefix + what + (m_log.empty() ? "" : "\n" + m_log);
    }

    void Note(const char* format, ...)
    {
        if (!m_verbose)
        {
            return;
        }
        va_list arguments;
        va_start(arguments, format);
        m_log += Hostile::FormatLogLine("  ", format, arguments);
        va_end(arguments);
    }

    bool StartChild()
    {
        std::wstring commandLine =
            L"\"" + m_self + L"\" --stand-in " + std::to_wstring(GetCurrentProcessId());
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION information = {};
        {
            std::lock_guard<std::mutex> lock(g_inheritance);
            SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
            HANDLE childInput = nullptr;
            HANDLE childOutput = nullptr;
            if (!CreatePipe(&childInput, &m_childInput, &inherited, 0))
            {
                return false;
            }
            if (!CreatePipe(&m_childOutput, &childOutput, &inherited, 0))
            {
                CloseHandle(childInput);
                return false;
            }
            SetHandleInformation(m_childInput, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(m_childOutput, HANDLE_FLAG_INHERIT, 0);
            startup.hStdInput = childInput;
            startup.hStdOutput = childOutput;
            startup.hStdError = childOutput;
            const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                                nullptr, &startup, &information);
            CloseHandle(childInput);
            CloseHandle(childOutput);
            if (!started)
            {
                return false;
            }
        }
        CloseHandle(information.hThread);
        m_child = information.hProcess;
        m_childId = information.dwProcessId;
        return true;
    }

    bool Start()
    {
        std::wstring executable = m_executable;
        std::wstring environment;
        if (g_gui.enabled)
        {
            // Half of the sessions run the copy with the status texts beside it.
            if (Below(2) == 0)
            {
                executable = g_gui.linkedExecutable;
                m_linked = true;
            }
            m_temporary = g_gui.work + L"\\t" + std::to_wstring(m_seed);
            if (!CreateDirectoryW(m_temporary.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            {
                return false;
            }
            environment = GuiEnvironment();
        }
        std::wstring commandLine = L"\"" + executable + L"\" /run:pr " + std::to_wstring(m_partnerId);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION information = {};
        if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                            environment.empty() ? nullptr : &environment[0], nullptr, &startup, &information))
        {
            return false;
        }
        CloseHandle(information.hThread);
        m_process = information.hProcess;
        m_processId = information.dwProcessId;
        return true;
    }

    bool Connect(std::string& why)
    {
        m_pipe = OpenPipeOf(m_processId, m_process, why);
        return m_pipe != INVALID_HANDLE_VALUE;
    }

    // The stand-in partner opens the pipe and hands it over; this side plays the partner through it.
    bool ConnectThroughChild(std::string& why)
    {
        HANDLE process = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), m_process, m_child, &process, SYNCHRONIZE, FALSE, 0))
        {
            why = WithError("the executable's handle could not be given to the stand-in partner");
            return false;
        }
        std::string line;
        if (!WriteLine(m_childInput, std::to_string(m_processId) + " " +
                                         std::to_string(reinterpret_cast<uintptr_t>(process))) ||
            !ReadLine(m_childOutput, line))
        {
            why = "the stand-in partner did not answer";
            return false;
        }
        char* rest = nullptr;
        const uintptr_t handed = static_cast<uintptr_t>(strtoull(line.c_str(), &rest, 10));
        if (handed == 0)
        {
            why = *rest == ' ' ? rest + 1 : rest;
            return false;
        }
        m_pipe = reinterpret_cast<HANDLE>(handed);
        return true;
    }

    // One overlapped write of the whole message; false when the pipe refused it.
    bool Write(const Bytes& message)
    {
        if (m_pipe == INVALID_HANDLE_VALUE)
        {
            return false;
        }
        ++m_steps;
        OVERLAPPED overlapped = {};
        overlapped.hEvent = m_ioEvent;
        ResetEvent(m_ioEvent);
        DWORD written = 0;
        if (!WriteFile(m_pipe, message.data(), static_cast<DWORD>(message.size()), &written, &overlapped))
        {
            if (GetLastError() != ERROR_IO_PENDING)
            {
                return false;
            }
            if (WaitForSingleObject(m_ioEvent, StepTimeout()) != WAIT_OBJECT_0)
            {
                CancelIo(m_pipe);
                GetOverlappedResult(m_pipe, &overlapped, &written, TRUE);
                return false;
            }
            if (!GetOverlappedResult(m_pipe, &overlapped, &written, FALSE))
            {
                return false;
            }
        }
        return written == message.size();
    }

    enum ReadResult
    {
        kReadMessage,
        kReadClosed,  // the executable closed its end (it ended)
        kReadTimeout, // nothing within the step's time
    };

    ReadResult Read(Bytes& message)
    {
        if (m_pipe == INVALID_HANDLE_VALUE)
        {
            return kReadClosed;
        }
        message.assign(kMaxMessage + 64, 0);
        OVERLAPPED overlapped = {};
        overlapped.hEvent = m_ioEvent;
        ResetEvent(m_ioEvent);
        DWORD read = 0;
        BOOL ok = ReadFile(m_pipe, message.data(), static_cast<DWORD>(message.size()), &read, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
        {
            if (WaitForSingleObject(m_ioEvent, StepTimeout()) != WAIT_OBJECT_0)
            {
                CancelIo(m_pipe);
                GetOverlappedResult(m_pipe, &overlapped, &read, TRUE);
                m_hung = true;
                return kReadTimeout;
            }
            ok = GetOverlappedResult(m_pipe, &overlapped, &read, FALSE);
        }
        if (!ok)
        {
            return kReadClosed;
        }
        message.resize(read);
        m_heard = true;
        return kReadMessage;
    }

    // Checks the executable's answer to a request of ours; an empty text when it is well-formed.
    std::string CheckResponse(const Bytes& message, const Expectation& e)
    {
        if (message.size() < kHeader || GetLe(message, 0, 4) != kTypeResponse || GetLe(message, 4, 4) != 0)
        {
            return "an answer with a bad header";
        }
        if (GetLe(message, 8, 8) != e.id)
        {
            return "an answer under another request's id";
        }
        const size_t payload = message.size() - kHeader;
        if (e.kind != Expectation::kAnswer)
        {
            return payload == 0 ? std::string() : std::string("a control answer that is not empty");
        }
        if (e.code != kLoadString)
        {
            return payload == 4 && GetLe(message, kHeader, 4) == 0 ? std::string()
                                                                   : std::string("a bad status reply");
        }
        // The status, then a buffer of the needed size: the text with its terminator when the
        // capacity holds it (status 0), otherwise only the size counts.
        Reader reader(message, kHeader);
        uint32_t status = 0;
        Bytes text;
        if (!reader.U32(status) || !reader.Buffer(&text) || !reader.AtEnd())
        {
            return "a string reply that is not a status and a buffer";
        }
        if (text.empty() || text.size() % 2 != 0)
        {
            return "a string reply whose buffer is not a whole number of units with a terminator";
        }
        const uint64_t needed = text.size() / 2;
        if (status != (e.capacity >= needed ? 0u : kStatusBufferTooSmall))
        {
            return "a string reply whose status does not match the capacity asked for";
        }
        if (status == 0 && (text[text.size() - 1] != 0 || text[text.size() - 2] != 0))
        {
            return "a string without its terminator";
        }
        // Without windows the language never changes, so a text keeps its size; with windows the
        // user changes it.
        auto known = m_needed.find(e.stringId);
        if (!g_gui.enabled && known != m_needed.end() && known->second != needed)
        {
            return "a string whose size changed between two requests";
        }
        m_needed[e.stringId] = needed;
        return std::string();
    }

    // Sends a message and plays the partner until what it must lead to has happened: the answer
    // has arrived (ended false), or the process has been told to end (ended true; the allowed end
    // is recorded). nested: the executable waits for an answer of ours meanwhile.
    std::string Deliver(const Bytes& message, const uint64_t* awaited, int depth, bool& ended)
    {
        const bool nested = awaited != nullptr;
        const Expectation e = Classify(message, awaited);
        ended = false;
        switch (e.kind)
        {
        case Expectation::kRefused:
            Note("%s%u-byte message to be refused", nested ? "nested " : "",
                 static_cast<unsigned>(message.size()));
            break;
        case Expectation::kStray:
            Note("%u-byte message that nobody waits for", static_cast<unsigned>(message.size()));
            break;
        default:
            Note("%srequest %u under id %llu", nested ? "nested " : "",
                 e.kind == Expectation::kAnswer ? e.code : 0, static_cast<unsigned long long>(e.id));
            break;
        }
        if (m_user && e.kind == Expectation::kAnswer && e.code == kInternalError)
        {
            ++m_internalErrors;
            m_user->Play(Below(14));
        }
        const bool written = Write(message);
        if (e.kind == Expectation::kStray)
        {
            return written ? std::string() : "the pipe refused a message while the session goes on";
        }
        if (e.kind == Expectation::kRefused)
        {
            ended = true;
            m_allowed.insert(kExitFailure);
            return ExpectEnd();
        }
        if (!written)
        {
            return "the pipe refused a request while the session goes on";
        }
        for (;;)
        {
            Bytes answer;
            ReadResult result = Read(answer);
            if (result == kReadTimeout)
            {
                return "no answer within the step's time";
            }
            if (result == kReadClosed)
            {
                return "the pipe ended before the answer";
            }
            if (answer.size() >= kHeader && GetLe(answer, 0, 4) == kTypeRequest)
            {
                std::string problem = AnswerNested(answer, depth, ended);
                if (!problem.empty() || ended)
                {
                    return problem;
                }
                continue;
            }
            std::string problem = CheckResponse(answer, e);
            if (!problem.empty())
            {
                return problem;
            }
            if (e.kind == Expectation::kStop ||
                (e.kind == Expectation::kAnswer && e.code == kEndSession && !nested))
            {
                ended = true;
                m_allowed.insert(kExitNormal);
                return ExpectEnd();
            }
            if (e.kind == Expectation::kTerminate)
            {
                ended = true;
                m_allowed.insert(kExitTerminated);
                return ExpectEnd();
            }
            return std::string();
        }
    }

    // The executable's own request: the error information it asks for while it handles an
    // internal error, under ids that count from 0.
    std::string AnswerNested(const Bytes& message, int depth, bool& ended)
    {
        const uint64_t id = GetLe(message, 8, 8);
        if (GetLe(message, 4, 4) != 0)
        {
            return "a request of the executable with a reserved field that is not zero";
        }
        if (id != m_executableNextId)
        {
            return "a request of the executable out of its id sequence";
        }
        ++m_executableNextId;
        Reader reader(message, kHeader);
        uint32_t code = 0;
        uint64_t codes = 0;
        uint64_t textSize = 0;
        if (!reader.U32(code) || code != kLoadString || !reader.U64(codes) || !reader.U64(textSize) ||
            !reader.AtEnd())
        {
            return "a request of the executable that is not the error-information request";
        }
        Note("its error-information request %llu", static_cast<unsigned long long>(id));
        ++m_informationRequests;
        Bytes reply;
        switch (Below(g_gui.enabled ? 17 : 12))
        {
        case 12: // late
        {
            const DWORD late = 100 + Below(2500);
            Note("answering %lu ms late", static_cast<unsigned long>(late));
            Sleep(late);
            break;
        }
        case 13: // not at all: the partner waits, then goes away or dies
            Note("not answering");
            Sleep(Below(1500));
            if (m_child != nullptr && Below(2) == 0)
            {
                return KillPartner(ended);
            }
            ClosePipe();
            ended = true;
            m_allowed.insert(kExitNormal);
            return std::string();
        case 14: // oversized: more error codes than a message holds
            Note("answering oversized");
            PutU32(reply, 0);
            PutBuffer(reply, Bytes(4 * (2048 + Below(200)), 0x11));
            PutBuffer(reply, Bytes(Below(40), 'x'));
            Write(Frame(kTypeResponse, id, reply));
            ended = true;
            m_allowed.insert(kExitFailure);
            return ExpectEnd();
        case 15: // a well-formed answer cut short
        {
            PutU32(reply, 0);
            PutBuffer(reply, Bytes(4 * Below(64), 0x22));
            PutBuffer(reply, Bytes(Below(40), 'y'));
            reply.resize(Below(static_cast<uint32_t>(reply.size())));
            Note("answering cut to %u bytes", static_cast<unsigned>(reply.size()));
            Write(Frame(kTypeResponse, id, reply));
            ended = true;
            m_allowed.insert(kExitFailure);
            return ExpectEnd();
        }
        case 0: // a failing status: the error cannot be shown
            Note("answered with a failing status");
            PutU32(reply, 0xE1000001u);
            PutBuffer(reply, Bytes());
            PutBuffer(reply, Bytes());
            Write(Frame(kTypeResponse, id, reply));
            ended = true;
            m_allowed.insert(kExitFailure);
            return ExpectEnd();
        case 1: // a malformed reply
        {
            const uint32_t how = Below(3);
            Note("answered malformed (%u)", how);
            PutU32(reply, 0);
            if (how > 0)
            {
                PutBuffer(reply, Bytes(8, 1));
            }
            if (how > 1)
            {
                PutBuffer(reply, Bytes(3, 'x'));
                reply.push_back(0);
            }
            Write(Frame(kTypeResponse, id, reply));
            ended = true;
            m_allowed.insert(kExitFailure);
            return ExpectEnd();
        }
        case 2: // the partner closes the pipe instead of answering
            Note("closing the pipe instead of answering");
            ClosePipe();
            ended = true;
            m_allowed.insert(kExitNormal);
            return std::string();
        case 3: // the partner dies instead of answering
            if (m_child != nullptr)
            {
                return KillPartner(ended);
            }
            break;
        case 4: // a stray response first
            Note("a stray response first");
            Write(Frame(kTypeResponse, id + 1 + Below(1000), Bytes(Below(12), 0xAB)));
            break;
        case 5:
        case 6: // a request of ours first, at the moment the executable waits for our answer
            if (depth < 2)
            {
                std::string problem = Deliver(AnyRequest(true), &id, depth + 1, ended);
                if (!problem.empty() || ended)
                {
                    return problem;
                }
            }
            break;
        default:
            break;
        }
        PutU32(reply, 0);
        Bytes errorCodes;
        const uint32_t count = Below(100);
        for (uint32_t i = 0; i < count; ++i)
        {
            PutU32(errorCodes, 0xE1000000u + i);
        }
        PutBuffer(reply, errorCodes);
        PutBuffer(reply, Bytes(Below(40), 'x'));
        if (!Write(Frame(kTypeResponse, id, reply)))
        {
            return "the pipe refused the error information";
        }
        return std::string();
    }

    std::string KillPartner(bool& ended)
    {
        Note("the partner process dies");
        TerminateProcess(m_child, 1);
        WaitForSingleObject(m_child, StepTimeout());
        ended = true;
        m_allowed.insert(kExitNormal);
        return std::string();
    }

    // After a message that ends the session: nothing more arrives but the end of the pipe.
    std::string ExpectEnd()
    {
        Bytes message;
        ReadResult result = Read(message);
        if (result == kReadMessage)
        {
            return "a message after the session should have ended";
        }
        if (result == kReadTimeout)
        {
            return "the executable did not end";
        }
        return std::string();
    }

    Bytes ValidPayload(bool nested)
    {
        Bytes payload;
        const uint32_t choice = Below(nested ? 7 : 5);
        if (choice < 3)
        {
            PutU32(payload, kLoadString);
            PutU32(payload, Below(4) == 0 ? Below(0x10000) : 0x1000 + Below(0x60));
            switch (Below(4))
            {
            case 0:
                PutU64(payload, 0);
                break;
            case 1:
                PutU64(payload, ~0ull - Below(2));
                break;
            default:
                PutU64(payload, Below(400));
                break;
            }
        }
        else if (choice < 5)
        {
            PutU32(payload, kInternalError);
            PutU32(payload, Below(2) ? 0xE1000000u + Below(0x40) : static_cast<uint32_t>(m_random()));
        }
        else if (choice < 6)
        {
            // The end of the session as a nested request: answered, and the session goes on.
            PutEndSession(payload);
        }
        else
        {
            // A control request as a nested request goes to the request processor, which does not
            // know it.
            PutU32(payload, Below(2));
        }
        return payload;
    }

    void PutEndSession(Bytes& payload)
    {
        const size_t texts = sizeof(kTexts) / sizeof(kTexts[0]);
        PutU32(payload, kEndSession);
        PutText(payload, kTexts[Below(texts)]);
        PutText(payload, kTexts[Below(texts)]);
        PutU32(payload, m_random());
    }

    // A request for any moment: mostly valid, sometimes damaged.
    Bytes AnyRequest(bool nested)
    {
        Bytes message = Frame(kTypeRequest, m_nextId++, ValidPayload(nested));
        switch (Below(12))
        {
        case 0:
        {
            const size_t bit = Below(static_cast<uint32_t>(message.size() * 8));
            message[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            Note("bit %u flipped", static_cast<unsigned>(bit));
            break;
        }
        case 1:
            message.resize(Below(static_cast<uint32_t>(message.size())));
            Note("cut to %u bytes", static_cast<unsigned>(message.size()));
            break;
        case 2:
            message.resize(message.size() + 1 + Below(8), 0x5A);
            Note("trailing bytes");
            break;
        default:
            break;
        }
        return message;
    }

    // A damaged message of one of the kinds a partner can send.
    Bytes DamagedMessage()
    {
        Bytes payload;
        switch (Below(8))
        {
        case 0: // a payload shorter than a request code
            payload.assign(1 + Below(3), static_cast<uint8_t>(m_random()));
            break;
        case 1: // a code this side does not serve (1000 and 2003 are the other direction's)
        {
            const uint32_t codes[] = {
                1000, 2003, 2, 3009, 0x834 + 0x10000, static_cast<uint32_t>(m_random())};
            PutU32(payload, codes[Below(6)]);
            break;
        }
        case 2: // an end of session whose text count runs past the end
            PutU32(payload, kEndSession);
            PutU32(payload, Below(2) ? 0xFFFFFFFFu : 0x7FFFFFFFu + Below(4));
            payload.resize(payload.size() + Below(20), 0);
            break;
        case 3: // an end of session without its value
            PutU32(payload, kEndSession);
            PutText(payload, u"a");
            PutText(payload, u"b");
            break;
        case 4: // a message shorter than its header (never empty: that case is chosen on its own)
        {
            Bytes message = Frame(kTypeRequest, m_nextId++, Bytes());
            message.resize(1 + Below(15));
            return message;
        }
        case 5: // a message larger than the receiving buffer
            PutU32(payload, kLoadString);
            payload.resize(kMaxMessage - kHeader + 1 + Below(200), 0);
            break;
        case 6: // a message as large as allowed: an end of session whose texts fill it
        {
            PutU32(payload, kEndSession);
            // code, count, units, terminator, count, terminator, value
            const size_t units = (kMaxMessage - kHeader - (4 + 4 + 2 + 4 + 2 + 4)) / 2;
            PutText(payload, std::u16string(units, u'\u00e9'));
            PutText(payload, u"");
            PutU32(payload, 7);
            if (Below(2))
            {
                payload.push_back(0); // one byte over the limit
            }
            break;
        }
        default: // a request with the reserved field set, which is ignored
        {
            Bytes message = Frame(kTypeRequest, m_nextId++, ValidPayload(false));
            message[4 + Below(4)] = static_cast<uint8_t>(1 + Below(255));
            return message;
        }
        }
        return Frame(kTypeRequest, m_nextId++, payload);
    }

    std::string Handshake(bool& ended)
    {
        ended = false;
        Bytes id;
        PutU32(id, m_partnerId);
        switch (Below(60))
        {
        case 0: // short
            id.resize(1 + Below(3));
            break;
        case 1: // long
            id.resize(5 + Below(8), 0);
            break;
        case 2: // a process id that names no process
            id.clear();
            PutU32(id, Below(2) ? 0u : 0xFFFFFFF0u);
            break;
        case 3: // empty
            if (g_emptyMessagesArrive)
            {
                id.clear();
            }
            break;
        default:
            return Write(id) ? std::string() : "the handshake could not be written";
        }
        Note("a handshake of %u bytes to be refused", static_cast<unsigned>(id.size()));
        Write(id);
        ended = true;
        m_allowed.insert(kExitFailure);
        return ExpectEnd();
    }

    std::string Play()
    {
        bool ended = false;
        std::string problem = Handshake(ended);
        if (!problem.empty() || ended)
        {
            return problem;
        }
        const unsigned int steps = 1 + Below(30);
        for (unsigned int step = 0; step < steps; ++step)
        {
            const uint32_t choice = Below(100);
            if (choice < 50)
            {
                problem = Deliver(AnyRequest(false), nullptr, 0, ended);
            }
            else if (choice < 60)
            {
                problem = Deliver(
                    Frame(kTypeResponse, m_random(), Bytes(Below(64), static_cast<uint8_t>(m_random()))),
                    nullptr, 0, ended);
            }
            else if (choice < 68)
            {
                problem = Deliver(DamagedMessage(), nullptr, 0, ended);
            }
            else if (choice < 70)
            {
                Note("a zero-length write");
                problem = Deliver(Bytes(), nullptr, 0, ended);
            }
            else if (choice >= 78 && choice < 81)
            {
                Note("the partner goes away%s", choice == 80 ? " after a request" : "");
                if (choice == 80)
                {
                    // Whether the executable still reads it before it sees the pipe closed is
                    // up to the pipe; a message it refuses then ends it with its report.
                    const Bytes message = AnyRequest(false);
                    if (Classify(message, nullptr).kind == Expectation::kRefused)
                    {
                        m_allowed.insert(kExitFailure);
                    }
                    Write(message);
                }
                ClosePipe();
                m_allowed.insert(kExitNormal);
                if (!m_heard)
                {
                    // The executable sets its ready event before it waits for the connection; a
                    // partner that has connected, written and gone by the time it starts that wait
                    // makes the wait fail (ERROR_NO_DATA), which it reports as a failure. Until it
                    // has answered once, this side cannot tell that moment from a later one.
                    m_allowed.insert(kExitFailure);
                }
                return std::string();
            }
            else if (choice < 85 && m_child != nullptr)
            {
                // Mid-message: a request on its way (or being answered) when the partner dies.
                if (choice < 83)
                {
                    Write(Frame(kTypeRequest, m_nextId++, ValidPayload(false)));
                }
                return KillPartner(ended);
            }
            else if (choice >= 97)
            {
                return EndSession();
            }
            else
            {
                problem = Deliver(AnyRequest(false), nullptr, 0, ended);
            }
            if (!problem.empty() || ended)
            {
                return problem;
            }
        }
        return EndSession();
    }

    // The regular ends: the end-of-session request, the stop request or the terminate request.
    std::string EndSession()
    {
        Bytes payload;
        switch (Below(3))
        {
        case 0:
            PutEndSession(payload);
            break;
        case 1:
            PutU32(payload, 0);
            break;
        default:
            PutU32(payload, 1);
            break;
        }
        bool ended = false;
        std::string problem = Deliver(Frame(kTypeRequest, m_nextId++, payload), nullptr, 0, ended);
        if (problem.empty() && !ended)
        {
            return "the session's end did not end it";
        }
        return problem;
    }

    // The process must end on its own, while this side still holds its end of the pipe.
    std::string Finish(const std::string& problem)
    {
        std::string outcome = problem;
        if (m_user)
        {
            m_user->Tidy(); // whatever is still shown, the user leaves it
        }
        // After a step that did not come in time, the end is not waited for as long again.
        const bool endedInTime =
            WaitForSingleObject(m_process, m_hung ? 3000 : StepTimeout()) == WAIT_OBJECT_0;
        m_hung = m_hung || !endedInTime;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_process, &code);
        m_exitCode = code;
        ClosePipe();
        char text[128];
        if (!endedInTime)
        {
            snprintf(text, sizeof(text), "%sthe executable did not end%s", outcome.empty() ? "" : "; ",
                     g_gui.enabled && GetTickCount64() >= m_deadline ? " within the session's time" : "");
            outcome += text;
        }
        else if (outcome.empty() && m_allowed.count(code) == 0)
        {
            outcome =
                m_allowed.empty() ? "the session reached no end" : "ended with a code its steps do not allow";
        }
        if (outcome.empty())
        {
            Note("ended with 0x%08lX", static_cast<unsigned long>(code));
            return std::string();
        }
        snprintf(text, sizeof(text), " (exit code 0x%08lX, %u steps, process %04lx)",
                 static_cast<unsigned long>(code), m_steps, static_cast<unsigned long>(m_processId));
        return Fail(outcome + text);
    }

    // The time a step may take; with windows, no more than what is left of the session's time.
    DWORD StepTimeout() const
    {
        if (!g_gui.enabled)
        {
            return kStepTimeout;
        }
        const ULONGLONG now = GetTickCount64();
        return now >= m_deadline ? 0
                                 : static_cast<DWORD>(std::min<ULONGLONG>(kGuiStepTimeout, m_deadline - now));
    }

    // This process's environment with the executable's own temporary folder, the stand-in tool's
    // place and what the tool does (it inherits the block): a report in either form, one that
    // gives no report, or a failing exit, after up to 3 s of work.
    std::wstring GuiEnvironment()
    {
        static const wchar_t* const kModes[] = {L"utf16", L"utf16", L"ansi", L"mark", L"nothing", L"exit1"};
        const std::map<std::wstring, std::wstring> replaced = {
            {L"TMP", m_temporary},
            {L"TEMP", m_temporary},
            {L"COMMONPROGRAMW6432", g_gui.toolFolder},
            {L"KELVARN_FAKE_MSINFO", kModes[Below(6)]},
            {L"KELVARN_FAKE_MSINFO_DELAY", std::to_wstring(Below(4) == 0 ? 0 : Below(3000))},
        };
        std::wstring block;
        wchar_t* strings = GetEnvironmentStringsW();
        for (const wchar_t* entry = strings; entry != nullptr && *entry != 0; entry += wcslen(entry) + 1)
        {
            std::wstring name(entry, std::wstring(entry).find(L'=', 1));
            std::transform(name.begin(), name.end(), name.begin(), ::towupper);
            if (replaced.count(name) == 0)
            {
                block.append(entry).push_back(0);
            }
        }
        FreeEnvironmentStringsW(strings);
        for (const auto& entry : replaced)
        {
            block.append(entry.first + L"=" + entry.second).push_back(0);
        }
        block.push_back(0);
        return block;
    }

    // The code of an internal error: a status of the texts beside the copy (those of links
    // included), a status of a shipped text (the contact lines have links 8 and 12, the help link
    // 16), a status of an id without a text, any code.
    uint32_t InternalErrorCode()
    {
        static const uint32_t kShipped[] = {0x1000, 0x1007, 0x100B, 0x302B, 0x302C,
                                            0x3013, 0x3017, 0x3050, 0x32B6};
        const uint32_t choice = Below(100);
        if (choice < 45)
        {
            return 0xE1005001u + Below(10);
        }
        if (choice < 65)
        {
            return (Below(4) == 0 ? 0xA1000000u : 0xE1000000u) | kShipped[Below(9)];
        }
        if (choice < 75)
        {
            return 0xE1000000u | Below(0x10000);
        }
        if (choice < 90)
        {
            return static_cast<uint32_t>(m_random());
        }
        return 0xC0000005u;
    }

    Bytes InternalErrorRequest()
    {
        Bytes payload;
        PutU32(payload, kInternalError);
        PutU32(payload, InternalErrorCode());
        return Frame(kTypeRequest, m_nextId++, payload);
    }

    // A plain answer to the executable's error-information request.
    bool AnswerInformation(uint64_t id)
    {
        Bytes reply;
        PutU32(reply, 0);
        Bytes codes;
        const uint32_t count = Below(70);
        for (uint32_t i = 0; i < count; ++i)
        {
            // Group lengths of 0 to 3 mostly, any value now and then (a group longer than what is
            // left ends the short rendering).
            PutU32(codes,
                   Below(8) == 0 ? static_cast<uint32_t>(m_random()) : 0xE1000000u + Below(0x00040000));
        }
        PutBuffer(reply, codes);
        PutBuffer(reply, Bytes(Below(40), 'z'));
        return Write(Frame(kTypeResponse, id, reply));
    }

    // Reads until the answers to `pending` (internal-error requests) have come, answering every
    // error-information request plainly as it arrives; `then` runs once the error information has
    // been answered and a window is shown (a window of an earlier request may still be on its way
    // out before that: a message written then would reach the executable while it waits for the
    // error information, as a nested request); when the answers come before that, `then` runs
    // after them.
    std::string AwaitInternalErrors(std::vector<uint64_t> pending, const std::function<std::string()>& then,
                                    bool& ended)
    {
        bool thenDone = !then;
        bool answered = false;
        while (!pending.empty())
        {
            if (!thenDone && answered)
            {
                // Until a window is shown, reads are short, so that `then` runs while it is.
                DWORD available = 0;
                if (PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &available, nullptr) && available == 0)
                {
                    if (m_user->WindowShown())
                    {
                        Sleep(Below(1500));
                        thenDone = true;
                        std::string problem = then();
                        if (!problem.empty() || ended)
                        {
                            return problem;
                        }
                    }
                    else
                    {
                        Sleep(10);
                    }
                    continue;
                }
            }
            Bytes message;
            const ReadResult result = Read(message);
            if (result == kReadTimeout)
            {
                return "no answer within the step's time";
            }
            if (result == kReadClosed)
            {
                return "the pipe ended before the answer";
            }
            if (message.size() >= kHeader && GetLe(message, 0, 4) == kTypeRequest)
            {
                const uint64_t id = GetLe(message, 8, 8);
                if (id != m_executableNextId++)
                {
                    return "a request of the executable out of its id sequence";
                }
                ++m_informationRequests;
                Note("its request %llu (%u bytes, code %u), answered as the error-information request",
                     static_cast<unsigned long long>(id), static_cast<unsigned>(message.size()),
                     message.size() >= kHeader + 4 ? static_cast<unsigned>(GetLe(message, kHeader, 4)) : 0u);
                if (!AnswerInformation(id))
                {
                    return "the pipe refused the error information";
                }
                answered = true;
                continue;
            }
            const uint64_t id = message.size() >= kHeader ? GetLe(message, 8, 8) : ~0ull;
            auto at = std::find(pending.begin(), pending.end(), id);
            if (at == pending.end())
            {
                return "an answer under an id that no internal-error request of this side has";
            }
            Expectation e;
            e.kind = Expectation::kAnswer;
            e.code = kInternalError;
            e.id = id;
            std::string problem = CheckResponse(message, e);
            if (!problem.empty())
            {
                return problem;
            }
            pending.erase(at);
        }
        // The user was quicker than the window's moment: what was to happen while it was shown
        // happens after it.
        return thenDone ? std::string() : then();
    }

    // Two internal-error requests back to back; each answered, whatever the order.
    std::string Pipelined(bool& ended)
    {
        m_pipelined = true;
        const Bytes first = InternalErrorRequest();
        const Bytes second = InternalErrorRequest();
        Note("two internal-error requests back to back, ids %llu and %llu",
             static_cast<unsigned long long>(GetLe(first, 8, 8)),
             static_cast<unsigned long long>(GetLe(second, 8, 8)));
        m_internalErrors += 2;
        m_user->Play(Below(8));
        if (!Write(first) || !Write(second))
        {
            return "the pipe refused a request while the session goes on";
        }
        return AwaitInternalErrors({GetLe(first, 8, 8), GetLe(second, 8, 8)}, nullptr, ended);
    }

    // An internal error whose window is shown when the partner goes away, dies, or asks for the end
    // of the process.
    std::string WhileShown(bool& ended)
    {
        const Bytes request = InternalErrorRequest();
        const uint64_t id = GetLe(request, 8, 8);
        ++m_internalErrors;
        m_user->Play(Below(10));
        const uint32_t how = Below(g_gui.Avoids(kFaultTerminateFiles) ? 2 : 3);
        Note("internal-error request %llu, then %s while its window is shown",
             static_cast<unsigned long long>(id),
             how == 0   ? "the partner goes"
             : how == 1 ? "the partner dies"
                        : "the terminate request");
        if (!Write(request))
        {
            return "the pipe refused a request while the session goes on";
        }
        if (how == 2)
        {
            // The request processor is busy with the window: the terminate request waits in the
            // pipe, the window's answer comes first, then the terminate request's.
            Bytes payload;
            PutU32(payload, 1);
            const Bytes terminate = Frame(kTypeRequest, m_nextId++, payload);
            std::string problem = AwaitInternalErrors(
                {id},
                [&]()
                { return Write(terminate) ? std::string() : std::string("the pipe refused a request"); },
                ended);
            if (!problem.empty())
            {
                return problem;
            }
            Bytes answer;
            if (Read(answer) != kReadMessage)
            {
                return "no answer to the terminate request";
            }
            Expectation e;
            e.kind = Expectation::kTerminate;
            e.id = GetLe(terminate, 8, 8);
            problem = CheckResponse(answer, e);
            ended = true;
            m_allowed.insert(kExitTerminated);
            return problem.empty() ? ExpectEnd() : problem;
        }
        return AwaitInternalErrors(
            {id},
            [&]()
            {
                ended = true;
                m_allowed.insert(kExitNormal);
                if (how == 1 && m_child != nullptr)
                {
                    return KillPartner(ended);
                }
                Note("the partner goes away");
                ClosePipe();
                return std::string();
            },
            ended);
    }

    std::string PlayWithWindows()
    {
        bool ended = false;
        std::string problem = Handshake(ended);
        if (!problem.empty() || ended)
        {
            return problem;
        }
        const unsigned int steps = 1 + Below(6);
        for (unsigned int step = 0; step < steps; ++step)
        {
            const uint32_t choice = Below(100);
            if (choice < 50)
            {
                problem = Deliver(InternalErrorRequest(), nullptr, 0, ended);
            }
            else if (choice < 52 && !g_gui.Avoids(kFaultPipelined))
            {
                problem = Pipelined(ended);
            }
            else if (choice < 60)
            {
                return WhileShown(ended);
            }
            else if (choice < 75)
            {
                problem = Deliver(AnyRequest(false), nullptr, 0, ended);
            }
            else if (choice < 79)
            {
                problem = Deliver(DamagedMessage(), nullptr, 0, ended);
            }
            else if (choice < 83)
            {
                problem = Deliver(
                    Frame(kTypeResponse, m_random(), Bytes(Below(64), static_cast<uint8_t>(m_random()))),
                    nullptr, 0, ended);
            }
            else if (choice < 89 && (choice < 86 || m_child != nullptr))
            {
                if (!m_heard)
                {
                    // As in Play: until the executable has answered once, this side cannot tell
                    // whether it has begun its wait for the connection (or opened the partner
                    // process) before the partner went, which it reports as a failure.
                    m_allowed.insert(kExitFailure);
                }
                if (choice >= 86)
                {
                    return KillPartner(ended);
                }
                Note("the partner goes away");
                ClosePipe();
                m_allowed.insert(kExitNormal);
                return std::string();
            }
            else
            {
                problem = Deliver(InternalErrorRequest(), nullptr, 0, ended);
            }
            if (!problem.empty() || ended)
            {
                return problem;
            }
        }
        // A terminate request while a report or a help page exists is one of the known faults. No
        // window is shown now, so no new file comes.
        if (g_gui.Avoids(kFaultTerminateFiles) && TemporaryFilesExist())
        {
            Bytes payload;
            PutU32(payload, kEndSession);
            PutText(payload, u"");
            PutText(payload, u"");
            PutU32(payload, 0);
            problem = Deliver(Frame(kTypeRequest, m_nextId++, payload), nullptr, 0, ended);
            return problem.empty() && !ended ? "the session's end did not end it" : problem;
        }
        return EndSession();
    }

    // Whether the executable has files in its temporary folder (reports, help pages).
    bool TemporaryFilesExist() const
    {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((m_temporary + L"\\*.*").c_str(), &found);
        bool exist = false;
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                exist = exist || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        return exist;
    }

    // What the executable left in its temporary folder once it has ended: the report file is the
    // user's to keep; help pages, the collection's files and anything else never stay.
    std::string CheckTemporaryFiles(const std::string& problem)
    {
        if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0 || m_temporary.empty())
        {
            return problem;
        }
        // The viewer and the tool may still be on their way out; they write nothing there.
        std::string left;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((m_temporary + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                {
                    continue;
                }
                std::wstring lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
                if (lower.size() > 7 && lower.compare(0, 3, L"txt") == 0 &&
                    lower.compare(lower.size() - 4, 4, L".txt") == 0)
                {
                    ++m_reportFilesKept;
                    continue;
                }
                left += (left.empty() ? "" : ", ") + std::string(name.begin(), name.end());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (left.empty())
        {
            return problem;
        }
        char text[96];
        snprintf(text, sizeof(text), " (exit code 0x%08lX)", static_cast<unsigned long>(m_exitCode));
        const std::string what = "temporary files left: " + left + text;
        if (m_exitCode == kExitTerminated && problem.empty())
        {
            m_knownFault = kFaultTerminateFiles;
        }
        return problem.empty() ? Fail(what) : problem + "\n  and " + what;
    }

    // Adds the session to the campaign's figures, and names the known fault that explains its
    // problem, if one does.
    void Count(const std::string& problem)
    {
        if (!problem.empty() && m_knownFault.empty())
        {
            if (m_hung && m_pipelined)
            {
                m_knownFault = kFaultPipelined;
            }
            else if (m_hung && m_user->UsedModalKey())
            {
                m_knownFault = kFaultModalKeys;
            }
            else if (m_user->ClickedHighLink() && m_exitCode == kExitFailure)
            {
                m_knownFault = kFaultHighLinks;
            }
            else if (m_user->PlayedInFailure() && (m_exitCode == 0xC0000005u || m_exitCode == 0x80000003u))
            {
                m_knownFault = kFaultKeysInFailure;
            }
        }
        std::lock_guard<std::mutex> lock(g_figures.lock);
        g_figures.internalErrors += m_internalErrors;
        g_figures.informationRequests += m_informationRequests;
        g_figures.actions += m_user->Actions();
        g_figures.windows += m_user->Windows();
        g_figures.fatalReports += m_user->FatalReports();
        g_figures.reportFilesKept += m_reportFilesKept;
        if (m_reportFilesKept > 0)
        {
            ++g_figures.keptAfter[m_exitCode];
        }
        if (m_hung)
        {
            ++g_figures.hung;
        }
        else
        {
            ++g_figures.exits[m_exitCode];
        }
        if (!m_knownFault.empty())
        {
            ++g_figures.known[m_knownFault];
        }
    }

    // Empties and removes the session's temporary folder.
    void RemoveTemporaryFolder()
    {
        if (m_temporary.empty())
        {
            return;
        }
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((m_temporary + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                DeleteFileW((m_temporary + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(m_temporary.c_str());
    }

    std::wstring m_executable;
    std::wstring m_self;
    uint32_t m_seed;
    std::mt19937 m_random;
    bool m_verbose;
    std::string m_log;
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    HANDLE m_child = nullptr;
    DWORD m_childId = 0;
    HANDLE m_childInput = nullptr;
    HANDLE m_childOutput = nullptr;
    DWORD m_partnerId = 0;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_ioEvent = nullptr;
    uint64_t m_nextId = 0;
    uint64_t m_executableNextId = 0;
    unsigned int m_steps = 0;
    bool m_heard = false; // whether a message of the executable has arrived
    std::set<DWORD> m_allowed;
    std::map<uint32_t, uint64_t> m_needed;
    // With windows:
    std::unique_ptr<Hostile::GuiUser> m_user;
    bool m_linked = false;    // the copy with the status texts runs
    std::wstring m_temporary; // the executable's temporary folder
    bool m_pipelined = false;
    bool m_hung = false; // an answer or the end did not come in time
    ULONGLONG m_deadline = 0;
    DWORD m_exitCode = STILL_ACTIVE;
    std::string m_knownFault;
    unsigned int m_internalErrors = 0;
    unsigned int m_informationRequests = 0;
    unsigned int m_reportFilesKept = 0;
};

// Whether a zero-length write on a message-mode pipe reaches the reader as an empty message.
bool EmptyMessagesArrive()
{
    const std::wstring name = L"\\\\.\\pipe\\kelvarn-hostile-probe-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 1024, 1024, 0, nullptr);
    HANDLE client =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool arrives = false;
    if (server != INVALID_HANDLE_VALUE && client != INVALID_HANDLE_VALUE)
    {
        DWORD count = 0;
        const uint8_t marker = 0x42;
        WriteFile(client, &marker, 0, &count, nullptr);
        WriteFile(client, &marker, 1, &count, nullptr);
        uint8_t buffer[4] = {};
        // The first message is the empty one when empty messages exist, otherwise the marker.
        arrives = ReadFile(server, buffer, sizeof(buffer), &count, nullptr) && count == 0;
    }
    if (client != INVALID_HANDLE_VALUE)
    {
        CloseHandle(client);
    }
    if (server != INVALID_HANDLE_VALUE)
    {
        CloseHandle(server);
    }
    return arrives;
}

// A path of the build (a Unix path) as the programs under Wine name it.
std::wstring FromUnix(const char* path)
{
    std::wstring windows = L"Z:";
    for (const char* c = path; *c != 0; ++c)
    {
        windows.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    }
    return windows;
}

bool SetDefaultValue(HKEY root, const std::wstring& key, const std::wstring& value)
{
    HKEY opened = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
    {
        return false;
    }
    const LONG set = RegSetValueExW(opened, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    return set == ERROR_SUCCESS;
}

// ".txt" (the report) and ".htm" (the help pages) open with the stand-in viewer of the help tests,
// which ends at once, for as long as the object lives; what was there before is put back.
class ViewerAssociation
{
public:
    explicit ViewerAssociation(const std::wstring& viewer)
    {
        m_valid = SetDefaultValue(HKEY_LOCAL_MACHINE,
                                  std::wstring(L"Software\\Classes\\") + kClass + L"\\shell\\open\\command",
                                  L"\"" + viewer + L"\" \"%1\"");
        for (const wchar_t* type : {L".txt", L".htm"})
        {
            const std::wstring key = std::wstring(L"Software\\Classes\\") + type;
            wchar_t previous[256] = {};
            DWORD size = sizeof(previous) - sizeof(previous[0]);
            const bool had = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                                          previous, &size) == ERROR_SUCCESS;
            m_previous.emplace_back(key, had ? std::wstring(previous) : std::wstring());
            m_valid = SetDefaultValue(HKEY_LOCAL_MACHINE, key, kClass) && m_valid;
        }
    }
    ~ViewerAssociation()
    {
        for (const auto& previous : m_previous)
        {
            if (previous.second.empty())
            {
                HKEY key = nullptr;
                if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, previous.first.c_str(), 0, KEY_WRITE, &key) ==
                    ERROR_SUCCESS)
                {
                    RegDeleteValueW(key, nullptr);
                    RegCloseKey(key);
                }
            }
            else
            {
                SetDefaultValue(HKEY_LOCAL_MACHINE, previous.first, previous.second);
            }
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + kClass).c_str());
    }
    ViewerAssociation(const ViewerAssociation&) = delete;
    ViewerAssociation& operator=(const ViewerAssociation&) = delete;
    bool Valid() const { return m_valid; }

private:
    static constexpr const wchar_t* kClass = L"KelvarnTest.HostileViewer";
    bool m_valid = false;
    std::vector<std::pair<std::wstring, std::wstring>> m_previous;
};

// Removes a folder with the files in it and in the folders below.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
            {
                continue;
            }
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            {
                RemoveTree(folder + L"\\" + name);
            }
            else
            {
                DeleteFileW((folder + L"\\" + name).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// The work folder of the GUI sessions: the copy of the executable with the status texts beside
// it, and the stand-in system-information tool where "CommonProgramW6432" leads.
bool PrepareGuiWork(const std::wstring& executable)
{
    wchar_t temporary[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, temporary) == 0)
    {
        return false;
    }
    g_gui.work = std::wstring(temporary) + L"kelvarn-hostile-gui-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring linked = g_gui.work + L"\\linked";
    g_gui.linkedExecutable = linked + L"\\kelvarn.exe";
    g_gui.toolFolder = g_gui.work + L"\\tool";
    for (const std::wstring& folder :
         {g_gui.work, linked, g_gui.toolFolder, g_gui.toolFolder + L"\\Microsoft Shared",
          g_gui.toolFolder + L"\\Microsoft Shared\\MSINFO"})
    {
        if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        {
            return false;
        }
    }
    return CopyFileW(executable.c_str(), g_gui.linkedExecutable.c_str(), FALSE) &&
           CopyFileW(FromUnix(HOSTILE_STATUS_TEXTS).c_str(), (linked + L"\\tavix.msg").c_str(), FALSE) &&
           CopyFileW(FromUnix(HOSTILE_TOOL).c_str(),
                     (g_gui.toolFolder + L"\\Microsoft Shared\\MSINFO\\MSINFO32.EXE").c_str(), FALSE);
}

void PrintGuiFigures()
{
    std::lock_guard<std::mutex> lock(g_figures.lock);
    printf("kelvarn-hostile: with windows: %llu internal-error requests, %llu error-information requests, "
           "%llu user actions, %llu windows, %llu failure reports, %llu report files kept\n",
           g_figures.internalErrors, g_figures.informationRequests, g_figures.actions, g_figures.windows,
           g_figures.fatalReports, g_figures.reportFilesKept);
    printf("kelvarn-hostile: exits:");
    for (const auto& exit : g_figures.exits)
    {
        printf(" 0x%08lX %llu,", static_cast<unsigned long>(exit.first), exit.second);
    }
    printf(" no end in time %llu\n", g_figures.hung);
    printf("kelvarn-hostile: sessions that kept a report file, by exit code:");
    for (const auto& kept : g_figures.keptAfter)
    {
        printf(" 0x%08lX %llu,", static_cast<unsigned long>(kept.first), kept.second);
    }
    printf("\n");
    printf("kelvarn-hostile: known faults:");
    for (const char* fault : kKnownFaults)
    {
        auto found = g_figures.known.find(fault);
        printf(" %s %llu%s", fault, found == g_figures.known.end() ? 0ull : found->second,
               g_gui.Avoids(fault) ? " (avoided)" : "");
    }
    printf("\n");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring executable;
    uint32_t seed = 1;
    unsigned int sessions = 20;
    unsigned int jobs = 1;
    bool verbose = false;
    for (int i = 1; i < argc; ++i)
    {
        std::wstring argument = argv[i];
        if (argument == L"--stand-in" && i + 1 < argc)
        {
            return RunStandInPartner(static_cast<DWORD>(wcstoul(argv[i + 1], nullptr, 10)));
        }
        if (argument == L"--exe" && i + 1 < argc)
        {
            executable = argv[++i];
        }
        else if (argument == L"--seed" && i + 1 < argc)
        {
            seed = static_cast<uint32_t>(wcstoul(argv[++i], nullptr, 10));
        }
        else if (argument == L"--sessions" && i + 1 < argc)
        {
            sessions = static_cast<unsigned int>(wcstoul(argv[++i], nullptr, 10));
        }
        else if (argument == L"--jobs" && i + 1 < argc)
        {
            jobs = static_cast<unsigned int>(wcstoul(argv[++i], nullptr, 10));
        }
        else if (argument == L"--verbose")
        {
            verbose = true;
        }
        else if (argument == L"--gui")
        {
            g_gui.enabled = true;
        }
        else if (argument == L"--avoid" && i + 1 < argc)
        {
            const std::wstring list = argv[++i];
            size_t from = 0;
            while (from <= list.size())
            {
                const size_t comma = std::min(list.find(L',', from), list.size());
                const std::string name(list.begin() + from, list.begin() + comma);
                bool known = name == "all";
                for (const char* fault : kKnownFaults)
                {
                    known = known || name == fault;
                    if (name == "all" || name == fault)
                    {
                        g_gui.avoided.insert(fault);
                    }
                }
                if (!known && !name.empty())
                {
                    fprintf(stderr, "kelvarn-hostile: no known fault is called \"%s\"\n", name.c_str());
                    return 2;
                }
                from = comma + 1;
            }
        }
        else
        {
            fprintf(stderr, "usage: kelvarn-hostile --exe <kelvarn.exe> [--seed N] [--sessions N] [--jobs N] "
                            "[--verbose] [--gui [--avoid "
                            "all|pipelined,terminate-files,high-links,modal-keys,keys-in-failure]]\n");
            return 2;
        }
    }
    if (executable.empty() || jobs == 0)
    {
        fprintf(stderr, "kelvarn-hostile: --exe is required\n");
        return 2;
    }
    wchar_t self[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
    {
        fprintf(stderr, "kelvarn-hostile: its own path is unknown (%lu)\n", GetLastError());
        return 2;
    }

    // With windows: the language starts as English and the support contacts are set (the user's
    // language choices are written to the settings, and put back at the end); the viewer stands
    // in for the editor and the browser.
    std::unique_ptr<TestSupport::ScopedRegistryValue> settings[4];
    std::unique_ptr<ViewerAssociation> viewer;
    if (g_gui.enabled)
    {
        const std::wstring gui = TestSupport::SettingsKey(L"Protection\\Gui");
        const std::wstring support = TestSupport::SettingsKey(L"Protection\\Gui\\Support");
        settings[0].reset(new TestSupport::ScopedRegistryValue(gui, L"LanguageId", 0x0409));
        settings[1].reset(new TestSupport::ScopedRegistryValue(support, L"Email", L"help@example.test"));
        settings[2].reset(
            new TestSupport::ScopedRegistryValue(support, L"Page", L"https://example.test/support"));
        settings[3].reset(new TestSupport::ScopedRegistryValue(support, L"Phone", L"+1 555 0100"));
        viewer.reset(new ViewerAssociation(FromUnix(HOSTILE_VIEWER)));
        bool valid = viewer->Valid();
        for (const auto& setting : settings)
        {
            valid = valid && setting->Valid();
        }
        // The stand-in partners run from a copy of this program, which a build of the program
        // during a long campaign leaves alone.
        if (!valid || !PrepareGuiWork(executable) ||
            !CopyFileW(self, (g_gui.work + L"\\stand-in.exe").c_str(), FALSE))
        {
            fprintf(
                stderr,
                "kelvarn-hostile: the settings, the viewer or the work folder could not be set up (%lu)\n",
                GetLastError());
            return 2;
        }
    }

    const std::wstring standIn = g_gui.enabled ? g_gui.work + L"\\stand-in.exe" : std::wstring(self);

    // Windows are off for every executable started while this event exists; the error block
    // receives the code of each internal error shown without windows.
    HANDLE noGui = g_gui.enabled ? CreateEventW(nullptr, TRUE, FALSE, nullptr)
                                 : CreateEventW(nullptr, TRUE, FALSE, kNoGuiEvent);
    HANDLE errorBlock =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kNoGuiErrorBlock);
    if (noGui == nullptr || errorBlock == nullptr)
    {
        fprintf(stderr, "kelvarn-hostile: the no-GUI event or error block could not be created (%lu)\n",
                GetLastError());
        return 2;
    }
    g_emptyMessagesArrive = EmptyMessagesArrive();

    std::atomic<unsigned int> next(0);
    std::atomic<unsigned int> failed(0);
    std::atomic<unsigned int> known(0);
    std::atomic<unsigned long long> steps(0);
    std::mutex printing;
    std::vector<std::thread> workers;
    for (unsigned int j = 0; j < jobs; ++j)
    {
        workers.emplace_back(
            [&]()
            {
                for (unsigned int n = next++; n < sessions; n = next++)
                {
                    Session session(executable, standIn, seed + n, verbose);
                    const std::string problem = session.Run();
                    const std::string& log = session.Log();
                    steps += session.Steps();
                    const std::string& fault = session.KnownFault();
                    if (!problem.empty())
                    {
                        ++(fault.empty() ? failed : known);
                    }
                    if (!problem.empty() || verbose)
                    {
                        std::lock_guard<std::mutex> lock(printing);
                        printf("%s%s\n", fault.empty() ? "" : ("known fault " + fault + ": ").c_str(),
                               problem.empty() ? ("ok\n" + log).c_str() : problem.c_str());
                        fflush(stdout);
                    }
                }
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    CloseHandle(errorBlock);
    CloseHandle(noGui);
    if (g_gui.enabled)
    {
        PrintGuiFigures();
        RemoveTree(g_gui.work);
    }
    printf("kelvarn-hostile: %u sessions from seed %u, %llu steps, %u unexpected, %u known faults "
           "(empty messages %s)\n",
           sessions, seed, static_cast<unsigned long long>(steps.load()), failed.load(), known.load(),
           g_emptyMessagesArrive ? "arrive" : "do not arrive");
    return failed == 0 ? 0 : 1;
}
