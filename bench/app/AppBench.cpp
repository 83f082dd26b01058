// app_bench KELVARN_EXE MINIMAL_SERVER_EXE LOAD_PROBE_EXE [MINIMAL_SERVER_WITH_THE_SAME_IMPORTS_EXE]
//
// 1. Start-up: the time from the start of `KELVARN_EXE /run:pr <pid>` until its ready event is
//    set, against the same for a minimal program that only creates the pipe and sets the event;
//    the runs alternate, and the figure is the ratio of the medians. With the last program (the
//    same minimal server importing kelvarn.exe's system libraries) a second ratio shows how much
//    of the time is the loading of those libraries.
// 2. Where the start-up time goes: the process start (the load probe doing nothing), each library
//    of kelvarn.exe's import table (the load probe loading them one after the other in a fresh
//    process, in import order), and each step kelvarn.exe marks when the environment variable
//    KELVARN_STARTUP_TRACE names a file for its marks; the last part, from the last mark to the
//    ready event, is the pipe and the event. Then which delay-loaded libraries are loaded when
//    the event is set (none should be).
// 3. Memory: 100,000 string requests in one session, reading the process's private bytes
//    (GetProcessMemoryInfo) after a warm-up and at the end.
//
// Prints one line per figure, "<name>: <value> (target <op> <value>)", and for the breakdown
// "<name>: <value> ms (<share> of kelvarn.exe's start-up)". Exits with 1 only when a measurement
// could not be made.

#include "bench/support/Timing.h"
#include "bench/support/ProcessMemory.h"
#include "partner/KelvarnPartner.h"
#include "tests/support/pe/PeFile.h"

#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

// The performance counter, raw: the counter is the same clock in every process of the system, so
// that the marks a started program records can be set against the moment it was started.
long long Counter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

double CountsToMs(long long counts)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counts) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::wstring TemporaryPath(const wchar_t* name)
{
    wchar_t directory[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, directory);
    if (length == 0 || length >= MAX_PATH)
    {
        throw Failure("no temporary directory");
    }
    return std::wstring(directory) + name + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

// A file of marks: "frequency <f>" and then "<counter> <step>" lines, as kelvarn.exe's start-up
// trace and the load probe write them.
struct Mark
{
    long long counter;
    std::string step;
};

std::vector<Mark> ReadMarks(const std::wstring& path)
{
    std::vector<Mark> marks;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
    {
        return marks;
    }
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr)
    {
        long long counter = 0;
        int used = 0;
        if (std::sscanf(line, "%lld %n", &counter, &used) == 1 && used > 0)
        {
            std::string step = line + used;
            while (!step.empty() && (step.back() == '\n' || step.back() == '\r'))
            {
                step.pop_back();
            }
            marks.push_back({counter, step});
        }
    }
    std::fclose(file);
    DeleteFileW(path.c_str());
    return marks;
}

// What one start of a program yields: when it was resumed, when the benchmark saw its ready
// event, and the marks it wrote (when it was asked to).
struct Start
{
    long long resumed = 0;
    long long ready = 0;
    std::vector<Mark> marks;
    double Ms() const { return CountsToMs(ready - resumed); }
};

// Started suspended, so that the event can be created and the clock read before the process
// could set it.
PROCESS_INFORMATION StartSuspended(const std::wstring& executable, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + executable + L"\" " + arguments;
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &info))
    {
        throw Failure("cannot start " + KelvarnPartner::Utf8(executable) + " (error " +
                      std::to_string(GetLastError()) + ")");
    }
    return info;
}

// Whether each of `names` is loaded in `process`.
std::vector<bool> AreLoaded(HANDLE process, const std::vector<std::string>& names)
{
    std::vector<bool> loaded(names.size(), false);
    HMODULE modules[512];
    DWORD needed = 0;
    if (!EnumProcessModulesEx(process, modules, sizeof modules, &needed, LIST_MODULES_ALL))
    {
        throw Failure("the modules of kelvarn.exe cannot be listed (error " + std::to_string(GetLastError()) +
                      ")");
    }
    const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), 512);
    for (DWORD i = 0; i < count; ++i)
    {
        char name[MAX_PATH];
        if (GetModuleBaseNameA(process, modules[i], name, MAX_PATH) == 0)
        {
            continue;
        }
        for (size_t n = 0; n < names.size(); ++n)
        {
            if (_stricmp(name, names[n].c_str()) == 0)
            {
                loaded[n] = true;
            }
        }
    }
    return loaded;
}

// One start up to the ready event. The session is then ended as a host library ends it (`stop`: a
// stop request, else by leaving). With `trace`, kelvarn.exe records its start-up marks; with
// `modules`, the benchmark notes which of those modules are loaded when the event is set.
Start TimeToReady(const std::wstring& executable, bool stop, bool trace = false,
                  const std::vector<std::string>* modules = nullptr, std::vector<bool>* loaded = nullptr)
{
    const std::wstring tracePath = trace ? TemporaryPath(L"kelvarn-startup-") : std::wstring();
    if (trace)
    {
        SetEnvironmentVariableW(L"KELVARN_STARTUP_TRACE", tracePath.c_str());
    }
    PROCESS_INFORMATION info =
        StartSuspended(executable, L"/run:pr " + std::to_wstring(GetCurrentProcessId()));
    if (trace)
    {
        SetEnvironmentVariableW(L"KELVARN_STARTUP_TRACE", nullptr);
    }
    // Manual reset: the process opens this event and sets it, and it stays set for the
    // counterpart's connection below.
    HANDLE ready =
        CreateEventW(nullptr, TRUE, FALSE, KelvarnPartner::ReadyEventName(info.dwProcessId).c_str());
    Start start;
    start.resumed = Counter();
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    HANDLE handles[2] = {ready, info.hProcess};
    DWORD waited = ready != nullptr ? WaitForMultipleObjects(2, handles, FALSE, 60000) : WAIT_FAILED;
    start.ready = Counter();
    std::string problem;
    if (waited != WAIT_OBJECT_0)
    {
        problem = waited == WAIT_OBJECT_0 + 1 ? "ended before it was ready" : "did not become ready";
    }
    else
    {
        try
        {
            // The process waits for its partner now: what it has loaded, it loaded before the event.
            if (modules != nullptr)
            {
                *loaded = AreLoaded(info.hProcess, *modules);
            }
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
        catch (const Failure& failure)
        {
            problem = failure.Text();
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
    if (trace)
    {
        start.marks = ReadMarks(tracePath);
    }
    if (!problem.empty())
    {
        throw Failure(KelvarnPartner::Utf8(executable) + " " + problem);
    }
    return start;
}

// One run of the load probe: the process start (resume to main) and, after it, the time each
// library of `libraries` took to load, in that order.
std::vector<double> Probe(const std::wstring& probe, const std::vector<std::string>& libraries)
{
    const std::wstring output = TemporaryPath(L"kelvarn-probe-");
    std::wstring arguments = L"\"" + output + L"\"";
    for (const std::string& library : libraries)
    {
        arguments += L" " + std::wstring(library.begin(), library.end());
    }
    PROCESS_INFORMATION info = StartSuspended(probe, arguments);
    const long long resumed = Counter();
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    DWORD exitCode = 1;
    const bool ended = WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0;
    if (!ended)
    {
        TerminateProcess(info.hProcess, 1);
    }
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    const std::vector<Mark> marks = ReadMarks(output);
    if (!ended || exitCode != 0 || marks.size() != libraries.size() + 1)
    {
        throw Failure("the load probe failed (exit code " + std::to_string(exitCode) + ")");
    }
    std::vector<double> times;
    long long previous = resumed;
    for (size_t i = 0; i < marks.size(); ++i)
    {
        if (i > 0 && marks[i].step != libraries[i - 1])
        {
            throw Failure("the load probe could not load " + libraries[i - 1]);
        }
        times.push_back(CountsToMs(marks[i].counter - previous));
        previous = marks[i].counter;
    }
    return times;
}

// The libraries an executable imports, read from its file: the ordinary imports in the order of
// its import directory, and the delay-loaded ones.
TestSupport::PeFile::Imports ReadImports(const std::wstring& executable)
{
    TestSupport::PeFile file;
    TestSupport::PeFile::Imports imports;
    if (!file.Load(executable) || !file.ReadImports(imports))
    {
        throw Failure(KelvarnPartner::Utf8(executable) + " " + file.Error());
    }
    return imports;
}

void PrintPart(const std::string& name, const std::string& description, double ms, double total)
{
    std::printf("app.startup.%s [%s]: %.1f ms (%.0f%% of kelvarn.exe's start-up)\n", name.c_str(),
                description.c_str(), ms, total > 0 ? ms * 100.0 / total : 0.0);
}

std::string Identifier(std::string text)
{
    for (char& c : text)
    {
        c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    }
    return text;
}

// Where kelvarn.exe's start-up time goes: the process start (the do-nothing probe), each library
// it imports (the probe loading them in a fresh process, in import order), and the steps it
// marks itself up to the ready event, each the median over the rounds.
void Breakdown(const std::wstring& kelvarn, const std::wstring& probe, double appMedian)
{
    const TestSupport::PeFile::Imports imports = ReadImports(kelvarn);
    std::vector<std::vector<double>> probeTimes;
    std::vector<std::vector<double>> stepTimes;
    std::vector<std::string> steps;
    Probe(probe, imports.normal);
    for (int round = 0; round < kStartupRounds; ++round)
    {
        const std::vector<double> times = Probe(probe, imports.normal);
        probeTimes.resize(times.size());
        for (size_t i = 0; i < times.size(); ++i)
        {
            probeTimes[i].push_back(times[i]);
        }
        const Start start = TimeToReady(kelvarn, true, true);
        if (start.marks.empty())
        {
            throw Failure("kelvarn.exe wrote no start-up marks");
        }
        std::vector<std::string> names;
        std::vector<double> parts;
        long long previous = start.resumed;
        for (const Mark& mark : start.marks)
        {
            names.push_back(mark.step);
            parts.push_back(CountsToMs(mark.counter - previous));
            previous = mark.counter;
        }
        names.push_back("ready event");
        parts.push_back(CountsToMs(start.ready - previous));
        if (steps.empty())
        {
            steps = names;
            stepTimes.resize(parts.size());
        }
        if (names != steps)
        {
            throw Failure("kelvarn.exe marked other steps in another start");
        }
        for (size_t i = 0; i < parts.size(); ++i)
        {
            stepTimes[i].push_back(parts[i]);
        }
    }

    const double processStart = Median(probeTimes[0]);
    PrintPart("process_start", "a do-nothing program from its start to main", processStart, appMedian);
    double libraries = 0;
    for (size_t i = 0; i < imports.normal.size(); ++i)
    {
        const double ms = Median(probeTimes[i + 1]);
        libraries += ms;
        PrintPart("import." + Identifier(imports.normal[i]),
                  imports.normal[i] + " loaded in a fresh process after the imports listed before it", ms,
                  appMedian);
    }
    PrintPart("imports_total", "the imported libraries together, loaded one after the other", libraries,
              appMedian);
    const double toEntry = Median(stepTimes[0]);
    PrintPart("to_winmain", "kelvarn.exe from its start to WinMain: process start, imports, runtime set-up",
              toEntry, appMedian);
    // The step names are those of the marks: each part ends with the mark of that name, and the
    // last one, the pipe and the ready event, when the benchmark saw the event.
    for (size_t i = 1; i < steps.size(); ++i)
    {
        PrintPart("step." + Identifier(steps[i]), "up to the mark \"" + steps[i] + "\"", Median(stepTimes[i]),
                  appMedian);
    }

    // Which imports are loaded by the time the event is set; a delay-loaded library that is
    // already there then was not needed to be delayed, or something used it before the event.
    std::vector<std::string> all = imports.normal;
    all.insert(all.end(), imports.delayed.begin(), imports.delayed.end());
    std::vector<bool> loaded;
    TimeToReady(kelvarn, true, false, &all, &loaded);
    std::string normalText, delayedText, delayedLoaded;
    size_t delayedLoadedCount = 0;
    for (size_t i = 0; i < all.size(); ++i)
    {
        std::string& text = i < imports.normal.size() ? normalText : delayedText;
        text += (text.empty() ? "" : ", ") + all[i];
        if (i >= imports.normal.size() && loaded[i])
        {
            delayedLoaded += (delayedLoaded.empty() ? "" : ", ") + all[i];
            ++delayedLoadedCount;
        }
    }
    std::printf("app.startup.imports [kelvarn.exe's import table]: %s\n", normalText.c_str());
    std::printf("app.startup.delay_imports [kelvarn.exe's delay-import table]: %s\n",
                delayedText.empty() ? "none" : delayedText.c_str());
    std::printf(
        "app.startup.delay_imports_loaded_at_ready [delay imports already loaded when the ready event is "
        "set: %s]: %zu (target <= 0)\n",
        delayedLoaded.empty() ? "none" : delayedLoaded.c_str(), delayedLoadedCount);
    std::fflush(stdout);
}

double Startup(const std::wstring& kelvarn, const std::wstring& minimal, const std::wstring& sameImports)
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
        app.push_back(TimeToReady(kelvarn, true).Ms());
        base.push_back(TimeToReady(minimal, false).Ms());
        if (!sameImports.empty())
        {
            baseWithImports.push_back(TimeToReady(sameImports, false).Ms());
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
    return appMedian;
}

using BenchMemory::PrivateBytes;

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
    const std::wstring kelvarn = Argument(1), minimal = Argument(2), probe = Argument(3),
                       sameImports = Argument(4);
    if (kelvarn.empty() || minimal.empty() || probe.empty())
    {
        std::fprintf(
            stderr,
            "usage: app_bench KELVARN_EXE MINIMAL_SERVER_EXE LOAD_PROBE_EXE [SAME_IMPORTS_SERVER_EXE]\n");
        return 1;
    }
    int status = 0;
    try
    {
        const double appMedian = Startup(kelvarn, minimal, sameImports);
        Breakdown(kelvarn, probe, appMedian);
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
