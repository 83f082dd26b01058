#pragma once

// The base of every window of the GUI: a modeless dialog that a caller thread
// shows as a page and then waits on for one input value.
//
// The caller thread constructs the object, shows it (DefaultGui::ShowPage),
// calls WaitForInput and gets one input. The GUI thread creates and destroys
// the dialog, turns what the user does into inputs and switches the window
// between accepting and refusing input: after each input the window refuses
// further input until the caller waits again, and when the caller takes longer
// than 500 ms the window shows the wait cursor and disables its controls.
//
// A window without a dialog cannot be answered: when its dialog goes (the page
// is hidden or replaced, or the dialog is destroyed in any other way) while the
// window accepts input, it registers InputClose, as if the user had closed it,
// and WaitForInput on a window that has no dialog returns InputClose at once. A
// caller is therefore never left waiting on a window nobody can see.
//
// The base also places the window (all windows share one centre, so a window
// comes up where the user left the previous one), sets its title and icon,
// offers the language selector and the help link, shows the picture and keeps
// the hyperlinks of its rich-edit text boxes.
//
// T is the window kind: it names its template (T::IDD), handles
// WM_INITDIALOG (ending with BaseWindow<T>::OnInitDialog), chains its message
// map to this one and supplies OnEnableInput and OnDisableInput.

#include "gui/DefaultGui.h"
#include "gui/BaseWindowCommon.h"
#include "gui/portable/ControlLayout.h"
#include "lcommon/core/LException.h"
#include "lcommon/gui/ModelessDialog.h"
#include "lcommon/system/HandleOwner.h"
#include "res/forms/resource.h"
#include "res/strings/StringIds.h"
#include "sdk/Exports.h"
#include "sdk/IBaseWindow.h"

#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <atomic>
#include <initializer_list>

// How a window answers the keyboard: the input that Enter (IDOK) registers and
// the one that Escape (IDCANCEL) registers, 0 each to leave the key to the
// dialog manager; its IBaseWindow::Flag* flags; and its help topic (0: none).
//
//     WindowOptions().CancelResult(IBaseWindow::InputButton0).Flags(IBaseWindow::FlagNoClose)
struct WindowOptions
{
    unsigned int m_okResult = 0;
    unsigned int m_cancelResult = 0;
    unsigned int m_flags = 0;
    unsigned int m_helpTopic = 0;

    WindowOptions& OkResult(unsigned int result)
    {
        m_okResult = result;
        return *this;
    }
    WindowOptions& CancelResult(unsigned int result)
    {
        m_cancelResult = result;
        return *this;
    }
    WindowOptions& Flags(unsigned int flags)
    {
        m_flags = flags;
        return *this;
    }
    WindowOptions& HelpTopic(unsigned int topic)
    {
        m_helpTopic = topic;
        return *this;
    }
};

namespace BaseWindowSupport
{

// A wait or a list-box answer that is not what it must be: "Error code is <last error>".
[[noreturn]] void ThrowErrorCode(const char* location, unsigned int line);
// The string setting `name` (empty when unset).
LUnicodeString GetStringSetting(const wchar_t* name);
// The title of a window: the product name, then " - " and `title` when that is
// not empty (`title` alone when there is no product name).
LUnicodeString MakeWindowTitle(const LUnicodeString& title);
// Registers the common-control classes the templates use (once per process).
void InitializeControls();
// Moves the edges that each control's anchor names (controls of `dialog`, in
// its client coordinates) by `delta`: one step of a declared layout.
void ApplyLayout(HWND dialog, std::initializer_list<ControlLayout::ControlAnchor> controls,
                 ControlLayout::Delta delta);
// The same for the window rectangle of `dialog` itself (screen coordinates).
void ApplyWindowLayout(HWND dialog, ControlLayout::Anchor anchor, ControlLayout::Delta delta);
// Shows `cursor` at once when the mouse is over `window`.
void ApplyCursor(HWND window, HCURSOR cursor);
// The language was changed with the selector of a window of this (the GUI)
// thread: the next window the thread creates, which is the one its caller
// rebuilds in the new language, puts the focus on its selector, so that a
// keyboard user can go on from there.
void RequestSelectorFocus();
// Whether a request is pending; takes it.
bool TakeSelectorFocusRequest();

} // namespace BaseWindowSupport

template <class T> class BaseWindow : public LCommon::Gui::ModelessDialog, public IBaseWindow
{
public:
    typedef RichTextHyperlink Hyperlink;

    enum Timers : UINT_PTR
    {
        TimerWaitCursor = IDT_WAIT_CURSOR,
        TimerRefocus = IDT_REFOCUS,
    };

    static const unsigned int kWaitCursorDelay = 500;
    static const unsigned int kRefocusInterval = 30000;

    BaseWindow(DefaultGui& gui, const WindowOptions& options)
        : m_gui(gui), m_created(0), m_inputEnabled(1), m_input(InputNone), m_cursor(nullptr),
          m_okResult(options.m_okResult), m_cancelResult(options.m_cancelResult), m_flags(options.m_flags),
          m_helpTopic(options.m_helpTopic), m_referenceCount(1)
    {
        try
        {
            m_inputEvent.reset(L_CHECK_NZ(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
            m_cursor = L_CHECK_NZ(LoadCursorW(nullptr, IDC_ARROW));
        }
        L_CATCH_ADD_CALLER()
    }

    ~BaseWindow() noexcept override {}

    // ---- IReferenceCounter ---------------------------------------------------------

    unsigned int AddRef() override { return ++m_referenceCount; }
    void Release() override
    {
        if (--m_referenceCount == 0)
        {
            delete this;
        }
    }

    // ---- IBaseWindow (caller threads) ----------------------------------------------

    IBaseWindow* GetPreviousWindow() override
    {
        // The caller's reference.
        return LPtrRef<IBaseWindow>(m_previousWindow).Detach();
    }
    HWND GetWindowHandle() override { return m_hWnd; }
    HWND GetSecondaryWindowHandle() override { return nullptr; }

    void Show(IBaseWindow* previous) override
    {
        try
        {
            if (previous)
            {
                // A reference of this window's own, adopted below.
                previous->AddRef();
            }
            m_previousWindow.Reset(previous);
            m_inputEnabled = 1;
            m_input = InputNone;
            m_cursor = L_CHECK_NZ(LoadCursorW(nullptr, IDC_ARROW));
            m_gui.MarkWindowShown();
            m_gui.ExecuteGuiThreadAsynchronousRequest(&BaseWindow::ShowAsynchronousProcedure,
                                                      static_cast<T*>(this));
        }
        L_CATCH_ADD_CALLER()
    }

    void Hide() override
    {
        try
        {
            m_gui.ExecuteGuiThreadAsynchronousRequest(&BaseWindow::HideAsynchronousProcedure,
                                                      static_cast<T*>(this));
        }
        L_CATCH_ADD_CALLER()
    }

    unsigned int GetInput() override { return m_input; }

    unsigned int WaitForInput() override
    {
        try
        {
            for (;;)
            {
                EnableInput();
                if (WaitForSingleObject(m_inputEvent.get(), INFINITE) != WAIT_OBJECT_0)
                {
                    BaseWindowSupport::ThrowErrorCode(__PRETTY_FUNCTION__, __LINE__);
                }
                const unsigned int input = m_input;
                if (input != InputHelp)
                {
                    return input;
                }
                // Help is served here; the window accepts input again.
                m_gui.DisplayHelp(m_helpTopic);
            }
        }
        L_CATCH_ADD_CALLER()
    }

    void EnableInput() override
    {
        try
        {
            m_gui.ExecuteGuiThreadAsynchronousRequest(&BaseWindow::EnableInputAsynchronousProcedure,
                                                      static_cast<T*>(this));
        }
        L_CATCH_ADD_CALLER()
    }

    // ---- What the kinds supply -----------------------------------------------------

    virtual void OnEnableInput() = 0;
    virtual void OnDisableInput() = 0;

    unsigned int GetFlags() const { return m_flags; }
    unsigned int GetHelpTopic() const { return m_helpTopic; }
    bool IsInputEnabled() const { return m_inputEnabled != 0; }

protected:
    // ---- GUI thread ------------------------------------------------------------

    static void ShowAsynchronousProcedure(void* parameter)
    {
        T* window = static_cast<T*>(parameter);
        if (window->m_hWnd != nullptr)
        {
            return;
        }
        BaseWindowSupport::InitializeControls();
        window->Create(window->m_gui.GetResourceModule(), T::IDD, nullptr);
        window->m_created = 1;
        if (window->m_inputEnabled)
        {
            window->OnEnableInput();
        }
        else
        {
            window->OnDisableInput();
        }
    }

    static void HideAsynchronousProcedure(void* parameter)
    {
        T* window = static_cast<T*>(parameter);
        window->m_created = 0;
        window->Destroy();
    }

    static void EnableInputAsynchronousProcedure(void* parameter)
    {
        T* window = static_cast<T*>(parameter);
        if (window->m_hWnd == nullptr)
        {
            // Nobody could give the input: the window counts as closed.
            window->m_inputEnabled = 1;
            window->RegisterClosedWindow();
            return;
        }
        window->m_inputEnabled = 1;
        window->m_input = InputNone;
        L_CHECK_NZ(ResetEvent(window->m_inputEvent.get()));
        window->m_cursor = L_CHECK_NZ(LoadCursorW(nullptr, IDC_ARROW));
        if (window->m_hWnd != nullptr)
        {
            BaseWindowSupport::ApplyCursor(window->m_hWnd, window->m_cursor);
            window->OnEnableInput();
        }
    }

    // Takes `input` when the window accepts input; otherwise it is dropped.
    void RegisterInput(unsigned int input)
    {
        if (!m_inputEnabled)
        {
            return;
        }
        m_inputEnabled = 0;
        m_input = input;
        L_CHECK_NZ(SetEvent(m_inputEvent.get()));
        SetTimer(TimerWaitCursor, kWaitCursorDelay);
    }

    // The dialog has gone (or there is none): a window that accepts input
    // registers InputClose, which ends the wait of its caller.
    void RegisterClosedWindow()
    {
        if (!m_inputEnabled)
        {
            return;
        }
        m_inputEnabled = 0;
        m_input = InputClose;
        // Setting the window's own event does not fail; this runs while the
        // dialog is destroyed, where nothing may be thrown.
        SetEvent(m_inputEvent.get());
    }

    // The last message of the dialog, however it was destroyed.
    void OnFinalMessage() override { RegisterClosedWindow(); }

    // One step of the window's declared layout: the edges of `controls` that
    // their anchors name move by `delta` (gui/portable/ControlLayout.h).
    void ApplyLayout(std::initializer_list<ControlLayout::ControlAnchor> controls, ControlLayout::Delta delta)
    {
        BaseWindowSupport::ApplyLayout(m_hWnd, controls, delta);
    }

    // The same for the window's own rectangle.
    void ApplyWindowLayout(ControlLayout::Anchor anchor, ControlLayout::Delta delta)
    {
        BaseWindowSupport::ApplyWindowLayout(m_hWnd, anchor, delta);
    }

    // Control 2014 shows the GUI's picture. Without one (or with FlagNoPicture)
    // it is hidden and each control of `controls` widens leftwards into its
    // place: its left edge moves to the picture's.
    void SetPicture(std::initializer_list<unsigned int> controls)
    {
        HBITMAP picture = (m_flags & FlagNoPicture) ? nullptr : m_gui.GetPicture(m_hWnd);
        if (picture)
        {
            LCommon::System::BitmapHandle previous(reinterpret_cast<HBITMAP>(
                SendItem(IDC_PICTURE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture))));
            if (previous.get() == picture)
            {
                previous.release();
            }
            m_shownPicture = picture;
            return;
        }
        const RECT pictureRect = GetItemRect(IDC_PICTURE);
        ShowItem(IDC_PICTURE, false);
        for (unsigned int id : controls)
        {
            ApplyLayout({{id, ControlLayout::Anchor::LeftEdge}},
                        {pictureRect.left - GetItemRect(id).left, 0});
        }
    }

    // Centres the window on the previous window, on the recorded centre of the
    // last window, or on the desktop.
    void SetPosition()
    {
        m_gui.SetMinimized(IsIconic(m_hWnd) ? 1 : 0);
        int centerX = 0;
        int centerY = 0;
        if (m_previousWindow.Valid() && m_previousWindow->GetWindowHandle())
        {
            const RECT r = LCommon::Gui::Window(m_previousWindow->GetWindowHandle()).GetWindowRect();
            centerX = (r.left + r.right) / 2;
            centerY = (r.top + r.bottom) / 2;
        }
        else if (m_gui.GetWindowCenterX() != 0 || m_gui.GetWindowCenterY() != 0)
        {
            centerX = m_gui.GetWindowCenterX();
            centerY = m_gui.GetWindowCenterY();
        }
        else
        {
            const RECT r = LCommon::Gui::Window(L_CHECK_NZ(GetDesktopWindow())).GetWindowRect();
            centerX = (r.left + r.right) / 2;
            centerY = (r.top + r.bottom) / 2;
        }
        const RECT r = GetWindowRect();
        const int width = r.right - r.left;
        const int height = r.bottom - r.top;
        LCommon::Gui::Window::SetPosition(centerX - width / 2, centerY - height / 2);
    }

    // Fills rich-edit control `controlId` (or `control`, when not null) with
    // the text and its bold and link ranges; its background is painted from
    // `backgroundWindow`.
    void InitializeRichEditTextBox(unsigned int controlId, const LUnicodeString& text, HWND backgroundWindow,
                                   HWND control)
    {
        if (control == nullptr)
        {
            control = GetItem(controlId);
        }
        BaseWindowCommon::InitializeRichEditTextBox(control, controlId, text, backgroundWindow, m_hyperlinks);
    }

    LUnicodeString MakeTitle(const LUnicodeString& title) const
    {
        return BaseWindowSupport::MakeWindowTitle(title);
    }

    // ---- Message handlers ------------------------------------------------------

    L_BEGIN_MESSAGE_MAP()
    L_MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    L_MESSAGE_HANDLER(WM_TIMER, OnTimer)
    L_MESSAGE_HANDLER(WM_MOVE, OnMove)
    L_MESSAGE_HANDLER(WM_SYSCOMMAND, OnSysCommand)
    L_MESSAGE_HANDLER(WM_HELP, OnHelp)
    L_MESSAGE_HANDLER(WM_DESTROY, OnBaseDestroy)
    L_NOTIFY_CODE_HANDLER(EN_LINK, OnLink)
    L_COMMAND_HANDLER(IDC_LANGUAGE, CBN_SELENDOK, OnSelectedLanguage)
    L_COMMAND_HANDLER(IDOK, BN_CLICKED, OnOk)
    L_COMMAND_HANDLER(IDCANCEL, BN_CLICKED, OnCancel)
    L_END_MESSAGE_MAP()

    // What every kind does after it has filled its controls.
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, bool&)
    {
        if (m_flags & FlagNoClose)
        {
            HMENU menu = L_CHECK_NZ(GetSystemMenu(m_hWnd, FALSE));
            EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        }
        InitializeHelpLink();
        InitializeLanguageSelector();
        SetPosition();
        Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_gui.GetIcon()));
        if (m_flags & FlagPeriodicRefocus)
        {
            SetTimer(TimerRefocus, kRefocusInterval);
        }
        if (BaseWindowSupport::TakeSelectorFocusRequest() && (m_flags & FlagLanguageSelection))
        {
            // Rebuilt after a change made with the selector: the focus stays there.
            ::SetFocus(GetItem(IDC_LANGUAGE));
            return FALSE;
        }
        // The dialog manager sets the focus to the first control.
        return TRUE;
    }

    // The help link, hidden when the window has no help topic.
    void InitializeHelpLink()
    {
        if (m_helpTopic == 0)
        {
            ShowItem(IDC_HELP_LINK, false);
        }
        else
        {
            InitializeRichEditTextBox(IDC_HELP_LINK, m_gui.LoadStringW(StringId::kHelpLink), m_hWnd, nullptr);
        }
    }

    // The language selector with the GUI's languages, or, when the user may not
    // choose (by the setting or the window's flags), hidden, and the help link
    // moved into its place.
    void InitializeLanguageSelector()
    {
        if (PSE_GetInteger(L"Protection.Gui.UserCanSelectLanguage") == 0)
        {
            m_flags &= ~static_cast<unsigned int>(FlagLanguageSelection);
        }
        if (m_flags & FlagLanguageSelection)
        {
            FillLanguageSelector();
            return;
        }
        const long dx = GetItemRect(IDC_LANGUAGE).left - GetItemRect(IDC_HELP_LINK).left;
        ShowItem(IDC_LANGUAGE, false);
        ApplyLayout({{IDC_HELP_LINK, ControlLayout::Anchor::MoveX}}, {dx, 0});
    }

    void FillLanguageSelector()
    {
        const DefaultGui::LanguageList& languages = m_gui.GetLanguageInformation();
        for (unsigned int i = 0; i < languages.GetCount(); ++i)
        {
            const LRESULT index =
                SendItem(IDC_LANGUAGE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(languages[i].m_name.Str()));
            if (index != static_cast<LRESULT>(i))
            {
                BaseWindowSupport::ThrowErrorCode(__PRETTY_FUNCTION__, __LINE__);
            }
        }
        const unsigned int selected = m_gui.GetSelectedLanguage();
        if (selected < languages.GetCount() &&
            SendItem(IDC_LANGUAGE, CB_SETCURSEL, selected) != static_cast<LRESULT>(selected))
        {
            BaseWindowSupport::ThrowErrorCode(__PRETTY_FUNCTION__, __LINE__);
        }
    }

    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, bool&)
    {
        SetCursor(m_cursor);
        return TRUE;
    }

    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, bool& handled)
    {
        if (wParam == TimerWaitCursor)
        {
            KillTimer(TimerWaitCursor);
            if (!m_inputEnabled)
            {
                m_cursor = L_CHECK_NZ(LoadCursorW(nullptr, IDC_WAIT));
                BaseWindowSupport::ApplyCursor(m_hWnd, m_cursor);
                static_cast<T*>(this)->OnDisableInput();
            }
            return 0;
        }
        if (wParam == TimerRefocus)
        {
            if (!m_previousWindow.Valid())
            {
                m_gui.SetWindowCenterX(0);
                m_gui.SetWindowCenterY(0);
            }
            SetPosition();
            SetForegroundWindow(m_hWnd);
            return 0;
        }
        handled = false;
        return 0;
    }

    LRESULT OnMove(UINT, WPARAM, LPARAM, bool&)
    {
        const bool minimized = IsIconic(m_hWnd) != FALSE;
        m_gui.SetMinimized(minimized ? 1 : 0);
        if (!minimized)
        {
            const RECT r = GetWindowRect();
            m_gui.SetWindowCenterX((r.left + r.right) / 2);
            m_gui.SetWindowCenterY((r.top + r.bottom) / 2);
        }
        return 0;
    }

    LRESULT OnSysCommand(UINT, WPARAM wParam, LPARAM, bool& handled)
    {
        if ((wParam & 0xFFF0) != SC_CLOSE)
        {
            handled = false;
            return 0;
        }
        // Without FlagNoClose the close command is an input; with it, the
        // command is swallowed (the dialog manager would turn it into Escape).
        if (!(m_flags & FlagNoClose))
        {
            RegisterInput(InputClose);
        }
        return 0;
    }

    LRESULT OnHelp(UINT, WPARAM, LPARAM, bool& handled)
    {
        if (m_helpTopic == 0)
        {
            handled = false;
            return 0;
        }
        RegisterInput(InputHelp);
        return TRUE;
    }

    LRESULT OnBaseDestroy(UINT, WPARAM, LPARAM, bool& handled)
    {
        // A control that copied the picture owns the copy; the shared picture stays.
        HWND pictureControl = GetDlgItem(m_hWnd, IDC_PICTURE);
        if (pictureControl && m_shownPicture)
        {
            LCommon::System::BitmapHandle shown(
                reinterpret_cast<HBITMAP>(SendMessageW(pictureControl, STM_SETIMAGE, IMAGE_BITMAP, 0)));
            if (shown.get() == m_shownPicture)
            {
                shown.release();
            }
            m_shownPicture = nullptr;
        }
        KillTimer(TimerWaitCursor);
        KillTimer(TimerRefocus);
        handled = false;
        return 0;
    }

    LRESULT OnLink(int, NMHDR* header, bool&)
    {
        const ENLINK* link = reinterpret_cast<const ENLINK*>(header);
        // A click that follows another one at the same place within the
        // double-click time arrives as a double click: it is a click all the
        // same (when the first one was refused, it is the one that counts).
        if (link->msg != WM_LBUTTONDOWN && link->msg != WM_LBUTTONDBLCLK)
        {
            return 0;
        }
        // The notified range is the run of link text around the click: the
        // character under the mouse tells which link of the run it is.
        HWND control = header->hwndFrom != nullptr ? header->hwndFrom
                                                   : GetDlgItem(m_hWnd, static_cast<int>(header->idFrom));
        const long clicked = control != nullptr ? BaseWindowCommon::CharacterAt(control, link->lParam) : -1;
        const unsigned int input =
            BaseWindowCommon::FindHyperlinkInput(m_hyperlinks, static_cast<unsigned int>(header->idFrom),
                                                 link->chrg.cpMin, link->chrg.cpMax, clicked);
        if (input != 0)
        {
            RegisterInput(input);
        }
        return 1;
    }

    LRESULT OnSelectedLanguage(WORD, WORD, HWND, bool&)
    {
        const LRESULT selection = SendItem(IDC_LANGUAGE, CB_GETCURSEL);
        const DefaultGui::LanguageList& languages = m_gui.GetLanguageInformation();
        if (selection < 0 || static_cast<unsigned long long>(selection) >= languages.GetCount())
        {
            return 0;
        }
        if (!m_inputEnabled)
        {
            // The caller is busy with the previous input and would not rebuild
            // the window: the language stays as it is.
            SendItem(IDC_LANGUAGE, CB_SETCURSEL, m_gui.GetSelectedLanguage());
            return 0;
        }
        m_gui.SelectLanguage(static_cast<unsigned int>(selection));
        PSE_WriteInteger(L"Protection.Gui.LanguageId", PSE_GetInteger(L"Protection.Gui.LanguageId"));
        RegisterInput(InputLanguageChanged);
        BaseWindowSupport::RequestSelectorFocus();
        return 0;
    }

    LRESULT OnOk(WORD, WORD, HWND, bool& handled)
    {
        if (m_okResult == 0)
        {
            handled = false;
            return 0;
        }
        RegisterInput(m_okResult);
        return 0;
    }

    LRESULT OnCancel(WORD, WORD, HWND, bool& handled)
    {
        if (m_cancelResult == 0)
        {
            handled = false;
            return 0;
        }
        RegisterInput(m_cancelResult);
        return 0;
    }

    BaseWindowCommon::HyperlinkList m_hyperlinks;
    DefaultGui& m_gui;
    LPtrRef<IBaseWindow> m_previousWindow;
    std::atomic<int> m_created;
    std::atomic<int> m_inputEnabled;
    std::atomic<unsigned int> m_input;
    LCommon::System::KernelHandle m_inputEvent;
    HCURSOR m_cursor;
    unsigned int m_okResult;
    unsigned int m_cancelResult;
    unsigned int m_flags;
    unsigned int m_helpTopic;

private:
    // The GUI's picture while control IDC_PICTURE shows it (the GUI keeps it).
    HBITMAP m_shownPicture = nullptr;
    std::atomic<unsigned int> m_referenceCount;
};
