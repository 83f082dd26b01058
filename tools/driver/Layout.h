#pragma once

// Whether the texts of a real window fit: the one measurement behind the
// clipping tests and the layout checker (kelvarn-layout).
//
// A text is measured in the font its control draws with, plus what the control
// needs around it (a button's edges and focus rectangle, a radio button's
// check mark, a combo box's drop-down arrow, a group box's indent). A window's
// title is measured in the caption font against its title bar less the
// caption buttons and the icon. Works across processes: only window texts,
// rectangles and styles are read; a control of another process is measured in
// the dialog templates' font ("MS Shell Dlg", 8 points) at the window's
// resolution, since its font handle means nothing in this process.

#include <windows.h>

#include <string>
#include <vector>

namespace WindowDriver
{

// What a text needs around it inside its control.
enum class TextKind
{
    Button,
    GroupBox,
    Radio,
    Link,
    ComboBox,
    Static,
};

// The width of `text` in the font of `window` (the dialog font for its controls).
int MeasureText(HWND window, const std::wstring& text);
// The family of the font that `window` draws with, as the system realises it.
std::wstring GetFontFace(HWND window);

// The width the control needs to show `text` whole, as a control of `kind`.
int NeededWidth(HWND control, const std::wstring& text, TextKind kind);
// The width that is there for a text of `kind` in the control: the client
// width, and for a combo box its window width.
int AvailableWidth(HWND control, TextKind kind);
// The kind of text a control shows, from its class and style.
TextKind KindOf(HWND control);

// Whether a multi-line text box shows a vertical scroll bar that can be used:
// its text does not fit.
bool NeedsScrollBar(HWND textBox);
// The height the text of a multi-line text box needs (its lines as laid out
// in the box's width).
int NeededTextHeight(HWND textBox);

enum class LayoutProblem
{
    Clipped,     // the text is wider than its control
    Cut,         // the text needs more lines than its control shows, and it cannot scroll
    Overlapping, // the control overlaps another visible control
    Outside,     // the control lies partly outside the window's client area
};

struct LayoutFinding
{
    LayoutProblem problem;
    // The control (the window itself for its title).
    HWND control;
    unsigned int id;
    std::wstring className;
    std::wstring text;
    // What the text needs and what it has, in pixels (for Overlapping and
    // Outside: the control's size and the overlap or the part outside).
    SIZE needed;
    SIZE available;
    // For Overlapping: the other control's id.
    unsigned int otherId;
};

// The problems of one control's text, as CheckLayout finds them: the text (for a
// combo box its longest entry, against the closed box) clipped or cut; none for
// a control without text. `dpi` as for CheckLayout.
std::vector<LayoutFinding> CheckControlText(HWND control, int dpi = 0);

// Every problem of the window's visible controls and of its title, measured at
// `dpi` dots per inch (0: the window's own, as this process can tell it; for a
// window of another process the caller may know better: the resolution that
// process started with).
std::vector<LayoutFinding> CheckLayout(HWND window, int dpi = 0);
// "clipped", "cut", "overlapping", "outside".
const wchar_t* ProblemName(LayoutProblem problem);
// One line for a finding: control, class, text, problem and the size needed.
std::wstring DescribeFinding(const LayoutFinding& finding);

} // namespace WindowDriver
