/*
 * Runs a dialog page that offers a subset of options as radio buttons and records which one the
 * user picks. The table of groups drives the captions, the layout, the enabling and the mapping
 * between options and control ids. At initialization the captions are set, controls of options not
 * offered are hidden, the rest moves up and the window shrinks by the height gained. From then on
 * a radio click stores the option, which Next requires before it registers its input.
 */
#include "gui/StartupWindow.h"
#include "res/strings/StringIds.h"

#include <algorithm>

namespace
{

// Group boxes 6 dialog units apart; the radio buttons of a group without gap.
const int kGroupGap = 6;
const int kRadioGap = 0;

// m_option is tested as a bit of the offered mask, but compared for equality when it is mapped to
// its radio button.
struct Option
{
    unsigned int m_option;
    unsigned int m_radio;
    unsigned int m_label;
};

// m_count must match the length of the array at m_options, as the loops rely on it alone.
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

// Whether `options` offers any option of `group`.
bool OffersAny(const Group& group, unsigned int options)
{
    for (unsigned int i = 0; i < group.m_count; ++i)
    {
        if (options & group.m_options[i].m_option)
        {
            return true;
        }
    }
    return false;
}

using ControlLayout::Anchor;

// The window shrinks by what the groups closed up: these keep their distance
// from its bottom edge.
const std::initializer_list<ControlLayout::ControlAnchor> kShrinkLayout = {
    {IDC_HELP_LINK, Anchor::MoveY},
    {IDC_LANGUAGE, Anchor::MoveY},
};

} // namespace

StartupWindow::StartupWindow(DefaultGui& gui, const WindowOptions& windowOptions, unsigned int options)
    : BaseWindow<StartupWindow>(gui, windowOptions), m_options(options), m_selectedOption(0)
{
}

// Searches the whole table, whether or not this window offers the option; a mask combining several
// options is not split up.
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
        SetTexts();
        ShrinkBy(CloseUpGroups());
        ShowItem(IDC_MINIMUM_HEIGHT, false);
        // Read once, because the member is atomic and could change between the test and the use.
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

void StartupWindow::SetTexts()
{
    SetText(MakeTitle(m_gui.LoadStringW(StringId::kConsoleTitle)));
    SetItemText(IDC_BUTTON0, m_gui.LoadStringW(StringId::kNext));
    SetItemText(IDC_BUTTON1, m_gui.LoadStringW(StringId::kCancel));
    // Hidden controls get their captions too, since no option is tested here.
    for (const Group& group : kGroups)
    {
        SetItemText(group.m_box, m_gui.LoadStringW(group.m_label));
        for (unsigned int i = 0; i < group.m_count; ++i)
        {
            SetItemText(group.m_options[i].m_radio, m_gui.LoadStringW(group.m_options[i].m_label));
        }
    }
}

long StartupWindow::CloseUpGroups()
{
    // Dialog units scale with the dialog font: with a vertical base unit of 16 pixels, 6 units
    // become 6 * 16 / 8 = 12 pixels.
    const long radioGap = MapDialogRect({0, 0, 0, kRadioGap}).bottom;
    const long groupGap = MapDialogRect({0, 0, 0, kGroupGap}).bottom;
    long total = 0;
    for (unsigned int g = 0; g < sizeof(kGroups) / sizeof(kGroups[0]); ++g)
    {
        const Group& group = kGroups[g];
        // Called before total grows, so the radio buttons move up by the same distance as their
        // box.
        const long groupShift = CloseUpOptions(g, total, radioGap);
        if (OffersAny(group, m_options))
        {
            ApplyLayout({{group.m_box, Anchor::MoveY}}, {0, -total});
            ApplyLayout({{group.m_box, Anchor::ResizeY}}, {0, -groupShift});
            total += groupShift;
        }
        else
        {
            // The whole box goes, so its height counts instead of groupShift, which covers only
            // the radio buttons: a 40 pixel box and a 12 pixel gap add 52.
            const RECT r = GetItemRect(group.m_box);
            ShowItem(group.m_box, false);
            total += (r.bottom - r.top) + groupGap;
        }
    }
    return total;
}

// Example: with a shift of 50 and no gap, a hidden first button 20 pixels high makes the second
// move up by 70, and 20 is returned.
long StartupWindow::CloseUpOptions(unsigned int groupIndex, long shift, long radioGap)
{
    const Group& group = kGroups[groupIndex];
    long groupShift = 0;
    for (unsigned int i = 0; i < group.m_count; ++i)
    {
        const Option& option = group.m_options[i];
        if (m_options & option.m_option)
        {
            ApplyLayout({{option.m_radio, Anchor::MoveY}}, {0, -(shift + groupShift)});
        }
        else
        {
            const RECT r = GetItemRect(option.m_radio);
            ShowItem(option.m_radio, false);
            groupShift += (r.bottom - r.top) + radioGap;
        }
    }
    return groupShift;
}

void StartupWindow::ShrinkBy(long closedUp)
{
    const RECT client = GetClientRect();
    const long markerBottom = GetItemRect(IDC_MINIMUM_HEIGHT).bottom;
    // The delta is negative when shrinking. With a client bottom of 300, 50 closed up and the
    // marker at 270, max(250, 270) - 300 gives -30, not -50.
    const ControlLayout::Delta shrink = {0, std::max(client.bottom - closedUp, markerBottom) - client.bottom};
    ApplyWindowLayout(Anchor::ResizeY, shrink);
    ApplyLayout(kShrinkLayout, shrink);
}

LRESULT StartupWindow::OnClickedRadio(WORD, WORD id, HWND, bool&)
{
    // Stored before Next is enabled, so a click on Next finds the option set. An unknown id throws
    // first and changes nothing.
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
    // Next depends on the selection, so enabling input again does not offer it while nothing is
    // chosen.
    EnableItem(IDC_BUTTON0, m_selectedOption != 0);
}

// The selection itself is kept, which lets OnEnableInput restore the state of Next.
void StartupWindow::OnDisableInput()
{
    EnableOptions(false);
    EnableItem(IDC_BUTTON0, false);
    EnableItem(IDC_BUTTON1, false);
}
