#include "lcommon/gui/ModelessDialog.h"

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

} // namespace

ModelessDialog::~ModelessDialog()
{
    if (m_dialog)
    {
        // The object goes: no message may reach it any more.
        SetWindowLongPtrW(m_dialog.get(), DWLP_USER, 0);
        m_hWnd = nullptr;
        m_dialog.reset();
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
        dialog->m_dialog.reset(window);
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

    if (message == WM_NCDESTROY)
    {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
        // The window is gone already: the owner lets go without destroying it.
        dialog->m_dialog.release();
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
