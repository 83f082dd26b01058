// The least a user-interface process must do before its partner can connect: create the session
// pipe and set the ready event, both named with its own process id. It then takes the partner's
// connection and process id, so that the benchmark can end the run the way it ends a real one.
//
// Built twice: plain, and with KELVARN_BENCH_SAME_IMPORTS, which makes the program import the
// same system libraries as kelvarn.exe (without calling into them), so that the cost of loading
// them under the running system can be told apart from kelvarn.exe's own start-up work.

#include "sdk/SessionNames.h"

#include <windows.h>

#ifdef KELVARN_BENCH_SAME_IMPORTS
#include <shellapi.h>
extern "C" void WINAPI GdiplusShutdown(ULONG_PTR token);
#endif

#include <string>

int main()
{
#ifdef KELVARN_BENCH_SAME_IMPORTS
    // Never true (no process has id 1 here), but the compiler cannot know: the imports stay.
    if (GetCurrentProcessId() == 1)
    {
        GdiplusShutdown(0);
        int count = 0;
        LocalFree(CommandLineToArgvW(L"", &count));
        MessageBoxW(nullptr, L"", L"", MB_OK);
        RegCloseKey(HKEY_CURRENT_USER);
    }
#endif
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    const std::wstring pipeName = KELVARN_PIPE_NAME_PREFIX + id;
    const std::wstring eventName = KELVARN_READY_EVENT_NAME_PREFIX + id;
    HANDLE pipe =
        CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 1024, 1024, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE)
    {
        return 1;
    }
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, eventName.c_str());
    if (ready == nullptr || !SetEvent(ready))
    {
        return 2;
    }
    HANDLE io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = io;
    BOOL connected = ConnectNamedPipe(pipe, &overlapped);
    DWORD error = connected ? 0 : GetLastError();
    if (!connected && error == ERROR_IO_PENDING)
    {
        if (WaitForSingleObject(io, 30000) != WAIT_OBJECT_0)
        {
            return 3;
        }
    }
    else if (!connected && error != ERROR_PIPE_CONNECTED)
    {
        return 4;
    }
    DWORD partner = 0, got = 0;
    overlapped = OVERLAPPED();
    overlapped.hEvent = io;
    if (!ReadFile(pipe, &partner, sizeof partner, &got, &overlapped) && GetLastError() == ERROR_IO_PENDING)
    {
        if (WaitForSingleObject(io, 10000) != WAIT_OBJECT_0)
        {
            return 5;
        }
    }
    GetOverlappedResult(pipe, &overlapped, &got, FALSE);
    CloseHandle(io);
    CloseHandle(ready);
    CloseHandle(pipe);
    return got == sizeof partner ? 0 : 6;
}
