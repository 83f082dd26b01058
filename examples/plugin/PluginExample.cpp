// A complete GUI plug-in for kelvarn.exe ("tavix.gui" beside the executable), built from the
// Kelvarn package alone. Every IGui operation is implemented, with message boxes for the windows
// that wait for the user and a small window of its own for the progress bar:
//
//   ShowErrorWindow, ShowErrorWindowSimple  the error window: the text of the status, the buttons
//                         the caller offers, "Error report" (system information, the support
//                         window with the error details, "View Report" writes and opens a report);
//   ShowReportWindow (three forms)           a message with "OK";
//   ShowStartupWindow                        the option "Register event log" (Yes/No);
//   ShowProgressBarWindow, Fill..., Animate... a window with a bar and "Cancel";
//   FormatVersion, FormatErrorCode, FormatVersionAndErrorCode  the labels of every error;
//   SetLanguageInformation, SetLogic, HidePage, IsWindowShown, IsProgressBarWindowShown.
//
// The contract it follows (see sdk/doc/REFERENCE.md):
//   - PSU_CreateObjects creates one logic and one GUI object, PSU_DeleteObjects destroys them
//     when the process ends; the process never deletes them itself.
//   - IGui operations are called on the process's threads (the main thread, the session's
//     thread), never on a thread of this plug-in, and block while a window waits for the user.
//   - Texts come from the executable (PSE_LoadString), in its current language; every PseString
//     returned is freed with PSE_MemoryFree (PseStringHolder does it).
//   - Exceptions: the exports raise LBaseException-derived exceptions, which reach this module
//     because it is built with the same compiler and link mode. The plug-in catches those it can
//     handle (a failed system-information collection, a report file that cannot be written), and
//     lets every other one go back to kelvarn.exe, whose handler reports it and ends the process
//     with 0xC0000001. Nothing else may cross the boundary: a standard-library exception is turned
//     into an LMessageException at the edge of each operation (Guarded below).
//   - Without a GUI (PSE_IsGuiAvailable() == 0) no window is shown: the error window's texts go
//     to the log with PSE_LogErrorEvent and the call returns as if "Exit" had been pressed.

#include "Exports.h"
#include "KelvarnVersion.h"
#include "lcommon/core/LException.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// ---- Texts of the executable ----------------------------------------------------------------

// String ids (the string table in sdk/doc/strings.md lists them all).
const unsigned int kOkText = 0x1000;
const unsigned int kCancelText = 0x1001;
const unsigned int kBackText = 0x1005;
const unsigned int kExitText = 0x1007;
const unsigned int kErrorReportText = 0x1009;
const unsigned int kViewReportText = 0x100A;
const unsigned int kInformationTitle = 0x2002;
const unsigned int kErrorTitle = 0x2004;
const unsigned int kSupportText = 0x3013; // %1 contacts, %2 the short error details
const unsigned int kCollectingText = 0x3015;
const unsigned int kReportFailedText = 0x3016;
const unsigned int kContactEmail = 0x302B;      // %1 the address
const unsigned int kContactPage = 0x302C;       // %1 the address
const unsigned int kContactPhone = 0x302D;      // %1 the number
const unsigned int kInternalErrorText = 0x3050; // %1!X! the status
const unsigned int kRegisterEventLogText = 0x340F;

// The location texts of this module's own exceptions: static, as every exception location.
const char kGuardLocation[] = "PluginExample: an IGui operation";

std::wstring LoadText(unsigned int id)
{
    PseStringHolder text(PSE_LoadString(id));
    return text.Get();
}

std::wstring Setting(const wchar_t* name)
{
    PseStringHolder text(PSE_GetString(name));
    return text.Get();
}

PseString MakePseString(const std::wstring& text)
{
    if (text.empty())
    {
        return PseString{nullptr};
    }
    wchar_t* copy = static_cast<wchar_t*>(PSE_MemoryAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
    {
        throw LMessageException("Out of memory", kGuardLocation, __LINE__);
    }
    wmemcpy(copy, text.c_str(), text.size() + 1);
    return PseString{copy};
}

// The texts carry rich-text markup for the built-in windows: {b}bold{\b} and {hN}link N{\h}.
// A message box shows plain text.
std::wstring PlainText(const std::wstring& text)
{
    std::wstring plain;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == L'{')
        {
            const size_t end = text.find(L'}', i);
            const std::wstring tag =
                end == std::wstring::npos ? std::wstring() : text.substr(i + 1, end - i - 1);
            if (tag == L"b" || tag == L"\\b" || tag == L"\\h" || (tag.size() > 1 && tag[0] == L'h'))
            {
                i = end;
                continue;
            }
        }
        plain += text[i];
    }
    return plain;
}

// The Win32 insert grammar of the texts (%1!s!, %1!X!, ...), with the arguments in an array.
std::wstring FormatText(const std::wstring& format, const DWORD_PTR* arguments)
{
    wchar_t* result = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                            FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        format.c_str(), 0, 0, reinterpret_cast<wchar_t*>(&result), 0,
                                        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    std::wstring text = length != 0 ? std::wstring(result, length) : format;
    LocalFree(result);
    return text;
}

std::wstring Hex(unsigned int value)
{
    wchar_t text[16];
    swprintf(text, 16, L"%X", value);
    return text;
}

// ---- Message boxes with the captions of the texts ---------------------------------------------

// The captions of the three buttons of the next message box of this thread (empty: keep the
// system's caption, or hide the button when `hidden`).
struct Captions
{
    int ids[3];
    std::wstring texts[3];
    bool hidden[3];
};
thread_local Captions* t_captions = nullptr;
thread_local HHOOK t_hook = nullptr;

LRESULT CALLBACK RenameButtons(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && t_captions != nullptr)
    {
        HWND box = reinterpret_cast<HWND>(wParam);
        for (int i = 0; i < 3; ++i)
        {
            HWND button = GetDlgItem(box, t_captions->ids[i]);
            if (button == nullptr)
            {
                continue;
            }
            if (t_captions->hidden[i])
            {
                ShowWindow(button, SW_HIDE);
            }
            else if (!t_captions->texts[i].empty())
            {
                SetWindowTextW(button, t_captions->texts[i].c_str());
            }
        }
        t_captions = nullptr;
    }
    return CallNextHookEx(t_hook, code, wParam, lParam);
}

std::atomic<bool> g_windowShown(false);

int ShowMessageBox(const std::wstring& text, const std::wstring& title, UINT type, Captions* captions)
{
    g_windowShown = true;
    t_captions = captions;
    t_hook = captions != nullptr ? SetWindowsHookExW(WH_CBT, RenameButtons, nullptr, GetCurrentThreadId())
                                 : nullptr;
    const int result = MessageBoxW(nullptr, PlainText(text).c_str(), title.c_str(), type | MB_SETFOREGROUND);
    if (t_hook != nullptr)
    {
        UnhookWindowsHookEx(t_hook);
        t_hook = nullptr;
    }
    t_captions = nullptr;
    if (result == 0)
    {
        throw LMessageException("The message box could not be shown", kGuardLocation, __LINE__);
    }
    return result;
}

// Window titles: the product's name (the setting "Protection.Gui.About.Product"), then the
// window's own title.
std::wstring Title(unsigned int titleId)
{
    std::wstring title = Setting(L"Protection.Gui.About.Product");
    const std::wstring own = titleId != 0 ? LoadText(titleId) : std::wstring();
    if (!own.empty())
    {
        title += title.empty() ? own : L" - " + own;
    }
    return title;
}

// ---- The progress window ----------------------------------------------------------------------

// A window of its own with a text, a bar drawn in the client area and "Cancel"; it runs on a
// thread of its own from Show to Hide.
class ProgressWindow
{
public:
    ProgressWindow(const std::wstring& title, const std::wstring& text, const std::wstring& cancel)
        : m_title(title), m_text(PlainText(text)), m_cancel(cancel)
    {
        m_thread = std::thread([this] { Run(); });
        while (!m_ready)
        {
            Sleep(10);
        }
    }
    ~ProgressWindow()
    {
        if (m_window != nullptr)
        {
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        }
        m_thread.join();
    }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Fills the bar within about `milliseconds` and returns when it is full.
    void Fill(unsigned int milliseconds)
    {
        const double start = m_position;
        const DWORD begin = GetTickCount();
        for (;;)
        {
            const DWORD elapsed = GetTickCount() - begin;
            if (milliseconds == 0 || elapsed >= milliseconds)
            {
                break;
            }
            SetPosition(start + (1.0 - start) * elapsed / milliseconds);
            Sleep(50);
        }
        SetPosition(1.0);
    }
    // The remaining distance halves every `milliseconds`, on the window's timer.
    void Animate(unsigned int milliseconds) { m_halfLife = milliseconds; }
    bool Cancelled() const { return m_cancelled; }

private:
    static const int kCancelId = 100;
    static const UINT_PTR kTimerId = 1;

    void SetPosition(double position)
    {
        m_position = position;
        if (m_window != nullptr)
        {
            InvalidateRect(m_window, nullptr, TRUE);
        }
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        ProgressWindow* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message)
        {
        case WM_NCCREATE:
            SetWindowLongPtrW(
                window, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCancelId && self != nullptr)
            {
                self->m_cancelled = true;
            }
            return 0;
        case WM_TIMER:
            if (self != nullptr && self->m_halfLife != 0)
            {
                // 100 ms of a half-life of m_halfLife ms.
                const double keep = std::pow(0.5, 100.0 / self->m_halfLife);
                self->SetPosition(1.0 - (1.0 - self->m_position) * keep);
            }
            return 0;
        case WM_PAINT:
        {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            RECT text = {12, 12, client.right - 12, client.bottom - 80};
            SetBkMode(dc, TRANSPARENT);
            SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            DrawTextW(dc, self->m_text.c_str(), -1, &text, DT_WORDBREAK);
            RECT bar = {12, client.bottom - 72, client.right - 12, client.bottom - 52};
            FrameRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            RECT filled = bar;
            InflateRect(&filled, -2, -2);
            filled.right = filled.left + static_cast<LONG>((filled.right - filled.left) * self->m_position);
            FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
            EndPaint(window, &paint);
            return 0;
        }
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void Run()
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = L"KelvarnExamplePluginProgress";
        RegisterClassW(&windowClass);
        m_window = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, m_title.c_str(),
                                   WS_POPUP | WS_CAPTION | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 420, 200,
                                   nullptr, nullptr, instance, this);
        if (m_window != nullptr)
        {
            HWND cancel =
                CreateWindowExW(0, L"BUTTON", m_cancel.c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                                420 - 12 - 100 - 8, 200 - 70, 100, 26, m_window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCancelId)), instance, nullptr);
            SendMessageW(cancel, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                         TRUE);
            SetTimer(m_window, kTimerId, 100, nullptr);
            g_windowShown = true;
        }
        m_ready = true;
        MSG message;
        while (m_window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0)
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        m_window = nullptr;
    }

    std::wstring m_title;
    std::wstring m_text;
    std::wstring m_cancel;
    std::thread m_thread;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<double> m_position{0.0};
    std::atomic<unsigned int> m_halfLife{0};
};

// ---- The logic object -------------------------------------------------------------------------

// The companion of the GUI. The process hands it the GUI (SetGui) and asks nothing else of it;
// this plug-in keeps in it what is not about windows: the status-to-text rule and the labels of
// an error.
class ExampleLogic final : public ILogic
{
public:
    void SetGui(IGui* gui) override { m_gui = gui; }

    // A status whose upper 16 bits are 0xA100 (warning) or 0xE100 (error) carries the string id
    // of its text in its lower 16 bits.
    bool HasStringId(unsigned int status) const
    {
        const unsigned int upper = status & 0xFFFF0000u;
        return upper == 0xA1000000u || upper == 0xE1000000u;
    }

    // The status-to-text rule: the text of the status's string id when it has one and that text
    // is not empty; otherwise the internal-error text 0x3050 with the status in hexadecimal.
    std::wstring TextOfStatus(unsigned int status) const
    {
        if (HasStringId(status) && (status & 0xFFFFu) != 0)
        {
            const std::wstring text = LoadText(status & 0xFFFFu);
            if (!text.empty())
            {
                return text;
            }
        }
        const DWORD_PTR arguments[] = {status};
        return FormatText(LoadText(kInternalErrorText), arguments);
    }

    // The short error code: the string id of a status that has one, else the status itself.
    std::wstring ErrorCode(unsigned int status) const
    {
        return Hex(HasStringId(status) ? (status & 0xFFFFu) : status);
    }

    std::wstring Version() const
    {
        wchar_t text[64];
        swprintf(text, 64, L"%d.%d.%d.%d", KELVARN_VERSION_MAJOR, KELVARN_VERSION_MINOR,
                 KELVARN_VERSION_BUILD, KELVARN_VERSION_REVISION);
        return text;
    }

    // The host library's error codes: "ES: " and the codes from the last to the first, then "0".
    // (The built-in GUI leaves out grouped entries in the short form; this plug-in shows all.)
    std::wstring ErrorStack(const std::vector<unsigned int>& codes) const
    {
        std::wstring text = L"ES: ";
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        {
            text += Hex(*code) + L", ";
        }
        return text + L"0";
    }

private:
    IGui* m_gui = nullptr;
};

// ---- The GUI ----------------------------------------------------------------------------------

// Runs one IGui operation: LBaseException-derived exceptions pass to the executable as they are,
// any other exception becomes an LMessageException (the only kind the executable can handle).
template <class F> auto Guarded(F operation) -> decltype(operation())
{
    try
    {
        return operation();
    }
    catch (LBaseException&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        throw LMessageException(e.what(), kGuardLocation, __LINE__);
    }
}

class ExampleGui final : public IGui
{
public:
    void SetLogic(ILogic* logic) override { m_logic = static_cast<ExampleLogic*>(logic); }

    void HidePage() override
    {
        Guarded(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_progress.reset();
            });
    }

    int IsWindowShown() override { return g_windowShown ? 1 : 0; }

    PseString FormatVersion() override
    {
        return Guarded([&] { return MakePseString(Logic().Version()); });
    }
    PseString FormatErrorCode(unsigned int status) override
    {
        return Guarded([&] { return MakePseString(Logic().ErrorCode(status)); });
    }
    PseString FormatVersionAndErrorCode(unsigned int status) override
    {
        return Guarded([&] { return MakePseString(Logic().Version() + L"; " + Logic().ErrorCode(status)); });
    }

    unsigned int ShowErrorWindow(unsigned int status, unsigned int button1, unsigned int button2,
                                 unsigned int flags, const wchar_t*, bool) override
    {
        return Guarded(
            [&]
            {
                if (PSE_IsGuiAvailable() == 0)
                {
                    // The runtime that switched the windows off also reads this code.
                    PSE_NoGuiReportError(status);
                }
                // The host library's error information, while there is a session with it.
                std::vector<unsigned int> codes;
                if (PSE_IsTransceiverValid())
                {
                    unsigned int buffer[64] = {};
                    unsigned __int64 count = 64;
                    char text[256];
                    unsigned __int64 size = sizeof(text);
                    const unsigned int result = PSC_GetErrorInformation(buffer, &count, text, &size);
                    if (result != 0)
                    {
                        char message[80];
                        std::snprintf(message, sizeof(message),
                                      "PSC_GetErrorInformation failed with status 0x%08X", result);
                        throw LMessageException(message, kGuardLocation, __LINE__);
                    }
                    codes.assign(buffer, buffer + (count < 64 ? count : 64));
                }
                std::wstring details = Logic().Version() + L"; " + Logic().ErrorCode(status);
                if (!codes.empty())
                {
                    details += L"; " + Logic().ErrorStack(codes);
                }
                return ShowErrorWindowSimple(Logic().TextOfStatus(status).c_str(), details.c_str(),
                                             details.c_str(), button1, button2, flags, false);
            });
    }

    unsigned int ShowErrorWindowSimple(const wchar_t* text, const wchar_t* details,
                                       const wchar_t* reportDetails, unsigned int button1,
                                       unsigned int button2, unsigned int flags, bool) override
    {
        return Guarded(
            [&]
            {
                const std::wstring message = text != nullptr ? text : L"";
                const std::wstring shortDetails = details != nullptr ? details : L"";
                const std::wstring longDetails = reportDetails != nullptr ? reportDetails : L"";
                if (PSE_IsGuiAvailable() == 0)
                {
                    PSE_LogErrorEvent((message + L"\n" + longDetails).c_str());
                    return static_cast<unsigned int>(ResultFirstButton);
                }
                // This plug-in offers no language selector and always has a close box: the flags
                // change nothing here.
                (void)flags;
                // Leaving the window counts as the first button when that is "Exit".
                const unsigned int leave = button1 == kExitText ? ResultFirstButton : ResultExit;
                for (;;)
                {
                    Captions captions = {};
                    UINT type = MB_ICONERROR;
                    if (button2 == 0)
                    {
                        // The offered button, "Error report", and "Exit" unless the offered one is it.
                        type |= MB_YESNOCANCEL;
                        captions = {{IDYES, IDNO, IDCANCEL},
                                    {LoadText(button1), LoadText(kErrorReportText), LoadText(kExitText)},
                                    {false, false, button1 == kExitText}};
                    }
                    else
                    {
                        // Two offered buttons and "Error report"; no separate exit button.
                        type |= MB_ABORTRETRYIGNORE;
                        captions = {{IDABORT, IDRETRY, IDIGNORE},
                                    {LoadText(button1), LoadText(kErrorReportText), LoadText(button2)},
                                    {false, false, false}};
                    }
                    const int pressed = ShowMessageBox(message, Title(kErrorTitle), type, &captions);
                    switch (pressed)
                    {
                    case IDYES:
                    case IDABORT:
                        return static_cast<unsigned int>(ResultFirstButton);
                    case IDIGNORE:
                        return static_cast<unsigned int>(ResultSecondButton);
                    case IDCANCEL:
                        return leave;
                    case IDNO:
                    case IDRETRY:
                        if (ShowSupport(shortDetails, longDetails) == ResultExit)
                        {
                            return leave;
                        }
                        break;
                    default:
                        throw LMessageException("Unexpected answer of the error window", kGuardLocation,
                                                __LINE__);
                    }
                }
            });
    }

    bool IsProgressBarWindowShown() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_progress != nullptr;
    }

    void ShowProgressBarWindow(unsigned int titleId, unsigned int textId) override
    {
        Guarded(
            [&]
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_progress.reset();
                m_progress.reset(new ProgressWindow(Title(titleId), LoadText(textId), LoadText(kCancelText)));
            });
    }

    void FillProgressBarWindow(unsigned int milliseconds) override
    {
        Guarded([&] { CurrentProgress().Fill(milliseconds); });
    }

    void AnimateProgressBarWindow(unsigned int milliseconds) override
    {
        Guarded([&] { CurrentProgress().Animate(milliseconds); });
    }

    unsigned int ShowStartupWindow(unsigned int options, unsigned int, unsigned int) override
    {
        return Guarded(
            [&]
            {
                if ((options & OptionRegisterEventLog) == 0)
                {
                    return 1u;
                }
                const int pressed =
                    ShowMessageBox(LoadText(kRegisterEventLogText) + L"?", Title(kInformationTitle),
                                   MB_YESNO | MB_ICONQUESTION, nullptr);
                // The chosen option, or 1 when the user cancelled.
                return pressed == IDYES ? static_cast<unsigned int>(OptionRegisterEventLog) : 1u;
            });
    }

    void ShowReportWindow(const wchar_t* text, unsigned int, unsigned int) override
    {
        Guarded([&] { ShowMessage(text != nullptr ? text : L""); });
    }
    void ShowReportWindow(unsigned int textId, unsigned int, unsigned int) override
    {
        Guarded([&] { ShowMessage(LoadText(textId)); });
    }
    void ShowReportWindow(unsigned int textId, unsigned int helpTopic) override
    {
        ShowReportWindow(textId, helpTopic, IBaseWindow::FlagLanguageSelection | IBaseWindow::FlagNoClose);
    }

    void SetLanguageInformation(const LanguageInformation* languages, unsigned int count,
                                unsigned int selected) override
    {
        Guarded(
            [&]
            {
                // The names belong to the caller: copied.
                m_languages.clear();
                for (unsigned int i = 0; i < count; ++i)
                {
                    m_languages.push_back({languages[i].m_name != nullptr ? languages[i].m_name : L"",
                                           languages[i].m_languageId});
                }
                m_selectedLanguage = selected;
            });
    }

private:
    struct Language
    {
        std::wstring name;
        unsigned int id;
    };

    // The companion object, given by SetLogic right after creation.
    const ExampleLogic& Logic() const
    {
        if (m_logic == nullptr)
        {
            throw LMessageException("The GUI has no logic object", kGuardLocation, __LINE__);
        }
        return *m_logic;
    }

    ProgressWindow& CurrentProgress()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_progress == nullptr)
        {
            throw LMessageException("No progress-bar window is shown", kGuardLocation, __LINE__);
        }
        return *m_progress;
    }

    void ShowMessage(const std::wstring& text)
    {
        Captions captions = {{IDOK, 0, 0}, {LoadText(kOkText), L"", L""}, {false, false, false}};
        ShowMessageBox(text, Title(0), MB_OK | MB_ICONINFORMATION, &captions);
    }

    static int CollectionCallback(void* context)
    {
        return static_cast<ProgressWindow*>(context)->Cancelled() ? 1 : 0;
    }

    // "Error report": the system information (in a progress window), then the support window with
    // the contacts and the short details. Returns ResultExit when the user left with "Exit".
    unsigned int ShowSupport(const std::wstring& details, const std::wstring& reportDetails)
    {
        std::wstring information;
        {
            ProgressWindow progress(Title(kErrorTitle), LoadText(kCollectingText), LoadText(kCancelText));
            progress.Animate(2000);
            try
            {
                PseStringHolder collected(PSE_CollectSystemInformation(CollectionCallback, &progress));
                information = collected.Get();
            }
            catch (LBaseException&)
            {
                // No system information: the report goes without it.
                information = L"(system information could not be collected)";
            }
        }
        std::wstring contacts;
        const struct
        {
            const wchar_t* setting;
            unsigned int textId;
        } kContacts[] = {{L"Protection.Gui.Support.Email", kContactEmail},
                         {L"Protection.Gui.Support.Page", kContactPage},
                         {L"Protection.Gui.Support.Phone", kContactPhone}};
        for (const auto& contact : kContacts)
        {
            const std::wstring value = Setting(contact.setting);
            if (!value.empty())
            {
                const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(value.c_str())};
                contacts += FormatText(LoadText(contact.textId), arguments) + L"\r\n";
            }
        }
        if (!contacts.empty())
        {
            contacts += L"\r\n";
        }
        const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(contacts.c_str()),
                                       reinterpret_cast<DWORD_PTR>(details.c_str())};
        const std::wstring text = FormatText(LoadText(kSupportText), arguments);
        for (;;)
        {
            Captions captions = {{IDYES, IDNO, IDCANCEL},
                                 {LoadText(kViewReportText), LoadText(kBackText), LoadText(kExitText)},
                                 {false, false, false}};
            switch (ShowMessageBox(text, Title(kErrorTitle), MB_YESNOCANCEL | MB_ICONINFORMATION, &captions))
            {
            case IDYES:
                if (!WriteAndOpenReport(reportDetails + L"\r\n\r\n" + information))
                {
                    ShowMessage(LoadText(kReportFailedText));
                }
                break;
            case IDNO:
                return 0;
            default:
                return ResultExit;
            }
        }
    }

    // The report, UTF-16 with its byte-order mark, in the temporary folder, opened by the shell.
    static bool WriteAndOpenReport(const std::wstring& text)
    {
        wchar_t folder[MAX_PATH + 1];
        if (GetTempPathW(MAX_PATH + 1, folder) == 0)
        {
            return false;
        }
        const std::wstring path = std::wstring(folder) + L"kelvarn-example-report.txt";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            return false;
        }
        const std::wstring content = L"\xFEFF" + text;
        DWORD written = 0;
        const BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)),
                                  &written, nullptr);
        CloseHandle(file);
        return ok && reinterpret_cast<INT_PTR>(
                         ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
    }

    ExampleLogic* m_logic = nullptr;
    std::mutex m_mutex;
    std::unique_ptr<ProgressWindow> m_progress;
    std::vector<Language> m_languages;
    unsigned int m_selectedLanguage = 0;
};

} // namespace

// ---- The entry points -------------------------------------------------------------------------

KELVARN_PLUGIN_EXPORT void PSU_CreateObjects(ILogic** logic, IGui** gui)
{
    *logic = new ExampleLogic();
    *gui = new ExampleGui();
}

KELVARN_PLUGIN_EXPORT void PSU_DeleteObjects(ILogic* logic, IGui* gui)
{
    // The objects are deleted as the classes this module created, never through the interfaces.
    delete static_cast<ExampleLogic*>(logic);
    delete static_cast<ExampleGui*>(gui);
}
