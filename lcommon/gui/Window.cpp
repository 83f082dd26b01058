/*
 * Runs window calls on the stored handle and turns failing Win32 results into exceptions. Control
 * lookups go through GetItem, so GetItemRect also raises when the control is missing.
 */
#include "lcommon/gui/Window.h"

namespace LCommon
{
namespace Gui
{

HWND Window::GetItem(unsigned int id) const
{
    return L_CHECK_NZ(::GetDlgItem(m_hWnd, static_cast<int>(id)));
}

void Window::SetText(const LUnicodeString& text) const
{
    L_CHECK_NZ(::SetWindowTextW(m_hWnd, text.Str()));
}

LUnicodeString Window::GetText() const
{
    // Zero stands for both an empty text and a failed length query, so neither raises here.
    const int length = ::GetWindowTextLengthW(m_hWnd);
    if (length <= 0)
    {
        return LUnicodeString();
    }
    LUnicodeString text;
    LWChar* buffer = text.LockBuffer(static_cast<unsigned int>(length));
    // The system may report a length larger than the real text, so the count actually copied,
    // which excludes the terminating zero, sets the final size.
    const int copied = ::GetWindowTextW(m_hWnd, buffer, length + 1);
    text.UnlockBuffer(static_cast<unsigned int>(copied > 0 ? copied : 0));
    return text;
}

RECT Window::GetWindowRect() const
{
    RECT rectangle = {};
    L_CHECK_NZ(::GetWindowRect(m_hWnd, &rectangle));
    return rectangle;
}

RECT Window::GetClientRect() const
{
    RECT rectangle = {};
    L_CHECK_NZ(::GetClientRect(m_hWnd, &rectangle));
    return rectangle;
}

RECT Window::GetItemRect(unsigned int id) const
{
    RECT rectangle = Item(id).GetWindowRect();
    // MapWindowPoints returns 0 both on failure and for a zero offset.
    SetLastError(ERROR_SUCCESS);
    // The RECT is mapped as two points, its top-left and bottom-right corners.
    if (::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rectangle), 2) == 0 &&
        GetLastError() != ERROR_SUCCESS)
    {
        throw LCommon::System::WindowsErrorException(__PRETTY_FUNCTION__, __LINE__);
    }
    return rectangle;
}

void Window::Move(const RECT& r, bool repaint) const
{
    // MoveWindow takes a size, not a far corner: left 10 and right 110 give width 100.
    L_CHECK_NZ(
        ::MoveWindow(m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, repaint ? TRUE : FALSE));
}

void Window::SetPosition(int x, int y) const
{
    L_CHECK_NZ(::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
}

RECT Window::MapDialogRect(RECT rectangle) const
{
    L_CHECK_NZ(::MapDialogRect(m_hWnd, &rectangle));
    return rectangle;
}

void Window::SetTimer(UINT_PTR id, unsigned int milliseconds) const
{
    L_CHECK_NZ(::SetTimer(m_hWnd, id, milliseconds, nullptr));
}

} // namespace Gui
} // namespace LCommon
