// The GUI library is part of kelvarn.exe, which defines the exported functions.
#ifndef KELVARN_BUILDING_EXE
#define KELVARN_BUILDING_EXE
#endif

#include "gui/DefaultGui.h"

#include "gui/ProgressBarWindow.h"
#include "gui/SimpleWindow.h"
#include "gui/StartupWindow.h"
#include "lcommon/gui/ModelessDialog.h"

#include "lcommon/core/LException.h"
#include "lcommon/core/LLocker.h"
#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/SystemManager.h"
#include "lcommon/system/UApi.h"
#include "sdk/Exports.h"

#include <objidl.h>
// objidl.h must come first.
#include <gdiplus.h>

namespace
{

const unsigned int kFailureExitCode = 0xC0000001u;

// The message of a wait that did not end as it must, formatted with GetLastError().
const LWChar kWaitFailed[] = LW("Error code is %1!d!");

} // namespace

// The GUI thread: runs MainThreadProcedure. An exception that escapes it is
// shown with the unhandled-exception report, and the process ends: without its
// GUI thread nothing could show a window or answer a waiting caller.
class DefaultGui::GuiThread : public LThread
{
public:
    explicit GuiThread(DefaultGui& gui) : m_gui(gui) {}

protected:
    unsigned int OnRun() override
    {
        try
        {
            return m_gui.MainThreadProcedure();
        }
        catch (LBaseException& e)
        {
            Report(e);
        }
        catch (...)
        {
            Report(
                LMessageException("Unexpected exception on the GUI thread", __PRETTY_FUNCTION__, __LINE__));
        }
        TerminateProcess(GetCurrentProcess(), kFailureExitCode);
        return kFailureExitCode;
    }

private:
    static void Report(const LBaseException& e)
    {
        try
        {
            PSE_DisplayExceptionMessage(e);
        }
        catch (...)
        {
            // The process ends anyway.
        }
    }

    DefaultGui& m_gui;
};

DefaultGui::DefaultGui()
    : m_guiThreadId(0), m_requestHead(nullptr), m_requestTail(nullptr), m_minimized(0), m_windowCenterX(0),
      m_windowCenterY(0), m_logic(nullptr), m_reportFile(LW("txt"), TemporaryFile::kKeptAfterProcess),
      m_currentLanguage(0), m_iconLoaded(0), m_pictureLoaded(0), m_icon(nullptr), m_picture(nullptr),
      m_windowShown(0), m_helpFile(LW("htm")), m_gdiplusToken(0)
{
    try
    {
        // Version 1, no debug callback, GDI+'s background thread and the
        // external codecs allowed.
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok)
        {
            m_gdiplusToken = 0;
            throw LMessageException("Unable to initialize GDI+ library", __PRETTY_FUNCTION__, __LINE__);
        }
        try
        {
            m_stopEvent = LSyncronizationEvent::Create();
            m_requestEvent = LSyncronizationEvent::Create();
            m_requestMutex = LMutex::Create();
            m_pageMutex = LMutex::Create();
            m_currentPage.Reset(nullptr, m_pageMutex->GetHandle());

            LPtrRef<LThread> thread(new GuiThread(*this));
            thread->Start();
            m_thread = thread;
            m_guiThreadId = m_thread->GetThreadId();
            // A handle of our own, to wait until the thread has really gone.
            m_threadHandle = LPtrRef<LThreadObject>(
                new LThreadObject(L_CHECK_NZ(OpenThread(SYNCHRONIZE, FALSE, m_guiThreadId))));

            LoadFormsModule();
        }
        catch (...)
        {
            ReleaseResources();
            throw;
        }
    }
    L_CATCH_ADD_CALLER()
}

DefaultGui::~DefaultGui()
{
    try
    {
        // The current page's dialog is destroyed while the GUI thread still runs.
        try
        {
            HidePage();
        }
        catch (...)
        {
            ReleaseResources();
            throw;
        }
        ReleaseResources();
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ReleaseResources()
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
    // No page may outlive its mutex; with the GUI thread gone nothing copies them any more.
    ClearPreservedPages();
    if (m_pageMutex.Valid())
    {
        m_currentPage.Reset(nullptr, m_pageMutex->GetHandle());
    }
    m_formsModule.reset();
    if (m_gdiplusToken)
    {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
}

void DefaultGui::LoadFormsModule()
{
    const LUnicodeString path = MakeFormsModulePath(LCommon::System::GetModulePathName(nullptr));
    if (path.IsEmpty())
    {
        return;
    }
    // A missing file is no error: the dialog templates then come from the executable.
    // Only the module's dialog templates are used, so it is mapped as an image
    // resource: no code of a file beside the executable runs in this process.
    m_formsModule.reset(
        LoadLibraryExW(path.Str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

LUnicodeString DefaultGui::MakeFormsModulePath(const LUnicodeString& executablePath)
{
    const LWChar* text = executablePath.Str();
    for (unsigned int i = executablePath.Length(); i-- > 1;)
    {
        if (text[i] == LW('\\'))
        {
            break;
        }
        if (text[i] == LW('.'))
        {
            return executablePath.Mid(0, i) + LW(".forms");
        }
    }
    return LUnicodeString();
}

HINSTANCE DefaultGui::GetResourceModule() const
{
    return m_formsModule ? m_formsModule.get() : GetModuleHandleU(nullptr);
}

// ---- IGui ----------------------------------------------------------------------

void DefaultGui::SetLogic(ILogic* logic)
{
    L_ASSERT_TEXT(logic != nullptr, "m_logic != NULL");
    m_logic = logic;
}

int DefaultGui::IsWindowShown()
{
    return m_windowShown;
}

void DefaultGui::SetLanguageInformation(const LanguageInformation* languages, unsigned int count,
                                        unsigned int selected)
{
    L_ASSERT(count == 0 || languages != nullptr);
    L_ASSERT(count == 0 || selected < count);
    LanguageList list;
    for (unsigned int i = 0; i < count; ++i)
    {
        LanguageEntry entry;
        if (languages[i].m_name)
        {
            entry.m_name = LUnicodeString(languages[i].m_name);
        }
        entry.m_languageId = languages[i].m_languageId;
        list.Add(entry);
    }
    m_languages = list;
    m_currentLanguage = selected;
}

// ---- Progress-bar, option and message windows ----------------------------------

namespace
{

const unsigned int kOkText = 0x1000;     // "OK"
const unsigned int kCancelText = 0x1001; // "Cancel"
// The help topic of the option window.
const unsigned int kStartupHelpTopic = 1;

ProgressBarWindow* AsProgressBarWindow(const LPtrRefMt<IBaseWindow>& page)
{
    return page.Valid() ? dynamic_cast<ProgressBarWindow*>(page.Get()) : nullptr;
}

// The progress-bar window of the current page, which `page` keeps alive; a
// missing page or a page of another kind is a fatal assertion.
ProgressBarWindow& CurrentProgressBarWindow(const LPtrRefMt<IBaseWindow>& page)
{
    L_ASSERT_TEXT(page.Valid(), "m_currentPage.Valid()");
    ProgressBarWindow* progressBarWindow = AsProgressBarWindow(page);
    L_ASSERT_TEXT(progressBarWindow != nullptr, "progressBarWindow.Valid()");
    return *progressBarWindow;
}

} // namespace

bool DefaultGui::IsProgressBarWindowShown()
{
    return AsProgressBarWindow(GetCurrentPage()) != nullptr;
}

void DefaultGui::ShowProgressBarWindow(unsigned int titleId, unsigned int textId)
{
    try
    {
        // Enter does nothing, Escape and "Cancel" register 2000; no close command, no help.
        LPtrRef<ProgressBarWindow> window(
            new ProgressBarWindow(*this, 0, IBaseWindow::InputButton0, IBaseWindow::FlagNoClose, 0,
                                  LoadStringW(titleId), LoadStringW(textId), LoadStringW(kCancelText)));
        ShowPage(LPtrRef<IBaseWindow>(window));
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::FillProgressBarWindow(unsigned int milliseconds)
{
    try
    {
        const LPtrRefMt<IBaseWindow> page = GetCurrentPage();
        CurrentProgressBarWindow(page).Fill(milliseconds);
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::AnimateProgressBarWindow(unsigned int milliseconds)
{
    try
    {
        const LPtrRefMt<IBaseWindow> page = GetCurrentPage();
        CurrentProgressBarWindow(page).Animate(milliseconds);
    }
    L_CATCH_ADD_CALLER()
}

unsigned int DefaultGui::ShowStartupWindow(unsigned int options, unsigned int, unsigned int)
{
    try
    {
        // The selection survives a change of language: the next window shows it again.
        unsigned int selected = 0;
        for (;;)
        {
            LPtrRef<StartupWindow> window(
                new StartupWindow(*this, StartupWindow::InputCancel, StartupWindow::InputCancel,
                                  IBaseWindow::FlagLanguageSelection, kStartupHelpTopic, options));
            window->SetSelectedOption(selected);
            ShowPage(LPtrRef<IBaseWindow>(window));
            const unsigned int input = window->WaitForInput();
            selected = window->GetSelectedOption();
            HidePage();
            switch (input)
            {
            case IBaseWindow::InputLanguageChanged:
                continue;
            case StartupWindow::InputNext:
                return selected;
            case StartupWindow::InputCancel:
            case IBaseWindow::InputClose:
                return 1;
            default:
                throw LUnicodeStringException(
                    LUnicodeString::Format(LW("Unexpected input 0x%1!X! of the option window"), input),
                    __PRETTY_FUNCTION__, __LINE__);
            }
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowMessageWindow(const LUnicodeString* text, unsigned int textId, unsigned int helpTopic,
                                   unsigned int flags)
{
    for (;;)
    {
        LPtrRef<SimpleWindow> window(
            new SimpleWindow(*this, IBaseWindow::InputButton0, IBaseWindow::InputButton0, flags, helpTopic,
                             LUnicodeString(), text ? *text : LoadStringW(textId), LoadStringW(kOkText)));
        ShowPage(LPtrRef<IBaseWindow>(window));
        // The window stays the current page, refusing input, until the next page change.
        if (window->WaitForInput() != IBaseWindow::InputLanguageChanged)
        {
            return;
        }
    }
}

void DefaultGui::ShowReportWindow(const wchar_t* text, unsigned int helpTopic, unsigned int flags)
{
    try
    {
        // A given text cannot be translated: no language selector.
        const LUnicodeString given(text ? text : L"");
        ShowMessageWindow(&given, 0, helpTopic,
                          flags & ~static_cast<unsigned int>(IBaseWindow::FlagLanguageSelection));
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowReportWindow(unsigned int textId, unsigned int helpTopic, unsigned int flags)
{
    try
    {
        ShowMessageWindow(nullptr, textId, helpTopic, flags);
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowReportWindow(unsigned int textId, unsigned int helpTopic)
{
    try
    {
        ShowMessageWindow(nullptr, textId, helpTopic,
                          IBaseWindow::FlagLanguageSelection | IBaseWindow::FlagNoClose);
    }
    L_CATCH_ADD_CALLER()
}

// ---- Pages ---------------------------------------------------------------------

LPtrRefMt<IBaseWindow> DefaultGui::GetCurrentPage() const
{
    return m_currentPage;
}

LPtrRefMt<IBaseWindow> DefaultGui::ExchangeCurrentPage(IBaseWindow* page)
{
    const LHandle mutex = m_pageMutex->GetHandle();
    LLocker locker(mutex);
    LPtrRefMt<IBaseWindow> previous(m_currentPage);
    if (page)
    {
        page->AddRef();
    }
    m_currentPage.Reset(page, mutex);
    return previous;
}

void DefaultGui::ClearPreservedPages()
{
    m_previousPages.SetSize(0, nullptr);
}

void DefaultGui::ShowPage(LPtrRef<IBaseWindow> page)
{
    try
    {
        L_ASSERT(page.Valid());
        ClearPreservedPages();
        if (page.Get() == m_currentPage.Get())
        {
            return;
        }
        // The new page comes up before the old one goes, so that the screen is
        // never without a window.
        page->Show(nullptr);
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(page.Get());
        if (previous.Valid())
        {
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowPagePreservePrevious(LPtrRef<IBaseWindow> page)
{
    try
    {
        L_ASSERT(page.Valid());
        // Preserving the current page underneath itself would hide it.
        if (page.Get() == m_currentPage.Get())
        {
            return;
        }
        page->Show(nullptr);
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(page.Get());
        if (previous.Valid())
        {
            m_previousPages.Add(previous);
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::HidePageRestorePrevious()
{
    try
    {
        const unsigned int count = m_previousPages.GetCount();
        L_ASSERT_TEXT(count > 0, "m_previousPages.GetCount() > 0");
        LPtrRefMt<IBaseWindow> restored(m_previousPages[count - 1]);
        restored->Show(nullptr);
        m_previousPages.SetSize(count - 1, nullptr);
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(restored.Get());
        if (previous.Valid())
        {
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::HidePage()
{
    try
    {
        ClearPreservedPages();
        LPtrRefMt<IBaseWindow> previous = ExchangeCurrentPage(nullptr);
        if (previous.Valid())
        {
            previous->Hide();
        }
    }
    L_CATCH_ADD_CALLER()
}

// ---- Texts and languages -------------------------------------------------------

LUnicodeString DefaultGui::LoadStringW(unsigned int id)
{
    PseStringHolder text(PSE_LoadString(id));
    return LUnicodeString(text.Get());
}

void DefaultGui::SelectLanguage(unsigned int index)
{
    try
    {
        L_ASSERT_TEXT(index < m_languages.GetCount(), "index < m_languages.GetCount()");
        m_currentLanguage = index;
        PSE_SetCurrentLanguage(m_languages[index].m_languageId);
    }
    L_CATCH_ADD_CALLER()
}

// ---- The GUI thread ------------------------------------------------------------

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
            L_THROW_FORMATTED(LUnicodeStringException, kWaitFailed, static_cast<int>(error));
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

unsigned int DefaultGui::MainThreadProcedure()
{
    try
    {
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
                L_THROW_FORMATTED(LUnicodeStringException, kWaitFailed, static_cast<int>(error));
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
    AsynchronousProcedure procedure = nullptr;
    void* parameter = nullptr;
    HANDLE completionEvent = nullptr;
    while (GetAsynchronousRequest(procedure, parameter, completionEvent))
    {
        procedure(parameter);
        L_CHECK_NZ(SetEvent(completionEvent));
    }
}

void DefaultGui::PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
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
