#pragma once

// The option page: radio buttons in group boxes, of which only the options the
// caller offers are shown; the groups close up over the hidden ones. "Next"
// registers 0xFF00 once an option is selected, "Cancel" 0xFF01.

#include "gui/BaseWindow.h"

class StartupWindow : public BaseWindow<StartupWindow>
{
public:
    enum
    {
        IDD = IDD_STARTUP_WINDOW
    };
    enum Inputs : unsigned int
    {
        InputNext = 0xFF00,
        InputCancel = 0xFF01,
    };

    StartupWindow(DefaultGui& gui, const WindowOptions& windowOptions, unsigned int options);
    ~StartupWindow() noexcept override {}

    // The radio button of an option and the option of a radio button; any
    // other value raises an LBaseException.
    static unsigned int OptionToRadio(unsigned int option);
    static unsigned int RadioToOption(unsigned int radio);

    unsigned int GetOptions() const { return m_options; }
    unsigned int GetSelectedOption() const { return m_selectedOption; }
    // Before the window is shown: the option checked when it comes up (0 = none).
    void SetSelectedOption(unsigned int option) { m_selectedOption = option; }

    void OnEnableInput() override;
    void OnDisableInput() override;

protected:
    LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnClickedRadio(WORD code, WORD id, HWND control, bool& handled);
    LRESULT OnClickedNext(WORD code, WORD id, HWND control, bool& handled);
    LRESULT OnClickedCancel(WORD code, WORD id, HWND control, bool& handled);

    L_BEGIN_MESSAGE_MAP()
    L_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    L_COMMAND_RANGE_HANDLER(IDC_RADIO_REGISTER_EVENT_LOG, IDC_RADIO_REGISTER_EVENT_LOG, BN_CLICKED,
                            OnClickedRadio)
    L_COMMAND_HANDLER(IDC_BUTTON0, BN_CLICKED, OnClickedNext)
    L_COMMAND_HANDLER(IDC_BUTTON1, BN_CLICKED, OnClickedCancel)
    L_CHAIN_MESSAGE_MAP(BaseWindow<StartupWindow>)
    L_END_MESSAGE_MAP()

private:
    // The steps of OnInitDialog: the texts in the window's language; the groups
    // closed up over the options that are not offered (a group without any
    // hidden), giving the height closed up; the window shrunk by that height,
    // but not above the marker control's bottom edge, with the help link and
    // the language selector kept at their distance from the bottom edge.
    void SetTexts();
    long CloseUpGroups();
    // The options of group `groupIndex` that are offered move up by `shift` and
    // by what the hidden ones above them leave (their heights and `radioGap`);
    // returns what all hidden ones leave.
    long CloseUpOptions(unsigned int groupIndex, long shift, long radioGap);
    void ShrinkBy(long closedUp);
    void EnableOptions(bool enable);

    unsigned int m_options;
    std::atomic<unsigned int> m_selectedOption;
};
