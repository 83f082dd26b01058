#include "gui/StartupWindow.h"
#include "res/strings/StringIds.h"

#include <algorithm>

namespace
{

// Group boxes 6 dialog units apart; the radio buttons of a group without gap.
const int kGroupGap = 6;
const int kRadioGap = 0;

struct Option
{
    unsigned int m_option;
    unsigned int m_radio;
    unsigned int m_label;
};

struct Group
{
    unsigned int m_box;
    unsigned int m_label;
    const Option* m_options;
    unsigned int m_count;
};

// Top to bottom, as the template stacks them.
const Option kMiscellaneousOptions[] = {
    {IGui::OptionRegisterEventLog, IDC_RADIO_REGISTER_EVENT_LOG, StringId::kRegisterEventLog},
};
const Group kGroups[] = {
    {IDC_GROUP_MISCELLANEOUS, StringId::kMiscellaneousGroup, kMiscellaneousOptions, 1},
};

} // namespace

StartupWindow::StartupWindow(DefaultGui& gui, const WindowOptions& windowOptions, unsigned int options)
    : BaseWindow<StartupWindow>(gui, windowOptions), m_options(options), m_selectedOption(0)
{
}

unsigned int StartupWindow::OptionToRadio(unsigned int option)
{
    for (const Group& group : kGroups)
    {
        for (unsigned int i = 0; i < group.m_count; ++i)
        {
            if (group.m_options[i].m_option == option)
            {
                return group.m_options[i].m_radio;
            }
        }
    }
    throw LUnicodeStringException(LUnicodeString::Format(LW("Unknown option 0x%1!X!"), option),
                                  __PRETTY_FUNCTION__, __LINE__);
}

unsigned int StartupWindow::RadioToOption(unsigned int radio)
{
    for (const Group& group : kGroups)
    {
        for (unsigned int i = 0; i < group.m_count; ++i)
        {
            if (group.m_options[i].m_radio == radio)
            {
                return group.m_options[i].m_option;
            }
        }
    }
    throw LUnicodeStringException(LUnicodeString::Format(LW("Unknown option button %1!u!"), radio),
                                  __PRETTY_FUNCTION__, __LINE__);
}

LRESULT StartupWindow::OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    try
    {
        SetText(MakeTitle(m_gui.LoadStringW(StringId::kConsoleTitle)));
        SetItemText(IDC_BUTTON0, m_gui.LoadStringW(StringId::kNext));
        SetItemText(IDC_BUTTON1, m_gui.LoadStringW(StringId::kCancel));
        for (const Group& group : kGroups)
        {
            SetItemText(group.m_box, m_gui.LoadStringW(group.m_label));
            for (unsigned int i = 0; i < group.m_count; ++i)
            {
                SetItemText(group.m_options[i].m_radio, m_gui.LoadStringW(group.m_options[i].m_label));
            }
        }

        const long radioGap = MapDialogRect({0, 0, 0, kRadioGap}).bottom;
        const long groupGap = MapDialogRect({0, 0, 0, kGroupGap}).bottom;
        const RECT client = GetClientRect();
        const long linkDistance = client.bottom - GetItemRect(IDC_HELP_LINK).top;
        const long languageDistance = client.bottom - GetItemRect(IDC_LANGUAGE).top;
        const long markerBottom = GetItemRect(IDC_MINIMUM_HEIGHT).bottom;

        // Close the groups up over the options that are not offered.
        long total = 0;
        for (const Group& group : kGroups)
        {
            long groupShift = 0;
            bool anyOffered = false;
            for (unsigned int i = 0; i < group.m_count; ++i)
            {
                const Option& option = group.m_options[i];
                if (m_options & option.m_option)
                {
                    anyOffered = true;
                    ResizeAndMoveControl(option.m_radio, 0, -(total + groupShift), 0, 0);
                }
                else
                {
                    const RECT r = GetItemRect(option.m_radio);
                    ShowItem(option.m_radio, false);
                    groupShift += (r.bottom - r.top) + radioGap;
                }
            }
            if (anyOffered)
            {
                ResizeAndMoveControl(group.m_box, 0, -total, 0, -groupShift);
                total += groupShift;
            }
            else
            {
                const RECT r = GetItemRect(group.m_box);
                ShowItem(group.m_box, false);
                total += (r.bottom - r.top) + groupGap;
            }
        }

        // The client area shrinks by what was closed up, but not below the marker.
        const long newClientHeight = std::max(client.bottom - total, markerBottom);
        const long dh = newClientHeight - client.bottom;
        const RECT window = GetWindowRect();
        Move({window.left, window.top, window.right, window.bottom + dh}, true);
        const RECT link = GetItemRect(IDC_HELP_LINK);
        ResizeAndMoveControl(IDC_HELP_LINK, 0, (newClientHeight - linkDistance) - link.top, 0, 0);
        const RECT language = GetItemRect(IDC_LANGUAGE);
        ResizeAndMoveControl(IDC_LANGUAGE, 0, (newClientHeight - languageDistance) - language.top, 0, 0);

        ShowItem(IDC_MINIMUM_HEIGHT, false);
        const unsigned int selected = m_selectedOption;
        if (selected == 0)
        {
            EnableItem(IDC_BUTTON0, false);
        }
        else
        {
            CheckDlgButton(m_hWnd, static_cast<int>(OptionToRadio(selected)), BST_CHECKED);
        }
        return BaseWindow<StartupWindow>::OnInitDialog(message, wParam, lParam, handled);
    }
    L_CATCH_ADD_CALLER()
}

LRESULT StartupWindow::OnClickedRadio(WORD, WORD id, HWND, bool&)
{
    m_selectedOption = RadioToOption(id);
    EnableItem(IDC_BUTTON0, true);
    return 0;
}

LRESULT StartupWindow::OnClickedNext(WORD, WORD, HWND, bool&)
{
    // "Next" is disabled until an option is chosen; a click that reaches it
    // anyway (a message sent to the disabled button) chooses nothing.
    if (m_selectedOption != 0)
    {
        RegisterInput(InputNext);
    }
    return 0;
}

LRESULT StartupWindow::OnClickedCancel(WORD, WORD, HWND, bool&)
{
    RegisterInput(InputCancel);
    return 0;
}

void StartupWindow::EnableOptions(bool enable)
{
    for (const Group& group : kGroups)
    {
        for (unsigned int i = 0; i < group.m_count; ++i)
        {
            if (m_options & group.m_options[i].m_option)
            {
                EnableItem(group.m_options[i].m_radio, enable);
            }
        }
    }
}

void StartupWindow::OnEnableInput()
{
    EnableOptions(true);
    EnableItem(IDC_BUTTON1, true);
    EnableItem(IDC_BUTTON0, m_selectedOption != 0);
}

void StartupWindow::OnDisableInput()
{
    EnableOptions(false);
    EnableItem(IDC_BUTTON0, false);
    EnableItem(IDC_BUTTON1, false);
}
