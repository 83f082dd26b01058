#pragma once

// What every window shares for its rich-edit text boxes: filling a control
// from a text with bold and hyperlink markup, finding the link of a click, and
// the subclass procedure that paints each control's background from the
// window behind it.

#include "lcommon/core/LClassArray.h"
#include "lcommon/core/LUnicodeString.h"
#include "sdk/IBaseWindow.h"

#include <windows.h>

#include <map>

// One clickable range of a window's text boxes.
struct RichTextHyperlink
{
    // The input registered on a click: 0xFF80 + n for the link {hn}.
    unsigned int m_input;
    // The rich-edit control that holds the link.
    unsigned int m_controlId;
    // Character indexes of the first character of the link text and just after it.
    int m_start;
    int m_end;
};

class BaseWindowCommon
{
public:
    typedef LClassArray<RichTextHyperlink> HyperlinkList;

    // Fills `control` (the dialog item `controlId`; when `control` is null, that
    // item of `backgroundWindow`) with `text`: line feeds removed, markup
    // stripped (gui/portable/Markup.h), bold and link ranges formatted. The
    // control's links replace those it had in `links` (of two links with the
    // same number, the last one counts); an empty range is neither formatted
    // nor recorded. The control is subclassed so that its background is painted
    // from `backgroundWindow`. Window-system failures raise the Win32 error.
    static void InitializeRichEditTextBox(HWND control, unsigned int controlId, const LUnicodeString& text,
                                          HWND backgroundWindow, HyperlinkList& links);

    // The input of the link of `controlId` that a click on character `clicked`
    // lands on, when the control notified the run of link text [start, end)
    // around it. Neighbouring links form one run, and a link over several
    // paragraphs a run in each, so the run alone does not tell the link: the
    // clicked character does (taken into the run when it lies outside). With no
    // clicked character (-1), the one link that overlaps the run. 0 when no link
    // of the control matches.
    static unsigned int FindHyperlinkInput(const HyperlinkList& links, unsigned int controlId, long start,
                                           long end, long clicked);

    // Whether `input` is the input of a link (0xFF80 + n for the links the
    // markup makes, help included).
    static bool IsHyperlinkInput(unsigned int input);

    // The next input of `window` (its WaitForInput) other than a click on a link
    // numbered `handledLinks` or more: a window does nothing for a link it does
    // not hand its caller, and goes on waiting.
    static unsigned int WaitForHandledInput(IBaseWindow& window, unsigned int handledLinks);

    // The character of `control` (a rich-edit control) under the point
    // `clientPoint` of its client area, packed as a mouse message packs it; -1
    // when there is none.
    static long CharacterAt(HWND control, LPARAM clientPoint);

    // The subclass procedure of every control filled by InitializeRichEditTextBox.
    static LRESULT CALLBACK RichEditWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The window whose picture is painted behind `control`; null once the
    // control is destroyed (or when it was never filled).
    static HWND GetBackgroundWindow(HWND control);

private:
    // Paints the part of the control's background window that lies under the
    // control into `dc` (the control's own device context when null).
    static LRESULT PaintBackground(HWND control, HDC dc);
    static void Subclass(HWND control);

    // Control -> background window, for every subclassed control that exists.
    // Like everything else here, used on the GUI thread only.
    static std::map<HWND, HWND> m_richEditBackgroundWindows;
    // The rich-edit class's own window procedure (from the first subclassed control).
    static WNDPROC m_richEditClassProcedure;
    // Set while a background window prints itself: the messages that print
    // reaches the controls with go to the class procedure.
    static bool m_paintingBackground;
};
