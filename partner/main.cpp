// kelvarn-partner: runs one pipe session with the user-interface process from its command line and
// prints every exchange. See README.md beside this file for the arguments and exit codes.

#include "partner/KelvarnPartner.h"
#include "partner/portable/Protocol.h"

#include <shellapi.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

using namespace KelvarnPartner;

namespace
{

// Process exit codes. Run returns the first two; main maps a usage error to 2, a malformed message
// to 1 like any other unexpected result, and other session errors to 3.
enum ExitCode
{
    kExitAsAsked = 0,
    kExitNotAsAsked = 1,
    kExitUsage = 2,
    kExitSessionFailed = 3,
};

// The first five kinds are requests and may follow "send"; Parse refuses "send" before the other
// four, which have no message of their own to pipeline.
enum class StepKind
{
    LoadString,
    InternalError,
    End,
    Stop,
    Terminate,
    Serve,
    Sleep,
    Close,
    Await,
};

// One step of the command line. Parse fills in the fields its kind uses and leaves the rest at
// their defaults, so Run can treat all steps alike.
struct Step
{
    StepKind kind;
    std::wstring name;
    uint32_t value = 0; // string id, error code, end value, milliseconds
    uint64_t capacity = 4096;
    std::wstring text1, text2;
    bool hasStatus = false; // a request whose reply carries a status
    uint32_t expectedStatus = 0;
    bool pipelined = false; // sent without waiting; its response is awaited by `await`
};

// The parsed command line. Options hold for the whole session wherever they stand among the steps,
// while the steps keep their command-line order.
struct Arguments
{
    std::wstring ui;
    std::wstring uiArguments;
    // 0 means that no process was named, and Run then starts one itself.
    DWORD attachPid = 0;
    DWORD timeoutMs = 30000;
    ErrorInformation errorInformation;
    uint32_t psaStatus = 0;
    uint32_t pscStatus = 0;
    // A separate flag, because 0 is a valid exit code to ask for and must be able to replace the
    // one Run derives from the steps.
    bool hasExpectedExit = false;
    DWORD expectedExit = 0;
    bool wait = true;
    bool quiet = false;
    std::vector<Step> steps;
};

// Thrown while parsing and caught in main around Parse. It is not derived from
// KelvarnPartner::Error, so the handlers around Run do not cover it.
class UsageError
{
public:
    explicit UsageError(const std::string& text) : m_text(text) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

const char kUsage[] =
    "usage: kelvarn-partner [options] [steps]\n"
    "options:\n"
    "  --ui PATH           user-interface executable to start (default: ..\\kelvarn.exe)\n"
    "  --ui-args TEXT      further arguments after \"/run:pr <pid>\"\n"
    "  --attach PID        connect to a running user-interface process instead\n"
    "  --timeout MS        limit for connecting and for each response (default 30000, 0: none)\n"
    "  --error-status N    status answered to error-information requests (default 0)\n"
    "  --error-codes LIST  error codes answered, comma-separated (for example 0x11,0x22)\n"
    "  --error-text TEXT   error text answered\n"
    "  --psa-status N      status answered to request 1000 (default 0)\n"
    "  --psc-status N      status answered to request 2003 (default 0)\n"
    "  --expect-exit CODE  exit code expected of the started process\n"
    "  --no-wait           do not wait for the started process to end\n"
    "  --quiet             print only the outcome\n"
    "steps:\n"
    "  load-string ID [CAPACITY]   request 2100 (capacity in UTF-16 units, default 4096)\n"
    "  internal-error CODE         request 3007\n"
    "  end                         request 3008 with two empty texts and 0\n"
    "  end-with TEXT1 TEXT2 VALUE  request 3008 with these arguments\n"
    "  stop | terminate            control requests\n"
    "  serve MS                    answer requests for MS ms (ends early on a stop request)\n"
    "  sleep MS                    wait MS ms\n"
    "  close                       end the session by closing the pipe\n"
    "  expect STATUS               status the previous request must return (default 0)\n"
    "  send STEP                   send the request of STEP (load-string, internal-error, end,\n"
    "                              end-with, stop, terminate) without waiting for its response\n"
    "  await                       wait for the responses of the requests sent so far with send,\n"
    "                              in the order they were sent (also done after the last step)\n";

// Base 0 lets wcstoull pick the base from the prefix: "16" and "0x10" both give 16, and "010"
// gives 8. Text left over after the number, as in "12x", is an error, as is a value above
// `maximum`.
uint64_t ParseNumber(const std::wstring& text, const char* what, uint64_t maximum)
{
    // wcstoull accepts a leading minus and wraps the result, so "-1" would turn into the largest
    // 64-bit value instead of failing.
    if (text.empty() || text[0] == L'-')
    {
        throw UsageError(std::string("invalid ") + what + ": " + Utf8(text));
    }
    wchar_t* end = nullptr;
    // wcstoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure here.
    errno = 0;
    unsigned long long value = std::wcstoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != L'\0' || value > maximum)
    {
        throw UsageError(std::string("invalid ") + what + ": " + Utf8(text));
    }
    return value;
}

uint32_t ParseU32(const std::wstring& text, const char* what)
{
    // The limit passed to ParseNumber keeps the value within 32 bits, so the cast loses nothing.
    return static_cast<uint32_t>(ParseNumber(text, what, 0xFFFFFFFFULL));
}

// Converts to the ANSI code page in two calls, one to measure and one to convert. Characters the
// code page lacks are replaced, so the result can differ from what was typed.
std::string AnsiText(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of 0 as an error, so empty text has to be answered
    // before the call.
    if (text.empty())
    {
        return std::string();
    }
    // With an explicit input length the count includes no terminator, so it is exactly the size of
    // the string.
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

// Walks the arguments once with a single index that `next` also advances, so the values of an
// option or step are consumed before the loop looks at the following argument. Throws UsageError
// at the first argument it cannot accept.
Arguments Parse(const std::vector<std::wstring>& args)
{
    Arguments parsed;
    size_t i = 0;
    // Takes the following argument as it is, even when it looks like an option: "--ui --quiet"
    // makes "--quiet" the path. The reference points into `args`, which stays unchanged during
    // parsing.
    auto next = [&](const char* what) -> const std::wstring&
    {
        if (i + 1 >= args.size())
        {
            throw UsageError(std::string("missing ") + what + " after " + Utf8(args[i]));
        }
        return args[++i];
    };
    // Set by "send" for the request step that follows it.
    bool pipelineNext = false;
    for (; i < args.size(); ++i)
    {
        const std::wstring& arg = args[i];
        Step step;
        step.name = arg;
        // The flag is copied and cleared at once, so "send" affects just the one argument after
        // it.
        const bool pipelined = pipelineNext;
        pipelineNext = false;
        step.pipelined = pipelined;
        auto refuseSend = [&]()
        {
            if (pipelined)
            {
                throw UsageError("send must be followed by a request step, not " + Utf8(arg));
            }
        };
        // Checked ahead of the branches below, so none of these arguments takes effect after
        // "send". "send" is in the list itself, which makes "send send" an error.
        if (arg.compare(0, 2, L"--") == 0 || arg == L"serve" || arg == L"sleep" || arg == L"close" ||
            arg == L"expect" || arg == L"send" || arg == L"await")
        {
            refuseSend();
        }
        if (arg == L"--ui")
        {
            parsed.ui = next("path");
        }
        else if (arg == L"--ui-args")
        {
            parsed.uiArguments = next("text");
        }
        else if (arg == L"--attach")
        {
            parsed.attachPid = ParseU32(next("process id"), "process id");
        }
        else if (arg == L"--timeout")
        {
            parsed.timeoutMs = ParseU32(next("milliseconds"), "time-out");
            // 0 on the command line means no limit, but a Win32 wait of 0 would return at once,
            // hence the translation to INFINITE.
            if (parsed.timeoutMs == 0)
            {
                parsed.timeoutMs = INFINITE;
            }
        }
        else if (arg == L"--error-status")
        {
            parsed.errorInformation.status = ParseU32(next("status"), "status");
        }
        else if (arg == L"--error-codes")
        {
            std::wstring list = next("list");
            size_t start = 0;
            // The comparison includes the end of the list so that a trailing comma is noticed: for
            // "0x11," start becomes 5, equal to the size, and the empty item is refused by
            // ParseNumber. For "0x11,0x22" the items start at 0 and 5, and the second finds no
            // comma and ends the loop.
            while (start <= list.size())
            {
                size_t comma = list.find(L',', start);
                std::wstring item =
                    list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
                parsed.errorInformation.codes.push_back(ParseU32(item, "error code"));
                if (comma == std::wstring::npos)
                {
                    break;
                }
                start = comma + 1;
            }
        }
        else if (arg == L"--error-text")
        {
            parsed.errorInformation.text = AnsiText(next("text"));
        }
        else if (arg == L"--psa-status")
        {
            parsed.psaStatus = ParseU32(next("status"), "status");
        }
        else if (arg == L"--psc-status")
        {
            parsed.pscStatus = ParseU32(next("status"), "status");
        }
        else if (arg == L"--expect-exit")
        {
            parsed.hasExpectedExit = true;
            parsed.expectedExit = ParseU32(next("exit code"), "exit code");
        }
        else if (arg == L"--no-wait")
        {
            parsed.wait = false;
        }
        else if (arg == L"--quiet")
        {
            parsed.quiet = true;
        }
        else if (arg == L"load-string")
        {
            step.kind = StepKind::LoadString;
            step.hasStatus = true;
            step.value = ParseU32(next("string id"), "string id");
            // The capacity is optional and recognized by its first digit. No option or step name
            // starts with a digit, so "load-string 0x1000 256" takes 256 as capacity, while
            // "load-string 0x1000 end" keeps 4096 and leaves "end" as the next step. A new step
            // name must not start with a digit either.
            if (i + 1 < args.size() && !args[i + 1].empty() && iswdigit(args[i + 1][0]))
            {
                step.capacity = ParseNumber(args[++i], "capacity", ~0ULL);
            }
            parsed.steps.push_back(step);
        }
        else if (arg == L"internal-error")
        {
            step.kind = StepKind::InternalError;
            step.hasStatus = true;
            step.value = ParseU32(next("error code"), "error code");
            parsed.steps.push_back(step);
        }
        else if (arg == L"end" || arg == L"end-with")
        {
            step.kind = StepKind::End;
            step.hasStatus = true;
            // Plain "end" keeps the defaults of Step: two empty texts and the value 0.
            if (arg == L"end-with")
            {
                step.text1 = next("text");
                step.text2 = next("text");
                step.value = ParseU32(next("value"), "value");
            }
            parsed.steps.push_back(step);
        }
        else if (arg == L"stop" || arg == L"terminate" || arg == L"close")
        {
            step.kind = arg == L"stop"        ? StepKind::Stop
                        : arg == L"terminate" ? StepKind::Terminate
                                              : StepKind::Close;
            parsed.steps.push_back(step);
        }
        else if (arg == L"serve" || arg == L"sleep")
        {
            step.kind = arg == L"serve" ? StepKind::Serve : StepKind::Sleep;
            step.value = ParseU32(next("milliseconds"), "milliseconds");
            parsed.steps.push_back(step);
        }
        else if (arg == L"send")
        {
            // A trailing "send" has to be caught here, since the flag it sets is looked at only
            // when another argument follows.
            if (i + 1 >= args.size())
            {
                throw UsageError("missing step after send");
            }
            pipelineNext = true;
        }
        else if (arg == L"await")
        {
            step.kind = StepKind::Await;
            parsed.steps.push_back(step);
        }
        else if (arg == L"expect")
        {
            // The status is stored in the step added last, so it also works for a request sent
            // with "send", whose status is compared when its response is awaited. Options in
            // between add no step and do not disturb this, and a second "expect" replaces the
            // first.
            if (parsed.steps.empty() || !parsed.steps.back().hasStatus)
            {
                throw UsageError("expect must follow load-string, internal-error or end");
            }
            parsed.steps.back().expectedStatus = ParseU32(next("status"), "status");
        }
        else
        {
            throw UsageError("unknown argument: " + Utf8(arg));
        }
    }
    return parsed;
}

// Builds the default path relative to this program rather than to the current directory: for
// C:\x\bin\partner.exe it gives C:\x\bin\..\kelvarn.exe, which is C:\x\kelvarn.exe.
std::wstring DefaultUi()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;)
    {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A truncated path is reported with the full buffer size as its length, so only a smaller
        // length proves that the path fitted. Otherwise the buffer is doubled and the call
        // repeated.
        if (length < path.size())
        {
            break;
        }
        path.resize(path.size() * 2);
    }
    std::wstring self(path.data());
    size_t slash = self.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? L"." : self.substr(0, slash);
    return folder + L"\\..\\kelvarn.exe";
}

void Print(bool quiet, const std::string& line)
{
    if (!quiet)
    {
        std::printf("%s\n", line.c_str());
        // Flushed line by line so that a reader of redirected output sees each exchange as it
        // happens, not when the buffer fills.
        std::fflush(stdout);
    }
}

// The request of a request step, as the session sends it.
Protocol::HostRequest RequestOf(const Step& step)
{
    Protocol::HostRequest request;
    // Holds the string id, the error code or the end value, depending on the kind; the control
    // requests below set it back to 0.
    request.value = step.value;
    switch (step.kind)
    {
    case StepKind::LoadString:
        request.kind = Protocol::HostRequest::kLoadString;
        request.capacity = step.capacity;
        break;
    case StepKind::InternalError:
        request.kind = Protocol::HostRequest::kDisplayInternalError;
        break;
    case StepKind::End:
        request.kind = Protocol::HostRequest::kEndSession;
        request.text1 = step.text1;
        request.text2 = step.text2;
        break;
    case StepKind::Stop:
        request.kind = Protocol::HostRequest::kStop;
        request.value = 0;
        break;
    case StepKind::Terminate:
        request.kind = Protocol::HostRequest::kTerminate;
        request.value = 0;
        break;
    // The remaining kinds have no request. Parse does not let them be pipelined, and Run calls
    // this for pipelined steps alone.
    default:
        break;
    }
    return request;
}

// A request sent with "send" whose response has not been awaited yet.
struct SentRequest
{
    // Points into the steps of the Arguments given to Run, which are const there and outlive the
    // list of sent requests.
    const Step* step;
    uint64_t id;
};

// Connects, runs the steps in order, collects outstanding responses and then checks how the
// started process ended. An unexpected status or exit code is noted in the result, while session
// errors leave as exceptions for main to report.
int Run(const Arguments& args)
{
    Session::ConnectOptions options;
    options.connectTimeoutMs = args.timeoutMs;
    // Captures `args` by reference, which holds because main keeps the parsed arguments until Run
    // has returned and the session is gone.
    options.observer = [&args](const std::string& line) { Print(args.quiet, line); };
    std::unique_ptr<Session> session;
    bool launched = args.attachPid == 0;
    if (launched)
    {
        std::wstring ui = args.ui.empty() ? DefaultUi() : args.ui;
        Print(args.quiet, "starting " + Utf8(ui) + " /run:pr " + std::to_string(GetCurrentProcessId()));
        session = Session::Launch(ui, args.uiArguments, options);
    }
    else
    {
        session = Session::Attach(args.attachPid, options);
    }
    Print(args.quiet, "connected to process " + std::to_string(session->UiProcessId()));
    // Set before the first step runs, because any step that waits for a response may already have
    // to answer requests from the other side with these values.
    session->SetResponseTimeout(args.timeoutMs);
    session->SetErrorInformation(args.errorInformation);
    session->SetPsaUninitializeStatus(args.psaStatus);
    session->SetPscUninitializeStatus(args.pscStatus);

    int result = kExitAsAsked;
    // A normal end is expected unless a terminate step changes this; --expect-exit later overrides
    // both.
    DWORD expectedExit = 0;
    // Reports a mismatch even with --quiet and lets the run continue, so one run can show several
    // of them. Steps without a status pass unchecked.
    auto checkStatus = [&result](const Step& step, uint32_t status)
    {
        if (step.hasStatus && status != step.expectedStatus)
        {
            std::printf("%s: status %s, expected %s\n", Utf8(step.name).c_str(), Hex(status).c_str(),
                        Hex(step.expectedStatus).c_str());
            result = kExitNotAsAsked;
        }
    };
    // The responses to the requests sent so far with "send", taken in the order they were sent;
    // the session keeps a response that comes before the one awaited.
    std::vector<SentRequest> sent;
    auto awaitSent = [&]()
    {
        for (const SentRequest& request : sent)
        {
            Protocol::HostReply reply;
            std::string error;
            // The step that was sent tells which form of reply to decode. A reply that does not
            // fit ends the run with ProtocolError, and later responses are not awaited.
            if (!Protocol::DecodeHostReply(RequestOf(*request.step).kind,
                                           session->WaitForResponse(request.id), reply, error))
            {
                throw ProtocolError(error);
            }
            checkStatus(*request.step, reply.status);
        }
        // Emptied so that a later "await", or the call after the last step, does not wait again
        // for responses already taken.
        sent.clear();
    };
    for (const Step& step : args.steps)
    {
        if (step.pipelined)
        {
            sent.push_back({&step, session->SendRequest(Protocol::EncodeHostRequest(RequestOf(step)))});
            // Noted on sending, because the response is taken later in awaitSent, which does not
            // touch the expected exit code.
            if (step.kind == StepKind::Terminate)
            {
                expectedExit = kExitCodeTerminated;
            }
            // No status is known yet, so the check at the end of the loop must be skipped;
            // awaitSent makes it later.
            continue;
        }
        uint32_t status = 0;
        switch (step.kind)
        {
        case StepKind::LoadString:
            status = session->LoadText(step.value, step.capacity).status;
            break;
        case StepKind::InternalError:
            status = session->DisplayInternalError(step.value);
            break;
        case StepKind::End:
            status = session->EndSession(step.text1, step.text2, step.value);
            break;
        case StepKind::Stop:
            session->Stop();
            break;
        case StepKind::Terminate:
            session->Terminate();
            expectedExit = kExitCodeTerminated;
            break;
        case StepKind::Serve:
            // Running out of time is the ordinary end of this step; a stop or terminate request
            // ends it early, and the following steps still run.
            if (session->Serve(step.value) != ServeOutcome::TimedOut)
            {
                Print(args.quiet, "serve: ended by a control request");
            }
            break;
        case StepKind::Sleep:
            // Unlike "serve", this does not read the pipe, so requests arriving meanwhile stay
            // unanswered until a later step waits on the session.
            Sleep(step.value);
            break;
        case StepKind::Close:
            session->Close();
            Print(args.quiet, "-> pipe closed");
            break;
        case StepKind::Await:
            awaitSent();
            break;
        }
        checkStatus(step, status);
    }
    // After a "close" step no more responses can arrive, so those still outstanding are not
    // awaited and their statuses not checked.
    if (session->IsOpen())
    {
        awaitSent();
    }

    // The exit code is checked just for a process started here and waited for; with --attach or
    // --no-wait the expected exit code has no effect.
    if (launched && args.wait)
    {
        // A session that was not ended by the steps ends with the partner.
        session->Close();
        DWORD exitCode = 0;
        if (!session->WaitForUiExit(args.timeoutMs, &exitCode))
        {
            std::printf("the user-interface process did not end in time\n");
            // Returns without the closing summary line, as there is no exit code to compare.
            return kExitNotAsAsked;
        }
        if (args.hasExpectedExit)
        {
            expectedExit = args.expectedExit;
        }
        Print(args.quiet, "user-interface process ended with exit code " + Hex(exitCode));
        if (exitCode != expectedExit)
        {
            std::printf("exit code %s, expected %s\n", Hex(exitCode).c_str(), Hex(expectedExit).c_str());
            result = kExitNotAsAsked;
        }
    }
    // Printed even with --quiet, which suppresses the exchanges but not the outcome.
    std::printf("%s\n", result == kExitAsAsked ? "session went as asked" : "session did not go as asked");
    return result;
}

} // namespace

int main()
{
    int count = 0;
    // Reads the UTF-16 command line instead of the arguments of main, which would arrive in the
    // ANSI code page and could lose characters of paths and texts.
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
    {
        std::fprintf(stderr, "kelvarn-partner: cannot read the command line\n");
        return kExitUsage;
    }
    std::vector<std::wstring> args;
    for (int i = 1; i < count; ++i)
    {
        args.emplace_back(argv[i]);
    }
    // The array and its strings are one allocation, so a single LocalFree releases them; the
    // copies in `args` were made before that.
    LocalFree(argv);

    // Help is recognized only as the sole argument. Next to others, "--help" reaches Parse as an
    // unknown argument and gives the usage error exit code.
    if (args.size() == 1 && (args[0] == L"--help" || args[0] == L"-h" || args[0] == L"/?"))
    {
        std::printf("%s", kUsage);
        return kExitAsAsked;
    }
    Arguments parsed;
    try
    {
        // An empty argument list is valid: the default executable is started, connected to and
        // ended by closing the pipe.
        parsed = Parse(args);
    }
    catch (const UsageError& error)
    {
        std::fprintf(stderr, "kelvarn-partner: %s\n%s", error.Text().c_str(), kUsage);
        return kExitUsage;
    }
    try
    {
        // ProtocolError and SessionEndedError derive from Error, so their handlers must stay ahead
        // of the one for Error, or it would catch them and a malformed message would exit with 3
        // instead of 1.
        return Run(parsed);
    }
    catch (const ProtocolError& error)
    {
        std::printf("protocol error: %s\n", error.what());
        return kExitNotAsAsked;
    }
    catch (const SessionEndedError& error)
    {
        std::printf("session ended early: %s\n", error.what());
        return kExitSessionFailed;
    }
    catch (const Error& error)
    {
        std::printf("session failed: %s\n", error.what());
        return kExitSessionFailed;
    }
}
