// kelvarn-shots: shows windows for screenshots and checks that their texts render.
//
//   kelvarn-shots check STRINGS-DIR
//       Every text of every language file in STRINGS-DIR (the sources of the
//       string block) is drawn in the dialog font and in the caption font; a
//       character that comes out as the fonts' missing-glyph box is reported.
//       Also checks that the dialog font is a TrueType font and that the
//       symbol font of the caption buttons exists. Exit code 0 when all is well.
//   kelvarn-shots capture OUT.png [--press ID] [--describe] -- PROGRAM [ARGUMENTS...]
//       Runs PROGRAM, waits for its first window, checks the window's texts
//       the same way, saves a picture of the window with its frame to OUT.png
//       and closes it: with --press, by clicking the button with control id ID
//       (decimal or 0x hexadecimal), else with Escape and the close command,
//       repeated until PROGRAM has ended. --describe prints the window's title
//       and the texts of its visible controls, the button pressed and
//       PROGRAM's exit code. Exit code 0, 1 (missing glyphs), 2 (no window,
//       no picture) or 3 (PROGRAM did not end when its window was closed),
//       also printed as the last line "kelvarn-shots: capture result N".
//   kelvarn-shots flow [--env NAME=VALUE]... [--process NAME]
//                      [--step MATCH OUT.png|- ACTION]... -- PROGRAM [ARGUMENTS...]
//       Runs PROGRAM with the variables given by --env added to its
//       environment, prints its output (each line after "  | ") and goes
//       through the steps in order with the windows of PROGRAM, or with those
//       of every process whose executable file is called NAME. A step waits for
//       a window other than the previous step's that has a visible control with
//       the text MATCH ("*": any window), prints its title and texts, checks
//       its texts for missing glyphs, saves its picture (unless "-") and then,
//       by ACTION, presses a button (its control id or its caption), or closes
//       the window with Escape ("close"), or waits until it goes by itself
//       ("wait"). Windows left after the last step are closed with Escape and
//       the close command until PROGRAM has ended; its exit code is printed.
//       Exit code 0, 1 (missing glyphs), 2 (a window did not come) or 3 (a
//       window or PROGRAM did not go), also printed as the last line
//       "kelvarn-shots: flow result N".
//   kelvarn-shots show KIND STRINGS-FILE
//       Shows a window of KIND with texts of the language file STRINGS-FILE
//       and returns when it is closed. `kinds` lists the kinds.
//
// Window kinds are entries of kKinds below: a name and a function that shows
// the window and returns when it has been closed.

#include "tools/driver/Pictures.h"
#include "tools/driver/WindowDriver.h"
#include "tools/res/StringSource.h"

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>
#include <cwctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// ---- Texts of the string sources ---------------------------------------------

std::string ToUtf8(const std::wstring& text)
{
    return ResTool::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// The texts as the windows show them: markup and inserts replaced by what they
// stand for.
std::wstring Displayed(const std::wstring& source)
{
    std::wstring text;
    for (size_t i = 0; i < source.size(); ++i)
    {
        const wchar_t c = source[i];
        if (c == L'{')
        {
            const size_t end = source.find(L'}', i);
            i = end == std::wstring::npos ? source.size() : end;
        }
        else if (c == L'%' && i + 1 < source.size() && iswdigit(source[i + 1]))
        {
            ++i;
            while (i + 1 < source.size() && iswdigit(source[i + 1]))
            {
                ++i;
            }
            if (i + 1 < source.size() && source[i + 1] == L'!')
            {
                const size_t end = source.find(L'!', i + 2);
                i = end == std::wstring::npos ? source.size() : end;
            }
            text += L"4711";
        }
        else
        {
            text += c;
        }
    }
    return text;
}

// The strings of one language file: id -> displayed text.
std::map<unsigned int, std::wstring> ReadStrings(const std::wstring& path)
{
    std::map<unsigned int, std::wstring> strings;
    std::map<std::uint32_t, std::u16string> texts;
    ResTool::Diagnostics diagnostics;
    if (!ResTool::LoadLanguageFile(ToUtf8(path), ToUtf8(path), texts, diagnostics))
    {
        fwprintf(stderr, L"kelvarn-shots: cannot read %ls\n", path.c_str());
        return strings;
    }
    for (const std::string& error : diagnostics.errors)
    {
        fprintf(stderr, "kelvarn-shots: %s\n", error.c_str());
    }
    for (const auto& entry : texts)
    {
        strings[entry.first] = Displayed(std::wstring(entry.second.begin(), entry.second.end()));
    }
    return strings;
}

std::wstring Text(const std::map<unsigned int, std::wstring>& strings, unsigned int id,
                  const wchar_t* fallback)
{
    const auto found = strings.find(id);
    return found != strings.end() && !found->second.empty() ? found->second : std::wstring(fallback);
}

// ---- Missing glyphs ------------------------------------------------------------

// Draws characters alone and compares them with the drawing of a code point
// that no font has: the same picture means the character shows as a box.
class GlyphChecker
{
public:
    explicit GlyphChecker(HFONT font) : m_font(font)
    {
        m_dc = CreateCompatibleDC(nullptr);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kSize;
        info.bmiHeader.biHeight = -kSize;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<const DWORD*>(bits);
        m_oldBitmap = SelectObject(m_dc, m_bitmap);
        m_oldFont = SelectObject(m_dc, m_font);
        m_missing = Draw(L"\x0378");
    }
    ~GlyphChecker()
    {
        SelectObject(m_dc, m_oldFont);
        SelectObject(m_dc, m_oldBitmap);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }

    // True when `c` comes out as the missing-glyph box.
    bool IsMissing(wchar_t c)
    {
        const auto known = m_verdicts.find(c);
        if (known != m_verdicts.end())
        {
            return known->second;
        }
        const wchar_t text[2] = {c, 0};
        const bool missing = Draw(text) == m_missing;
        m_verdicts[c] = missing;
        return missing;
    }

    // The characters of `text` that show as boxes.
    std::wstring MissingIn(const std::wstring& text)
    {
        std::wstring missing;
        for (wchar_t c : text)
        {
            if (c < 0x21 || c == 0xA0 || c == 0x3000 || (c >= 0xD800 && c <= 0xDFFF) || iswspace(c))
            {
                continue;
            }
            if (IsMissing(c) && missing.find(c) == std::wstring::npos)
            {
                missing += c;
            }
        }
        return missing;
    }

    std::wstring FaceName()
    {
        wchar_t face[LF_FACESIZE] = {};
        GetTextFaceW(m_dc, LF_FACESIZE, face);
        return face;
    }
    bool IsTrueType()
    {
        TEXTMETRICW metrics;
        return GetTextMetricsW(m_dc, &metrics) && (metrics.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
    }

private:
    static const int kSize = 96;

    std::vector<DWORD> Draw(const wchar_t* text)
    {
        RECT all = {0, 0, kSize, kSize};
        FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetTextColor(m_dc, RGB(0, 0, 0));
        SetBkMode(m_dc, TRANSPARENT);
        TextOutW(m_dc, 8, 8, text, static_cast<int>(wcslen(text)));
        GdiFlush();
        return std::vector<DWORD>(m_bits, m_bits + kSize * kSize);
    }

    HFONT m_font;
    HDC m_dc;
    HBITMAP m_bitmap;
    const DWORD* m_bits;
    HGDIOBJ m_oldBitmap;
    HGDIOBJ m_oldFont;
    std::vector<DWORD> m_missing;
    std::map<wchar_t, bool> m_verdicts;
};

HFONT CreateDialogFont()
{
    // The font of the dialog templates: "MS Shell Dlg", 8 points.
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Shell Dlg");
}

HFONT CreateCaptionFont()
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    return CreateFontIndirectW(&metrics.lfCaptionFont);
}

// The fonts the windows draw with; the problems found go to stderr.
struct FontChecks
{
    FontChecks()
        : dialogFont(CreateDialogFont()), captionFont(CreateCaptionFont()), dialog(dialogFont),
          caption(captionFont)
    {
    }
    ~FontChecks()
    {
        DeleteObject(dialogFont);
        DeleteObject(captionFont);
    }

    // The caption buttons draw their symbols from "Marlett"; without it they show letters.
    int CheckFonts()
    {
        int problems = 0;
        if (!dialog.IsTrueType())
        {
            fwprintf(stderr, L"dialog font: \"%ls\" is no TrueType font\n", dialog.FaceName().c_str());
            ++problems;
        }
        HFONT marlett =
            CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Marlett");
        {
            GlyphChecker symbols(marlett);
            if (symbols.FaceName() != L"Marlett")
            {
                fwprintf(stderr, L"caption buttons: no \"Marlett\" font (got \"%ls\")\n",
                         symbols.FaceName().c_str());
                ++problems;
            }
        }
        DeleteObject(marlett);
        return problems;
    }

    // Reports the characters of `text` that show as boxes in the dialog or caption font.
    int CheckText(const std::wstring& where, const std::wstring& text, bool inCaption)
    {
        GlyphChecker& checker = inCaption ? caption : dialog;
        const std::wstring missing = checker.MissingIn(text);
        if (missing.empty())
        {
            return 0;
        }
        std::wstring excerpt = text.substr(0, 60);
        for (wchar_t& c : excerpt)
        {
            c = c == L'\r' || c == L'\n' ? L' ' : c;
        }
        fprintf(stderr, "%s: %s font has no glyph for \"%s\" in \"%s\"\n", ToUtf8(where).c_str(),
                inCaption ? "caption" : "dialog", ToUtf8(missing).c_str(), ToUtf8(excerpt).c_str());
        return 1;
    }

    // Reports the characters of `text` that the dialog font itself lacks. Rich-edit
    // controls shape their text and draw glyph indices of that font, so a character
    // the font lacks shows as a box there even when the other controls borrow the
    // glyph from a linked font.
    int CheckShapedText(const std::wstring& where, const std::wstring& text)
    {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, dialogFont);
        std::wstring missing;
        for (wchar_t c : text)
        {
            if (c < 0x21 || c == 0xA0 || c == 0x3000 || (c >= 0xD800 && c <= 0xDFFF) || iswspace(c))
            {
                continue;
            }
            WORD index = 0;
            if (GetGlyphIndicesW(dc, &c, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR &&
                index == 0xFFFF && missing.find(c) == std::wstring::npos)
            {
                missing += c;
            }
        }
        SelectObject(dc, old);
        DeleteDC(dc);
        if (missing.empty())
        {
            return 0;
        }
        fprintf(stderr, "%s: dialog font \"%s\" has no glyph for \"%s\" (%u characters)\n",
                ToUtf8(where).c_str(), ToUtf8(dialog.FaceName()).c_str(),
                ToUtf8(missing.substr(0, 12)).c_str(), static_cast<unsigned int>(missing.size()));
        return 1;
    }

    HFONT dialogFont;
    HFONT captionFont;
    GlyphChecker dialog;
    GlyphChecker caption;
};

int CheckStrings(const std::wstring& directory)
{
    FontChecks checks;
    int problems = checks.CheckFonts();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\0x*.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
    {
        fwprintf(stderr, L"kelvarn-shots: no language files in %ls\n", directory.c_str());
        return 1;
    }
    int files = 0;
    do
    {
        ++files;
        const std::wstring name = found.cFileName;
        for (const auto& entry : ReadStrings(directory + L"\\" + name))
        {
            wchar_t where[64];
            swprintf(where, 64, L"%ls 0x%04X", name.c_str(), entry.first);
            problems += checks.CheckText(where, entry.second, false);
            problems += checks.CheckText(where, entry.second, true);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    printf("kelvarn-shots: %d language files checked, %d problems\n", files, problems);
    return problems == 0 ? 0 : 1;
}

// ---- Window kinds --------------------------------------------------------------

// A standard message box with a title bar, in the language of `strings`.
void ShowMessageBox(const std::map<unsigned int, std::wstring>& strings)
{
    const std::wstring title = Text(strings, 0x2004, L"Error");
    const std::wstring text = Text(strings, 0x3050, L"Internal error.");
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONERROR);
}

struct Kind
{
    const char* name;
    void (*show)(const std::map<unsigned int, std::wstring>& strings);
};

// The windows that can be shown for screenshots. Windows of the product that
// run in kelvarn.exe itself are captured by the script through `capture`.
const Kind kKinds[] = {
    {"messagebox", ShowMessageBox},
};

int Show(const std::string& kind, const std::wstring& stringsFile)
{
    for (const Kind& entry : kKinds)
    {
        if (kind == entry.name)
        {
            entry.show(ReadStrings(stringsFile));
            return 0;
        }
    }
    fprintf(stderr, "kelvarn-shots: unknown window kind \"%s\"\n", kind.c_str());
    return 2;
}

// ---- Capturing -----------------------------------------------------------------

// The problems of the window's title and of its visible controls' texts.
int CheckWindowTexts(FontChecks& checks, HWND window)
{
    int problems = checks.CheckText(L"title", WindowDriver::GetText(window), true);
    for (HWND child : WindowDriver::GetChildren(window))
    {
        if (IsWindowVisible(child))
        {
            const std::wstring className = WindowDriver::GetWindowClass(child);
            const std::wstring text = WindowDriver::GetText(child);
            problems += checks.CheckText(className, text, false);
            if (className.compare(0, 8, L"RichEdit") == 0)
            {
                problems += checks.CheckShapedText(className, text);
            }
        }
    }
    return problems;
}

void Describe(HWND window)
{
    for (const std::wstring& line : WindowDriver::DescribeWindow(window))
    {
        printf("  %s\n", ToUtf8(line).c_str());
    }
    fflush(stdout);
}

// Closes the window the way a user does, again and again until the process
// has ended: a window that has just been shown may still refuse input.
bool CloseWindow(HWND window, HANDLE process, int pressId)
{
    const bool ended = WindowDriver::ActUntil(
        [&]
        {
            if (pressId >= 0)
            {
                HWND button = GetDlgItem(window, pressId);
                if (button != nullptr)
                {
                    PostMessageW(window, WM_COMMAND, MAKEWPARAM(pressId, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(button));
                }
            }
            else
            {
                PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        },
        [process] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; });
    return ended || WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
}

int Capture(const std::wstring& output, const std::wstring& commandLine, int pressId, bool describe)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        fwprintf(stderr, L"kelvarn-shots: cannot run %ls (%lu)\n", commandLine.c_str(), GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    HWND found = nullptr;
    WindowDriver::WaitUntil(
        [&]
        {
            const std::vector<HWND> windows =
                WindowDriver::FindTopLevelWindows(std::wstring(), process.dwProcessId);
            found = windows.empty() ? nullptr : windows.front();
            return found != nullptr || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        },
        30000, 100);
    if (found == nullptr)
    {
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        fwprintf(stderr, L"kelvarn-shots: %ls showed no window (exit code 0x%lX)\n", commandLine.c_str(),
                 exitCode);
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return 2;
    }
    // Let the window finish painting.
    WaitForInputIdle(process.hProcess, 5000);
    Sleep(1000);

    FontChecks checks;
    const int problems = checks.CheckFonts() + CheckWindowTexts(checks, found);
    if (describe)
    {
        Describe(found);
    }

    const bool saved = WindowDriver::SaveScreenPicture(found, output);
    if (!saved)
    {
        fwprintf(stderr, L"kelvarn-shots: cannot write %ls\n", output.c_str());
    }
    if (describe && pressId >= 0)
    {
        printf("  pressed: \"%s\" (control %d)\n",
               ToUtf8(WindowDriver::GetText(GetDlgItem(found, pressId))).c_str(), pressId);
    }
    const bool ended = CloseWindow(found, process.hProcess, pressId);
    if (!ended)
    {
        fwprintf(stderr, L"kelvarn-shots: %ls did not end when its window was closed\n", commandLine.c_str());
        TerminateProcess(process.hProcess, 1);
    }
    else if (describe)
    {
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        printf("  exit code: %lu\n", exitCode);
    }
    CloseHandle(process.hProcess);
    return !saved ? 2 : !ended ? 3 : problems == 0 ? 0 : 1;
}

// ---- A flow of windows ----------------------------------------------------------

// One step of a flow: the window it waits for, the picture it takes and what
// it does with the window.
struct Step
{
    // "*" for any new window, else the text of one of its visible controls.
    std::wstring match;
    // Empty: no picture.
    std::wstring picture;
    // A control id or a button's caption to press, "wait" for the window to go
    // by itself, "close" for Escape and the close command.
    std::wstring action;
};

// How long a step waits for its window, and for a window it has pressed or
// waits for to go away.
const DWORD kStepWindowLimitMs = 60000;
const DWORD kStepGoneLimitMs = 120000;

// Output lines of the program and of the flow do not mix within a line.
CRITICAL_SECTION g_outputLock;

void PrintLine(const std::string& line)
{
    EnterCriticalSection(&g_outputLock);
    printf("%s\n", line.c_str());
    fflush(stdout);
    LeaveCriticalSection(&g_outputLock);
}

// The windows a flow drives: those of the processes whose executable has a
// given file name, or of one process.
struct Watched
{
    std::wstring imageName;
    DWORD processId;
};

std::vector<HWND> WatchedWindows(const Watched& watched)
{
    return WindowDriver::FindTopLevelWindows(watched.imageName, watched.processId);
}

// Waits for a window of the step, other than `previous`, while `program` runs.
HWND WaitForStepWindow(const Watched& watched, const Step& step, HWND previous, HANDLE program)
{
    for (DWORD waited = 0; waited < kStepWindowLimitMs; waited += 100)
    {
        for (HWND window : WatchedWindows(watched))
        {
            if (window != previous &&
                (step.match == L"*" || WindowDriver::FindControlWithText(window, step.match) != nullptr))
            {
                return window;
            }
        }
        if (WaitForSingleObject(program, 100) == WAIT_OBJECT_0)
        {
            return nullptr;
        }
    }
    return nullptr;
}

// Does what the step says with its window and waits until the window has
// gone; false when it stays.
bool Act(HWND window, const Step& step)
{
    if (step.action == L"wait")
    {
        for (DWORD waited = 0; waited < kStepGoneLimitMs && WindowDriver::IsShown(window); waited += 100)
        {
            Sleep(100);
        }
        return !WindowDriver::IsShown(window);
    }
    int control = -1;
    if (step.action != L"close")
    {
        wchar_t* end = nullptr;
        const unsigned long id = wcstoul(step.action.c_str(), &end, 0);
        if (!step.action.empty() && end != nullptr && *end == 0)
        {
            control = static_cast<int>(id);
        }
        else
        {
            HWND button = WindowDriver::FindControlWithText(window, step.action);
            if (button == nullptr)
            {
                PrintLine("  no button \"" + ToUtf8(step.action) + "\"");
                return false;
            }
            control = GetDlgCtrlID(button);
        }
        PrintLine(
            "  pressed: \"" +
            ToUtf8(WindowDriver::WithoutAccelerators(WindowDriver::GetText(GetDlgItem(window, control)))) +
            "\" (control " + std::to_string(control) + ")");
    }
    else
    {
        PrintLine("  closed with Escape");
    }
    // A window that has just been shown may still refuse input: press again
    // until it goes (an input is registered once).
    for (DWORD waited = 0; waited < kStepGoneLimitMs && WindowDriver::IsShown(window); waited += 250)
    {
        if (control >= 0)
        {
            HWND button = GetDlgItem(window, control);
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
        }
        else
        {
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
        Sleep(250);
    }
    return !WindowDriver::IsShown(window);
}

// Relays the program's output, line by line.
struct Relay
{
    HANDLE pipe;
};

DWORD WINAPI RelayOutput(void* parameter)
{
    Relay* relay = static_cast<Relay*>(parameter);
    std::string pending;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(relay->pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    {
        pending.append(buffer, read);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos)
        {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            PrintLine("  | " + line);
        }
    }
    if (!pending.empty())
    {
        PrintLine("  | " + pending);
    }
    return 0;
}

// Runs `commandLine` and goes through the steps with the windows of `watched`
// (the program's own when no image name is given). Whatever windows are left
// afterwards are closed with Escape and the close command until the program
// has ended. 0 when every step went as asked, 1 for missing glyphs, 2 when a
// window did not come, 3 when a window or the program did not go.
int Flow(const std::wstring& commandLine, Watched watched, const std::vector<Step>& steps,
         const std::vector<std::wstring>& environment)
{
    for (const std::wstring& entry : environment)
    {
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos || equals == 0)
        {
            fwprintf(stderr, L"kelvarn-shots: \"%ls\" is no NAME=VALUE\n", entry.c_str());
            return 2;
        }
        SetEnvironmentVariableW(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str());
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    {
        return 2;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    PrintLine("kelvarn-shots: running " + ToUtf8(commandLine));
    const BOOL started =
        CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started)
    {
        fwprintf(stderr, L"kelvarn-shots: cannot run %ls (%lu)\n", commandLine.c_str(), GetLastError());
        CloseHandle(readEnd);
        return 2;
    }
    CloseHandle(process.hThread);
    Relay relay = {readEnd};
    HANDLE relayThread = CreateThread(nullptr, 0, RelayOutput, &relay, 0, nullptr);
    if (watched.imageName.empty())
    {
        watched.processId = process.dwProcessId;
    }

    int result = 0;
    HWND previous = nullptr;
    FontChecks checks;
    int problems = checks.CheckFonts();
    for (size_t i = 0; i < steps.size() && result == 0; ++i)
    {
        const Step& step = steps[i];
        HWND window = WaitForStepWindow(watched, step, previous, process.hProcess);
        if (window == nullptr)
        {
            PrintLine("kelvarn-shots: step " + std::to_string(i + 1) + ": no window" +
                      (step.match == L"*" ? std::string() : " with \"" + ToUtf8(step.match) + "\""));
            result = 2;
            break;
        }
        // Let the window finish painting.
        Sleep(1000);
        PrintLine("step " + std::to_string(i + 1) + ":");
        EnterCriticalSection(&g_outputLock);
        Describe(window);
        LeaveCriticalSection(&g_outputLock);
        problems += CheckWindowTexts(checks, window);
        if (!step.picture.empty())
        {
            if (!WindowDriver::SaveScreenPicture(window, step.picture))
            {
                fwprintf(stderr, L"kelvarn-shots: cannot write %ls\n", step.picture.c_str());
                result = 2;
                break;
            }
            PrintLine("  picture: " + ToUtf8(step.picture));
        }
        if (!Act(window, step))
        {
            PrintLine("kelvarn-shots: step " + std::to_string(i + 1) + ": the window did not go");
            result = 3;
            break;
        }
        previous = window;
    }

    // What is left is closed like a user would; the program must then end.
    bool ended = false;
    for (DWORD waited = 0; waited < kStepWindowLimitMs; waited += 250)
    {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
        {
            ended = true;
            break;
        }
        if (waited >= 1000)
        {
            for (HWND window : WatchedWindows(watched))
            {
                PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        }
        Sleep(250);
    }
    if (!ended)
    {
        PrintLine("kelvarn-shots: the program did not end");
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        result = result == 0 ? 3 : result;
    }
    WaitForSingleObject(relayThread, 10000);
    CloseHandle(relayThread);
    CloseHandle(readEnd);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    char exitLine[64];
    snprintf(exitLine, sizeof(exitLine), "  exit code: %lu (0x%lX)", exitCode, exitCode);
    PrintLine(exitLine);
    return result != 0 ? result : problems == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    int result = 2;
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"check" && argc == 3)
    {
        result = CheckStrings(argv[2]);
    }
    else if (command == L"capture" && argc >= 5)
    {
        int pressId = -1;
        bool describe = false;
        int i = 3;
        for (; i < argc && std::wstring(argv[i]) != L"--"; ++i)
        {
            if (std::wstring(argv[i]) == L"--press" && i + 1 < argc)
            {
                pressId = static_cast<int>(wcstoul(argv[++i], nullptr, 0));
            }
            else if (std::wstring(argv[i]) == L"--describe")
            {
                describe = true;
            }
            else
            {
                break;
            }
        }
        if (i + 1 < argc && std::wstring(argv[i]) == L"--")
        {
            std::wstring commandLine;
            for (int first = ++i; i < argc; ++i)
            {
                commandLine += (i > first ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
            }
            result = Capture(argv[2], commandLine, pressId, describe);
            // Started inside a virtual desktop, this program's exit code does not reach the
            // caller (the desktop's is returned): the verdict is printed as well.
            printf("kelvarn-shots: capture result %d\n", result);
        }
        else
        {
            fprintf(stderr,
                    "kelvarn-shots: capture OUT.png [--press ID] [--describe] -- PROGRAM [ARGS...]\n");
        }
    }
    else if (command == L"flow")
    {
        InitializeCriticalSection(&g_outputLock);
        Watched watched = {std::wstring(), 0};
        std::vector<Step> steps;
        std::vector<std::wstring> environment;
        int i = 2;
        bool valid = true;
        for (; i < argc && std::wstring(argv[i]) != L"--"; ++i)
        {
            const std::wstring option = argv[i];
            if (option == L"--env" && i + 1 < argc)
            {
                environment.push_back(argv[++i]);
            }
            else if (option == L"--process" && i + 1 < argc)
            {
                watched.imageName = argv[++i];
            }
            else if (option == L"--step" && i + 3 < argc)
            {
                Step step;
                step.match = argv[i + 1];
                step.picture = std::wstring(argv[i + 2]) == L"-" ? std::wstring() : argv[i + 2];
                step.action = argv[i + 3];
                steps.push_back(step);
                i += 3;
            }
            else
            {
                valid = false;
                break;
            }
        }
        if (valid && i + 1 < argc)
        {
            std::wstring commandLine;
            for (int first = ++i; i < argc; ++i)
            {
                commandLine += (i > first ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
            }
            result = Flow(commandLine, watched, steps, environment);
            printf("kelvarn-shots: flow result %d\n", result);
        }
        else
        {
            fprintf(stderr, "kelvarn-shots: flow [--env NAME=VALUE]... [--process NAME]"
                            " [--step MATCH OUT.png|- ACTION]... -- PROGRAM [ARGS...]\n");
        }
        DeleteCriticalSection(&g_outputLock);
    }
    else if (command == L"show" && argc == 4)
    {
        result = Show(ToUtf8(argv[2]), argv[3]);
    }
    else if (command == L"kinds")
    {
        for (const Kind& kind : kKinds)
        {
            printf("%s\n", kind.name);
        }
        result = 0;
    }
    else
    {
        fprintf(stderr,
                "usage: kelvarn-shots check STRINGS-DIR | capture OUT.png [--press ID] [--describe] --"
                " PROGRAM [ARGS...] | flow [--env NAME=VALUE]... [--process NAME]"
                " [--step MATCH OUT.png|- ACTION]... -- PROGRAM [ARGS...] |"
                " show KIND STRINGS-FILE | kinds\n");
    }
    Gdiplus::GdiplusShutdown(token);
    return result;
}
