#pragma once

// The built-in GUI.
//
// DefaultGui owns the one GUI thread of the process: it alone creates, pumps and
// destroys windows. Every other thread reaches the windows through this object:
// it hands the GUI thread a procedure (ExecuteGuiThreadAsynchronousRequest) and
// waits until the procedure has run. Requests from several threads run one at a
// time, in the order in which they arrived.
//
// The GUI thread serves the requests from whatever message loop it is in: each
// queued request also posts a message to a message-only window of the GUI
// thread, so that the system's modal loops (the menu mode of a lone Alt or of
// Alt+Space, a title-bar drag) run the requests too. The thread's own loop
// runs them when the request event wakes it, before the messages that came
// meanwhile, and passes over their messages. A request never starts while
// another one runs on the GUI thread (for example inside a modal loop that a
// procedure started): the running request serves the queue when it has
// returned.
//
// It also keeps what the windows share: the current page and the stack of pages
// preserved underneath it, the user-interface languages and the selected one,
// the screen position of the last window, the collected system information, the
// temporary files of the report and the help pages, and the optional module with
// the dialog templates (the executable's path with the extension ".forms").
//
// Page changes are called on caller threads; they are not serialised against
// each other (one request at a time reaches the GUI in practice). Every change
// of a page's reference count happens under the page mutex, because the GUI
// thread takes counted copies of the current page while it pumps messages.
// The last reference to a window can therefore go while that mutex is held, on
// a caller thread or on the GUI thread: a window's destructor must not marshal
// anything to the GUI thread (its dialog is destroyed by Hide beforehand).
//
// No operation of this object may be called on the GUI thread itself (a
// procedure running there would wait for itself): that is a fatal assertion.

#include "gui/TemporaryFile.h"
#include "lcommon/core/LClassArray.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LPtrRefMt.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/LEvent.h"
#include "lcommon/system/LMutex.h"
#include "lcommon/system/LThread.h"
#include "sdk/IBaseWindow.h"
#include "sdk/IGui.h"
#include "sdk/ILogic.h"
#include "sdk/PseString.h"

#include <windows.h>

#include <atomic>

class DefaultGui : public IGui
{
public:
    typedef void (*AsynchronousProcedure)(void* parameter);

    // One queued call for the GUI thread.
    struct AsynchronousRequest
    {
        AsynchronousProcedure m_procedure;
        void* m_parameter;
        // Auto-reset event the GUI thread signals when the procedure has run.
        HANDLE m_completionEvent;
        AsynchronousRequest* m_next;
    };

    // One entry of the language list: the name shown to the user and the language id.
    struct LanguageEntry
    {
        LUnicodeString m_name;
        unsigned int m_languageId;
    };
    typedef LClassArray<LanguageEntry> LanguageList;

    // Starts GDI+, creates the events and mutexes, starts the GUI thread and
    // loads the ".forms" module when there is one. GDI+ failing to start is
    // LMessageException "Unable to initialize GDI+ library".
    DefaultGui();
    // Hides the current page, discards the preserved pages, stops the GUI thread
    // and waits for it, then releases GDI+ and the ".forms" module and deletes
    // the help file (the report file is the user's and stays). Nobody may use
    // the object meanwhile.
    virtual ~DefaultGui();

    DefaultGui(const DefaultGui&) = delete;
    DefaultGui& operator=(const DefaultGui&) = delete;

    // ---- IGui ------------------------------------------------------------------

    void SetLogic(ILogic* logic) override;
    void HidePage() override;
    int IsWindowShown() override;
    // The error-window operations and their formatters live in ErrorFlow.cpp;
    // the progress-bar, option and message windows in DefaultGui.cpp.
    PseString FormatVersion() override;
    PseString FormatErrorCode(unsigned int status) override;
    PseString FormatVersionAndErrorCode(unsigned int status) override;
    unsigned int ShowErrorWindow(unsigned int status, unsigned int button1, unsigned int button2,
                                 unsigned int flags, const wchar_t* extra, bool reserved) override;
    unsigned int ShowErrorWindowSimple(const wchar_t* text, const wchar_t* details,
                                       const wchar_t* reportDetails, unsigned int button1,
                                       unsigned int button2, unsigned int flags, bool reserved) override;
    bool IsProgressBarWindowShown() override;
    void ShowProgressBarWindow(unsigned int titleId, unsigned int textId) override;
    void FillProgressBarWindow(unsigned int milliseconds) override;
    void AnimateProgressBarWindow(unsigned int milliseconds) override;
    unsigned int ShowStartupWindow(unsigned int options, unsigned int reserved1,
                                   unsigned int reserved2) override;
    void ShowReportWindow(const wchar_t* text, unsigned int helpTopic, unsigned int flags) override;
    void ShowReportWindow(unsigned int textId, unsigned int helpTopic, unsigned int flags) override;
    void ShowReportWindow(unsigned int textId, unsigned int helpTopic) override;
    void SetLanguageInformation(const LanguageInformation* languages, unsigned int count,
                                unsigned int selected) override;

    // ---- Pages (PageStack.cpp) -------------------------------------------------

    // Discards the preserved pages and makes `page` the current page: it is
    // shown first, then the previous page is hidden. Showing the current page
    // again changes nothing else.
    void ShowPage(LPtrRef<IBaseWindow> page);
    // Shows `page` and makes it current in place of the current page, which is
    // hidden afterwards; the preserved pages stay.
    void ReplaceCurrentPage(LPtrRef<IBaseWindow> page);
    // Shows `page` and makes it current, preserving the previous page (hidden)
    // on the stack. Showing the current page again changes nothing.
    void ShowPagePreservePrevious(LPtrRef<IBaseWindow> page);
    // Shows the page on top of the stack again, makes it current and hides the
    // page that was current. The stack must not be empty (fatal assertion).
    void HidePageRestorePrevious();
    // A counted copy of the current page (null when none is shown).
    LPtrRefMt<IBaseWindow> GetCurrentPage() const;
    // The number of pages preserved underneath the current one.
    unsigned int GetPreservedPageCount() const { return m_previousPages.GetCount(); }

    // ---- Texts and languages ---------------------------------------------------

    // The text of `id` in the current language (empty when there is none).
    LUnicodeString LoadStringW(unsigned int id);
    // The caption of a window's "Exit" button: none when the window cannot be
    // closed (IBaseWindow::FlagNoClose in `flags`).
    LUnicodeString ExitCaption(unsigned int flags);
    const LanguageList& GetLanguageInformation() const { return m_languages; }
    // The index of the selected language in the list.
    unsigned int GetSelectedLanguage() const { return m_currentLanguage; }
    // Selects entry `index` and makes its language the process's current
    // language. An index beyond the list is a fatal assertion.
    void SelectLanguage(unsigned int index);

    // ---- Shared window state ---------------------------------------------------

    void MarkWindowShown() { m_windowShown = 1; }
    void SetMinimized(int minimized) { m_minimized = minimized; }
    int IsMinimized() const { return m_minimized; }
    void SetWindowCenterX(int x) { m_windowCenterX = x; }
    void SetWindowCenterY(int y) { m_windowCenterY = y; }
    int GetWindowCenterX() const { return m_windowCenterX; }
    int GetWindowCenterY() const { return m_windowCenterY; }

    ILogic* GetLogic() const { return m_logic; }
    const LUnicodeString& GetSystemInformation() const { return m_systemInformation; }
    void SetSystemInformation(const LUnicodeString& text) { m_systemInformation = text; }
    TemporaryFile& GetReportFile() { return m_reportFile; }
    TemporaryFile& GetHelpFile() { return m_helpFile; }

    // The ".forms" module (null when absent), and the module the dialog
    // templates are loaded from: the ".forms" module, or else the executable.
    HMODULE GetFormsModule() const { return m_formsModule.get(); }
    HINSTANCE GetResourceModule() const;
    // The path of the ".forms" module that belongs to `executablePath`: the
    // extension of the file name replaced by ".forms"; empty when the file name
    // has no extension.
    static LUnicodeString MakeFormsModulePath(const LUnicodeString& executablePath);

    // ---- Help, icon and picture (Help.cpp, Pictures.cpp) -----------------------

    // Shows the help page of `topic` in the user's browser: the overlay's
    // "NeutralHelp.htm" copied to the help temporary file and opened with the
    // shell. A page that cannot be written or opened shows nothing.
    void DisplayHelp(unsigned int topic);
    // The windows' big icon: the configured icon file, or else icon group IDI_PRODUCT
    // of the executable; loaded once. Null when a configured file cannot be loaded.
    HICON GetIcon();
    // The picture shown in control IDC_PICTURE, scaled to that control of `dialog`
    // (the first window that asks); loaded once. Null when none is configured.
    HBITMAP GetPicture(HWND dialog);

    // ---- The error report: CollectionFlow.cpp, SupportFlow.cpp, ReportFlow.cpp --

    // Shows the progress window and collects the system information into
    // GetSystemInformation(); "Cancel" stores the cancellation text instead.
    void CollectSystemInformation();
    // The support contacts and the short error details, with "View Report",
    // "Back" and (without FlagNoClose) "Exit". ResultFirstButton for "Back",
    // ResultExit for "Exit", the close command or an exit from the report path.
    unsigned int ShowSupportWindow(const LUnicodeString& details, const LUnicodeString& reportDetails,
                                   unsigned int flags);
    // Writes the report to the report temporary file and opens it with the
    // shell; when either fails, the message "Unable to display the report."
    // over the preserved support window. ResultFirstButton or ResultExit.
    // "OK" in the message leaves the message the current page, the support
    // window preserved underneath: the caller shows the support window afresh,
    // which replaces both. "Exit" and the close command restore the support
    // window first.
    unsigned int ShowReport(const LUnicodeString& reportDetails, unsigned int flags);
    // The report's text, byte-order mark first.
    LUnicodeString BuildReportText(const LUnicodeString& reportDetails);
    // Where a report takes its moment and its time zone from. Without one of
    // its own (null, the default) the GUI reads the system's clock and current zone.
    class ReportClock
    {
    public:
        virtual ~ReportClock() {}
        // The moment of the report, in UTC.
        virtual SYSTEMTIME GetUtcTime() const = 0;
        // The time zone the report names; false when it cannot be read.
        virtual bool GetTimeZone(TIME_ZONE_INFORMATION& zone) const = 0;
    };
    // The clock stays the caller's; null puts the system's clock back.
    void SetReportClock(const ReportClock* clock) { m_reportClock = clock; }
    // `text` without every `openingTag` and the first "{\h}" after each.
    static LUnicodeString RemoveHyperlinkMarkup(const LUnicodeString& text, const LUnicodeString& openingTag);

    // ---- The GUI thread (GuiThread.cpp) ----------------------------------------

    // Runs `procedure(parameter)` on the GUI thread and returns when it has run.
    void ExecuteGuiThreadAsynchronousRequest(AsynchronousProcedure procedure, void* parameter);
    // Takes the oldest request off the queue; 0 when the queue is empty.
    int GetAsynchronousRequest(AsynchronousProcedure& procedure, void*& parameter, HANDLE& completionEvent);
    // The GUI thread's loop; returns 0 when the stop event is signalled.
    unsigned int MainThreadProcedure();
    unsigned int GetGuiThreadId() const { return m_guiThreadId; }
    bool IsGuiThread() const { return GetCurrentThreadId() == m_guiThreadId; }
    // The number of requests waiting in the queue. A request that is counted has
    // had its message posted to the GUI thread.
    unsigned int GetQueuedRequestCount() const;
    // The message-only window of the GUI thread that the requests' messages go
    // to; it exists from construction until the GUI thread ends.
    HWND GetRequestWindow() const { return m_requestWindow.load(); }
    // The message posted to the request window for each queued request.
    static const UINT kRequestMessage = WM_APP + 0x4B;

private:
    class GuiThread;

    // Starts the GUI thread and waits until its request window exists; stops it
    // and waits until it has ended (GuiThread.cpp).
    void StartGuiThread();
    void StopGuiThread();
    // Makes `page` (which may be null) the current page, adding a reference to
    // it, and returns the previous current page.
    LPtrRefMt<IBaseWindow> ExchangeCurrentPage(IBaseWindow* page);
    void ClearPreservedPages();
    void PumpMessages();
    // Runs the queued requests, oldest first, until the queue is empty; does
    // nothing while a request is already running on the GUI thread.
    void RunQueuedRequests();
    // The message-only window that the requests' messages go to (GUI thread).
    void CreateRequestWindow();
    static LRESULT CALLBACK RequestWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Unlinks a request that is still queued (when queuing failed half-way).
    void RemoveRequest(AsynchronousRequest* request);
    void LoadFormsModule();
    // Stops the GUI thread and releases GDI+ and the ".forms" module (also used
    // when construction fails half-way).
    void ReleaseResources();
    // Shows the message window of `text` (or, when null, of string `textId`)
    // with an "OK" button and waits for one input other than a change of language.
    void ShowMessageWindow(const LUnicodeString* text, unsigned int textId, unsigned int helpTopic,
                           unsigned int flags);
    // Writes the report to the report temporary file and opens it with the
    // shell; false when either fails.
    bool OpenReport(const LUnicodeString& reportDetails);
    // The message "Unable to display the report." over the support window
    // (ShowReport).
    unsigned int ShowReportFailure(unsigned int flags);
    // The lines of the support contacts that are set: each followed by
    // `separator` for the window (values kept from being read as markup), each
    // preceded by it for the report.
    LUnicodeString FormatContacts(const LUnicodeString& separator, bool forWindow);

    LPtrRef<LThreadObject> m_threadHandle;
    LPtrRef<LThread> m_thread;
    unsigned int m_guiThreadId;
    LPtrRef<LSyncronizationEvent> m_stopEvent;
    LPtrRef<LSyncronizationEvent> m_requestEvent;
    LPtrRef<LMutex> m_requestMutex;
    AsynchronousRequest* m_requestHead;
    AsynchronousRequest* m_requestTail;
    // Owned by the GUI thread, which destroys it before it ends.
    std::atomic<HWND> m_requestWindow;
    // A request is running on the GUI thread (GUI thread only).
    bool m_runningRequest;
    // Signalled by the GUI thread when its request window exists (during construction only).
    LCommon::System::KernelHandle m_requestWindowReady;
    int m_minimized;
    int m_windowCenterX;
    int m_windowCenterY;
    // The page mutex is declared before the page pointers, so that it outlives them.
    LPtrRef<LMutex> m_pageMutex;
    LPtrRefMt<IBaseWindow> m_currentPage;
    LClassArray<LPtrRefMt<IBaseWindow>> m_previousPages;
    ILogic* m_logic;
    LUnicodeString m_systemInformation;
    TemporaryFile m_reportFile;
    const ReportClock* m_reportClock = nullptr;
    unsigned int m_currentLanguage;
    // Icon and picture, each loaded on first request and kept until the GUI goes.
    int m_iconLoaded;
    int m_pictureLoaded;
    LCommon::System::IconHandle m_icon;
    LCommon::System::BitmapHandle m_picture;
    LanguageList m_languages;
    int m_windowShown;
    TemporaryFile m_helpFile;
    LCommon::System::ModuleHandle m_formsModule;
    ULONG_PTR m_gdiplusToken;
};
