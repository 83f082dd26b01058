#pragma once

// A modeless dialog created from a template of a given module, with a message
// map of typed handlers.
//
// A derived class declares its map:
//
//     L_BEGIN_MESSAGE_MAP()
//         L_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
//         L_COMMAND_HANDLER(IDOK, BN_CLICKED, OnOk)
//         L_NOTIFY_CODE_HANDLER(EN_LINK, OnLink)
//         L_CHAIN_MESSAGE_MAP(Base)
//     L_END_MESSAGE_MAP()
//
// with handlers of the forms
//
//     LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
//     LRESULT OnCommand(WORD code, WORD id, HWND control, bool& handled);
//     LRESULT OnNotify(int id, NMHDR* header, bool& handled);
//
// A handler that clears `handled` lets the message go on to the next entry and
// finally to the dialog manager's default processing. Entries are tried in
// order, so a derived map that chains to its base comes first.
//
// A dialog takes only input that was made while it was shown: the message loop
// asks DropsEarlierInput before it hands on a message, so that a key or a click
// made before the dialog came up (the second click of a double click on the
// window it replaced, a key still queued while it was made) does not reach it.
//
// Exceptions must not unwind through the system's dialog code: one that leaves
// a handler is kept, the message counts as not handled, and the exception is
// raised again when Create returns (messages during creation) or when the
// message loop calls RethrowPendingException after dispatching.

#include "lcommon/gui/Window.h"

#include <exception>

namespace LCommon
{
namespace Gui
{

// The dialog's handle is the window's (m_hWnd), from WM_INITDIALOG until
// WM_NCDESTROY; an object that goes while its dialog still exists destroys the dialog.
class ModelessDialog : public Window
{
public:
    ModelessDialog() = default;
    virtual ~ModelessDialog();

    ModelessDialog(const ModelessDialog&) = delete;
    ModelessDialog& operator=(const ModelessDialog&) = delete;

    // Creates the dialog of template `templateId` of `module` (no parent: a
    // top-level window). A dialog that cannot be created raises the Win32 error.
    HWND Create(HINSTANCE module, unsigned int templateId, HWND parent = nullptr);
    // Destroys the dialog, when there is one.
    void Destroy();

    // Raises the exception a handler of this thread left, if any.
    static void RethrowPendingException();

    // The help key for the modeless dialog `dialog`, for the message loop to
    // call before the dialog manager sees `message`: F1 pressed in the dialog
    // (on any of its controls, or on the dialog itself when no control has the
    // focus) sends WM_HELP to the dialog once. The key is consumed, and so is
    // any WM_KEYF1 the system derives from it, so that help is asked for once
    // however the system turns the key into help. Returns whether the message
    // was consumed.
    static bool TranslateHelpKey(HWND dialog, const MSG& message);

    // For the message loop of the dialogs' thread, before anything else sees
    // `message`: whether it is input that its dialog must not take, because it
    // was made before the dialog was shown. These are a key pressed or a mouse
    // button pressed (on the client area or the frame) before that moment, and
    // the further clicks of a run of quick clicks at one place that began
    // before it (each the second click of a double click with the one before
    // it, by the system's double-click time and rectangle), such as the second
    // click of a double click on the window the dialog replaced. Such a
    // message is dropped: the loop neither translates nor dispatches it. Other
    // messages, and input for windows that are not dialogs of this class, pass.
    static bool DropsEarlierInput(const MSG& message);
    // When the dialog of `window` was last shown (GetTickCount); false when
    // `window` is not a shown dialog of this class.
    static bool GetShownTime(HWND window, DWORD& time);

protected:
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      LRESULT& result) = 0;
    // The last message of the dialog has been handled; the handle is gone.
    virtual void OnFinalMessage() {}

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static std::exception_ptr& Pending();
};

} // namespace Gui
} // namespace LCommon

#define L_BEGIN_MESSAGE_MAP()                                                                                \
    bool ProcessWindowMessage(HWND lWindow_, UINT lMessage_, WPARAM lWParam_, LPARAM lLParam_,               \
                              LRESULT& lResult_) override                                                    \
    {                                                                                                        \
        (void)lWindow_;                                                                                      \
        bool lHandled_ = true;

#define L_MESSAGE_HANDLER(message, handler)                                                                  \
    if (lMessage_ == (message))                                                                              \
    {                                                                                                        \
        lHandled_ = true;                                                                                    \
        lResult_ = handler(lMessage_, lWParam_, lLParam_, lHandled_);                                        \
        if (lHandled_)                                                                                       \
        {                                                                                                    \
            return true;                                                                                     \
        }                                                                                                    \
    }

#define L_COMMAND_RANGE_HANDLER(firstId, lastId, code, handler)                                              \
    if (lMessage_ == WM_COMMAND && LOWORD(lWParam_) >= (firstId) && LOWORD(lWParam_) <= (lastId) &&          \
        HIWORD(lWParam_) == (code))                                                                          \
    {                                                                                                        \
        lHandled_ = true;                                                                                    \
        lResult_ = handler(HIWORD(lWParam_), LOWORD(lWParam_), reinterpret_cast<HWND>(lLParam_), lHandled_); \
        if (lHandled_)                                                                                       \
        {                                                                                                    \
            return true;                                                                                     \
        }                                                                                                    \
    }

#define L_COMMAND_HANDLER(id, code, handler) L_COMMAND_RANGE_HANDLER(id, id, code, handler)

#define L_NOTIFY_CODE_HANDLER(notifyCode, handler)                                                           \
    if (lMessage_ == WM_NOTIFY && reinterpret_cast<NMHDR*>(lLParam_)->code == (notifyCode))                  \
    {                                                                                                        \
        lHandled_ = true;                                                                                    \
        lResult_ = handler(static_cast<int>(lWParam_), reinterpret_cast<NMHDR*>(lLParam_), lHandled_);       \
        if (lHandled_)                                                                                       \
        {                                                                                                    \
            return true;                                                                                     \
        }                                                                                                    \
    }

#define L_CHAIN_MESSAGE_MAP(base)                                                                            \
    if (base::ProcessWindowMessage(lWindow_, lMessage_, lWParam_, lLParam_, lResult_))                       \
    {                                                                                                        \
        return true;                                                                                         \
    }

#define L_END_MESSAGE_MAP()                                                                                  \
    (void)lHandled_;                                                                                         \
    return false;                                                                                            \
    }
