#include "lcommon/gui/ModelessDialog.h"

#include "lcommon/system/HandleOwner.h"

#include <cstdlib>

namespace LCommon
{
namespace Gui
{

namespace
{

// Messages whose result is the dialog procedure's return value itself rather
// than the DWLP_MSGRESULT value.
bool ReturnsResultDirectly(UINT message)
{
    switch (message)
    {
    case WM_INITDIALOG:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM:
        return true;
    default:
        return false;
    }
}

// The window property that holds when a dialog of this class was last shown,
// plus one (so that it is never null).
const wchar_t kShownTimeProperty[] = L"LCommon.ModelessDialog.ShownTime";

// The mouse button a button-down message (client area or frame) presses, 0
// for any other message. The X buttons count as one button each.
unsigned int PressedButton(const MSG& message)
{
    switch (message.message)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
        return 2;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
        return 3;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_NCXBUTTONDOWN:
    case WM_NCXBUTTONDBLCLK:
        return 3 + HIWORD(message.wParam);
    default:
        return 0;
    }
}

// Whether message time `time` comes before `reference` (the tick count wraps).
bool IsEarlier(DWORD time, DWORD reference)
{
    return static_cast<LONG>(time - reference) < 0;
}

// The last mouse button pressed on this thread, as the message loop saw it,
// and when the run of clicks it belongs to began: each click of a run is the
// second click of a double click with the one before it.
struct LastPress
{
    unsigned int button = 0;
    DWORD time = 0;
    POINT point = {0, 0};
    DWORD runStart = 0;
};

LastPress& GetLastPress()
{
    static thread_local LastPress press;
    return press;
}

} // namespace

ModelessDialog::~ModelessDialog()
{
    if (m_hWnd != nullptr)
    {
        // The object goes: no message may reach it any more, and the dialog
        // goes with it.
        const LCommon::System::WindowHandle dialog(m_hWnd);
        SetWindowLongPtrW(dialog.get(), DWLP_USER, 0);
        m_hWnd = nullptr;
    }
}

std::exception_ptr& ModelessDialog::Pending()
{
    static thread_local std::exception_ptr pending;
    return pending;
}

void ModelessDialog::RethrowPendingException()
{
    std::exception_ptr& pending = Pending();
    if (pending)
    {
        std::exception_ptr exception = pending;
        pending = nullptr;
        std::rethrow_exception(exception);
    }
}

bool ModelessDialog::TranslateHelpKey(HWND dialog, const MSG& message)
{
    // The message the system posts for F1 on its way to WM_HELP.
    const UINT keyF1 = 0x004D;
    if (dialog == nullptr || message.hwnd == nullptr ||
        (message.hwnd != dialog && !IsChild(dialog, message.hwnd)))
    {
        return false;
    }
    if (message.message == keyF1)
    {
        return true;
    }
    const bool keyDown = message.message == WM_KEYDOWN ||
                         // Without a focused control keys reach the dialog as system keys;
                         // bit 29 set means Alt is held.
                         (message.message == WM_SYSKEYDOWN && (message.lParam & (1 << 29)) == 0);
    if (!keyDown || message.wParam != VK_F1 || GetKeyState(VK_CONTROL) < 0)
    {
        return false;
    }
    HELPINFO info = {};
    info.cbSize = sizeof(info);
    info.iContextType = HELPINFO_WINDOW;
    info.hItemHandle = message.hwnd;
    info.iCtrlId = message.hwnd == dialog ? 0 : GetDlgCtrlID(message.hwnd);
    GetCursorPos(&info.MousePos);
    SendMessageW(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    return true;
}

bool ModelessDialog::GetShownTime(HWND window, DWORD& time)
{
    const ULONG_PTR value = window ? reinterpret_cast<ULONG_PTR>(GetPropW(window, kShownTimeProperty)) : 0;
    if (value == 0)
    {
        return false;
    }
    time = static_cast<DWORD>(value - 1);
    return true;
}

bool ModelessDialog::DropsEarlierInput(const MSG& message)
{
    const unsigned int button = PressedButton(message);
    const bool key = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (button == 0 && !key)
    {
        return false;
    }
    DWORD shown = 0;
    const bool dialog = message.hwnd != nullptr && GetShownTime(GetAncestor(message.hwnd, GA_ROOT), shown);
    bool drop = dialog && IsEarlier(message.time, shown);
    if (button == 0)
    {
        return drop;
    }

    LastPress& last = GetLastPress();
    // As the system decides whether a click is the second one of a double click,
    // whatever window each of them went to.
    const bool secondOfDouble =
        last.button == button && message.time - last.time < GetDoubleClickTime() &&
        2 * std::abs(message.pt.x - last.point.x) < GetSystemMetrics(SM_CXDOUBLECLK) &&
        2 * std::abs(message.pt.y - last.point.y) < GetSystemMetrics(SM_CYDOUBLECLK);
    last.runStart = secondOfDouble ? last.runStart : message.time;
    last.button = button;
    last.time = message.time;
    last.point = message.pt;
    // A run of quick clicks at one place that began before the dialog was shown
    // (a double or triple click on the window it replaced) does not reach it.
    return drop || (dialog && IsEarlier(last.runStart, shown));
}

HWND ModelessDialog::Create(HINSTANCE module, unsigned int templateId, HWND parent)
{
    try
    {
        L_ASSERT(m_hWnd == nullptr);
        HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(templateId), parent, DialogProcedure,
                                         reinterpret_cast<LPARAM>(this));
        const DWORD error = GetLastError();
        // A handler that failed while the dialog was being set up (or the failure
        // that made the creation fail) comes first.
        if (Pending())
        {
            if (window != nullptr)
            {
                Destroy();
            }
            RethrowPendingException();
        }
        if (window == nullptr)
        {
            throw LCommon::System::WindowsErrorException(error, __PRETTY_FUNCTION__, __LINE__);
        }
        return window;
    }
    L_CATCH_ADD_CALLER()
}

void ModelessDialog::Destroy()
{
    if (m_hWnd != nullptr)
    {
        HWND window = m_hWnd;
        L_CHECK_NZ(::DestroyWindow(window));
    }
}

INT_PTR CALLBACK ModelessDialog::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ModelessDialog* dialog = nullptr;
    if (message == WM_INITDIALOG)
    {
        dialog = reinterpret_cast<ModelessDialog*>(lParam);
        dialog->m_hWnd = window;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    }
    else
    {
        dialog = reinterpret_cast<ModelessDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    if (dialog == nullptr)
    {
        return FALSE;
    }

    LRESULT result = 0;
    bool handled = false;
    if (!Pending())
    {
        try
        {
            handled = dialog->ProcessWindowMessage(window, message, wParam, lParam, result);
        }
        catch (...)
        {
            Pending() = std::current_exception();
            handled = false;
        }
    }

    if (message == WM_SHOWWINDOW)
    {
        if (wParam)
        {
            SetPropW(window, kShownTimeProperty,
                     reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetTickCount()) + 1));
        }
        else
        {
            RemovePropW(window, kShownTimeProperty);
        }
    }
    if (message == WM_NCDESTROY)
    {
        RemovePropW(window, kShownTimeProperty);
        SetWindowLongPtrW(window, DWLP_USER, 0);
        // The window is gone already.
        dialog->m_hWnd = nullptr;
        dialog->OnFinalMessage();
        return FALSE;
    }
    if (!handled)
    {
        return FALSE;
    }
    if (ReturnsResultDirectly(message))
    {
        return static_cast<INT_PTR>(result);
    }
    SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
    return TRUE;
}

} // namespace Gui
} // namespace LCommon
