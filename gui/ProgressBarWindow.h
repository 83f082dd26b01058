#pragma once

// A message window with a progress bar (control 2010, range 0-100) that fills
// or creeps towards full on a 100 ms timer while a caller works.
//
// Fill and Animate are called on the caller thread; the timer on the GUI
// thread carries the requested mode out. The filled event is never reset: once
// a fill has completed (or the dialog has gone while a fill was waiting), every
// later Fill returns at once.

#include "gui/TextAndButtonsWindow.h"

class ProgressBarWindow : public TextAndButtonsWindow<ProgressBarWindow>
{
public:
    enum
    {
        IDD = IDD_PROGRESS_BAR_WINDOW
    };
    enum Timers : UINT_PTR
    {
        TimerProgress = IDT_PROGRESS,
    };
    enum Modes : int
    {
        ModeIdle = 0,
        ModeFilling = 1,
        ModeAnimating = 2,
    };
    static const unsigned int kTimerInterval = 100;

    ProgressBarWindow(DefaultGui& gui, const WindowOptions& options, const LUnicodeString& title,
                      const LUnicodeString& text, const LUnicodeString& button0);
    ~ProgressBarWindow() noexcept override {}

    // Clamps `progress` to [0, 1], keeps it and shows it (GUI thread).
    void SetProgress(double progress);
    double GetProgress() const { return m_progress; }
    // Fills the bar within about `milliseconds`; returns when it is full, or
    // when the dialog is gone.
    void Fill(unsigned int milliseconds);
    // The remaining distance to full halves every `milliseconds`; returns at once.
    void Animate(unsigned int milliseconds);
    // Whether the dialog starts its own 100 ms timer (the default). Without it,
    // every WM_TIMER of TimerProgress sent to the dialog is one step of 100 ms,
    // so that a test can count them. Set before the window is shown.
    void SetOwnTimer(bool ownTimer) { m_ownTimer = ownTimer; }

protected:
    LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnTimer(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    L_BEGIN_MESSAGE_MAP()
    L_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    L_MESSAGE_HANDLER(WM_TIMER, OnTimer)
    L_MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    L_CHAIN_MESSAGE_MAP(TextAndButtonsWindow<ProgressBarWindow>)
    L_END_MESSAGE_MAP()

private:
    static void StartFillProcedure(void* parameter);
    void SignalFilled();

    std::atomic<double> m_progress;
    std::atomic<int> m_mode;
    std::atomic<unsigned int> m_fillTime;
    std::atomic<double> m_animationFactor;
    LCommon::System::KernelHandle m_filledEvent;
    bool m_ownTimer = true;
};
