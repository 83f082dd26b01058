// The hidden window of the end-session thread refuses the end of the session and
// behaves like any other window otherwise.

#include "shell/UserInterface.h"

#include <gtest/gtest.h>

namespace
{

// The window of `threadId` with the class and title "Protected application";
// null when it has not appeared within `milliseconds`.
HWND WaitForWindow(DWORD threadId, unsigned int milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    do
    {
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, L"Protected application",
                                       L"Protected application")) != nullptr)
        {
            if (GetWindowThreadProcessId(window, nullptr) == threadId)
            {
                return window;
            }
        }
        Sleep(10);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

} // namespace

TEST(EndSession, WindowRefusesTheEndOfTheSession)
{
    // The second round finds the class registered already.
    for (int round = 0; round < 2; ++round)
    {
        DWORD threadId = 0;
        HANDLE thread = CreateThread(nullptr, 0, EndSessionProcessing::ThreadEntry, nullptr, 0, &threadId);
        ASSERT_NE(nullptr, thread);
        HWND window = WaitForWindow(threadId, 20000);
        ASSERT_NE(nullptr, window) << "round " << round;

        EXPECT_EQ(0, SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
        EXPECT_EQ(0, SendMessageW(window, WM_QUERYENDSESSION, 0, 0));
        // Everything else is the default processing: the window answers with its title.
        wchar_t title[64] = {};
        EXPECT_EQ(21, SendMessageW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(title)));
        EXPECT_STREQ(L"Protected application", title);
        EXPECT_NE(0, GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
        EXPECT_EQ(static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW),
                  GetWindowLongPtrW(window, GWL_STYLE) & static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));

        ASSERT_TRUE(PostThreadMessageW(threadId, WM_QUIT, 0, 0));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000));
        DWORD exitCode = 99;
        EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
        EXPECT_EQ(0u, exitCode);
        CloseHandle(thread);
    }
}
