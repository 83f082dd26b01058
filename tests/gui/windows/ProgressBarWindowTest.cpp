// The curves of the progress-bar window: how far the bar has come after a
// counted number of timer steps when it fills and when it creeps towards full.
// The window runs no timer of its own here; every step is a WM_TIMER the test
// sends, and the position is what the bar control reports.

#include "gui/ProgressBarWindow.h"
#include "res/forms/resource.h"
#include "tests/gui/windows/WindowsTestSupport.h"
#include "tools/driver/WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cmath>
#include <memory>

using namespace WindowDriver;
using namespace WindowsTestSupport;

namespace
{

class ProgressBarCurveTest : public WindowsTest
{
protected:
    // Shows a progress-bar window without its own timer.
    void Show()
    {
        m_reference.reset(new LPtrRef<ProgressBarWindow>(new ProgressBarWindow(
            Gui(), WindowOptions().CancelResult(IBaseWindow::InputButton0).Flags(IBaseWindow::FlagNoClose),
            LUnicodeString(L"Progress"), LUnicodeString(L"Working."), LUnicodeString(L"Cancel"))));
        m_window = m_reference->Get();
        m_window->SetOwnTimer(false);
        Gui().ShowPage(LPtrRef<IBaseWindow>(*m_reference));
        m_dialog = FindDialog(GetCurrentProcessId());
        ASSERT_NE(nullptr, m_dialog);
    }

    void TearDown() override
    {
        Gui().HidePage();
        m_window = nullptr;
        m_reference.reset();
        WindowsTest::TearDown();
    }

    // `count` steps of the window's timer, each handled on the GUI thread before the next.
    void Step(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            SendMessageW(m_dialog, WM_TIMER, ProgressBarWindow::TimerProgress, 0);
        }
    }

    // The bar's position, as the control reports it.
    int Position() const
    {
        return static_cast<int>(SendMessageW(GetDlgItem(m_dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0));
    }

    std::unique_ptr<LPtrRef<ProgressBarWindow>> m_reference;
    ProgressBarWindow* m_window = nullptr;
    HWND m_dialog = nullptr;
};

} // namespace

TEST_F(ProgressBarCurveTest, TheAnimationHalvesTheRemainingDistanceEveryGivenTime)
{
    // The remaining distance after t milliseconds is 0.5 raised to t / ms; one step is 100 ms.
    const struct
    {
        unsigned int milliseconds;
        unsigned int steps[4];
    } cases[] = {
        {1000, {1, 5, 13, 40}}, {250, {1, 3, 20, 60}}, {60000, {1, 300, 1000, 2000}}, // the collection's
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.milliseconds << " ms");
        Show();
        EXPECT_EQ(0, Position());
        m_window->Animate(c.milliseconds);
        unsigned int done = 0;
        for (unsigned int steps : c.steps)
        {
            Step(steps - done);
            done = steps;
            const double expected = 1.0 - std::pow(0.5, steps * 100.0 / c.milliseconds);
            // The points are chosen away from whole percents, where rounding could go either way.
            ASSERT_GT(std::fabs(expected * 100.0 - std::round(expected * 100.0)), 1e-6);
            EXPECT_NEAR(expected, m_window->GetProgress(), 1e-9) << steps << " steps";
            EXPECT_EQ(static_cast<int>(expected * 100.0), Position()) << steps << " steps";
        }
        // It never gets there.
        EXPECT_LT(m_window->GetProgress(), 1.0);
        Gui().HidePage();
    }
}

TEST_F(ProgressBarCurveTest, FillingGoesOnFromTheAnimatedProgressAndReturnsOnTheStepAfterFull)
{
    Show();
    m_window->Animate(1000);
    Step(5);
    const double animated = 1.0 - std::pow(0.5, 0.5);
    ASSERT_NEAR(animated, m_window->GetProgress(), 1e-9);
    // The fixture's reference keeps the window until the caller has returned.
    ProgressBarWindow* window = m_window;
    Caller caller(
        [window]
        {
            window->Fill(1000);
            return 0u;
        });
    // Steps before the fill has begun still animate; wait until they would not.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const double before = m_window->GetProgress();
            Step(1);
            return m_window->GetProgress() - before > 0.09;
        }));
    // From here each step adds a tenth.
    const double started = m_window->GetProgress();
    unsigned int steps = 0;
    while (m_window->GetProgress() < 1.0 && steps < 20)
    {
        EXPECT_FALSE(caller.Done(0));
        Step(1);
        ++steps;
    }
    EXPECT_EQ(static_cast<unsigned int>(std::ceil((1.0 - started) / 0.1 - 1e-9)), steps);
    EXPECT_EQ(100, Position());
    EXPECT_FALSE(caller.Done(200));
    Step(1);
    EXPECT_TRUE(caller.Done());
}
