/*
 * Builds real Win32 dialogs for the GUI tests from a template made in memory. Show and Hide only
 * hand a request to the DefaultGui, and the static procedures it runs create or destroy both
 * dialogs. The two dialogs carry the same DialogWindow pointer, so a message to either one sets
 * the same events and thread id.
 */
#include "tests/gui/pages/TestWindows.h"

#include <vector>

namespace
{

// A modeless dialog template: a popup with one OK button.
std::vector<WORD> MakeTemplate()
{
    std::vector<WORD> t;
    // The template is a run of WORDs, so a DWORD field goes in low word first, as it lies in
    // little-endian memory.
    auto dword = [&t](DWORD value)
    {
        t.push_back(LOWORD(value));
        t.push_back(HIWORD(value));
    };
    // Not visible: without a window manager, unmapping an X window costs Wine seconds.
    dword(WS_POPUP | WS_CAPTION);
    dword(0);
    t.push_back(1);
    for (WORD value : {0, 0, 120, 40})
    {
        t.push_back(value);
    }
    t.push_back(0); // no menu
    t.push_back(0); // the dialog class
    t.push_back(0); // no title
    // An item must start on a DWORD boundary. The header above takes 12 words (2 + 2 + 1 + 4 + 3),
    // so nothing is added now, but a title or another header field could make it odd.
    if (t.size() % 2)
    {
        t.push_back(0);
    }
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    dword(0);
    for (WORD value : {10, 10, 50, 14})
    {
        t.push_back(value);
    }
    t.push_back(IDOK);
    // 0xFFFF says that the next word is a predefined class number instead of the first letter of a
    // class name.
    t.push_back(0xFFFF);
    t.push_back(0x0080); // button
    t.push_back(L'O');
    t.push_back(L'K');
    t.push_back(0);
    t.push_back(0); // no creation data
    return t;
}

} // namespace

DialogWindow::DialogWindow(DefaultGui& gui)
    : m_gui(gui), m_count(1), m_dialog(nullptr), m_secondary(nullptr),
      m_cancelEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_appEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_dialogThreadId(0)
{
}

// Closes only the events. An open dialog still holds the raw pointer, so Hide has to have run
// first.
DialogWindow::~DialogWindow()
{
    CloseHandle(m_cancelEvent);
    CloseHandle(m_appEvent);
}

HWND DialogWindow::CreateTestDialog(DialogWindow* owner)
{
    const std::vector<WORD> dialogTemplate = MakeTemplate();
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                      reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), nullptr,
                                      &DialogWindow::DialogProcedure, reinterpret_cast<LPARAM>(owner));
}

void DialogWindow::Show(IBaseWindow*)
{
    m_gui.ExecuteGuiThreadAsynchronousRequest(&DialogWindow::ShowProcedure, this);
}

void DialogWindow::Hide()
{
    m_gui.ExecuteGuiThreadAsynchronousRequest(&DialogWindow::HideProcedure, this);
}

void DialogWindow::ShowProcedure(void* parameter)
{
    DialogWindow* self = static_cast<DialogWindow*>(parameter);
    self->m_dialog = CreateTestDialog(self);
    self->m_secondary = CreateTestDialog(self);
}

void DialogWindow::HideProcedure(void* parameter)
{
    DialogWindow* self = static_cast<DialogWindow*>(parameter);
    DestroyWindow(self->m_dialog);
    DestroyWindow(self->m_secondary);
    self->m_dialog = nullptr;
    self->m_secondary = nullptr;
}

INT_PTR CALLBACK DialogWindow::DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    DialogWindow* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no pointer yet, and a dialog made with a null owner
    // never has one.
    if (!self)
    {
        return FALSE;
    }
    self->m_dialogThreadId = GetCurrentThreadId();
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
    {
        SetEvent(self->m_cancelEvent);
        return TRUE;
    }
    if (message == WM_APP)
    {
        SetEvent(self->m_appEvent);
        return TRUE;
    }
    return FALSE;
}
