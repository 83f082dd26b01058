/*
 * Checks how the GUI switches between pages: the order in which windows are shown and hidden,
 * which page is current, how many are preserved and how many references the GUI holds. The
 * fixture's windows write each call into one shared log, and a test compares what the log gathered
 * since it was last taken, so every call to Take also sets the starting point for the next check.
 * The last test does without the fixture and posts real key messages to dialogs, to follow them
 * through the GUI thread's message loop.
 */
#include "gui/DefaultGui.h"
#include "tests/gui/TestEnvironment.h"
#include "tests/gui/pages/TestWindows.h"
#include "tests/support/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

typedef std::vector<std::string> Log;

class PageStackTest : public ::testing::Test
{
protected:
    PageStackTest() : m_gui(new DefaultGui)
    {
        for (const char* name : {"A", "B", "C"})
        {
            // The reference a window is born with belongs to the fixture and is given back in the
            // destructor, so a window outlives whatever the GUI does with it.
            m_windows.push_back(new RecordingWindow(m_log, name));
        }
    }
    ~PageStackTest() override
    {
        // The GUI goes first: it hides and releases its pages while the windows and the log they
        // write to still exist.
        m_gui.reset();
        for (RecordingWindow* window : m_windows)
        {
            window->Release();
        }
    }

    // A new reference to window `index` (0: A, 1: B, 2: C).
    LPtrRef<IBaseWindow> Page(unsigned int index)
    {
        // LPtrRef takes over a reference without adding one, so one is added here; otherwise its
        // release would use up the fixture's own.
        m_windows[index]->AddRef();
        return LPtrRef<IBaseWindow>(m_windows[index]);
    }
    // The references the GUI holds to window `index` (the test holds one).
    unsigned int HeldByGui(unsigned int index) const { return m_windows[index]->GetReferenceCount() - 1; }
    // The bare pointer serves for comparison only; the fixture's reference keeps the window behind
    // it alive.
    IBaseWindow* Current() const { return m_gui->GetCurrentPage().Get(); }

    WindowLog m_log;
    std::vector<RecordingWindow*> m_windows;
    std::unique_ptr<DefaultGui> m_gui;
};

TEST_F(PageStackTest, ShowPageShowsTheNewPageBeforeHidingTheOld)
{
    m_gui->ShowPage(Page(0));
    EXPECT_EQ(Log({"A.show"}), m_log.Take());
    EXPECT_EQ(m_windows[0], Current());
    // The temporary made by Page(0) is gone by now, so the count is 2: one for the fixture and one
    // for the GUI.
    EXPECT_EQ(1u, HeldByGui(0));

    m_gui->ShowPage(Page(1));
    EXPECT_EQ(Log({"B.show", "A.hide"}), m_log.Take());
    EXPECT_EQ(m_windows[1], Current());
    EXPECT_EQ(0u, HeldByGui(0));
    EXPECT_EQ(1u, HeldByGui(1));
}

TEST_F(PageStackTest, ShowPageWithTheCurrentPageOnlyEmptiesTheStack)
{
    m_gui->ShowPage(Page(0));
    m_gui->ShowPagePreservePrevious(Page(1));
    // Empties the log, so that the check below sees only what the second ShowPage does.
    m_log.Take();
    ASSERT_EQ(1u, m_gui->GetPreservedPageCount());

    m_gui->ShowPage(Page(1));
    EXPECT_EQ(Log(), m_log.Take()); // neither hidden nor shown again
    EXPECT_EQ(0u, m_gui->GetPreservedPageCount());
    EXPECT_EQ(m_windows[1], Current());
    EXPECT_EQ(0u, HeldByGui(0)); // the preserved page was released
    EXPECT_EQ(1u, HeldByGui(1));
}

TEST_F(PageStackTest, PreservedPagesComeBackInReverseOrder)
{
    m_gui->ShowPage(Page(0));
    m_gui->ShowPagePreservePrevious(Page(1));
    m_gui->ShowPagePreservePrevious(Page(2));
    // Preserving hides the old page just as ShowPage does; the difference is that its reference is
    // kept, as the counts below show.
    EXPECT_EQ(Log({"A.show", "B.show", "A.hide", "C.show", "B.hide"}), m_log.Take());
    EXPECT_EQ(2u, m_gui->GetPreservedPageCount());
    EXPECT_EQ(1u, HeldByGui(0));
    EXPECT_EQ(1u, HeldByGui(1));
    EXPECT_EQ(1u, HeldByGui(2));

    m_gui->HidePageRestorePrevious();
    // Going back keeps the same order: the returning page is shown before the leaving one is
    // hidden and released.
    EXPECT_EQ(Log({"B.show", "C.hide"}), m_log.Take());
    EXPECT_EQ(m_windows[1], Current());
    EXPECT_EQ(0u, HeldByGui(2));

    m_gui->HidePageRestorePrevious();
    EXPECT_EQ(Log({"A.show", "B.hide"}), m_log.Take());
    EXPECT_EQ(m_windows[0], Current());
    EXPECT_EQ(0u, m_gui->GetPreservedPageCount());
    EXPECT_EQ(1u, HeldByGui(0));
    EXPECT_EQ(0u, HeldByGui(1));

    // With nothing preserved the call throws before it touches the current page, so the log stays
    // empty and A stays current.
    EXPECT_EQ("Assertion failed, m_previousPages.GetCount() > 0",
              TestSupport::ThrownMessage<LMessageException>([this] { m_gui->HidePageRestorePrevious(); }));
    EXPECT_EQ(Log(), m_log.Take());
    EXPECT_EQ(m_windows[0], Current());
}

TEST_F(PageStackTest, PreservingWithoutCurrentPagePushesNothing)
{
    m_gui->ShowPagePreservePrevious(Page(0));
    EXPECT_EQ(Log({"A.show"}), m_log.Take());
    // Had an empty entry been pushed for the absent page, the count would be 1 and the restore
    // below would not throw.
    EXPECT_EQ(0u, m_gui->GetPreservedPageCount());
    EXPECT_EQ("Assertion failed, m_previousPages.GetCount() > 0",
              TestSupport::ThrownMessage<LMessageException>([this] { m_gui->HidePageRestorePrevious(); }));
}

TEST_F(PageStackTest, PreservingTheCurrentPageChangesNothing)
{
    m_gui->ShowPage(Page(0));
    m_log.Take();
    m_gui->ShowPagePreservePrevious(Page(0));
    EXPECT_EQ(Log(), m_log.Take());
    // If the page were pushed as its own predecessor, the count would be 1 and the GUI would hold
    // two references to it.
    EXPECT_EQ(0u, m_gui->GetPreservedPageCount());
    EXPECT_EQ(m_windows[0], Current());
    EXPECT_EQ(1u, HeldByGui(0));
}

TEST_F(PageStackTest, HidePageHidesOnlyTheCurrentPageAndDropsTheStack)
{
    m_gui->HidePage(); // no page: nothing to hide
    EXPECT_EQ(Log(), m_log.Take());
    EXPECT_EQ(nullptr, Current());

    m_gui->ShowPage(Page(0));
    m_gui->ShowPagePreservePrevious(Page(1));
    m_log.Take();
    // Called through the IGui interface this time, so that both ways to the method are covered.
    static_cast<IGui*>(m_gui.get())->HidePage();
    // A was already hidden when B replaced it, so it is released without a second hide.
    EXPECT_EQ(Log({"B.hide"}), m_log.Take());
    EXPECT_EQ(nullptr, Current());
    EXPECT_EQ(0u, m_gui->GetPreservedPageCount());
    EXPECT_EQ(0u, HeldByGui(0));
    EXPECT_EQ(0u, HeldByGui(1));
}

TEST_F(PageStackTest, DestroyingTheGuiHidesAndReleasesItsPages)
{
    m_gui->ShowPage(Page(0));
    m_gui->ShowPagePreservePrevious(Page(1));
    m_log.Take();
    m_gui.reset();
    EXPECT_EQ(Log({"B.hide"}), m_log.Take());
    EXPECT_EQ(0u, HeldByGui(0));
    EXPECT_EQ(0u, HeldByGui(1));
}

TEST_F(PageStackTest, TheLastReferenceDeletesAPageTheCallerGaveUp)
{
    RecordingWindow* window = new RecordingWindow(m_log, "D");
    m_gui->ShowPage(LPtrRef<IBaseWindow>(window)); // the GUI holds the only reference
    m_gui->ShowPage(Page(0));
    // The old page is hidden while the GUI still holds its reference; dropping that reference then
    // deletes it.
    EXPECT_EQ(Log({"D.show", "A.show", "D.hide", "D.deleted"}), m_log.Take());
}

// A page the dialog procedure sees on the GUI thread; the GUI thread offers the
// messages of the current page's dialog and of its second dialog to
// IsDialogMessageW, which turns Escape into IDCANCEL; other dialogs' messages are
// dispatched as they are.
TEST(PagePumpTest, DialogMessagesOfTheCurrentPageGoThroughIsDialogMessage)
{
    DefaultGui gui;
    LPtrRef<DialogWindow> window(new DialogWindow(gui));
    gui.ShowPage(LPtrRef<IBaseWindow>(window));
    ASSERT_NE(nullptr, window->GetWindowHandle());
    ASSERT_NE(nullptr, window->GetSecondaryWindowHandle());
    EXPECT_EQ(gui.GetGuiThreadId(), GetWindowThreadProcessId(window->GetWindowHandle(), nullptr));

    for (HWND dialog : {window->GetWindowHandle(), window->GetSecondaryWindowHandle()})
    {
        // Clears the event, so that only the Escape posted to this dialog can end the wait below.
        ResetEvent(window->GetCancelEvent());
        ASSERT_TRUE(PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(window->GetCancelEvent(), 10000));
        EXPECT_EQ(gui.GetGuiThreadId(), window->GetDialogThreadId());
    }

    // A dialog that is no page: Escape reaches it untranslated, WM_APP after it is dispatched.
    LPtrRef<DialogWindow> other(new DialogWindow(gui));
    struct Context
    {
        DialogWindow* owner;
        HWND dialog;
    } context = {other.Get(), nullptr};
    gui.ExecuteGuiThreadAsynchronousRequest(
        [](void* parameter)
        {
            Context* c = static_cast<Context*>(parameter);
            c->dialog = DialogWindow::CreateTestDialog(c->owner);
        },
        &context);
    ASSERT_NE(nullptr, context.dialog);
    ASSERT_TRUE(PostMessageW(context.dialog, WM_KEYDOWN, VK_ESCAPE, 0));
    // Messages posted to one thread arrive in order, so once WM_APP has been seen the Escape
    // before it has been handled, and the cancel event can be checked without waiting.
    ASSERT_TRUE(PostMessageW(context.dialog, WM_APP, 0, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other->GetAppEvent(), 10000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(other->GetCancelEvent(), 0));
    // A window can be destroyed only by the thread that created it, hence the request to the GUI
    // thread.
    gui.ExecuteGuiThreadAsynchronousRequest(
        [](void* parameter) { DestroyWindow(static_cast<HWND>(parameter)); }, context.dialog);

    gui.HidePage();
    EXPECT_EQ(nullptr, window->GetWindowHandle());
}

} // namespace
