#pragma once

// The loop every flow runs for its page: build the window in the current
// language, show it, wait for one input, and on a change of language build and
// show it again in the new one. A flow supplies only its build and what each
// other input leads to (its input switch).

#include "gui/BaseWindowCommon.h"
#include "gui/DefaultGui.h"
#include "lcommon/core/LPtrRef.h"
#include "sdk/IBaseWindow.h"

// What a flow does after an input of its page.
struct FlowStep
{
    // The flow ends with `result`.
    static FlowStep Result(unsigned int result) { return FlowStep{false, result}; }
    // The page is built and shown again (another page came over it meanwhile).
    static FlowStep Again() { return FlowStep{true, 0}; }

    bool m_again;
    unsigned int m_result;
};

// How a flow shows its page.
enum class PageShowing
{
    // In place of every page (DefaultGui::ShowPage).
    Replace,
    // Over the current page, which stays preserved underneath
    // (ShowPagePreservePrevious); the page built again takes the shown one's
    // place (ReplaceCurrentPage).
    OverCurrent,
};

// The next input of a window other than a click on a link numbered
// `handledLinks` or more (BaseWindowCommon::WaitForHandledInput).
struct HandledInput
{
    unsigned int m_handledLinks;

    unsigned int operator()(IBaseWindow& window) const
    {
        return BaseWindowCommon::WaitForHandledInput(window, m_handledLinks);
    }
};

// Calls `once()` until it gives another result than a change of language, and
// returns that result: a flow whose texts are built once per language.
template <class Once> unsigned int RepeatOnLanguageChange(Once once)
{
    for (;;)
    {
        const unsigned int result = once();
        if (result != IBaseWindow::InputLanguageChanged)
        {
            return result;
        }
    }
}

// Runs a flow's page: the window `build()` makes (an LPtrRef of a window kind)
// is shown as `showing` says, `wait(window)` gives its input, a change of
// language builds and shows it again, and `handle(window, input)` decides
// every other input. Each window is released before the next is built.
template <class Build, class Wait, class Handle>
unsigned int RunFlowPage(DefaultGui& gui, PageShowing showing, Build build, Wait wait, Handle handle)
{
    for (bool shown = false;; shown = true)
    {
        const auto window = build();
        if (showing == PageShowing::OverCurrent && shown)
        {
            gui.ReplaceCurrentPage(LPtrRef<IBaseWindow>(window));
        }
        else if (showing == PageShowing::OverCurrent)
        {
            gui.ShowPagePreservePrevious(LPtrRef<IBaseWindow>(window));
        }
        else
        {
            gui.ShowPage(LPtrRef<IBaseWindow>(window));
        }
        const unsigned int input = wait(*window);
        if (input == IBaseWindow::InputLanguageChanged)
        {
            continue;
        }
        const FlowStep step = handle(*window, input);
        if (!step.m_again)
        {
            return step.m_result;
        }
    }
}
