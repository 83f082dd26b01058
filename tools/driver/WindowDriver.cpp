/*
 * Finds windows of this or other processes, reads what they show and operates them as a user
 * would. Callers usually get a dialog from FindDialog and then name its controls by id; each call
 * looks the control up afresh through GetControl, and no state is kept between calls. Input takes
 * two routes: messages addressed to one window, which need no foreground, and SendInput, which
 * goes into the system's input stream and reaches whatever is under the mouse or has the focus.
 * Since other threads react in their own time, WaitUntil polls for the outcome.
 */
#include "tools/driver/WindowDriver.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

namespace WindowDriver
{

namespace
{

// Carries the filter and the results through the single LPARAM of EnumWindows. The excluded list
// is only pointed to, so it has to outlive the enumeration; process id 0 accepts every process.
struct Search
{
    DWORD processId;
    const std::vector<HWND>* except;
    std::vector<HWND> found;
};

// Returns TRUE on every path, since FALSE would end the enumeration at that window. "#32770" is
// the system's class for dialog boxes.
BOOL CALLBACK CollectDialog(HWND window, LPARAM parameter)
{
    Search& search = *reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (search.processId != 0 && owner != search.processId)
    {
        return TRUE;
    }
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (std::wstring(className) != L"#32770" || !IsWindowVisible(window))
    {
        return TRUE;
    }
    for (HWND excluded : *search.except)
    {
        if (excluded == window)
        {
            return TRUE;
        }
    }
    search.found.push_back(window);
    return TRUE;
}

// Finds the runs of characters with one effect by selecting each character in turn and asking for
// the format of the selection. This moves the control's selection, which ends up at the start of
// the text. The format structure is passed by plain pointer in a message the system does not
// marshal, so the control must belong to the calling process.
std::vector<Range> GetEffectRanges(HWND dialog, unsigned int id, DWORD mask, DWORD effect)
{
    HWND control = GetControl(dialog, id);
    const long length = static_cast<long>(GetWindowTextLengthW(control));
    std::vector<Range> ranges;
    long start = -1;
    // The extra pass at i == length counts as "off" and closes a run that reaches the end of the
    // text: with length 5 and characters 3 and 4 bold, it adds Range(3, 5), whose end is
    // exclusive.
    for (long i = 0; i <= length; ++i)
    {
        bool on = false;
        if (i < length)
        {
            SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(i), static_cast<LPARAM>(i + 1));
            CHARFORMAT2W format = {};
            format.cbSize = sizeof(format);
            SendMessageW(control, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
            on = (format.dwMask & mask) && (format.dwEffects & effect);
        }
        if (on && start < 0)
        {
            start = i;
        }
        else if (!on && start >= 0)
        {
            ranges.push_back(Range(start, i));
            start = -1;
        }
    }
    SendMessageW(control, EM_SETSEL, 0, 0);
    return ranges;
}

void SendMouse(POINT point, DWORD flags)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute mouse input runs from 0 to 65535 across the primary screen. On a width of 1920, x =
    // 1919 gives 65535 and x = 960 gives 32785. The LL suffix keeps the product from overflowing
    // 32 bits.
    input.mi.dx = static_cast<LONG>((point.x * 65535LL + width / 2) / (width - 1));
    input.mi.dy = static_cast<LONG>((point.y * 65535LL + height / 2) / (height - 1));
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof(input));
}

} // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. The call can outlast the timeout by one poll interval plus the
// time the condition itself takes.
bool WaitUntil(const std::function<bool()>& condition, unsigned int timeoutMs, unsigned int pollMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;)
    {
        if (condition())
        {
            return true;
        }
        if (GetTickCount64() >= end)
        {
            return false;
        }
        Sleep(pollMs);
    }
}

// Repeats the action itself, not just the check, after each 250 ms without success. The action
// must therefore bear being done twice, as when the first one takes effect late. With 0 attempts
// nothing is done and the result is false.
bool ActUntil(const std::function<void()>& act, const std::function<bool()>& done, unsigned int attempts)
{
    for (unsigned int i = 0; i < attempts; ++i)
    {
        act();
        if (WaitUntil(done, 250))
        {
            return true;
        }
    }
    return false;
}

std::vector<HWND> FindDialogs(DWORD processId)
{
    const std::vector<HWND> none;
    Search search = {processId, &none, {}};
    EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindDialog(DWORD processId, unsigned int timeoutMs, const std::vector<HWND>& except)
{
    HWND found = nullptr;
    // Every poll enumerates afresh, so a dialog that opens during the wait is found. Of several
    // matches the first one enumerated is taken; `except` lets a caller skip dialogs it already
    // knows.
    WaitUntil(
        [&]
        {
            Search search = {processId, &except, {}};
            EnumWindows(CollectDialog, reinterpret_cast<LPARAM>(&search));
            found = search.found.empty() ? nullptr : search.found.front();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool WaitUntilGone(HWND window, unsigned int timeoutMs)
{
    // A hidden window counts as gone too, even though its handle is still valid.
    return WaitUntil([window] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

bool IsShown(HWND window)
{
    return IsWindow(window) && IsWindowVisible(window);
}

std::wstring GetImageName(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
    {
        return std::wstring();
    }
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    // `length` goes in as the buffer size and comes back as the number of characters without the
    // terminator. A path that does not fit makes the call fail, which gives an empty name.
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &length);
    CloseHandle(process);
    if (!ok)
    {
        return std::wstring();
    }
    const std::wstring full(path, length);
    const size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

std::vector<HWND> FindTopLevelWindows(const std::wstring& imageName, DWORD processId)
{
    struct TopLevelSearch
    {
        const std::wstring* imageName;
        DWORD processId;
        std::vector<HWND> found;
    } search = {&imageName, processId, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL
        {
            TopLevelSearch& search = *reinterpret_cast<TopLevelSearch*>(parameter);
            // Owned windows, such as a dialog opened over its main window, are passed over; only
            // unowned visible ones count.
            if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)
            {
                return TRUE;
            }
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // An empty image name selects by process id. Otherwise `processId` is ignored, names
            // are compared without regard to case, and windows of the calling process are left
            // out. A process whose name cannot be read yields an empty string and so never
            // matches.
            const bool watched = search.imageName->empty() ? owner == search.processId
                                                           : owner != GetCurrentProcessId() &&
                                                                 _wcsicmp(GetImageName(owner).c_str(),
                                                                          search.imageName->c_str()) == 0;
            if (watched)
            {
                search.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring WithoutAccelerators(const std::wstring& text)
{
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Skips the marker and copies the character after it unseen, so "&Save" gives "Save" and
        // "A && B" gives "A & B". A single "&" at the very end stays.
        if (text[i] == L'&' && i + 1 < text.size())
        {
            ++i;
        }
        result += text[i];
    }
    return result;
}

HWND FindControlWithText(HWND window, const std::wstring& text)
{
    for (HWND child : GetChildren(window))
    {
        // The wanted text is given without accelerator marks and must match exactly, including
        // case. The search covers nested children as well, because GetChildren lists all
        // descendants.
        if (IsWindowVisible(child) && WithoutAccelerators(GetText(child)) == text)
        {
            return child;
        }
    }
    return nullptr;
}

std::vector<std::wstring> DescribeWindow(HWND window)
{
    std::vector<std::wstring> lines;
    lines.push_back(L"title: " + GetText(window));
    for (HWND child : GetChildren(window))
    {
        std::wstring text = GetText(child);
        if (!IsWindowVisible(child) || text.empty())
        {
            continue;
        }
        // Each further line of the text on a line of its own, indented.
        std::wstring shown;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == L'\r' || text[i] == L'\n')
            {
                // A CR LF pair counts as one break, as does a lone CR or LF: "a\r\nb" becomes "a",
                // a line feed, four spaces and "b".
                if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                {
                    ++i;
                }
                shown += L"\n    ";
            }
            else
            {
                shown += text[i];
            }
        }
        lines.push_back(L"control " + std::to_wstring(GetDlgCtrlID(child)) + L" (" + GetWindowClass(child) +
                        L"): " + shown);
    }
    return lines;
}

std::vector<HWND> GetChildren(HWND window)
{
    std::vector<HWND> children;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM parameter) -> BOOL
        {
            reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

std::wstring GetText(HWND window)
{
    DWORD_PTR length = 0;
    // Sent with a limit of 5 seconds, so that a hung window gives an empty text instead of
    // blocking the caller. Length and text are two separate messages, each with its own limit.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, 5000, &copied))
    {
        return std::wstring();
    }
    // The text can change between the two messages; the smaller of the two counts keeps the result
    // within what was announced and what was copied.
    return std::wstring(buffer.data(), std::min<size_t>(static_cast<size_t>(copied), length));
}

std::wstring GetWindowClass(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

HWND GetControl(HWND dialog, unsigned int id)
{
    return GetDlgItem(dialog, static_cast<int>(id));
}

std::wstring GetControlText(HWND dialog, unsigned int id)
{
    return GetText(GetControl(dialog, id));
}

bool IsControlVisible(HWND dialog, unsigned int id)
{
    HWND control = GetControl(dialog, id);
    // Reads the control's own style bit, so a control counts as visible even while its dialog is
    // hidden. IsWindowVisible would also ask the parents.
    return control != nullptr && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool IsControlEnabled(HWND dialog, unsigned int id)
{
    HWND control = GetControl(dialog, id);
    return control != nullptr && IsWindowEnabled(control) != FALSE;
}

RECT GetScreenRect(HWND window)
{
    RECT rectangle = {};
    GetWindowRect(window, &rectangle);
    return rectangle;
}

RECT GetControlRect(HWND dialog, unsigned int id)
{
    RECT rectangle = GetScreenRect(GetControl(dialog, id));
    // Passing exactly 2 points makes the system treat them as a rectangle, which keeps left and
    // right in order for a mirrored window.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rectangle), 2);
    return rectangle;
}

POINT Center(const RECT& r)
{
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void PressButton(HWND dialog, unsigned int id)
{
    // A user cannot press a hidden or disabled button (BM_CLICK itself would).
    HWND button = GetControl(dialog, id);
    if (button != nullptr && IsWindowVisible(button) && IsWindowEnabled(button))
    {
        // Sent, not posted: the call returns only after the dialog has handled the click. If the
        // handler opens a modal dialog, that is not before the dialog closes.
        SendMessageW(button, BM_CLICK, 0, 0);
    }
}

void PressKey(HWND dialog, WORD virtualKey)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    HWND target = dialog;
    // The key goes to the focused control only if that is the dialog or lies inside it; otherwise
    // the dialog itself gets it.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus != nullptr &&
        (info.hwndFocus == dialog || IsChild(dialog, info.hwndFocus)))
    {
        target = info.hwndFocus;
    }
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Posted so that the key passes through the dialog's message loop, where Tab, Enter and Escape
    // get their dialog meaning. The low word is the repeat count, bits 16 to 23 the scan code;
    // bits 30 and 31 mark a release. For scan code 0x1C that gives 0x001C0001 and 0xC01C0001.
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(target, WM_KEYUP, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16) | (3LL << 30));
}

bool BringToForeground(HWND window)
{
    // The foreground changes at once; the window's thread activates the window
    // when it gets to the message that says so (until then a focus set there is
    // undone by the activation).
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    return WaitUntil(
        [window, thread]
        {
            if (GetForegroundWindow() != window)
            {
                // The system may refuse this request, so it is made again at each poll while
                // another window is in front.
                SetForegroundWindow(window);
            }
            GUITHREADINFO info = {};
            info.cbSize = sizeof(info);
            return GetForegroundWindow() == window && GetGUIThreadInfo(thread, &info) &&
                   info.hwndActive == window;
        },
        5000);
}

void ClearFocus(HWND dialog)
{
    // The focus belongs to the input state of the dialog's thread: share it for the moment.
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    const bool attached =
        thread != GetCurrentThreadId() && AttachThreadInput(GetCurrentThreadId(), thread, TRUE);
    // SetFocus acts on the calling thread's input state only, so without the attachment it would
    // leave the dialog's focus untouched.
    SetFocus(nullptr);
    if (attached)
    {
        AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
    }
}

// Unlike PressKey, this takes no target: the key reaches whichever window has the keyboard focus,
// so the wanted one must be brought to the foreground first. Press and release go in one SendInput
// call, so no other input can come between them.
void TypeKey(WORD virtualKey)
{
    INPUT inputs[2] = {};
    for (INPUT& input : inputs)
    {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

HWND GetFocusedControl(HWND dialog)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info))
    {
        return nullptr;
    }
    // This is the focus of the dialog's whole thread: it can be a window outside the dialog, or
    // null when the thread has none.
    return info.hwndFocus;
}

void Close(HWND dialog)
{
    // Posted, so the call returns before the dialog has reacted; WaitUntilGone tells when it has
    // closed.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void SelectComboItem(HWND dialog, unsigned int id, int index)
{
    HWND combo = GetControl(dialog, id);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL changes the selection without notifying the parent, so the two notifications a
    // user's choice would cause are sent by hand, in their usual order.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

std::vector<std::wstring> GetComboItems(HWND dialog, unsigned int id)
{
    HWND combo = GetControl(dialog, id);
    std::vector<std::wstring> items;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
    {
        wchar_t buffer[256] = {};
        // The buffer takes 255 characters and the terminator. A longer entry is listed as an empty
        // string, so that positions in the result still equal the combo box's indexes.
        if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 256)
        {
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        }
        items.push_back(buffer);
    }
    return items;
}

int GetComboSelection(HWND dialog, unsigned int id)
{
    // The result is -1 (CB_ERR) when nothing is selected.
    return static_cast<int>(SendMessageW(GetControl(dialog, id), CB_GETCURSEL, 0, 0));
}

bool IsCloseGreyed(HWND dialog)
{
    HMENU menu = GetSystemMenu(dialog, FALSE);
    if (menu == nullptr)
    {
        return false;
    }
    const UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
    // GetMenuState returns -1 when the menu has no Close item. That value has all bits set and
    // would pass the greyed test, so it is ruled out first.
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) != 0;
}

void MoveMouse(POINT screenPoint)
{
    SendMouse(screenPoint, 0);
}

void ClickAt(POINT screenPoint)
{
    // The move comes first as an event of its own, so the pointer is already at the point when the
    // button goes down.
    SendMouse(screenPoint, 0);
    SendMouse(screenPoint, MOUSEEVENTF_LEFTDOWN);
    SendMouse(screenPoint, MOUSEEVENTF_LEFTUP);
}

HCURSOR GetShownCursor()
{
    CURSORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetCursorInfo(&info))
    {
        return nullptr;
    }
    return info.hCursor;
}

int GetProgressPosition(HWND dialog, unsigned int id)
{
    // The position is in the units of the bar's own range, not necessarily a percentage.
    return static_cast<int>(SendMessageW(GetControl(dialog, id), PBM_GETPOS, 0, 0));
}

COLORREF GetScreenPixel(POINT screenPoint)
{
    HDC screen = GetDC(nullptr);
    // Reads what the screen shows at that point, including another window lying on top; a point
    // outside the screen gives CLR_INVALID.
    const COLORREF colour = GetPixel(screen, screenPoint.x, screenPoint.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

std::wstring GetRichText(HWND dialog, unsigned int id)
{
    return GetControlText(dialog, id);
}

std::vector<Range> GetBoldRanges(HWND dialog, unsigned int id)
{
    return GetEffectRanges(dialog, id, CFM_BOLD, CFE_BOLD);
}

std::vector<Range> GetLinkRanges(HWND dialog, unsigned int id)
{
    return GetEffectRanges(dialog, id, CFM_LINK, CFE_LINK);
}

POINT GetCharacterPoint(HWND dialog, unsigned int id, long index)
{
    HWND control = GetControl(dialog, id);
    const LRESULT packed = SendMessageW(control, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    // The casts to short keep the sign: a character scrolled out above or to the left has negative
    // coordinates, and 0xFFF0 has to become -16, not 65520.
    POINT point = {static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
    // The middle of the character cell: a few pixels right and half a line down.
    TEXTMETRICW metrics = {};
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    point.x += 2;
    // A font height of 13 moves the point down by 6, which is also the fallback when no metrics
    // were obtained.
    point.y += metrics.tmHeight > 0 ? metrics.tmHeight / 2 : 6;
    ClientToScreen(control, &point);
    return point;
}

// Nothing here scrolls or raises the window: the character must be in view and uncovered, or the
// click lands on something else.
void ClickCharacter(HWND dialog, unsigned int id, long index)
{
    ClickAt(GetCharacterPoint(dialog, id, index));
}

} // namespace WindowDriver
