// The hidden window that refuses the end of the Windows session while a partner
// runs without GUI: the user is told to close the protected applications first.

#include "shell/UserInterface.h"

const wchar_t EndSessionProcessing::kWindowName[] = L"Protected application";
const wchar_t EndSessionProcessing::kBlockReason[] = L"Close all protected applications and try again.";

namespace
{

typedef BOOL(WINAPI* ShutdownBlockReasonCreateFunction)(HWND window, LPCWSTR reason);

void LogWindowFailure(const wchar_t* what)
{
    const DWORD error = GetLastError();
    UserInterface::LogWarning(
        LUnicodeString::Format(LW("Unable to create the end-session window (%1!s!), error code %2!d!"), what,
                               static_cast<int>(error)));
}

} // namespace

LRESULT __stdcall EndSessionProcessing::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                        LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
    {
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

unsigned long __stdcall EndSessionProcessing::ThreadEntry(void*)
{
    try
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);

        WNDCLASSEXW windowClass;
        ZeroMemory(&windowClass, sizeof(windowClass));
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowName;
        if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        {
            LogWindowFailure(L"class");
            return 1;
        }

        HWND window = CreateWindowExW(WS_EX_NOACTIVATE, kWindowName, kWindowName, WS_OVERLAPPEDWINDOW, -1000,
                                      -1000, 0, 0, nullptr, nullptr, instance, nullptr);
        if (window == nullptr)
        {
            LogWindowFailure(L"window");
            return 1;
        }

        // Older systems do not have it; user32 is loaded in every process with windows.
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (user32 != nullptr)
        {
            ShutdownBlockReasonCreateFunction blockReasonCreate =
                reinterpret_cast<ShutdownBlockReasonCreateFunction>(
                    reinterpret_cast<void*>(GetProcAddress(user32, "ShutdownBlockReasonCreate")));
            if (blockReasonCreate != nullptr)
            {
                blockReasonCreate(window, kBlockReason);
            }
        }

        ShowWindow(window, SW_SHOWDEFAULT);

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return 0;
    }
    catch (...)
    {
        // Logging failed; the process only lacks the protection against the end of the session.
        return 1;
    }
}
