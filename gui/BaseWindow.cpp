// What the window base shares between its instantiations.

#include "gui/BaseWindow.h"

#include "sdk/PseStrings.h"

namespace BaseWindowSupport
{

void ThrowErrorCode(const char* location, unsigned int line)
{
    // The last error is read here, so a caller must make no other API call between the failure and
    // this one.
    LThrowErrorCode(GetLastError(), location, line);
}

LUnicodeString GetStringSetting(const wchar_t* name)
{
    return TakePseString(PSE_GetString(name));
}

LUnicodeString MakeWindowTitle(const LUnicodeString& title)
{
    const LUnicodeString product = GetStringSetting(L"Protection.Gui.About.Product");
    // Tested first, so two empty strings give an empty title with no stray separator.
    if (title.IsEmpty())
    {
        return product;
    }
    if (product.IsEmpty())
    {
        return title;
    }
    return product + LW(" - ") + title;
}

void InitializeControls()
{
    static bool initialized = false;
    if (initialized)
    {
        return;
    }
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    L_CHECK_NZ(InitCommonControlsEx(&controls));
    // Set only after the check has passed, so a failed registration is tried again for the next
    // window.
    initialized = true;
}

namespace
{

ControlLayout::Rect ToLayoutRect(const RECT& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

RECT ToRect(const ControlLayout::Rect& r)
{
    return {r.m_left, r.m_top, r.m_right, r.m_bottom};
}

} // namespace

void ApplyLayout(HWND dialog, std::initializer_list<ControlLayout::ControlAnchor> controls,
                 ControlLayout::Delta delta)
{
    const LCommon::Gui::Window window(dialog);
    for (const ControlLayout::ControlAnchor& control : controls)
    {
        // Read afresh for each entry, so successive steps add up: a left edge at 110 moved by -100
        // ends at 10, and the next step starts from there.
        const RECT r = window.GetItemRect(control.m_id);
        window.Item(control.m_id)
            .Move(ToRect(ControlLayout::Apply(ToLayoutRect(r), control.m_anchor, delta)), false);
    }
}

void ApplyWindowLayout(HWND dialog, ControlLayout::Anchor anchor, ControlLayout::Delta delta)
{
    const LCommon::Gui::Window window(dialog);
    window.Move(ToRect(ControlLayout::Apply(ToLayoutRect(window.GetWindowRect()), anchor, delta)), false);
}

void ApplyCursor(HWND window, HCURSOR cursor)
{
    POINT point = {};
    RECT rectangle = {};
    // Both calls use screen coordinates. Without this, a still mouse would keep the old cursor
    // until the next WM_SETCURSOR.
    if (GetCursorPos(&point) && GetWindowRect(window, &rectangle) && PtInRect(&rectangle, point))
    {
        SetCursor(cursor);
    }
}

namespace
{

// Windows are created and their messages handled on the GUI thread only; each
// GUI has a thread of its own.
thread_local bool selectorFocusRequested = false;

} // namespace

void RequestSelectorFocus()
{
    selectorFocusRequested = true;
}

bool TakeSelectorFocusRequest()
{
    const bool requested = selectorFocusRequested;
    // Cleared whatever the caller does with the answer: OnInitDialog takes the request before it
    // tests FlagLanguageSelection, so a window without a selector does not pass it on to a later
    // one.
    selectorFocusRequested = false;
    return requested;
}

} // namespace BaseWindowSupport
