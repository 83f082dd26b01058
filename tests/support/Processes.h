#pragma once

// Child processes of a test, their top-level windows, and the message boxes they show.

#include "tests/support/ScopedHandle.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{

// A child process with its handle; terminated at destruction when it still runs.
class Child
{
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts `executable` with `arguments` (in `directory` when given); with `captureOutput` its
    // standard output and error go to a pipe that ReadLine reads.
    bool Start(const std::wstring& executable, const std::wstring& arguments, bool captureOutput = false,
               const std::wstring& directory = std::wstring());
    // Waits for the end; false when the time ran out.
    bool Wait(DWORD timeoutMs, DWORD* exitCode);
    // The next line of the captured output; false at its end or when the time ran out.
    bool ReadLine(std::string& line, DWORD timeoutMs);
    // Everything the child writes, as written, until it closes its output (at most `timeoutMs`).
    std::string ReadAll(DWORD timeoutMs);
    void Kill();
    DWORD Id() const { return m_id; }
    HANDLE Handle() const { return m_process.get(); }

private:
    ScopedHandle m_process;
    ScopedHandle m_output;
    DWORD m_id = 0;
    std::string m_pending;
};

// Runs `executable` with `arguments` to its end (at most `timeoutMs`, then it is ended and the
// test fails); returns its exit code and, in `processId`, its id.
DWORD RunToEnd(const std::wstring& executable, const std::wstring& arguments, DWORD* processId = nullptr,
               DWORD timeoutMs = 60000);

// The top-level windows of a process, visible or not, in z-order.
std::vector<HWND> TopLevelWindows(DWORD processId);
// The first of them that `match` accepts (any when `match` is empty), or null.
HWND FindTopLevelWindow(DWORD processId, const std::function<bool(HWND)>& match = {});
std::wstring WindowText(HWND window);
std::wstring WindowClassName(HWND window);

// A window a child showed: its caption and, for a message box, its text.
struct ShownWindow
{
    std::wstring caption;
    std::wstring text;
};

struct ConfirmedRun
{
    DWORD exitCode = 0xFFFFFFFFu;
    std::vector<ShownWindow> windows;
};

// Runs `executable` with `arguments` (in `directory` when given) to its end; every visible window
// it shows is read and confirmed with its OK button (a message box once its text is there), so
// that no box blocks the run. A child still running after `timeoutMs` is ended and fails the test.
ConfirmedRun RunConfirmingWindows(const std::wstring& executable, const std::wstring& arguments,
                                  const std::wstring& directory = std::wstring(), DWORD timeoutMs = 120000);

} // namespace TestSupport
