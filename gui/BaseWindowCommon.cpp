// Rich-edit text boxes: markup, hyperlinks and the painted background.

#include "gui/BaseWindowCommon.h"

#include "gui/portable/Markup.h"
#include "lcommon/core/LException.h"
#include "lcommon/system/HandleOwner.h"

#include <richedit.h>

#include <optional>

using LCommon::System::BitmapHandle;
using LCommon::System::MemoryDc;
using LCommon::System::SelectedObject;
using LCommon::System::WindowDc;

// The character-format record the controls are given: the version 2 layout.
static_assert(sizeof(CHARFORMAT2W) == 116, "CHARFORMAT2W has the size the rich-edit control expects");

std::map<HWND, HWND> BaseWindowCommon::m_richEditBackgroundWindows;
WNDPROC BaseWindowCommon::m_richEditClassProcedure = nullptr;
bool BaseWindowCommon::m_paintingBackground = false;

namespace
{

void Select(HWND control, int start, int end)
{
    CHARRANGE range = {start, end};
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

// Gives the selection of `control` the effect `effect` (a CFM_ mask whose CFE_
// bit has the same value).
void FormatRange(HWND control, int start, int end, DWORD effect)
{
    Select(control, start, end);
    CHARFORMAT2W format;
    ZeroMemory(&format, sizeof(format));
    format.cbSize = sizeof(format);
    format.dwMask = effect;
    format.dwEffects = effect;
    L_CHECK_NZ(SendMessageW(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
}

// Adds `link`, replacing the entry with the same input and control id.
void AddHyperlink(BaseWindowCommon::HyperlinkList& links, const RichTextHyperlink& link)
{
    for (unsigned int i = 0; i < links.GetCount(); ++i)
    {
        if (links[i].m_input == link.m_input && links[i].m_controlId == link.m_controlId)
        {
            links[i] = link;
            return;
        }
    }
    links.Add(link);
}

// `links` with those of `controlId` replaced by the links of `markup`: the
// links of the control's previous text point into a text that is gone.
BaseWindowCommon::HyperlinkList ReplaceLinks(const BaseWindowCommon::HyperlinkList& links,
                                             unsigned int controlId, const Markup& markup)
{
    BaseWindowCommon::HyperlinkList kept;
    for (unsigned int i = 0; i < links.GetCount(); ++i)
    {
        if (links[i].m_controlId != controlId)
        {
            kept.Add(links[i]);
        }
    }
    for (const Markup::Link& link : markup.m_links)
    {
        // An empty link has nothing to click on.
        if (link.m_start < link.m_end)
        {
            AddHyperlink(kept, RichTextHyperlink{Markup::kLinkInputBase + link.m_number, controlId,
                                                 link.m_start, link.m_end});
        }
    }
    return kept;
}

// Sets the plain text of `markup` into `control`, formats its bold ranges and
// the links of `links` that are the control's (`controlId`), and makes the
// control notify clicks on links.
void ShowMarkup(HWND control, unsigned int controlId, const Markup& markup,
                const BaseWindowCommon::HyperlinkList& links)
{
    L_CHECK_NZ(SetWindowTextW(control, markup.m_text.Str()));
    for (const Markup::Bold& bold : markup.m_bold)
    {
        if (bold.m_start < bold.m_end)
        {
            FormatRange(control, bold.m_start, bold.m_end, CFM_BOLD);
        }
    }
    for (unsigned int i = 0; i < links.GetCount(); ++i)
    {
        if (links[i].m_controlId == controlId)
        {
            FormatRange(control, links[i].m_start, links[i].m_end, CFM_LINK);
        }
    }
    Select(control, 0, 0);
    SendMessageW(control, EM_SETEVENTMASK, 0, ENM_LINK);
    // Where the control paints its own background instead of leaving it to the
    // erase below (some rich-edit versions do, transparent style or not), it
    // paints the dialog's face colour, so the text box still blends in.
    SendMessageW(control, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_3DFACE)));
}

// Sets the painting flag for a scope.
class PaintingScope
{
public:
    explicit PaintingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~PaintingScope() { m_flag = false; }
    PaintingScope(const PaintingScope&) = delete;
    PaintingScope& operator=(const PaintingScope&) = delete;

private:
    bool& m_flag;
};

// The keys that move the caret of a text box.
bool IsNavigationKey(UINT message, WPARAM key)
{
    return (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) &&
           (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_HOME ||
            key == VK_END || key == VK_PRIOR || key == VK_NEXT);
}

// A click in the control's selection bar or below its text, or a key after one,
// can leave the selection behind the final paragraph mark, one character past
// the text, where the control's own handling of the next caret key reads past
// its last paragraph (and ends the process). The selection is brought back
// within the text.
void KeepSelectionWithinText(HWND control)
{
    GETTEXTLENGTHEX how = {GTL_DEFAULT | GTL_NUMCHARS, 1200};
    const LRESULT length = SendMessageW(control, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0);
    CHARRANGE selection = {0, 0};
    SendMessageW(control, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
    if (length < 0 || (selection.cpMin <= length && selection.cpMax <= length))
    {
        return;
    }
    selection.cpMin = selection.cpMin > length ? static_cast<LONG>(length) : selection.cpMin;
    selection.cpMax = selection.cpMax > length ? static_cast<LONG>(length) : selection.cpMax;
    SendMessageW(control, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection));
}

} // namespace

void BaseWindowCommon::InitializeRichEditTextBox(HWND control, unsigned int controlId,
                                                 const LUnicodeString& text, HWND backgroundWindow,
                                                 HyperlinkList& links)
{
    if (control == nullptr)
    {
        control = GetDlgItem(backgroundWindow, static_cast<int>(controlId));
    }
    L_CHECK_NZ(control);

    const Markup markup = Markup::Scan(text);
    HyperlinkList kept = ReplaceLinks(links, controlId, markup);
    ShowMarkup(control, controlId, markup, kept);
    links = kept;

    m_richEditBackgroundWindows[control] = backgroundWindow;
    try
    {
        Subclass(control);
    }
    catch (...)
    {
        m_richEditBackgroundWindows.erase(control);
        throw;
    }
}

void BaseWindowCommon::Subclass(HWND control)
{
    const WNDPROC own = &BaseWindowCommon::RichEditWindowProcedure;
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC)) == own)
    {
        return; // filled before
    }
    SetLastError(0);
    const LONG_PTR previous = SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    if (previous == 0 && GetLastError() != 0)
    {
        throw LCommon::System::WindowsErrorException(__PRETTY_FUNCTION__, __LINE__);
    }
    if (m_richEditClassProcedure == nullptr)
    {
        m_richEditClassProcedure = reinterpret_cast<WNDPROC>(previous);
    }
}

unsigned int BaseWindowCommon::FindHyperlinkInput(const HyperlinkList& links, unsigned int controlId,
                                                  long start, long end, long clicked)
{
    if (start >= end)
    {
        return 0;
    }
    if (clicked >= 0)
    {
        clicked = clicked < start ? start : (clicked >= end ? end - 1 : clicked);
    }
    unsigned int overlapping = 0;
    unsigned int overlappingInput = 0;
    for (unsigned int i = 0; i < links.GetCount(); ++i)
    {
        const RichTextHyperlink& link = links[i];
        if (link.m_controlId != controlId || link.m_end <= start || link.m_start >= end)
        {
            continue;
        }
        if (clicked >= 0)
        {
            if (link.m_start <= clicked && clicked < link.m_end)
            {
                return link.m_input;
            }
            continue;
        }
        ++overlapping;
        overlappingInput = link.m_input;
    }
    return overlapping == 1 ? overlappingInput : 0;
}

bool BaseWindowCommon::IsHyperlinkInput(unsigned int input)
{
    return input >= Markup::kLinkInputBase && input - Markup::kLinkInputBase <= Markup::kLargestLinkNumber;
}

unsigned int BaseWindowCommon::WaitForHandledInput(IBaseWindow& window, unsigned int handledLinks)
{
    for (;;)
    {
        const unsigned int input = window.WaitForInput();
        if (!IsHyperlinkInput(input) || input - Markup::kLinkInputBase < handledLinks)
        {
            return input;
        }
    }
}

long BaseWindowCommon::CharacterAt(HWND control, LPARAM clientPoint)
{
    POINTL point = {static_cast<short>(LOWORD(clientPoint)), static_cast<short>(HIWORD(clientPoint))};
    const LRESULT nearest = SendMessageW(control, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&point));
    if (nearest < 0)
    {
        return -1;
    }
    // The control gives the character boundary nearest to the point, which is
    // the end of the character under it when the point is on that character's
    // right half (or at the end of a line). The character under the point is
    // then the one before.
    long character = static_cast<long>(nearest);
    if (character > 0)
    {
        POINTL boundary = {0, 0};
        SendMessageW(control, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&boundary), character);
        if (boundary.y > point.y || boundary.x > point.x)
        {
            --character;
        }
    }
    return character;
}

HWND BaseWindowCommon::GetBackgroundWindow(HWND control)
{
    const std::map<HWND, HWND>::const_iterator i = m_richEditBackgroundWindows.find(control);
    return i == m_richEditBackgroundWindows.end() ? nullptr : i->second;
}

LRESULT CALLBACK BaseWindowCommon::RichEditWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                           LPARAM lParam)
{
    if (message == WM_DESTROY)
    {
        m_richEditBackgroundWindows.erase(window);
    }
    else if (message == WM_ERASEBKGND && !m_paintingBackground)
    {
        return PaintBackground(window, reinterpret_cast<HDC>(wParam));
    }
    if (m_richEditClassProcedure == nullptr)
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (IsNavigationKey(message, wParam))
    {
        KeepSelectionWithinText(window);
        const LRESULT result = CallWindowProcW(m_richEditClassProcedure, window, message, wParam, lParam);
        KeepSelectionWithinText(window);
        return result;
    }
    return CallWindowProcW(m_richEditClassProcedure, window, message, wParam, lParam);
}

LRESULT BaseWindowCommon::PaintBackground(HWND control, HDC dc)
{
    PaintingScope painting(m_paintingBackground);
    const std::map<HWND, HWND>::const_iterator i = m_richEditBackgroundWindows.find(control);
    L_ASSERT_TEXT(i != m_richEditBackgroundWindows.end(),
                  "i != BaseWindowCommon::m_richEditBackgroundWindows.end()");
    const HWND background = i->second;

    RECT backgroundRectangle;
    L_CHECK_NZ(GetWindowRect(background, &backgroundRectangle));
    RECT client;
    L_CHECK_NZ(GetClientRect(control, &client));
    POINT origin = {0, 0};
    L_CHECK_NZ(ClientToScreen(control, &origin));
    const int backgroundWidth = backgroundRectangle.right - backgroundRectangle.left;
    const int backgroundHeight = backgroundRectangle.bottom - backgroundRectangle.top;

    std::optional<WindowDc> ownDc;
    if (dc == nullptr)
    {
        ownDc.emplace(control);
        dc = L_CHECK_NZ(ownDc->get());
    }
    if (backgroundWidth > 0 && backgroundHeight > 0 && client.right > 0 && client.bottom > 0)
    {
        MemoryDc memory(CreateCompatibleDC(dc));
        L_CHECK_NZ(memory.get());
        BitmapHandle bitmap(CreateCompatibleBitmap(dc, backgroundWidth, backgroundHeight));
        L_CHECK_NZ(bitmap.get());
        SelectedObject selected(memory.get(), bitmap.get());
        L_CHECK_NZ(selected.Succeeded());
        SendMessageW(background, WM_PRINT, reinterpret_cast<WPARAM>(memory.get()),
                     PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
        L_CHECK_NZ(BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(),
                          origin.x - backgroundRectangle.left, origin.y - backgroundRectangle.top, SRCCOPY));
    }
    ownDc.reset();
    // The text goes over the background now.
    InvalidateRect(control, nullptr, FALSE);
    UpdateWindow(control);
    return 1;
}
