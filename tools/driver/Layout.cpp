#include "tools/driver/Layout.h"

#include "tools/driver/WindowDriver.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cwchar>

namespace WindowDriver
{

namespace
{

// The dots per inch of `window`: of its process's awareness, else of this process's screen.
int DpiOf(HWND window)
{
    typedef UINT(WINAPI * DpiForWindow)(HWND);
    static const DpiForWindow dpiForWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow != nullptr)
    {
        const UINT dpi = dpiForWindow(window);
        if (dpi != 0)
        {
            return static_cast<int>(dpi);
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A system metric at `dpi` dots per inch.
int Metric(int dpi, int index)
{
    typedef int(WINAPI * MetricsForDpi)(int, UINT);
    static const MetricsForDpi metricsForDpi = reinterpret_cast<MetricsForDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    return metricsForDpi != nullptr ? metricsForDpi(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

// The caption font at `dpi` dots per inch.
LOGFONTW CaptionFont(int dpi)
{
    typedef BOOL(WINAPI * ParametersForDpi)(UINT, UINT, void*, UINT, UINT);
    static const ParametersForDpi parametersForDpi =
        reinterpret_cast<ParametersForDpi>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (parametersForDpi == nullptr ||
        !parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, static_cast<UINT>(dpi)))
    {
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    }
    return metrics.lfCaptionFont;
}

// A font of this process that draws like the font of `window`: its own font when the window
// belongs to this process; for a window of another process (whose font handle means nothing
// here) the font of the dialog templates, "MS Shell Dlg" at 8 points, at `dpi` dots per inch.
class WindowFont
{
public:
    WindowFont(HWND window, int dpi)
    {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        HFONT font = owner == GetCurrentProcessId()
                         ? reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0))
                         : nullptr;
        LOGFONTW description = {};
        if (font == nullptr || GetObjectW(font, sizeof(description), &description) != sizeof(description))
        {
            description = LOGFONTW{};
            description.lfHeight = -MulDiv(8, dpi, 72);
            description.lfWeight = FW_NORMAL;
            description.lfCharSet = DEFAULT_CHARSET;
            wcscpy(description.lfFaceName, L"MS Shell Dlg");
        }
        m_font = CreateFontIndirectW(&description);
    }
    explicit WindowFont(const LOGFONTW& description) : m_font(CreateFontIndirectW(&description)) {}
    ~WindowFont() { DeleteObject(m_font); }
    WindowFont(const WindowFont&) = delete;
    WindowFont& operator=(const WindowFont&) = delete;
    HFONT Get() const { return m_font; }

private:
    HFONT m_font;
};

// A memory device context with a font selected.
class MeasuringContext
{
public:
    explicit MeasuringContext(HFONT font) : m_dc(CreateCompatibleDC(nullptr))
    {
        m_previous = SelectObject(m_dc, font);
    }
    ~MeasuringContext()
    {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
    }
    MeasuringContext(const MeasuringContext&) = delete;
    MeasuringContext& operator=(const MeasuringContext&) = delete;

    int Width(const std::wstring& text) const
    {
        SIZE size = {};
        GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
    int LineHeight() const
    {
        TEXTMETRICW metrics = {};
        GetTextMetricsW(m_dc, &metrics);
        return metrics.tmHeight;
    }
    // The room of one character: the font's average character or its digit zero, whichever is
    // wider (the fonts of some scripts have a narrow average and wide Latin letters).
    int CharacterWidth() const
    {
        TEXTMETRICW metrics = {};
        GetTextMetricsW(m_dc, &metrics);
        return std::max(static_cast<int>(metrics.tmAveCharWidth), Width(L"0"));
    }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

int NeededWidthAt(HWND control, const std::wstring& text, TextKind kind, int dpi);
int NeededTextHeightAt(HWND textBox, int dpi);

bool HasClass(HWND window, const wchar_t* prefix)
{
    return _wcsnicmp(GetWindowClass(window).c_str(), prefix, wcslen(prefix)) == 0;
}

LONG Style(HWND window)
{
    return GetWindowLongW(window, GWL_STYLE);
}

SIZE ClientSize(HWND window)
{
    RECT client = {};
    GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

// The rectangle of `control` in the client coordinates of `window`.
RECT RectIn(HWND window, HWND control)
{
    RECT rectangle = GetScreenRect(control);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rectangle), 2);
    return rectangle;
}

// The longest entry of a combo box (its own text when it has no list).
std::wstring LongestComboEntry(HWND combo, const MeasuringContext& measure)
{
    std::wstring longest = GetText(combo);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length <= 0)
        {
            continue;
        }
        std::vector<wchar_t> entry(static_cast<size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data()));
        const std::wstring text(entry.data());
        if (measure.Width(text) > measure.Width(longest))
        {
            longest = text;
        }
    }
    return longest;
}

// The text a control shows, as measured: without accelerator marks where the control
// draws them as underlines.
std::wstring ShownText(HWND control, TextKind kind)
{
    const std::wstring text = GetText(control);
    return kind == TextKind::Button || kind == TextKind::GroupBox || kind == TextKind::Radio ||
                   kind == TextKind::Static
               ? WithoutAccelerators(text)
               : text;
}

// The title bar's room for the title: the window's width less its frame, the caption
// buttons and the icon.
int TitleRoom(HWND window, int dpi)
{
    const LONG style = Style(window);
    const LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    RECT frame = {0, 0, 0, 0};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(style), FALSE, static_cast<DWORD>(exStyle));
    const RECT outer = GetScreenRect(window);
    int room = (outer.right - outer.left) - (frame.right - frame.left);
    if (style & WS_SYSMENU)
    {
        const int buttons = 1 + ((style & WS_MINIMIZEBOX) || (style & WS_MAXIMIZEBOX) ? 2 : 0);
        room -= buttons * Metric(dpi, SM_CXSIZE);
        if (!(exStyle & WS_EX_DLGMODALFRAME) && SendMessageW(window, WM_GETICON, ICON_SMALL2, 0) != 0)
        {
            room -= Metric(dpi, SM_CXSMICON) + 2;
        }
    }
    // The caption's text starts a little in from its edges.
    return room - 2 * Metric(dpi, SM_CXEDGE) - 4;
}

void CheckTitle(HWND window, int dpi, std::vector<LayoutFinding>& findings)
{
    const LONG style = Style(window);
    const std::wstring title = GetText(window);
    if ((style & WS_CAPTION) != WS_CAPTION || title.empty())
    {
        return;
    }
    WindowFont font(CaptionFont(dpi));
    MeasuringContext measure(font.Get());
    const int needed = measure.Width(title);
    const int room = TitleRoom(window, dpi);
    if (needed > room)
    {
        findings.push_back(LayoutFinding{LayoutProblem::Clipped, window, 0, GetWindowClass(window), title,
                                         SIZE{needed, measure.LineHeight()},
                                         SIZE{room, Metric(dpi, SM_CYCAPTION)}, 0});
    }
}

void AddTextFindings(HWND control, int dpi, std::vector<LayoutFinding>& findings)
{
    const std::wstring className = GetWindowClass(control);
    const unsigned int id = static_cast<unsigned int>(GetDlgCtrlID(control));
    const LONG style = Style(control);
    const bool richEdit = HasClass(control, L"RichEdit");
    const bool edit = richEdit || HasClass(control, L"Edit");
    if (edit && (style & ES_MULTILINE))
    {
        // A text box that scrolls shows all of its text; one that cannot scroll cuts what does
        // not fit.
        const SIZE client = ClientSize(control);
        if (!NeedsScrollBar(control) && NeededTextHeightAt(control, dpi) > client.cy)
        {
            findings.push_back(LayoutFinding{LayoutProblem::Cut, control, id, className, GetText(control),
                                             SIZE{client.cx, NeededTextHeightAt(control, dpi)}, client, 0});
        }
        return;
    }
    if (HasClass(control, L"Static") &&
        ((style & SS_TYPEMASK) == SS_BITMAP || (style & SS_TYPEMASK) == SS_ICON))
    {
        return;
    }
    if (!edit && !HasClass(control, L"Button") && !HasClass(control, L"Static") &&
        !HasClass(control, L"ComboBox"))
    {
        return;
    }
    const TextKind kind = KindOf(control);
    const std::wstring text = kind == TextKind::ComboBox ? std::wstring() : ShownText(control, kind);
    WindowFont font(control, dpi);
    MeasuringContext measure(font.Get());
    const std::wstring measured = kind == TextKind::ComboBox ? LongestComboEntry(control, measure) : text;
    if (measured.empty())
    {
        return;
    }
    const int needed = NeededWidthAt(control, measured, kind, dpi);
    const int available = AvailableWidth(control, kind);
    const SIZE client = ClientSize(control);
    const int neededHeight = measure.LineHeight();
    // A single line of text that is cut at the bottom: a drop-down list's box is sized by
    // the system, a group box draws its label on its top edge.
    const bool tooLow = kind != TextKind::ComboBox && kind != TextKind::GroupBox && neededHeight > client.cy;
    if (needed > available || tooLow)
    {
        findings.push_back(LayoutFinding{
            tooLow && needed <= available ? LayoutProblem::Cut : LayoutProblem::Clipped, control, id,
            className, measured, SIZE{needed, neededHeight}, SIZE{available, client.cy}, 0});
    }
}

bool IsGroupBox(HWND control)
{
    return HasClass(control, L"Button") && (Style(control) & BS_TYPEMASK) == BS_GROUPBOX;
}

} // namespace

int MeasureText(HWND window, const std::wstring& text)
{
    WindowFont font(window, DpiOf(window));
    return MeasuringContext(font.Get()).Width(text);
}

std::wstring GetFontFace(HWND window)
{
    WindowFont font(window, DpiOf(window));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font.Get());
    // The family of the font file behind it (the face name would be the one asked for).
    std::wstring face;
    const UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
    if (size >= sizeof(OUTLINETEXTMETRICW))
    {
        std::vector<char> buffer(size);
        OUTLINETEXTMETRICW* metrics = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
        if (GetOutlineTextMetricsW(dc, size, metrics) != 0)
        {
            face = reinterpret_cast<const wchar_t*>(buffer.data() +
                                                    reinterpret_cast<size_t>(metrics->otmpFamilyName));
        }
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
    return face;
}

TextKind KindOf(HWND control)
{
    if (HasClass(control, L"ComboBox"))
    {
        return TextKind::ComboBox;
    }
    if (HasClass(control, L"Button"))
    {
        switch (Style(control) & BS_TYPEMASK)
        {
        case BS_GROUPBOX:
            return TextKind::GroupBox;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return TextKind::Radio;
        default:
            return TextKind::Button;
        }
    }
    if (HasClass(control, L"RichEdit") || HasClass(control, L"Edit") || HasClass(control, L"SysLink"))
    {
        return TextKind::Link;
    }
    return TextKind::Static;
}

namespace
{

int NeededWidthAt(HWND control, const std::wstring& text, TextKind kind, int dpi)
{
    WindowFont font(control, dpi);
    const MeasuringContext measure(font.Get());
    const int width = measure.Width(text);
    switch (kind)
    {
    case TextKind::Button:
        // The button's edges and the focus rectangle inside them on both sides, and between the
        // text and the focus rectangle half a character on each side: a caption that touches the
        // frame reads as cut.
        return width + 2 * (Metric(dpi, SM_CXEDGE) + MulDiv(2, dpi, 96)) + measure.CharacterWidth();
    case TextKind::GroupBox:
        // The label starts about one character in from each side.
        return width + 2 * measure.Width(L"0");
    case TextKind::Radio:
        return width + Metric(dpi, SM_CXMENUCHECK) + 4;
    case TextKind::Link:
        return width + 4;
    case TextKind::ComboBox:
        // The box's edges, the arrow button and the indent of the text in the box.
        return width + Metric(dpi, SM_CXVSCROLL) + 2 * Metric(dpi, SM_CXEDGE) + 4;
    case TextKind::Static:
        return width;
    }
    return width;
}

int NeededTextHeightAt(HWND textBox, int dpi)
{
    const LRESULT length = SendMessageW(textBox, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
    {
        return 0;
    }
    // The line of the last character, counted from the first line (both as laid out now),
    // plus one line; the text box's own top inset counts once.
    const LRESULT lines = SendMessageW(textBox, EM_GETLINECOUNT, 0, 0);
    const LRESULT first = SendMessageW(textBox, EM_POSFROMCHAR, 0, 0);
    const LRESULT last = SendMessageW(textBox, EM_POSFROMCHAR, static_cast<WPARAM>(length - 1), 0);
    const int firstY = static_cast<short>(HIWORD(first));
    const int lastY = static_cast<short>(HIWORD(last));
    WindowFont font(textBox, dpi);
    const int lineHeight = MeasuringContext(font.Get()).LineHeight();
    const int laidOut = lastY - firstY + lineHeight;
    // A text box that has scrolled reports positions above its top; lines then give the height.
    const int counted = static_cast<int>(lines) * lineHeight;
    const int top = std::max(0, std::min(firstY, 4));
    return top + std::max(laidOut, lines > 1 && laidOut < lineHeight ? counted : laidOut);
}

} // namespace

int NeededWidth(HWND control, const std::wstring& text, TextKind kind)
{
    return NeededWidthAt(control, text, kind, DpiOf(control));
}

int NeededTextHeight(HWND textBox)
{
    return NeededTextHeightAt(textBox, DpiOf(textBox));
}

int AvailableWidth(HWND control, TextKind kind)
{
    if (kind == TextKind::ComboBox)
    {
        const RECT outer = GetScreenRect(control);
        return outer.right - outer.left;
    }
    return ClientSize(control).cx;
}

bool NeedsScrollBar(HWND textBox)
{
    if (!(Style(textBox) & WS_VSCROLL))
    {
        return false;
    }
    SCROLLBARINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetScrollBarInfo(textBox, OBJID_VSCROLL, &info))
    {
        // The scroll bar of a window of another process cannot always be asked for (under Wine);
        // the text box shows its scroll bar only while its text needs it.
        return true;
    }
    return (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN | STATE_SYSTEM_UNAVAILABLE)) ==
           0;
}

std::vector<LayoutFinding> CheckControlText(HWND control, int dpi)
{
    std::vector<LayoutFinding> findings;
    AddTextFindings(control, dpi == 0 ? DpiOf(control) : dpi, findings);
    return findings;
}

std::vector<LayoutFinding> CheckLayout(HWND window, int dpi)
{
    if (dpi == 0)
    {
        dpi = DpiOf(window);
    }
    std::vector<LayoutFinding> findings;
    CheckTitle(window, dpi, findings);
    std::vector<HWND> controls;
    for (HWND child : GetChildren(window))
    {
        if (GetParent(child) == window && IsWindowVisible(child))
        {
            controls.push_back(child);
        }
    }
    const SIZE client = ClientSize(window);
    for (size_t i = 0; i < controls.size(); ++i)
    {
        HWND control = controls[i];
        AddTextFindings(control, dpi, findings);
        const RECT r = RectIn(window, control);
        if (r.left < 0 || r.top < 0 || r.right > client.cx || r.bottom > client.cy)
        {
            findings.push_back(LayoutFinding{LayoutProblem::Outside, control,
                                             static_cast<unsigned int>(GetDlgCtrlID(control)),
                                             GetWindowClass(control), GetText(control),
                                             SIZE{r.right - r.left, r.bottom - r.top}, client, 0});
        }
        // A group box frames other controls; it overlaps them on purpose.
        if (IsGroupBox(control))
        {
            continue;
        }
        for (size_t j = i + 1; j < controls.size(); ++j)
        {
            RECT overlap = {};
            const RECT other = RectIn(window, controls[j]);
            if (!IsGroupBox(controls[j]) && IntersectRect(&overlap, &r, &other))
            {
                findings.push_back(LayoutFinding{
                    LayoutProblem::Overlapping, control, static_cast<unsigned int>(GetDlgCtrlID(control)),
                    GetWindowClass(control), GetText(control), SIZE{r.right - r.left, r.bottom - r.top},
                    SIZE{overlap.right - overlap.left, overlap.bottom - overlap.top},
                    static_cast<unsigned int>(GetDlgCtrlID(controls[j]))});
            }
        }
    }
    return findings;
}

const wchar_t* ProblemName(LayoutProblem problem)
{
    switch (problem)
    {
    case LayoutProblem::Clipped:
        return L"clipped";
    case LayoutProblem::Cut:
        return L"cut";
    case LayoutProblem::Overlapping:
        return L"overlapping";
    case LayoutProblem::Outside:
        return L"outside the window";
    }
    return L"?";
}

std::wstring DescribeFinding(const LayoutFinding& f)
{
    std::wstring text = f.text;
    for (wchar_t& c : text)
    {
        c = c == L'\r' || c == L'\n' ? L' ' : c;
    }
    if (text.size() > 60)
    {
        text = text.substr(0, 57) + L"...";
    }
    const std::wstring control =
        f.id == 0 && f.className == L"#32770" ? std::wstring(L"title") : L"control " + std::to_wstring(f.id);
    std::wstring line = control + L" (" + f.className + L") \"" + text + L"\": " + ProblemName(f.problem);
    const auto size = [](const SIZE& s) { return std::to_wstring(s.cx) + L"x" + std::to_wstring(s.cy); };
    switch (f.problem)
    {
    case LayoutProblem::Clipped:
    case LayoutProblem::Cut:
        line += L", needs " + size(f.needed) + L" pixels, has " + size(f.available);
        break;
    case LayoutProblem::Overlapping:
        line += L" control " + std::to_wstring(f.otherId) + L" by " + size(f.available) + L" pixels";
        break;
    case LayoutProblem::Outside:
        line += L" (" + size(f.needed) + L" pixels in a client area of " + size(f.available) + L")";
        break;
    }
    return line;
}

} // namespace WindowDriver
