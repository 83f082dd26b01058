// app_bench KELVARN_EXE MINIMAL_SERVER_EXE [MINIMAL_SERVER_WITH_THE_SAME_IMPORTS_EXE]
//
// 1. Start-up: the time from the start of `KELVARN_EXE /run:pr <pid>` until its ready event is
//    set, against the same for a minimal program that only creates the pipe and sets the event;
//    the runs alternate, and the figure is the ratio of the medians. With the third program (the
//    same minimal server importing kelvarn.exe's system libraries) a second ratio shows how much
//    of the time is the loading of those libraries.
// 2. Memory: 100,000 string requests in one session, reading the process's private bytes
//    (GetProcessMemoryInfo) after a warm-up and at the end.
//
// Prints one line per figure, "<name>: <value> (target <op> <value>)". Exits with 1 only when a
// measurement could not be made.

#include "bench/support/Timing.h"
#include "partner/KelvarnPartner.h"

#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using KelvarnPartner::Session;

namespace
{

const int kStartupRounds = 11;
const unsigned kRequests = 100000;
const unsigned kWarmUp = 10000;

class Failure
{
public:
    explicit Failure(const std::string& text) : m_text(text) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

using BenchTiming::Median;

// Milliseconds on the performance counter.
double Now()
{
    return BenchTiming::Now() * 1000.0;
}

// One start: milliseconds from the start of the process until its ready event is set. The
// session is then ended as a host library ends it (`stop`: a stop request, else by leaving).
double TimeToReady(const std::wstring& executable, bool stop)
{
    std::wstring commandLine = L"\"" + executable + L"\" /run:pr " + std::to_wstring(GetCurrentProcessId());
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    // Suspended, so that the event can be waited for before the process could set it.
    if (!CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &info))
    {
        throw Failure("cannot start " + KelvarnPartner::Utf8(executable) + " (error " +
                      std::to_string(GetLastError()) + ")");
    }
    // Manual reset: the process opens this event and sets it, and it stays set for the
    // counterpart's connection below.
    HANDLE ready =
        CreateEventW(nullptr, TRUE, FALSE, KelvarnPartner::ReadyEventName(info.dwProcessId).c_str());
    const double started = Now();
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    HANDLE handles[2] = {ready, info.hProcess};
    DWORD waited = ready != nullptr ? WaitForMultipleObjects(2, handles, FALSE, 60000) : WAIT_FAILED;
    const double elapsed = Now() - started;
    std::string problem;
    if (waited != WAIT_OBJECT_0)
    {
        problem = waited == WAIT_OBJECT_0 + 1 ? "ended before it was ready" : "did not become ready";
    }
    else
    {
        try
        {
            std::unique_ptr<Session> session = Session::Attach(info.dwProcessId);
            if (stop)
            {
                session->Stop();
            }
        }
        catch (const KelvarnPartner::Error& error)
        {
            problem = std::string("session failed: ") + error.what();
        }
    }
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0)
    {
        TerminateProcess(info.hProcess, 1);
        problem = problem.empty() ? "did not end after its session" : problem;
    }
    if (ready != nullptr)
    {
        CloseHandle(ready);
    }
    CloseHandle(info.hProcess);
    if (!problem.empty())
    {
        throw Failure(KelvarnPartner::Utf8(executable) + " " + problem);
    }
    return elapsed;
}

void Startup(const std::wstring& kelvarn, const std::wstring& minimal, const std::wstring& sameImports)
{
    // One unmeasured start each: the first start of a program pays for reading it from disk.
    TimeToReady(kelvarn, true);
    TimeToReady(minimal, false);
    if (!sameImports.empty())
    {
        TimeToReady(sameImports, false);
    }
    std::vector<double> app, base, baseWithImports;
    for (int round = 0; round < kStartupRounds; ++round)
    {
        app.push_back(TimeToReady(kelvarn, true));
        base.push_back(TimeToReady(minimal, false));
        if (!sameImports.empty())
        {
            baseWithImports.push_back(TimeToReady(sameImports, false));
        }
    }
    const double appMedian = Median(app), baseMedian = Median(base);
    std::printf(
        "app.startup_to_ready_ratio [kelvarn.exe %.1f ms / minimal pipe server %.1f ms, median of %d]: "
        "%.2f (target <= 2)\n",
        appMedian, baseMedian, kStartupRounds, appMedian / baseMedian);
    if (!baseWithImports.empty())
    {
        // The same minimal server importing kelvarn.exe's system libraries: what is left of the
        // ratio is kelvarn.exe's own start-up work.
        const double importsMedian = Median(baseWithImports);
        std::printf(
            "app.startup_to_ready_ratio_same_system_libraries [kelvarn.exe %.1f ms / minimal pipe server "
            "importing the same system libraries %.1f ms, median of %d]: %.2f (target <= 2)\n",
            appMedian, importsMedian, kStartupRounds, appMedian / importsMedian);
    }
    std::fflush(stdout);
}

// The process's private bytes (its commit charge). Windows reports them as PrivateUsage and, with
// the same value, as PagefileUsage; Wine fills only the latter, so that one stands in when the
// former is 0. `source` names the field used.
SIZE_T PrivateBytes(HANDLE process, const char** source)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
    {
        return 0;
    }
    if (counters.PrivateUsage != 0)
    {
        *source = "PrivateUsage";
        return counters.PrivateUsage;
    }
    *source = "PagefileUsage";
    return counters.PagefileUsage;
}

void Memory(const std::wstring& kelvarn)
{
    std::unique_ptr<Session> session;
    try
    {
        session = Session::Launch(kelvarn);
    }
    catch (const KelvarnPartner::Error& error)
    {
        throw Failure(std::string("no session: ") + error.what());
    }
    // Short and long texts, texts that fit and replies that only give the size needed.
    const uint32_t ids[] = {0x1000, 0x3050, 0x2004, 0x3017, 0xFFFF};
    SIZE_T afterWarmUp = 0;
    const char* source = "";
    const double started = Now();
    double warmedUp = started;
    for (unsigned i = 0; i < kRequests; ++i)
    {
        if (i == kWarmUp)
        {
            afterWarmUp = PrivateBytes(session->UiProcess(), &source);
            warmedUp = Now();
        }
        const uint32_t id = ids[i % 5];
        const uint64_t capacity = (i / 5) % 4 == 3 ? 4 : 4096;
        KelvarnPartner::LoadStringReply reply;
        try
        {
            reply = session->LoadText(id, capacity);
        }
        catch (const KelvarnPartner::Error& error)
        {
            throw Failure("request " + std::to_string(i) + " failed: " + error.what());
        }
        if (reply.status != 0 && reply.status != KelvarnPartner::kStatusBufferTooSmall)
        {
            throw Failure("request " + std::to_string(i) + " answered with status " +
                          KelvarnPartner::Hex(reply.status));
        }
    }
    const SIZE_T atEnd = PrivateBytes(session->UiProcess(), &source);
    const double perSecond = (kRequests - kWarmUp) / ((Now() - warmedUp) / 1000.0);
    try
    {
        session->EndSession(L"", L"", 0);
    }
    catch (const KelvarnPartner::Error& error)
    {
        throw Failure(std::string("the session did not end: ") + error.what());
    }
    DWORD exitCode = 0;
    if (!session->WaitForUiExit(30000, &exitCode) || exitCode != 0)
    {
        throw Failure("kelvarn.exe did not end with 0 after the session");
    }
    if (afterWarmUp == 0 || atEnd == 0)
    {
        std::printf("app.session_private_bytes_growth_kib [%u string requests]: not reported by this system "
                    "(target < 1024)\n",
                    kRequests);
        return;
    }
    const double growthKib = (static_cast<double>(atEnd) - static_cast<double>(afterWarmUp)) / 1024.0;
    std::printf("app.session_private_bytes_growth_kib [%u string requests, measured after %u, %s "
                "%.0f KiB -> %.0f KiB, %.0f requests/s]: %.1f (target < 1024)\n",
                kRequests, kWarmUp, source, afterWarmUp / 1024.0, atEnd / 1024.0, perSecond, growthKib);
    std::fflush(stdout);
}

std::wstring Argument(int index)
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring value = argv != nullptr && index < count ? argv[index] : L"";
    if (argv != nullptr)
    {
        LocalFree(argv);
    }
    return value;
}

} // namespace

int main()
{
    const std::wstring kelvarn = Argument(1), minimal = Argument(2), sameImports = Argument(3);
    if (kelvarn.empty() || minimal.empty())
    {
        std::fprintf(stderr, "usage: app_bench KELVARN_EXE MINIMAL_SERVER_EXE [SAME_IMPORTS_SERVER_EXE]\n");
        return 1;
    }
    int status = 0;
    try
    {
        Startup(kelvarn, minimal, sameImports);
    }
    catch (const Failure& failure)
    {
        std::fprintf(stderr, "app bench: start-up: %s\n", failure.Text().c_str());
        status = 1;
    }
    try
    {
        Memory(kelvarn);
    }
    catch (const Failure& failure)
    {
        std::fprintf(stderr, "app bench: memory: %s\n", failure.Text().c_str());
        status = 1;
    }
    return status;
}
