/*
 * Starts programs for tests, reads their output and deals with the windows they open. Child owns
 * one process and, if asked, the read end of a pipe for its output; it has to be started before it
 * can be waited for or read, and its destructor ends a process that is still running. RunToEnd and
 * RunConfirmingWindows build on it and record a failed start or a timeout as a test failure. The
 * second also polls the child's top-level windows, notes their texts and presses OK.
 */
#include "tests/support/Processes.h"

#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace TestSupport
{

Child::~Child()
{
    Kill();
}

bool Child::Start(const std::wstring& executable, const std::wstring& arguments, bool captureOutput,
                  const std::wstring& directory)
{
    std::wstring commandLine = L"\"" + executable + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    // CreateProcessW may modify the command line, so it gets a writable copy with its own
    // terminating zero.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Closes the parent's write end when Start returns. If it stayed open, the pipe would not
    // break when the child ends, and the readers would wait until their timeouts.
    ScopedHandle writeEnd;
    if (captureOutput)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readHandle = nullptr;
        HANDLE writeHandle = nullptr;
        if (!CreatePipe(&readHandle, &writeHandle, &inherit, 0))
        {
            return false;
        }
        m_output.reset(readHandle);
        writeEnd.reset(writeHandle);
        // Both ends were created inheritable, but the child only needs the write end.
        SetHandleInformation(readHandle, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        // Both streams share one pipe, so error output appears among the normal output.
        startup.hStdOutput = writeHandle;
        startup.hStdError = writeHandle;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION info = {};
    // Handles are inherited only when output is captured, as the child needs the pipe then. An
    // empty directory becomes null, which gives the child the current directory of the test.
    if (!CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, captureOutput, 0, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info))
    {
        return false;
    }
    CloseHandle(info.hThread);
    m_process.reset(info.hProcess);
    m_id = info.dwProcessId;
    return true;
}

// Returns false without touching `exitCode` when nothing was started or the time runs out. A
// timeout of 0 only asks whether the process has ended.
bool Child::Wait(DWORD timeoutMs, DWORD* exitCode)
{
    if (!m_process || WaitForSingleObject(m_process.get(), timeoutMs) != WAIT_OBJECT_0)
    {
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process.get(), &code);
    if (exitCode != nullptr)
    {
        *exitCode = code;
    }
    return true;
}

// Takes one line from m_pending and refills that from the pipe as needed. Bytes after the newline
// stay there for the next call: "a\r\nb" returns "a" and keeps "b". An unfinished last line is not
// returned, but ReadAll can still fetch it.
bool Child::ReadLine(std::string& line, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;)
    {
        size_t newline = m_pending.find('\n');
        if (newline != std::string::npos)
        {
            line = m_pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            m_pending.erase(0, newline + 1);
            return true;
        }
        DWORD available = 0;
        // Peeking does not block, whereas ReadFile on an empty pipe would wait for the child and
        // ignore the deadline.
        if (!m_output || !PeekNamedPipe(m_output.get(), nullptr, 0, nullptr, &available, nullptr))
        {
            return false; // the writer has gone
        }
        if (available > 0)
        {
            std::vector<char> chunk(available);
            DWORD got = 0;
            if (!ReadFile(m_output.get(), chunk.data(), available, &got, nullptr))
            {
                return false;
            }
            m_pending.append(chunk.data(), got);
            continue;
        }
        // The deadline counts only when the pipe is empty, so output that has already arrived is
        // still used, even with a timeout of 0.
        if (GetTickCount64() >= deadline)
        {
            return false;
        }
        Sleep(10);
    }
}

// Collects output until the writer closes its end or the time is up. Line ends stay as they were
// written, and a timeout returns what has come so far.
std::string Child::ReadAll(DWORD timeoutMs)
{
    std::string all;
    // Starts with what earlier ReadLine calls read but did not return, and leaves m_pending empty.
    all.swap(m_pending);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    DWORD available = 0;
    while (m_output && PeekNamedPipe(m_output.get(), nullptr, 0, nullptr, &available, nullptr))
    {
        if (available == 0)
        {
            if (GetTickCount64() >= deadline)
            {
                break;
            }
            Sleep(10);
            continue;
        }
        std::vector<char> chunk(available);
        DWORD got = 0;
        if (!ReadFile(m_output.get(), chunk.data(), available, &got, nullptr))
        {
            break;
        }
        all.append(chunk.data(), got);
    }
    return all;
}

void Child::Kill()
{
    if (m_process)
    {
        // A process that has already ended needs no termination, only its handle closed.
        if (WaitForSingleObject(m_process.get(), 0) != WAIT_OBJECT_0)
        {
            TerminateProcess(m_process.get(), 1);
            // TerminateProcess returns before the process is gone, so this gives it up to 10
            // seconds to end and let go of its files.
            WaitForSingleObject(m_process.get(), 10000);
        }
        // With the handle gone, another call does nothing, so the destructor may follow an
        // explicit Kill.
        m_process.reset();
    }
}

// Returns 0xFFFFFFFF after recording a failure when the program does not start or end in time. On
// a timeout the destructor of `child` ends the process.
DWORD RunToEnd(const std::wstring& executable, const std::wstring& arguments, DWORD* processId,
               DWORD timeoutMs)
{
    Child child;
    if (!child.Start(executable, arguments))
    {
        ADD_FAILURE() << "cannot start " << Narrow(executable) << " (error " << GetLastError() << ")";
        return 0xFFFFFFFFu;
    }
    // Set before the wait, so the caller has the id even after a timeout.
    if (processId != nullptr)
    {
        *processId = child.Id();
    }
    DWORD exitCode = 0;
    if (!child.Wait(timeoutMs, &exitCode))
    {
        ADD_FAILURE() << Narrow(executable) << " " << Narrow(arguments) << " did not end within " << timeoutMs
                      << " ms";
        return 0xFFFFFFFFu;
    }
    return exitCode;
}

namespace
{

struct WindowList
{
    DWORD processId;
    std::vector<HWND> windows;
};

// EnumWindows calls this for each top-level window on the desktop, and the list passed through
// `parameter` keeps those of one process. Returning TRUE continues the enumeration.
BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter)
{
    WindowList* list = reinterpret_cast<WindowList*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == list->processId)
    {
        list->windows.push_back(window);
    }
    return TRUE;
}

} // namespace

std::vector<HWND> TopLevelWindows(DWORD processId)
{
    WindowList list = {processId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

HWND FindTopLevelWindow(DWORD processId, const std::function<bool(HWND)>& match)
{
    for (HWND window : TopLevelWindows(processId))
    {
        // An empty `match` accepts the first window of the process.
        if (!match || match(window))
        {
            return window;
        }
    }
    return nullptr;
}

std::wstring WindowText(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

std::wstring WindowClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Polls the child's visible windows until it ends or the time is up. Each window is noted and
// confirmed once, as soon as it is a complete message box or has been visible for kIncompleteMs.
ConfirmedRun RunConfirmingWindows(const std::wstring& executable, const std::wstring& arguments,
                                  const std::wstring& directory, DWORD timeoutMs)
{
    // A window that never becomes a complete message box is confirmed after this long as it is.
    const ULONGLONG kIncompleteMs = 2000;
    ConfirmedRun run;
    Child child;
    if (!child.Start(executable, arguments, false, directory))
    {
        ADD_FAILURE() << "cannot start " << Narrow(executable) << " (error " << GetLastError() << ")";
        return run;
    }
    std::set<HWND> confirmed;
    // When each window was first seen, which is where its waiting time begins.
    std::vector<std::pair<HWND, ULONGLONG>> seen;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The 20 ms wait for the process also sets the pace of the polling.
    while (WaitForSingleObject(child.Handle(), 20) != WAIT_OBJECT_0 && GetTickCount64() < deadline)
    {
        for (HWND window : TopLevelWindows(child.Id()))
        {
            // A confirmed window can stay visible until it handles the posted message, and must
            // not be noted twice.
            if (!IsWindowVisible(window) || confirmed.count(window) != 0)
            {
                continue;
            }
            auto first =
                std::find_if(seen.begin(), seen.end(), [window](const auto& s) { return s.first == window; });
            if (first == seen.end())
            {
                first = seen.insert(seen.end(), {window, GetTickCount64()});
            }
            // A message box is complete once its OK button and its text are there.
            HWND ok = GetDlgItem(window, IDOK);
            wchar_t text[4096] = {};
            // 0xFFFF is the id of the static text in a message box, which may still be missing
            // when the window first appears.
            const bool complete = ok != nullptr && GetDlgItemTextW(window, 0xFFFF, text, 4096) != 0;
            // A window first seen at tick 5000 without a button or text is passed over until tick
            // 7000.
            if (!complete && GetTickCount64() - first->second < kIncompleteMs)
            {
                continue;
            }
            // The texts are taken before the click, since the window may be gone right after it.
            run.windows.push_back({WindowText(window), text});
            confirmed.insert(window);
            // Posting returns at once, whereas sending would block this loop until the other
            // process had handled the click.
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
        }
    }
    // Tells a finished child from one that hit the deadline, and fetches the exit code in the same
    // call.
    if (!child.Wait(0, &run.exitCode))
    {
        ADD_FAILURE() << Narrow(executable) << " " << Narrow(arguments) << " did not end within " << timeoutMs
                      << " ms";
        child.Kill();
    }
    return run;
}

} // namespace TestSupport
