// The GUI library is part of kelvarn.exe, which defines the exported functions.
#ifndef KELVARN_BUILDING_EXE
#define KELVARN_BUILDING_EXE
#endif

// The GUI thread and the marshalling of calls to it: the thread's start and
// stop, the queue of requests, the message-only request window that the
// requests' messages go to, and the thread's message loop.

#include "gui/DefaultGui.h"

#include "lcommon/gui/ModelessDialog.h"

#include "lcommon/core/LException.h"
#include "lcommon/core/LLocker.h"
#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/UApi.h"
#include "sdk/Exports.h"

namespace
{

// The class of the GUI threads' message-only request windows.
const wchar_t kRequestWindowClass[] = L"Kelvarn.GuiRequests";

// What the GUI thread does when something fails on it: the exception is shown
// with the unhandled-exception report, and the process ends: without its GUI
// thread nothing could show a window or answer a waiting caller.
[[noreturn]] void EndProcessAfterFailure(const LBaseException& e)
{
    try
    {
        PSE_DisplayExceptionMessage(e);
    }
    catch (...)
    {
        // The process ends anyway.
    }
    TerminateProcess(GetCurrentProcess(), LExitCode::kFailure);
    // TerminateProcess of the own process does not return.
    for (;;)
    {
        Sleep(INFINITE);
    }
}

// Runs `body` on the GUI thread where nothing may unwind any further (the top of
// the thread, a window procedure that a system loop called): a failure ends the
// process.
template <class Body>
auto RunEndingProcessOnFailure(const char* location, unsigned int line, Body body) -> decltype(body())
{
    try
    {
        return body();
    }
    catch (LBaseException& e)
    {
        EndProcessAfterFailure(e);
    }
    catch (...)
    {
        EndProcessAfterFailure(LMessageException("Unexpected exception on the GUI thread", location, line));
    }
}

// Whether dispatching `message` may start a modal loop of the system (the menu
// mode, moving or sizing the window): a key, a click or a system command.
bool MayStartModalLoop(const MSG& message)
{
    return (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST) ||
           (message.message >= WM_NCMOUSEMOVE && message.message <= WM_NCXBUTTONDBLCLK) ||
           message.message == WM_SYSCOMMAND;
}

} // namespace

// The GUI thread: runs MainThreadProcedure; an exception that escapes it ends
// the process.
class DefaultGui::GuiThread : public LThread
{
public:
    explicit GuiThread(DefaultGui& gui) : m_gui(gui) {}

protected:
    unsigned int OnRun() override
    {
        return RunEndingProcessOnFailure(__PRETTY_FUNCTION__, __LINE__,
                                         [this] { return m_gui.MainThreadProcedure(); });
    }

private:
    DefaultGui& m_gui;
};

void DefaultGui::StartGuiThread()
{
    m_requestWindowReady.reset(L_CHECK_NZ(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    LPtrRef<LThread> thread(new GuiThread(*this));
    thread->Start();
    m_thread = thread;
    m_guiThreadId = m_thread->GetThreadId();
    // A handle of our own, to wait until the thread has really gone.
    m_threadHandle =
        LPtrRef<LThreadObject>(new LThreadObject(L_CHECK_NZ(OpenThread(SYNCHRONIZE, FALSE, m_guiThreadId))));
    // Every request posts its message: the window is there before the first one.
    HANDLE started[2] = {m_requestWindowReady.get(), m_threadHandle->GetHandle()};
    const DWORD result = WaitForMultipleObjects(2, started, FALSE, INFINITE);
    if (result != WAIT_OBJECT_0)
    {
        const DWORD error = GetLastError();
        LThrowErrorCode(error, __PRETTY_FUNCTION__, __LINE__);
    }
    m_requestWindowReady.reset();
}

void DefaultGui::StopGuiThread()
{
    if (m_thread.Valid())
    {
        m_stopEvent->Set();
        m_thread->Wait(INFINITE, 0);
        if (m_threadHandle.Valid())
        {
            m_threadHandle->Wait(INFINITE, 0);
            m_threadHandle.Reset();
        }
        m_thread.Reset();
    }
}

void DefaultGui::ExecuteGuiThreadAsynchronousRequest(AsynchronousProcedure procedure, void* parameter)
{
    try
    {
        // On the GUI thread the request would wait for itself.
        L_ASSERT_TEXT(!IsGuiThread(), "!IsGuiThread()");
        L_ASSERT(procedure != nullptr);

        // The record lives on this stack: the caller stays here until the GUI
        // thread has taken it off the queue and signalled its completion. The
        // auto-reset completion event is the calling thread's own, made on its
        // first call: each signal is consumed by the wait below.
        static thread_local LCommon::System::KernelHandle threadCompletion;
        if (!threadCompletion)
        {
            threadCompletion.reset(L_CHECK_NZ(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
        }
        HANDLE completion = threadCompletion.get();
        AsynchronousRequest request = {procedure, parameter, completion, nullptr};
        {
            LLocker locker(m_requestMutex->GetHandle());
            // One message per request, posted in queue order while the queue is
            // locked: whichever loop the GUI thread is in dispatches it.
            HWND window = m_requestWindow.load();
            if (window)
            {
                L_CHECK_NZ(PostMessageW(window, kRequestMessage, 0, 0));
            }
            if (m_requestTail)
            {
                m_requestTail->m_next = &request;
            }
            else
            {
                m_requestHead = &request;
            }
            m_requestTail = &request;
        }
        try
        {
            m_requestEvent->Set();
        }
        catch (...)
        {
            RemoveRequest(&request);
            throw;
        }
        if (WaitForSingleObject(completion, INFINITE) != WAIT_OBJECT_0)
        {
            const DWORD error = GetLastError();
            L_DEBUG_BREAK_IF_ATTACHED();
            LThrowErrorCode(error, __PRETTY_FUNCTION__, __LINE__);
        }
    }
    L_CATCH_ADD_CALLER()
}

int DefaultGui::GetAsynchronousRequest(AsynchronousProcedure& procedure, void*& parameter,
                                       HANDLE& completionEvent)
{
    AsynchronousRequest* request = nullptr;
    {
        LLocker locker(m_requestMutex->GetHandle());
        request = m_requestHead;
        if (request)
        {
            m_requestHead = request->m_next;
            if (!m_requestHead)
            {
                m_requestTail = nullptr;
            }
        }
    }
    if (!request)
    {
        return 0;
    }
    procedure = request->m_procedure;
    parameter = request->m_parameter;
    completionEvent = request->m_completionEvent;
    return 1;
}

void DefaultGui::RemoveRequest(AsynchronousRequest* request)
{
    LLocker locker(m_requestMutex->GetHandle());
    AsynchronousRequest* previous = nullptr;
    for (AsynchronousRequest* current = m_requestHead; current; previous = current, current = current->m_next)
    {
        if (current == request)
        {
            (previous ? previous->m_next : m_requestHead) = current->m_next;
            if (m_requestTail == current)
            {
                m_requestTail = previous;
            }
            return;
        }
    }
}

unsigned int DefaultGui::GetQueuedRequestCount() const
{
    LLocker locker(m_requestMutex->GetHandle());
    unsigned int count = 0;
    for (const AsynchronousRequest* request = m_requestHead; request; request = request->m_next)
    {
        ++count;
    }
    return count;
}

void DefaultGui::CreateRequestWindow()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &DefaultGui::RequestWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kRequestWindowClass;
    // Every GUI of the process shares the class.
    if (!RegisterClassExW(&windowClass))
    {
        const DWORD error = GetLastError();
        if (error != ERROR_CLASS_ALREADY_EXISTS)
        {
            throw LCommon::System::WindowsErrorException(error, __PRETTY_FUNCTION__, __LINE__);
        }
    }
    HWND window = L_CHECK_NZ(CreateWindowExW(0, kRequestWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                             nullptr, instance, nullptr));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    LLocker locker(m_requestMutex->GetHandle());
    m_requestWindow = window;
    L_CHECK_NZ(SetEvent(m_requestWindowReady.get()));
}

LRESULT CALLBACK DefaultGui::RequestWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DefaultGui* gui = reinterpret_cast<DefaultGui*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != kRequestMessage || gui == nullptr)
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The loop that dispatched this may be the system's own: nothing may unwind
    // through it, and a failure ends the process as on the GUI thread's own loop.
    RunEndingProcessOnFailure(__PRETTY_FUNCTION__, __LINE__,
                              [gui]
                              {
                                  gui->RunQueuedRequests();
                                  LCommon::Gui::ModelessDialog::RethrowPendingException();
                              });
    return 0;
}

unsigned int DefaultGui::MainThreadProcedure()
{
    try
    {
        // The thread's storage of the dialog code (its pending handler failure)
        // is made with the thread, not when the first message comes.
        LCommon::Gui::ModelessDialog::RethrowPendingException();
        CreateRequestWindow();
        // The window goes with the loop; requests are not queued any more by then.
        struct RequestWindowOwner
        {
            std::atomic<HWND>& window;
            ~RequestWindowOwner() { DestroyWindow(window.exchange(nullptr)); }
        } owner{m_requestWindow};

        HANDLE handles[2] = {m_stopEvent->GetHandle(), m_requestEvent->GetHandle()};
        for (;;)
        {
            const DWORD result = MsgWaitForMultipleObjects(2, handles, FALSE, INFINITE, QS_ALLINPUT);
            if (result == WAIT_OBJECT_0)
            {
                return 0;
            }
            if (result == WAIT_OBJECT_0 + 1)
            {
                RunQueuedRequests();
            }
            else if (result != WAIT_OBJECT_0 + 2)
            {
                const DWORD error = GetLastError();
                L_DEBUG_BREAK_IF_ATTACHED();
                LThrowErrorCode(error, __PRETTY_FUNCTION__, __LINE__);
            }
            // The queue is emptied after every wake-up: messages already in it
            // when the thread waits again would not wake it.
            PumpMessages();
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::RunQueuedRequests()
{
    // A request running further up this thread's stack (in a modal loop it
    // started) serves the rest of the queue when it has returned.
    if (m_runningRequest)
    {
        return;
    }
    m_runningRequest = true;
    AsynchronousProcedure procedure = nullptr;
    void* parameter = nullptr;
    HANDLE completionEvent = nullptr;
    while (GetAsynchronousRequest(procedure, parameter, completionEvent))
    {
        // A procedure that fails ends the process: the flag need not be reset.
        procedure(parameter);
        L_CHECK_NZ(SetEvent(completionEvent));
    }
    m_runningRequest = false;
}

void DefaultGui::PumpMessages()
{
    MSG message;
    // Whether this loop has passed over the message of a request queued since it woke.
    bool passedRequest = false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        // This loop serves the requests when their event wakes it, before it
        // handles the messages that came with them; their messages are for the
        // loops that do not know the event (the system's modal loops).
        if (message.message == kRequestMessage && message.hwnd == m_requestWindow.load())
        {
            passedRequest = true;
            continue;
        }
        // The system's modal loops start from the user's keys and clicks and from
        // system commands. Such a loop would not see the messages passed over here
        // and does not wait for the event: the requests they stand for are served
        // before it can start.
        if (passedRequest && MayStartModalLoop(message))
        {
            passedRequest = false;
            RunQueuedRequests();
        }
        // A click or key made before its window was shown (the second click of a
        // double click on the page this one replaced) goes nowhere.
        if (LCommon::Gui::ModelessDialog::DropsEarlierInput(message))
        {
            continue;
        }
        bool consumed = false;
        {
            LPtrRefMt<IBaseWindow> page(m_currentPage);
            if (page.Valid())
            {
                HWND dialog = page->GetWindowHandle();
                HWND secondary = page->GetSecondaryWindowHandle();
                consumed = LCommon::Gui::ModelessDialog::TranslateHelpKey(dialog, message) ||
                           LCommon::Gui::ModelessDialog::TranslateHelpKey(secondary, message) ||
                           (dialog && IsDialogMessageW(dialog, &message)) ||
                           (secondary && IsDialogMessageW(secondary, &message));
            }
        }
        if (!consumed)
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // A window handler that failed ends the GUI thread's work here.
        LCommon::Gui::ModelessDialog::RethrowPendingException();
    }
}
