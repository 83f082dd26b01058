// Cost of the GUI layer against the bare window calls it is built on, measured
// in the same process and run:
//   - a call marshalled to the GUI thread against a bare cross-thread
//     SendMessageW round trip;
//   - showing (and hiding) a message window as a page against a bare
//     CreateDialogParamW (and DestroyWindow) of the same template.

#include "bench/support/Timing.h"
#include "gui/DefaultGui.h"
#include "gui/SimpleWindow.h"
#include "lcommon/system/LCommonInit.h"
#include "res/forms/resource.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"

#include <windows.h>

#include <cstdio>
#include <thread>

namespace
{

// Each timed round runs its loop body kCalls or kWindows times, and the median round is later
// divided by the same constant, so loop and divisor must change together.
const int kCalls = 2000;
const int kWindows = 200;
const int kRounds = 7;

void Nothing(void*) {}

INT_PTR CALLBACK BareDialogProcedure(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A thread of its own with a message-only window, as the far end of the bare calls.
class BareThread
{
public:
    static const UINT kCreateDialog = WM_APP + 1;

    // Returns once the window exists. The thread starts in the body, after the default member
    // initializers have run, so they cannot overwrite the m_window and m_threadId it stores.
    BareThread() : m_ready(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread(
            [this]
            {
                m_window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                           nullptr);
                // Swapping the procedure of a STATIC window saves registering a window class.
                SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
                // Stored before the event is set, since the destructor needs the id to end the
                // loop.
                m_threadId = GetCurrentThreadId();
                SetEvent(m_ready);
                MSG message;
                // Messages sent from another thread are dispatched to Procedure inside GetMessageW
                // and are not returned by it. WM_QUIT gives 0 and an error gives -1, so "> 0"
                // stops on both.
                while (GetMessageW(&message, nullptr, 0, 0) > 0)
                {
                    TranslateMessage(&message);
                    DispatchMessageW(&message);
                }
                // A window can be destroyed only by the thread that created it, so this happens
                // here and not in the destructor.
                DestroyWindow(m_window);
            });
        WaitForSingleObject(m_ready, INFINITE);
    }
    ~BareThread()
    {
        // WM_QUIT goes to the thread, not the window. Its message queue surely exists, because the
        // constructor waited until the window was created.
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
        CloseHandle(m_ready);
    }
    HWND Window() const { return m_window; }

private:
    // Runs on the bare thread while the sender blocks in SendMessageW, so its work is part of the
    // sender's measured time.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kCreateDialog)
        {
            // Creates and destroys one dialog of template wParam on this thread.
            HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(wParam), nullptr,
                                             BareDialogProcedure, 0);
            if (dialog)
            {
                DestroyWindow(dialog);
            }
            return dialog != nullptr;
        }
        if (message == WM_APP)
        {
            return 1;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HANDLE m_ready;
    HWND m_window = nullptr;
    DWORD m_threadId = 0;
    std::thread m_thread;
};

// The target is printed text only; it is not compared with the value and does not change the exit
// code.
void Report(const char* name, double value, const char* target)
{
    std::printf("%s: %.2f (target %s)\n", name, value, target);
    std::fflush(stdout);
}

} // namespace

int main()
{
    LCommon::Initialize(1);
    g_guiAvailable = 1;
    UserInterface::CreateInstance();
    // The reference cast throws std::bad_cast if the GUI is of another type.
    DefaultGui& gui = dynamic_cast<DefaultGui&>(UserInterface::Instance().GetGui());
    {
        // The inner block joins the bare thread before the user interface is deleted.
        BareThread bare;

        const auto calls =
            BenchTiming::Alternate(0, kRounds,
                                   {[&]
                                    {
                                        for (int i = 0; i < kCalls; ++i)
                                        {
                                            gui.ExecuteGuiThreadAsynchronousRequest(&Nothing, nullptr);
                                        }
                                    },
                                    [&]
                                    {
                                        for (int i = 0; i < kCalls; ++i)
                                        {
                                            SendMessageW(bare.Window(), WM_APP, 0, 0);
                                        }
                                    }});
        // Seconds per call: a median round of 0.02 s over 2000 calls is 0.00001 s, printed as 10.0
        // us.
        const double marshalled = BenchTiming::Median(calls[0]) / kCalls;
        const double sent = BenchTiming::Median(calls[1]) / kCalls;
        std::printf("marshalled call %.1f us, bare SendMessageW %.1f us\n", marshalled * 1e6, sent * 1e6);
        Report("gui marshalled call / bare cross-thread SendMessageW", marshalled / sent, "<= 2");

        const auto windows = BenchTiming::Alternate(
            0, kRounds,
            {[&]
             {
                 for (int i = 0; i < kWindows; ++i)
                 {
                     // A new SimpleWindow is built for every page, so its construction is timed
                     // along with showing and hiding.
                     gui.ShowPage(LPtrRef<IBaseWindow>(
                         new SimpleWindow(gui, WindowOptions(), LUnicodeString(L"Title"),
                                          LUnicodeString(L"A message."), LUnicodeString(L"OK"))));
                     gui.HidePage();
                 }
             },
             [&]
             {
                 for (int i = 0; i < kWindows; ++i)
                 {
                     // The template id travels as wParam. Each dialog also costs one cross-thread
                     // send, which stays in the bare figure.
                     SendMessageW(bare.Window(), BareThread::kCreateDialog, IDD_SIMPLE_WINDOW, 0);
                 }
             }});
        // Seconds per window: a median round of 0.4 s over 200 windows gives 2 ms.
        const double pages = BenchTiming::Median(windows[0]) / kWindows;
        const double dialogs = BenchTiming::Median(windows[1]) / kWindows;
        std::printf("message window page %.2f ms, bare dialog %.2f ms\n", pages * 1e3, dialogs * 1e3);
        Report("gui ShowPage of a message window / bare CreateDialogParamW", pages / dialogs, "<= 1.5");
    }
    UserInterface::DeleteInstance();
    LCommon::Uninitialize();
    return 0;
}
