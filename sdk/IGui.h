#pragma once

// The GUI of the process: the object through which the rest of the process
// shows windows and waits for the user. The built-in GUI implements it, and a
// GUI plug-in may supply its own (see PSU_CreateObjects in Exports.h).
//
// Every operation may be called from any thread except the GUI's own thread,
// and blocks the caller while a window waits for the user. Texts are UTF-16;
// string ids are those of the process's string blocks (PSE_LoadString).
// Window flags and input values are those of IBaseWindow.

#include <windows.h>

#include "IBaseWindow.h"
#include "PseString.h"

class ILogic;

class IGui
{
public:
    // One entry of the language list: the name shown to the user and the
    // Windows language id. The name belongs to the caller; SetLanguageInformation
    // copies it.
    struct LanguageInformation
    {
        const wchar_t* m_name;
        unsigned int m_languageId;
    };

    // Results of ShowErrorWindow and ShowErrorWindowSimple (besides
    // IBaseWindow::InputHyperlinkBase + n for hyperlink n, and
    // IBaseWindow::InputLanguageChanged from ShowErrorWindowSimple).
    enum ErrorWindowResults : unsigned int
    {
        // The first offered button, or leaving when the first button is "Exit".
        ResultFirstButton = 0xFF00,
        // "Exit" or the close command when the first button is not "Exit".
        ResultExit = 0xFF06,
        // The second offered button.
        ResultSecondButton = 0xFF08,
    };

    // Options of ShowStartupWindow.
    enum StartupOptions : unsigned int
    {
        OptionRegisterEventLog = 0x800,
    };

    // Stores the companion logic object; it must not be null. Called once,
    // right after creation.
    virtual void SetLogic(ILogic* logic) = 0;
    // Hides the current page (if any) and discards the preserved pages.
    virtual void HidePage() = 0;
    // Non-zero once the process has shown any window.
    virtual int IsWindowShown() = 0;

    // The program's version "a.b.c.d".
    virtual PseString FormatVersion() = 0;
    // The short error code of a status: the upper-case hexadecimal string id of
    // a system status, otherwise of the status itself.
    virtual PseString FormatErrorCode(unsigned int status) = 0;
    // FormatVersion, "; ", FormatErrorCode.
    virtual PseString FormatVersionAndErrorCode(unsigned int status) = 0;

    // The error window for a status. `button1` and `button2` are string ids of
    // button captions (0: no second button). `extra` and the last argument
    // carry nothing (pass an empty text and false).
    virtual unsigned int ShowErrorWindow(unsigned int status, unsigned int button1, unsigned int button2,
                                         unsigned int flags, const wchar_t* extra, bool reserved) = 0;
    // The error window for given texts: `details` is the short description
    // shown in the support window, `reportDetails` the long one written into the
    // error report. The last argument is not used (pass false).
    virtual unsigned int ShowErrorWindowSimple(const wchar_t* text, const wchar_t* details,
                                               const wchar_t* reportDetails, unsigned int button1,
                                               unsigned int button2, unsigned int flags, bool reserved) = 0;

    // Whether the current page is a progress-bar window.
    virtual bool IsProgressBarWindowShown() = 0;
    // Shows a progress-bar window with a "Cancel" button as the current page;
    // returns at once.
    virtual void ShowProgressBarWindow(unsigned int titleId, unsigned int textId) = 0;
    // Fills the bar of the current progress-bar window within about
    // `milliseconds` and returns when it is full.
    virtual void FillProgressBarWindow(unsigned int milliseconds) = 0;
    // Lets the bar creep towards full (the remaining distance halves every
    // `milliseconds`); returns at once.
    virtual void AnimateProgressBarWindow(unsigned int milliseconds) = 0;

    // The option page offering the options of the `options` mask; returns the
    // chosen option, or 1 when the user cancelled. The last two arguments carry
    // nothing (pass 0).
    virtual unsigned int ShowStartupWindow(unsigned int options, unsigned int reserved1,
                                           unsigned int reserved2) = 0;

    // A message window with an OK button; the three forms take the text itself
    // (never translated, so the language selector is not offered), a string id
    // with flags, or a string id with the flags FlagLanguageSelection and
    // FlagNoClose. The window stays the current page until the next page change.
    virtual void ShowReportWindow(const wchar_t* text, unsigned int helpTopic, unsigned int flags) = 0;
    virtual void ShowReportWindow(unsigned int textId, unsigned int helpTopic, unsigned int flags) = 0;
    virtual void ShowReportWindow(unsigned int textId, unsigned int helpTopic) = 0;

    // Copies the list of user-interface languages (`count` entries) and selects
    // entry `selected`. Called once after creation.
    virtual void SetLanguageInformation(const LanguageInformation* languages, unsigned int count,
                                        unsigned int selected) = 0;

protected:
    // The object is never deleted through this interface: the built-in GUI is
    // ended by its creator, a plug-in's by its PSU_DeleteObjects.
    ~IGui() {}
};
