#pragma once

// A window of the GUI: a modeless dialog that a caller thread shows as a page,
// then waits on for one input value. The dialog itself is created, pumped and
// destroyed on the GUI thread; every operation below is called on a caller
// thread (never on the GUI thread, which would wait for itself).

#include <windows.h>

#include "IReferenceCounter.h"

class IBaseWindow : public IReferenceCounter
{
public:
    // Window flags (the `flags` arguments of the IGui operations).
    enum Flags : unsigned int
    {
        // Show the language selector (unless the setting
        // "Protection.Gui.UserCanSelectLanguage" is 0).
        FlagLanguageSelection = 0x02,
        // The title bar's close command does nothing.
        FlagNoClose = 0x04,
        // Never show the picture.
        FlagNoPicture = 0x10,
        // Every 30 seconds re-centre the window and bring it to the foreground.
        FlagPeriodicRefocus = 0x20,
    };

    // Input values (results of WaitForInput and GetInput).
    enum Inputs : unsigned int
    {
        // Push button n (0..3) is InputButton0 + n.
        InputButton0 = 2000,
        InputButton1 = 2001,
        InputButton2 = 2002,
        InputButton3 = 2003,
        // The user picked another language.
        InputLanguageChanged = 2008,
        // The title bar's close command.
        InputClose = 0xFF06,
        // Hyperlink n of the text is InputHyperlinkBase + n.
        InputHyperlinkBase = 0xFF80,
        // Help requested (F1 or the help link).
        InputHelp = 0xFF90,
        // Nothing registered yet.
        InputNone = 0xFFFF,
    };

    // The window given to the last Show, with one reference added for the
    // caller (who releases it); null when none was given.
    virtual IBaseWindow* GetPreviousWindow() = 0;
    // The dialog window; null while no dialog exists.
    virtual HWND GetWindowHandle() = 0;
    // A second window that the GUI thread also offers to IsDialogMessageW; may be null.
    virtual HWND GetSecondaryWindowHandle() = 0;
    // Creates the dialog on the GUI thread. The window keeps a reference to
    // `previous` (which may be null) until the next Show.
    virtual void Show(IBaseWindow* previous) = 0;
    // Destroys the dialog on the GUI thread; the object can be shown again.
    virtual void Hide() = 0;
    // The last registered input, without waiting.
    virtual unsigned int GetInput() = 0;
    // Accepts input again and waits for the next one.
    virtual unsigned int WaitForInput() = 0;
    // Accepts input again without waiting.
    virtual void EnableInput() = 0;
};
