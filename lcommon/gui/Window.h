#pragma once

// A thin wrapper of a window handle: the operations the windows of the GUI use
// on themselves and on their controls, each raising the Win32 error
// (LCommon::System::WindowsErrorException) when the system call fails.
//
// The wrapper does not own the window: dialogs are destroyed by their
// ModelessDialog, controls with their dialog.

#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"

#include <windows.h>

namespace LCommon
{
namespace Gui
{

class Window
{
public:
    Window() : m_hWnd(nullptr) {}
    explicit Window(HWND window) : m_hWnd(window) {}

    HWND GetHandle() const { return m_hWnd; }
    bool IsWindow() const { return m_hWnd != nullptr && ::IsWindow(m_hWnd) != FALSE; }

    // The dialog item `id`; a missing item raises the Win32 error.
    HWND GetItem(unsigned int id) const;
    Window Item(unsigned int id) const { return Window(GetItem(id)); }

    void SetText(const LUnicodeString& text) const;
    LUnicodeString GetText() const;
    void SetItemText(unsigned int id, const LUnicodeString& text) const { Item(id).SetText(text); }

    void Show(bool show) const { ::ShowWindow(m_hWnd, show ? SW_SHOWNA : SW_HIDE); }
    bool IsVisible() const { return ::IsWindowVisible(m_hWnd) != FALSE; }
    void ShowItem(unsigned int id, bool show) const { Item(id).Show(show); }
    void Enable(bool enable) const { ::EnableWindow(m_hWnd, enable ? TRUE : FALSE); }
    void EnableItem(unsigned int id, bool enable) const { Item(id).Enable(enable); }

    RECT GetWindowRect() const;
    RECT GetClientRect() const;
    // The window rectangle of item `id` in this window's client coordinates.
    RECT GetItemRect(unsigned int id) const;
    // Moves and sizes the window (screen coordinates for a top-level window,
    // parent client coordinates for a child).
    void Move(const RECT& rectangle, bool repaint) const;
    void SetPosition(int x, int y) const;
    // Dialog units to pixels in this dialog's font.
    RECT MapDialogRect(RECT rectangle) const;

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    LRESULT SendItem(unsigned int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendDlgItemMessageW(m_hWnd, static_cast<int>(id), message, wParam, lParam);
    }

    void SetTimer(UINT_PTR id, unsigned int milliseconds) const;
    void KillTimer(UINT_PTR id) const { ::KillTimer(m_hWnd, id); }

protected:
    HWND m_hWnd;
};

} // namespace Gui
} // namespace LCommon
