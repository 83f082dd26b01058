/*
 * Moves a progress bar in steps driven by timer messages and lets a caller block until it is full.
 * Fill and Animate only store a rate and a mode; OnTimer reads them and passes each new position
 * through SetProgress, which clamps, keeps and shows it. SignalFilled ends a fill by waking the
 * waiting caller, whether the bar got full or there is no dialog to fill it.
 */
#include "gui/ProgressBarWindow.h"

#include <cmath>

namespace
{

using ControlLayout::Anchor;

// Without a picture, these widen leftwards into its place.
const std::initializer_list<unsigned int> kPictureControls = {IDC_TEXT, IDC_PROGRESS};
// A text that does not fit: the window grows, the text box with it, and what
// stands below the text box moves down.
const std::initializer_list<ControlLayout::ControlAnchor> kOverflowLayout = {{IDC_HELP_LINK, Anchor::MoveY},
                                                                             {IDC_LANGUAGE, Anchor::MoveY},
                                                                             {IDC_PROGRESS, Anchor::MoveY},
                                                                             {IDC_TEXT, Anchor::ResizeY}};

} // namespace

ProgressBarWindow::ProgressBarWindow(DefaultGui& gui, const WindowOptions& options,
                                     const LUnicodeString& title, const LUnicodeString& text,
                                     const LUnicodeString& button0)
    : TextAndButtonsWindow<ProgressBarWindow>(gui, options, title, text), m_progress(0.0), m_mode(ModeIdle),
      m_fillTime(0), m_animationFactor(1.0)
{
    try
    {
        SetButtonCaption(0, button0);
        m_filledEvent.reset(L_CHECK_NZ(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    }
    L_CATCH_ADD_CALLER()
}

void ProgressBarWindow::SetProgress(double progress)
{
    // The negated test also turns a NaN into 0, which `progress <= 0.0` would let through.
    if (!(progress > 0.0))
    {
        progress = 0.0;
    }
    else if (progress > 1.0)
    {
        progress = 1.0;
    }
    m_progress = progress;
    if (m_hWnd != nullptr)
    {
        // The cast cuts off the fraction, so 0.999 shows as 99 and only 1.0 shows as 100.
        SendItem(IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(progress * 100.0)));
    }
}

void ProgressBarWindow::Fill(unsigned int milliseconds)
{
    try
    {
        // Stored before the request is made, so that the first filling tick already uses the new
        // time.
        m_fillTime = milliseconds;
        // The mode changes on the GUI thread, where the dialog cannot go meanwhile.
        m_gui.ExecuteGuiThreadAsynchronousRequest(&ProgressBarWindow::StartFillProcedure, this);
        if (WaitForSingleObject(m_filledEvent.get(), INFINITE) != WAIT_OBJECT_0)
        {
            BaseWindowSupport::ThrowErrorCode(__PRETTY_FUNCTION__, __LINE__);
        }
    }
    L_CATCH_ADD_CALLER()
}

void ProgressBarWindow::StartFillProcedure(void* parameter)
{
    ProgressBarWindow* window = static_cast<ProgressBarWindow*>(parameter);
    window->m_mode = ModeFilling;
    // Without a dialog no timer would ever fill the bar.
    if (window->m_hWnd == nullptr)
    {
        window->SignalFilled();
    }
}

void ProgressBarWindow::Animate(unsigned int milliseconds)
{
    // The factor for one 100 ms step: 200 gives about 0.707, and two steps multiply to 0.5. Zero
    // would divide by zero; its factor 0.0 fills the bar on the next step.
    m_animationFactor = milliseconds == 0 ? 0.0 : std::exp(std::log(0.5) * 100.0 / milliseconds);
    m_mode = ModeAnimating;
}

void ProgressBarWindow::SignalFilled()
{
    m_mode = ModeIdle;
    L_CHECK_NZ(SetEvent(m_filledEvent.get()));
}

LRESULT ProgressBarWindow::OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    try
    {
        InitializeMessageControls(kPictureControls, kOverflowLayout);
        // Shows the progress kept while there was no dialog.
        SetProgress(m_progress);
        if (m_ownTimer)
        {
            SetTimer(TimerProgress, kTimerInterval);
        }
        return BaseWindow<ProgressBarWindow>::OnInitDialog(message, wParam, lParam, handled);
    }
    L_CATCH_ADD_CALLER()
}

LRESULT ProgressBarWindow::OnTimer(UINT, WPARAM wParam, LPARAM, bool& handled)
{
    if (wParam != TimerProgress)
    {
        handled = false;
        return 0;
    }
    switch (m_mode)
    {
    case ModeFilling:
        // The exact comparison works because SetProgress clamps to 1.0. The caller is woken one
        // tick after the full bar was shown.
        if (m_progress == 1.0)
        {
            SignalFilled();
        }
        else
        {
            // Read once, so that the zero test and the division see the same value.
            const unsigned int fillTime = m_fillTime;
            // With a fill time of 1000 each tick adds 0.1 to the current progress, so a half-full
            // bar needs about half the time.
            SetProgress(fillTime == 0 ? 1.0 : m_progress + static_cast<double>(kTimerInterval) / fillTime);
        }
        break;
    case ModeAnimating:
        // Only the remaining distance shrinks: with a factor of 0.5, 0.6 becomes 0.8, then 0.9.
        SetProgress(1.0 - (1.0 - m_progress) * m_animationFactor);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT ProgressBarWindow::OnDestroy(UINT, WPARAM, LPARAM, bool& handled)
{
    KillTimer(TimerProgress);
    // A caller waiting for the bar to fill would otherwise wait for ever.
    if (m_mode == ModeFilling)
    {
        SignalFilled();
    }
    handled = false;
    return 0;
}
