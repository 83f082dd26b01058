// errors_bench KELVARN_EXE TOOL_EXE
//
// The error path against the bare calls it is built on, each pair measured alternately in the
// same run:
//
//   - An internal-error round trip: this program is the host library of a session with the real
//     kelvarn.exe (KELVARN_EXE) and sends request 3007, which kelvarn.exe answers with a nested
//     error-information request and then shows its error window. Timed from the request until
//     the response arrives here, with "Exit" pressed (BM_CLICK on the enabled button) every
//     millisecond from the moment the window is drawn, because the window drops a press that
//     comes before it waits for input. Drawn means: a visible dialog of kelvarn.exe whose
//     rich-edit text box holds text, and neither the dialog nor the text box has an update region
//     left (both have been painted). The parts are printed too: request to drawn, drawn to the
//     press that was taken, that press to the response. The baseline is a bare
//     CreateDialogParamW of the same template in this process, with the same text put into its
//     text box, until drawn by the same test, plus one round trip of a bare message pipe to a
//     child process.
//
//   - The cancellation of a system-information collection whose tool hangs: TOOL_EXE (the
//     stand-in tool) is installed as the tool below a folder that "CommonProgramW6432" names,
//     and the collection is cancelled from its callback once the tool runs. Timed from the
//     callback's answer until the collection returns, against the target of 5.5 s and against
//     a bare TerminateProcess and wait of the same hanging tool. Afterwards no tool process and
//     no report file may be left.
//
// Prints one line per figure, "<name>: <value> (target <op> <value>)". Exits with 1 only when a
// measurement could not be made or something was left behind.

#include "bench/support/Timing.h"
#include "diagnostics/InformationCollectingThread.h"
#include "lcommon/system/LCommonInit.h"
#include "partner/KelvarnPartner.h"
#include "res/forms/resource.h"
#include "tools/driver/WindowDriver.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using BenchTiming::Median;
using BenchTiming::Now;
using WindowDriver::FindDialog;
using WindowDriver::GetText;
using WindowDriver::WaitUntil;

namespace
{

const int kWarmUpRounds = 2;
const int kRounds = 25;
const int kCollections = 5;
const uint32_t kErrorCode = 0xC0000001u;
const double kCancelTarget = 5.5;
const wchar_t kToolBelow[] = L"Microsoft Shared\\MSINFO\\MSINFO32.EXE";

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "errors bench: %s (error %lu)\n", what, GetLastError());
    std::exit(1);
}

void Report(const char* name, double value, const char* target)
{
    std::printf("%s: %.2f (target %s)\n", name, value, target);
    std::fflush(stdout);
}

// How long the benchmark waits for anything; it polls every millisecond.
const unsigned int kPollLimitMs = 20000;
const unsigned int kPollMs = 1;

// --- Windows, looked at from outside the process that owns them.

// The test for "drawn": visible, text in the text box, nothing of the dialog or the text box
// waiting to be painted.
bool IsDrawn(HWND dialog)
{
    HWND text = GetDlgItem(dialog, IDC_TEXT);
    return IsWindowVisible(dialog) && text != nullptr && IsWindowVisible(text) &&
           SendMessageW(text, WM_GETTEXTLENGTH, 0, 0) > 0 && !GetUpdateRect(dialog, nullptr, FALSE) &&
           !GetUpdateRect(text, nullptr, FALSE);
}

// --- The bare pipe: a child process of this program that echoes every message.

std::wstring EchoPipeName(DWORD serverId)
{
    return L"\\\\.\\pipe\\kelvarn-bench-echo-" + std::to_wstring(serverId);
}

int ServeEcho()
{
    HANDLE pipe = CreateNamedPipeW(
        EchoPipeName(GetCurrentProcessId()).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 1024, 1024, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
    {
        return 1;
    }
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
    {
        return 1;
    }
    std::vector<unsigned char> buffer(8192);
    DWORD size = 0;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &size, nullptr))
    {
        DWORD written = 0;
        if (!WriteFile(pipe, buffer.data(), size, &written, nullptr))
        {
            break;
        }
    }
    CloseHandle(pipe);
    return 0;
}

class EchoClient
{
public:
    EchoClient()
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring commandLine = L"\"" + std::wstring(self) + L"\" /echo";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &m_child))
        {
            Fail("start of the echo process");
        }
        const std::wstring name = EchoPipeName(m_child.dwProcessId);
        WaitUntil(
            [&]
            {
                m_pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
                return m_pipe != INVALID_HANDLE_VALUE;
            },
            kPollLimitMs, kPollMs);
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (m_pipe == INVALID_HANDLE_VALUE || !SetNamedPipeHandleState(m_pipe, &mode, nullptr, nullptr))
        {
            Fail("connection to the echo process");
        }
    }
    ~EchoClient()
    {
        CloseHandle(m_pipe);
        WaitForSingleObject(m_child.hProcess, 10000);
        CloseHandle(m_child.hThread);
        CloseHandle(m_child.hProcess);
    }

    // One request of the size of request 3007 with its header, and its echo.
    void RoundTrip()
    {
        unsigned char message[24] = {1};
        unsigned char answer[64];
        DWORD size = 0;
        if (!WriteFile(m_pipe, message, sizeof message, &size, nullptr) ||
            !ReadFile(m_pipe, answer, sizeof answer, &size, nullptr) || size != sizeof message)
        {
            Fail("echo round trip");
        }
    }

private:
    PROCESS_INFORMATION m_child = {};
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

// --- The bare dialog: the same template on a thread of its own with a message loop.

class BareDialogThread
{
public:
    BareDialogThread(const std::wstring& text)
        : m_text(text), m_ready(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread(
            [this]
            {
                MSG message;
                PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
                m_threadId = GetCurrentThreadId();
                SetEvent(m_ready);
                while (GetMessageW(&message, nullptr, 0, 0) > 0)
                {
                    if (message.hwnd == nullptr && message.message == kCreate)
                    {
                        HWND dialog =
                            CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SIMPLE_WINDOW),
                                               nullptr, &Procedure, reinterpret_cast<LPARAM>(this));
                        if (dialog != nullptr)
                        {
                            ShowWindow(dialog, SW_SHOW);
                        }
                        m_dialog = dialog;
                        continue;
                    }
                    if (message.hwnd == nullptr && message.message == kDestroy)
                    {
                        DestroyWindow(m_dialog.exchange(nullptr));
                        continue;
                    }
                    if (!IsDialogMessageW(m_dialog, &message))
                    {
                        TranslateMessage(&message);
                        DispatchMessageW(&message);
                    }
                }
            });
        WaitForSingleObject(m_ready, INFINITE);
    }
    ~BareDialogThread()
    {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
        CloseHandle(m_ready);
    }

    // Seconds from the request for the dialog until it is drawn; the dialog is destroyed again
    // afterwards (not timed).
    double CreateUntilDrawn()
    {
        const double start = Now();
        PostThreadMessageW(m_threadId, kCreate, 0, 0);
        HWND dialog = nullptr;
        if (!WaitUntil([&] { return (dialog = m_dialog.load()) != nullptr && IsDrawn(dialog); }, kPollLimitMs,
                       kPollMs))
        {
            Fail("the bare dialog was not drawn");
        }
        const double drawn = Now() - start;
        PostThreadMessageW(m_threadId, kDestroy, 0, 0);
        WaitUntil([&] { return !IsWindow(dialog); }, kPollLimitMs, kPollMs);
        return drawn;
    }

private:
    static const UINT kCreate = WM_APP + 1;
    static const UINT kDestroy = WM_APP + 2;

    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM, LPARAM parameter)
    {
        if (message == WM_INITDIALOG)
        {
            BareDialogThread* self = reinterpret_cast<BareDialogThread*>(parameter);
            SetDlgItemTextW(dialog, IDC_TEXT, self->m_text.c_str());
            return TRUE;
        }
        return FALSE;
    }

    std::wstring m_text;
    HANDLE m_ready;
    DWORD m_threadId = 0;
    std::atomic<HWND> m_dialog{nullptr};
    std::thread m_thread;
};

// --- The internal-error round trip.

struct ErrorRound
{
    double total = 0;               // request to response
    double untilDrawn = 0;          // request to drawn
    double drawnToPress = 0;        // drawn to the press that was taken
    double drawnToPreviousGone = 0; // drawn to the previous window destroyed (at most drawnToPress)
    double exitToResponse = 0;      // that press to the response
    int presses = 0;
    std::wstring text;
};

// One request 3007 to the session's kelvarn.exe, answered by pressing "Exit" in its error window.
ErrorRound RunErrorRound(KelvarnPartner::Session& session)
{
    const DWORD processId = session.UiProcessId();
    // The window of the previous round stays as the current page until this round's window
    // replaces it.
    const HWND previous = FindDialog(processId, 0);
    ErrorRound round;
    std::atomic<bool> answered{false};
    std::atomic<double> sent{0}, responded{0};
    uint32_t status = 0xFFFFFFFFu;
    std::string failure;
    // The session serves the nested error-information request while it waits for the response,
    // so it runs on a thread of its own; this thread watches the window.
    std::thread partner(
        [&]
        {
            try
            {
                sent = Now();
                status = session.DisplayInternalError(kErrorCode);
                responded = Now();
            }
            catch (const KelvarnPartner::Error& error)
            {
                failure = error.what();
            }
            answered = true;
        });
    HWND dialog = nullptr;
    const bool drawn = WaitUntil(
        [&] {
            return answered ||
                   ((dialog = FindDialog(processId, 0, {previous})) != nullptr && IsDrawn(dialog));
        },
        kPollLimitMs, kPollMs);
    const double drawnAt = Now();
    HWND exitButton = dialog != nullptr ? GetDlgItem(dialog, IDC_BUTTON0) : nullptr;
    if (!drawn || answered || exitButton == nullptr ||
        !WaitUntil([&] { return IsWindowEnabled(exitButton) != FALSE; }, kPollLimitMs, kPollMs))
    {
        partner.join();
        std::fprintf(stderr, "errors bench: the error window did not appear (%s)\n", failure.c_str());
        std::exit(1);
    }
    round.text = GetText(GetDlgItem(dialog, IDC_TEXT));
    round.untilDrawn = drawnAt - sent;
    // The window is drawn a little before it waits for input, and it drops a press that comes
    // before that: press every millisecond from the moment it is drawn until the response
    // arrives, as an impatient user would, and time the answer from the last press.
    double pressedAt = 0;
    const double giveUp = Now() + 20;
    // Where that time goes: the previous round's window, still the current page, is destroyed
    // once the new one is up.
    double previousGoneAt = previous == nullptr || !IsWindow(previous) ? drawnAt : 0;
    while (!answered && Now() < giveUp)
    {
        pressedAt = Now();
        if (previousGoneAt == 0 && !IsWindow(previous))
        {
            previousGoneAt = pressedAt;
        }
        SendMessageW(exitButton, BM_CLICK, 0, 0);
        ++round.presses;
        WaitUntil([&] { return answered.load(); }, 1, kPollMs);
    }
    partner.join();
    if (!answered || !failure.empty() || status != 0)
    {
        std::fprintf(stderr, "errors bench: the internal error was not answered with 0 (%s)\n",
                     failure.c_str());
        std::exit(1);
    }
    round.total = responded - sent;
    round.drawnToPress = pressedAt - drawnAt;
    round.drawnToPreviousGone = (previousGoneAt != 0 ? previousGoneAt : pressedAt) - drawnAt;
    round.exitToResponse = responded - pressedAt;
    return round;
}

int MeasureErrorWindow(const std::wstring& kelvarn)
{
    std::unique_ptr<KelvarnPartner::Session> session;
    try
    {
        session = KelvarnPartner::Session::Launch(kelvarn);
    }
    catch (const KelvarnPartner::Error& error)
    {
        std::fprintf(stderr, "errors bench: no session: %s\n", error.what());
        return 1;
    }
    session->SetResponseTimeout(60000);
    KelvarnPartner::ErrorInformation information;
    information.codes = {0xE1000001u, 0xA1003050u, 0x12345678u};
    information.text = "bench";
    session->SetErrorInformation(information);

    std::wstring text;
    int presses = 0;
    for (int i = 0; i < kWarmUpRounds; ++i)
    {
        text = RunErrorRound(*session).text;
    }
    EchoClient echo;
    BareDialogThread bare(text);
    std::vector<double> untilDrawn, drawnToPreviousGone, drawnToPress, exitToResponse, total, bareDialog,
        pipe;
    for (int i = 0; i < kRounds; ++i)
    {
        const ErrorRound round = RunErrorRound(*session);
        untilDrawn.push_back(round.untilDrawn);
        exitToResponse.push_back(round.exitToResponse);
        drawnToPress.push_back(round.drawnToPress);
        drawnToPreviousGone.push_back(round.drawnToPreviousGone);
        total.push_back(round.total);
        presses += round.presses;
        bareDialog.push_back(bare.CreateUntilDrawn());
        pipe.push_back(BenchTiming::Time([&] { echo.RoundTrip(); }));
    }
    try
    {
        session->EndSession(L"", L"", 0);
    }
    catch (const KelvarnPartner::Error& error)
    {
        std::fprintf(stderr, "errors bench: the session did not end: %s\n", error.what());
        return 1;
    }
    DWORD exitCode = 0;
    if (!session->WaitForUiExit(30000, &exitCode) || exitCode != 0)
    {
        std::fprintf(stderr, "errors bench: kelvarn.exe did not end with 0 after the session\n");
        return 1;
    }

    const double baseline = Median(bareDialog) + Median(pipe);
    std::printf(
        "error window round trip (median of %d): %.1f ms; its parts: request to drawn %.1f ms, drawn "
        "to the press it takes %.1f ms (the previous window gone after %.1f ms; %.1f presses a round), that "
        "press to the response %.1f ms; bare CreateDialogParamW until drawn %.1f ms + bare pipe round trip "
        "%.3f ms = %.1f ms\n",
        kRounds, Median(total) * 1e3, Median(untilDrawn) * 1e3, Median(drawnToPress) * 1e3,
        Median(drawnToPreviousGone) * 1e3, static_cast<double>(presses) / kRounds,
        Median(exitToResponse) * 1e3, Median(bareDialog) * 1e3, Median(pipe) * 1e3, baseline * 1e3);
    Report("errors window round trip / bare dialog and pipe round trip", Median(total) / baseline, "<= 2");
    return 0;
}

// --- The cancellation of a collection whose tool hangs.

std::wstring TempDirectory()
{
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    return directory;
}

// The report files of the collection in the temporary folder.
std::set<std::wstring> ReportFiles()
{
    std::set<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((TempDirectory() + L"inf*.inf").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            files.insert(found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return files;
}

// The processes whose executable is named `name`.
int CountProcesses(const wchar_t* name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
    {
        Fail("process snapshot");
    }
    int count = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    {
        count += _wcsicmp(entry.szExeFile, name) == 0 ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

// The process id the stand-in tool wrote first into its log; 0 while there is none.
DWORD LoggedProcessId(const std::wstring& log)
{
    HANDLE file =
        CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return 0;
    }
    wchar_t text[64] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof(text) - sizeof(wchar_t), &read, nullptr);
    CloseHandle(file);
    return std::wcsstr(text, L"\r\n") != nullptr ? static_cast<DWORD>(std::wcstoul(text, nullptr, 10)) : 0;
}

bool HasEnded(DWORD processId)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
    {
        return true;
    }
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

struct CancelContext
{
    std::wstring log;
    double cancelledAt = 0;
};

// Cancels once the tool runs.
int CancelOnceRunning(void* parameter)
{
    CancelContext& context = *static_cast<CancelContext*>(parameter);
    if (LoggedProcessId(context.log) == 0)
    {
        return 0;
    }
    context.cancelledAt = Now();
    return 1;
}

int MeasureCollectionCancel(const std::wstring& standIn)
{
    const std::wstring root =
        TempDirectory() + L"kelvarn-bench-msinfo-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring tool = root + L"\\" + kToolBelow;
    const std::wstring log = root + L"\\tool.log";
    for (const wchar_t* below : {L"", L"\\Microsoft Shared", L"\\Microsoft Shared\\MSINFO"})
    {
        CreateDirectoryW((root + below).c_str(), nullptr);
    }
    if (!CopyFileW(standIn.c_str(), tool.c_str(), FALSE))
    {
        Fail("installing the stand-in tool");
    }
    SetEnvironmentVariableW(L"CommonProgramW6432", root.c_str());
    SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", L"hang");
    SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO_LOG", log.c_str());
    const std::set<std::wstring> reportsBefore = ReportFiles();
    const int toolsBefore = CountProcesses(L"MSINFO32.EXE");

    std::vector<double> cancels, terminations;
    std::vector<DWORD> toolIds;
    const std::string cancelledAscii = InformationCollectingThread::kCancelledText;
    const std::wstring cancelledText(cancelledAscii.begin(), cancelledAscii.end());
    for (int run = 0; run < kCollections; ++run)
    {
        CancelContext context;
        context.log = log;
        DeleteFileW(log.c_str());
        const LUnicodeString result = CollectSystemInformation(&CancelOnceRunning, &context);
        const double returnedAt = Now();
        if (std::wstring(result.Str(), result.Length()) != cancelledText || context.cancelledAt == 0)
        {
            std::fprintf(stderr, "errors bench: the collection was not cancelled\n");
            return 1;
        }
        cancels.push_back(returnedAt - context.cancelledAt);
        toolIds.push_back(LoggedProcessId(log));

        // The bare form: the same tool started and, once it runs, terminated and waited for.
        DeleteFileW(log.c_str());
        std::wstring commandLine = L"\"" + tool + L"\" /report " + root + L"\\bare.inf";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(tool.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process) ||
            !WaitUntil([&] { return LoggedProcessId(log) != 0; }, kPollLimitMs, kPollMs))
        {
            Fail("the bare start of the tool");
        }
        terminations.push_back(BenchTiming::Time(
            [&]
            {
                TerminateProcess(process.hProcess, 0xFFFFFFFFu);
                WaitForSingleObject(process.hProcess, INFINITE);
            }));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    // Nothing may be left: neither a tool process nor a report file of the collection.
    int toolsLeft = CountProcesses(L"MSINFO32.EXE") - toolsBefore;
    for (DWORD id : toolIds)
    {
        toolsLeft += HasEnded(id) ? 0 : 1;
    }
    int reportsLeft = 0;
    for (const std::wstring& file : ReportFiles())
    {
        reportsLeft += reportsBefore.count(file) == 0 ? 1 : 0;
    }
    SetEnvironmentVariableW(L"CommonProgramW6432", nullptr);
    SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", nullptr);
    SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO_LOG", nullptr);
    DeleteFileW(log.c_str());
    DeleteFileW((root + L"\\bare.inf").c_str());
    DeleteFileW(tool.c_str());
    for (const wchar_t* below : {L"\\Microsoft Shared\\MSINFO", L"\\Microsoft Shared", L""})
    {
        RemoveDirectoryW((root + below).c_str());
    }

    const double cancel = Median(cancels);
    const double terminate = Median(terminations);
    double slowest = 0;
    for (double value : cancels)
    {
        slowest = value > slowest ? value : slowest;
    }
    std::printf(
        "collection cancel with a hanging tool (median of %d): %.2f ms, slowest %.2f ms; bare "
        "TerminateProcess and wait of the same tool %.2f ms (ratio %.2f); left behind: %d tool processes, "
        "%d report files\n",
        kCollections, cancel * 1e3, slowest * 1e3, terminate * 1e3, cancel / terminate, toolsLeft,
        reportsLeft);
    // Every cancellation must end in time: the slowest one is held against the target.
    std::printf("errors collection cancel latency, slowest of %d: %.4f s (target <= 5.5 s)\n", kCollections,
                slowest);
    std::printf("errors collection cancel latency, slowest / 5.5 s: %.5f (target <= 1)\n",
                slowest / kCancelTarget);
    if (toolsLeft != 0 || reportsLeft != 0)
    {
        std::fprintf(stderr, "errors bench: the collection left %d tool processes and %d report files\n",
                     toolsLeft, reportsLeft);
        return 1;
    }
    return 0;
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv != nullptr && count == 2 && std::wcscmp(argv[1], L"/echo") == 0)
    {
        LocalFree(argv);
        return ServeEcho();
    }
    if (argv == nullptr || count != 3)
    {
        std::fprintf(stderr, "usage: errors_bench KELVARN_EXE TOOL_EXE\n");
        return 1;
    }
    const std::wstring kelvarn = argv[1];
    const std::wstring tool = argv[2];
    LocalFree(argv);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    if (!InitCommonControlsEx(&controls) || LoadLibraryW(L"Riched20.dll") == nullptr)
    {
        Fail("the rich-edit library");
    }
    int status = MeasureErrorWindow(kelvarn);
    LCommon::Initialize(1);
    status |= MeasureCollectionCancel(tool);
    LCommon::Uninitialize();
    return status;
}
