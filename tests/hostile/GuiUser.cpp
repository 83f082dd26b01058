#include "tests/hostile/GuiUser.h"

#include "res/forms/resource.h"
#include "tools/driver/WindowDriver.h"

#include <richedit.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Hostile
{

namespace
{

// The link texts of tests/hostile/StatusTexts.txt. "%1!s!" is the link text of the shipped
// contact lines (0x302B link 12, 0x302C link 8), which a status of their id shows unformatted.
const LinkText kLinks[] = {
    {L"zeroth note", 0},          {L"first note", 1},
    {L"second note", 2},          {L"third note", 3},
    {L"fourth note", 4},          {L"fifth note", 5},
    {L"seventh note", 7},         {L"ninth note", 9},
    {L"eleventh note", 11},       {L"thirteenth note", 13},
    {L"fifteenth note", 15},      {L"sixteenth note", 16},
    {L"seventeenth note", 17},    {L"fortieth note", 40},
    {L"last possible note", 127}, {L"%1!s!", 12},
};

// Real input reaches the foreground window: one user at a time brings its window there and types
// or clicks, so that the input of one session never lands in another's window.
std::mutex g_realInput;

const UINT kSendTimeoutMs = 2000;

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr)
{
    DWORD_PTR answer = 0;
    const bool answered =
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer) != 0;
    if (result != nullptr)
    {
        *result = static_cast<LRESULT>(answer);
    }
    return answered;
}

std::wstring TextOf(HWND window)
{
    LRESULT length = 0;
    if (window == nullptr || !Send(window, WM_GETTEXTLENGTH, 0, 0, &length) || length <= 0 || length > 65536)
    {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, 0);
    LRESULT copied = 0;
    if (!Send(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), &copied) ||
        copied <= 0)
    {
        return std::wstring();
    }
    return std::wstring(buffer.data(), static_cast<size_t>(copied < length ? copied : length));
}

bool Shown(HWND control)
{
    return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

// The window on top for real input, within half a second.
bool OnTop(HWND dialog)
{
    for (int i = 0; i < 25; ++i)
    {
        if (!IsWindow(dialog) || !IsWindowVisible(dialog))
        {
            return false;
        }
        if (GetForegroundWindow() == dialog)
        {
            return true;
        }
        SetForegroundWindow(dialog);
        Sleep(20);
    }
    return false;
}

// The screen point inside character `index` of a rich-edit control of another process: its
// position comes back packed when the character index is passed in place of a POINTL pointer.
bool CharacterPoint(HWND control, long index, POINT& point)
{
    LRESULT packed = 0;
    LRESULT next = 0;
    if (!Send(control, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0, &packed) ||
        !Send(control, EM_POSFROMCHAR, static_cast<WPARAM>(index + 1), 0, &next))
    {
        return false;
    }
    point.x = static_cast<short>(LOWORD(packed));
    point.y = static_cast<short>(HIWORD(packed));
    const long nextX = static_cast<short>(LOWORD(next));
    const long nextY = static_cast<short>(HIWORD(next));
    point.x = nextY == point.y && nextX > point.x ? (point.x + nextX) / 2 : point.x + 2;
    point.y += 6;
    RECT client = {};
    GetClientRect(control, &client);
    if (point.x < 0 || point.y < 0 || point.x >= client.right || point.y >= client.bottom)
    {
        return false;
    }
    return ClientToScreen(control, &point) != FALSE;
}

// The character index of `at` in the control's text: the control counts a line break as one
// character, its WM_GETTEXT gives CR LF.
long ControlIndex(const std::wstring& text, size_t at)
{
    long index = 0;
    for (size_t i = 0; i < at; ++i)
    {
        if (!(text[i] == L'\n' && i > 0 && text[i - 1] == L'\r'))
        {
            ++index;
        }
    }
    return index;
}

// Whether a text shows a link that no window answers.
bool HasHighLink(const std::wstring& text)
{
    for (const LinkText& link : kLinks)
    {
        if (link.number >= 17 && text.find(link.text) != std::wstring::npos)
        {
            return true;
        }
    }
    return false;
}

} // namespace

GuiUser::GuiUser(DWORD processId, uint32_t seed, bool highLinks, bool modalKeys, bool keysInFailure,
                 bool verbose)
    : m_processId(processId), m_random(seed), m_highLinks(highLinks), m_modalKeys(modalKeys),
      m_keysInFailure(keysInFailure), m_verbose(verbose)
{
    m_thread = std::thread([this] { Run(); });
}

GuiUser::~GuiUser()
{
    Stop();
}

void GuiUser::Play(unsigned int actions)
{
    m_budget = actions;
}

void GuiUser::Tidy()
{
    m_budget = 0;
}

void GuiUser::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

unsigned int GuiUser::Windows() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<unsigned int>(m_seen.size());
}

unsigned int GuiUser::FatalReports() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<unsigned int>(m_fatal.size());
}

std::string GuiUser::FatalText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fatalText;
}

std::string GuiUser::Log() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_log;
}

std::string FormatLogLine(const char* indent, const char* format, va_list arguments)
{
    char line[256];
    vsnprintf(line, sizeof(line), format, arguments);
    return std::string(indent) + line + "\n";
}

void GuiUser::Note(const char* format, ...)
{
    if (!m_verbose)
    {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    const std::string line = FormatLogLine("    user: ", format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> lock(m_lock);
    m_log += line;
}

void GuiUser::Run()
{
    while (!m_stop)
    {
        const std::vector<HWND> dialogs = WindowDriver::FindDialogs(m_processId);
        m_windowShown = !dialogs.empty();
        if (dialogs.empty())
        {
            Sleep(15);
            continue;
        }
        for (HWND dialog : dialogs)
        {
            // The report of a failure that ends the process is a message box, the only dialog of
            // the process without the product's buttons; its text says what failed.
            const bool fatal =
                GetDlgItem(dialog, IDC_BUTTON0) == nullptr && GetDlgItem(dialog, IDOK) != nullptr;
            bool known = false;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_seen.insert(dialog);
                known = m_fatal.count(dialog) != 0;
            }
            if (fatal && !known)
            {
                const std::wstring text = TextOf(GetDlgItem(dialog, 0xFFFF));
                std::lock_guard<std::mutex> lock(m_lock);
                m_fatal.insert(dialog);
                m_fatalText.clear();
                for (wchar_t c : text)
                {
                    m_fatalText.push_back(c == L'\r' || c == L'\n' ? ' '
                                          : c < 0x80               ? static_cast<char>(c)
                                                                   : '?');
                }
            }
        }
        // Mostly the window on top (the current page); now and then one underneath.
        HWND dialog = dialogs.size() > 1 && Below(5) == 0
                          ? dialogs[Below(static_cast<uint32_t>(dialogs.size()))]
                          : dialogs.front();
        bool failing = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            failing = !m_fatal.empty();
        }
        unsigned int budget = m_budget;
        if ((!failing || m_keysInFailure) && budget > 0 &&
            m_budget.compare_exchange_strong(budget, budget - 1))
        {
            if (failing)
            {
                m_playedInFailure = true;
            }
            ++m_actions;
            ActPlayfully(dialog);
            Sleep(10 + Below(150));
        }
        else
        {
            if (ActTidily(dialog))
            {
                ++m_actions;
            }
            Sleep(120);
        }
    }
}

void GuiUser::PressButtonOf(HWND dialog, unsigned int id)
{
    HWND button = GetDlgItem(dialog, static_cast<int>(id));
    if (Shown(button))
    {
        // As WindowDriver::PressButton, with a time limit: a stalled window does not hold the user.
        Send(button, BM_CLICK, 0, 0);
    }
}

void GuiUser::PostKey(HWND target, WORD key, bool system)
{
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    const LPARAM context = system ? (1LL << 29) : 0;
    PostMessageW(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1 | scan | context);
    PostMessageW(target, system ? WM_SYSKEYUP : WM_KEYUP, key, 1 | scan | context | (3LL << 30));
}

void GuiUser::RealKey(HWND dialog, WORD key, bool withAlt)
{
    std::lock_guard<std::mutex> lock(g_realInput);
    if (!OnTop(dialog))
    {
        return;
    }
    std::vector<INPUT> inputs;
    auto add = [&inputs](WORD vk, bool up)
    {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (withAlt)
    {
        add(VK_MENU, false);
    }
    add(key, false);
    add(key, true);
    if (withAlt)
    {
        add(VK_MENU, true);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool GuiUser::ClickLink(HWND dialog)
{
    HWND text = GetDlgItem(dialog, IDC_TEXT);
    if (text == nullptr || !IsWindowVisible(text))
    {
        return false;
    }
    const std::wstring shown = TextOf(text);
    std::vector<std::pair<long, unsigned int>> candidates;
    for (const LinkText& link : kLinks)
    {
        const size_t at = shown.find(link.text);
        if (at != std::wstring::npos && (link.number < 17 || m_highLinks))
        {
            candidates.emplace_back(ControlIndex(shown, at) + static_cast<long>(wcslen(link.text) / 2),
                                    link.number);
        }
    }
    if (candidates.empty())
    {
        return false;
    }
    const std::pair<long, unsigned int> chosen = candidates[Below(static_cast<uint32_t>(candidates.size()))];
    std::lock_guard<std::mutex> lock(g_realInput);
    POINT point = {};
    if (!OnTop(dialog) || !CharacterPoint(text, chosen.first, point) || WindowFromPoint(point) != text)
    {
        return false;
    }
    if (chosen.second >= 17)
    {
        m_clickedHighLink = true;
    }
    Note("clicks link %u", chosen.second);
    WindowDriver::ClickAt(point);
    return true;
}

bool GuiUser::ClickHelpLink(HWND dialog)
{
    HWND help = GetDlgItem(dialog, IDC_HELP_LINK);
    if (help == nullptr || !IsWindowVisible(help))
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_realInput);
    POINT point = {};
    if (!OnTop(dialog) || !CharacterPoint(help, 1, point) || WindowFromPoint(point) != help)
    {
        return false;
    }
    Note("clicks the help link");
    WindowDriver::ClickAt(point);
    return true;
}

void GuiUser::ClickAnywhere(HWND dialog, bool twice)
{
    // Inside the client area: the caption's system-menu box would start the system's menu mode.
    std::lock_guard<std::mutex> lock(g_realInput);
    RECT client = {};
    if (!OnTop(dialog) || !GetClientRect(dialog, &client) || client.right <= 0 || client.bottom <= 0)
    {
        return;
    }
    POINT point = {static_cast<LONG>(Below(static_cast<uint32_t>(client.right))),
                   static_cast<LONG>(Below(static_cast<uint32_t>(client.bottom)))};
    ClientToScreen(dialog, &point);
    HWND below = WindowFromPoint(point);
    if (below != dialog && !IsChild(dialog, below))
    {
        return;
    }
    // The text may have a link numbered 17 or more under the point.
    HWND text = GetDlgItem(dialog, IDC_TEXT);
    if (below == text && HasHighLink(TextOf(text)))
    {
        if (!m_highLinks)
        {
            return;
        }
        m_clickedHighLink = true;
    }
    Note("clicks %s at (%ld, %ld)", twice ? "twice" : "once", point.x, point.y);
    WindowDriver::ClickAt(point);
    if (twice)
    {
        WindowDriver::ClickAt(point);
    }
}

void GuiUser::ActPlayfully(HWND dialog)
{
    static const WORD kKeys[] = {VK_ESCAPE, VK_RETURN, VK_TAB, VK_SPACE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
    const uint32_t choice = Below(100);
    // The pressed buttons, the picked language, the close command and the link clicks stand for
    // clicks of the mouse, which end a menu mode on their way.
    if (choice < 38 || (choice >= 60 && choice < 84))
    {
        LeaveMenuMode(dialog);
    }
    if (choice < 20)
    {
        const unsigned int id = IDC_BUTTON0 + Below(4);
        Note("presses button %u", id - IDC_BUTTON0);
        PressButtonOf(dialog, id);
    }
    else if (choice < 25)
    {
        const unsigned int id = IDC_BUTTON0 + Below(2);
        Note("presses button %u twice", id - IDC_BUTTON0);
        PressButtonOf(dialog, id);
        PressButtonOf(dialog, id);
    }
    else if (choice < 30)
    {
        // A quick second click that lands on the page shown after the first.
        PressButtonOf(dialog, IDC_BUTTON0 + Below(2));
        Sleep(Below(60));
        const std::vector<HWND> now = WindowDriver::FindDialogs(m_processId);
        if (!now.empty())
        {
            const unsigned int id = IDC_BUTTON0 + Below(3);
            Note("presses a button, then button %u of the page after it", id - IDC_BUTTON0);
            PressButtonOf(now.front(), id);
        }
    }
    else if (choice < 38)
    {
        HWND combo = GetDlgItem(dialog, IDC_LANGUAGE);
        LRESULT count = 0;
        if (Shown(combo) && Send(combo, CB_GETCOUNT, 0, 0, &count) && count > 0)
        {
            const WPARAM index = Below(static_cast<uint32_t>(count));
            Note("picks language %u", static_cast<unsigned>(index));
            // As WindowDriver::SelectComboItem, with time limits.
            Send(combo, CB_SETCURSEL, index, 0);
            Send(dialog, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
            Send(dialog, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
        }
    }
    else if (choice < 43)
    {
        HWND combo = GetDlgItem(dialog, IDC_LANGUAGE);
        if (Shown(combo))
        {
            const WORD key = Below(3) == 0 ? VK_UP : VK_DOWN;
            Note("presses %s on the language selector", key == VK_UP ? "Up" : "Down");
            PostKey(combo, key, false);
        }
    }
    else if (choice < 54)
    {
        const WORD key = kKeys[Below(sizeof(kKeys) / sizeof(kKeys[0]))];
        Note("presses key 0x%02X", key);
        WindowDriver::PressKey(dialog, key);
    }
    else if (choice < 60)
    {
        const bool withAlt = Below(3) == 0;
        const WORD key =
            withAlt ? static_cast<WORD>("EXBVRCO"[Below(7)]) : kKeys[Below(sizeof(kKeys) / sizeof(kKeys[0]))];
        Note("types %skey 0x%02X", withAlt ? "Alt+" : "", key);
        RealKey(dialog, key, withAlt);
    }
    else if (choice < 65)
    {
        Note("closes the window");
        WindowDriver::Close(dialog);
    }
    else if (choice < 81)
    {
        if (!ClickLink(dialog))
        {
            Sleep(Below(100));
        }
    }
    else if (choice < 84)
    {
        ClickHelpLink(dialog);
    }
    else if (choice < 89)
    {
        ClickAnywhere(dialog, Below(2) == 0);
    }
    else if (choice < 91 && m_modalKeys && Below(4) == 0)
    {
        // The system's menu mode: a lone Alt, or Alt+Space (the window menu).
        m_usedModalKey = true;
        switch (Below(3))
        {
        case 0:
            Note("presses a lone Alt");
            PostKey(dialog, VK_MENU, true);
            break;
        case 1:
            Note("asks for the menu mode as a lone Alt does");
            PostMessageW(dialog, WM_SYSCOMMAND, SC_KEYMENU, 0);
            break;
        default:
            Note("presses Alt+Space");
            PostMessageW(dialog, WM_SYSCOMMAND, SC_KEYMENU, ' ');
            break;
        }
    }
    else
    {
        Note("waits");
        Sleep(100 + Below(500));
    }
}

// A window whose thread is in the system's menu mode (a lone Alt, Alt+Space) takes no pressed
// button and no close command until the mode ends: a real click would end it on its way to the
// button, a message sent to the button does not (and a message box closed in menu mode stays in
// it, hidden, with its thread). Before such an action the user leaves the mode with Escape
// (twice at the most: an open window menu, then the menu bar).
void GuiUser::LeaveMenuMode(HWND dialog)
{
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        if (thread == 0 || !GetGUIThreadInfo(thread, &info) ||
            (info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE)) == 0)
        {
            return;
        }
        Note("leaves the menu mode with Escape");
        PostKey(dialog, VK_ESCAPE, false);
        Sleep(100);
    }
}

bool GuiUser::ActTidily(HWND dialog)
{
    LeaveMenuMode(dialog);
    if (GetDlgItem(dialog, IDC_BUTTON0) == nullptr)
    {
        // The message box of a failure: its OK, or its close command.
        if (GetDlgItem(dialog, IDOK) != nullptr && Below(4) != 0)
        {
            Note("presses OK of a message box");
            Send(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
        }
        else
        {
            Note("closes a message box");
            WindowDriver::Close(dialog);
        }
        return true;
    }
    if (GetDlgItem(dialog, IDC_PROGRESS) != nullptr)
    {
        // The collection ends by itself; now and then the user cancels it.
        if (Below(4) == 0)
        {
            Note("cancels the collection");
            PressButtonOf(dialog, IDC_BUTTON0);
            return true;
        }
        return false;
    }
    if (Below(6) == 0)
    {
        Note("leaves with the close command");
        WindowDriver::Close(dialog);
    }
    else if (Shown(GetDlgItem(dialog, IDC_BUTTON2)))
    {
        Note("leaves with button 2");
        PressButtonOf(dialog, IDC_BUTTON2); // "Exit" of the support window
    }
    else
    {
        Note("leaves with button 0");
        PressButtonOf(dialog, IDC_BUTTON0); // "Exit" of the error window, "OK" of a message
    }
    return true;
}

} // namespace Hostile
