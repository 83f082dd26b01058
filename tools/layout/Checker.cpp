#include "tools/layout/Checker.h"

#include "config/Config.h"
#include "res/forms/resource.h"
#include "tools/driver/Layout.h"
#include "tools/driver/Pictures.h"
#include "tools/driver/WindowDriver.h"
#include "tools/res/StringSource.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace Layout
{

namespace
{

const wchar_t kWindowsProgram[] = L"kelvarn-layout-windows.exe";
const wchar_t kToolBelow[] = L"Microsoft Shared\\MSINFO\\MSINFO32.EXE";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
// How long a window may take to come, and its process to end once the window was closed.
const unsigned int kWindowLimitMs = 30000;

std::string Utf8(const std::wstring& text)
{
    return ResTool::Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

void PrintLine(const std::wstring& line)
{
    std::printf("%s\n", Utf8(line).c_str());
    std::fflush(stdout);
}

std::wstring Hex(unsigned int value)
{
    wchar_t text[16];
    swprintf(text, 16, L"0x%04X", value);
    return text;
}

std::wstring Folder(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Folder(path);
}

void DeleteTree(const std::wstring& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

// A process of the run; ended at destruction when it still runs.
class Process
{
public:
    // With `quiet` what the process writes is dropped.
    Process(const std::wstring& executable, const std::wstring& arguments, const std::wstring& directory,
            bool quiet = false)
    {
        std::wstring commandLine = L"\"" + executable + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
        HANDLE nothing =
            quiet ? CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr)
                  : INVALID_HANDLE_VALUE;
        if (nothing != INVALID_HANDLE_VALUE)
        {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = nothing;
            startup.hStdOutput = nothing;
            startup.hStdError = nothing;
        }
        if (CreateProcessW(executable.c_str(), &commandLine[0], nullptr, nullptr,
                           nothing != INVALID_HANDLE_VALUE, 0, nullptr, directory.c_str(), &startup, &m_info))
        {
            CloseHandle(m_info.hThread);
        }
        if (nothing != INVALID_HANDLE_VALUE)
        {
            CloseHandle(nothing);
        }
    }
    ~Process()
    {
        if (m_info.hProcess != nullptr)
        {
            if (!HasEnded())
            {
                TerminateProcess(m_info.hProcess, 1);
                WaitForSingleObject(m_info.hProcess, 5000);
            }
            CloseHandle(m_info.hProcess);
            // Its windows go with it, a moment later.
            const DWORD id = m_info.dwProcessId;
            WindowDriver::WaitUntil(
                [id] { return WindowDriver::FindTopLevelWindows(std::wstring(), id).empty(); }, 5000);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_info.hProcess != nullptr; }
    DWORD Id() const { return m_info.dwProcessId; }
    bool HasEnded() const { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_OBJECT_0; }
    // Waits for the end; the exit code, or ~0 when the process did not end in time.
    DWORD Wait(DWORD timeoutMs) const
    {
        DWORD code = ~0u;
        if (WaitForSingleObject(m_info.hProcess, timeoutMs) == WAIT_OBJECT_0)
        {
            GetExitCodeProcess(m_info.hProcess, &code);
        }
        return code;
    }

private:
    PROCESS_INFORMATION m_info = {};
};

// Runs a program of the system (reg.exe) to its end; true when it ended with 0.
bool RunSystemProgram(const std::wstring& arguments)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    Process process(std::wstring(system) + L"\\reg.exe", arguments, system, true);
    return process.Started() && process.Wait(60000) == 0;
}

// A registry value as it was; put back (or removed again) at destruction.
class SavedValue
{
public:
    SavedValue(HKEY root, const std::wstring& key, const std::wstring& name)
        : m_root(root), m_key(key), m_name(name)
    {
        DWORD size = 0;
        if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &m_type, nullptr,
                         &size) == ERROR_SUCCESS)
        {
            m_data.resize(size);
            m_existed = RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &m_type,
                                     m_data.data(), &size) == ERROR_SUCCESS;
            m_data.resize(size);
        }
    }
    ~SavedValue()
    {
        if (m_existed)
        {
            RegSetKeyValueW(m_root, m_key.c_str(), m_name.c_str(), m_type, m_data.data(),
                            static_cast<DWORD>(m_data.size()));
        }
        else
        {
            RegDeleteKeyValueW(m_root, m_key.c_str(), m_name.c_str());
        }
    }
    SavedValue(const SavedValue&) = delete;
    SavedValue& operator=(const SavedValue&) = delete;

private:
    HKEY m_root;
    std::wstring m_key;
    std::wstring m_name;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
    bool m_existed = false;
};

// A registry key with everything below it as it was (exported with reg.exe); put back at
// destruction.
class SavedKey
{
public:
    SavedKey(const std::wstring& key, const std::wstring& backup) : m_key(key), m_backup(backup)
    {
        m_existed = RunSystemProgram(L"query \"" + key + L"\"") &&
                    RunSystemProgram(L"export \"" + key + L"\" \"" + backup + L"\" /y");
    }
    ~SavedKey()
    {
        RunSystemProgram(L"delete \"" + m_key + L"\" /f");
        if (m_existed)
        {
            RunSystemProgram(L"import \"" + m_backup + L"\"");
        }
    }
    SavedKey(const SavedKey&) = delete;
    SavedKey& operator=(const SavedKey&) = delete;

private:
    std::wstring m_key;
    std::wstring m_backup;
    bool m_existed = false;
};

// The keys a registry file writes or removes ("[KEY]", "[-KEY]"), in their order.
std::vector<std::wstring> KeysOf(const std::wstring& regFile)
{
    HANDLE file =
        CreateFileW(regFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return {};
    }
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    std::wstring text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
    {
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    }
    else
    {
        const int length =
            MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        text.resize(static_cast<size_t>(length));
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    }
    std::vector<std::wstring> keys;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
        {
            end = text.size();
        }
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' '))
        {
            line.pop_back();
        }
        if (line.size() > 2 && line.front() == L'[' && line.back() == L']')
        {
            std::wstring key = line.substr(1, line.size() - 2);
            if (!key.empty() && key[0] == L'-')
            {
                key.erase(0, 1);
            }
            keys.push_back(key);
        }
    }
    return keys;
}

std::wstring ReadString(HKEY root, const std::wstring& key, const std::wstring& name)
{
    wchar_t value[1024] = {};
    DWORD size = sizeof(value) - sizeof(value[0]);
    if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    {
        return std::wstring();
    }
    return value;
}

// A picture for the runs with a picture when the settings configure none: a sky over a hill,
// taller than wide like the picture control, larger than it so that it is scaled down.
bool DrawStandInPicture(const std::wstring& path)
{
    const int width = 150;
    const int height = 240;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    RECT sky = {0, 0, width, height * 2 / 3};
    RECT hill = {0, height * 2 / 3, width, height};
    HBRUSH blue = CreateSolidBrush(RGB(0x5a, 0x8d, 0xcf));
    HBRUSH green = CreateSolidBrush(RGB(0x3f, 0x8f, 0x46));
    FillRect(memory, &sky, blue);
    FillRect(memory, &hill, green);
    DeleteObject(blue);
    DeleteObject(green);
    SelectObject(memory, previous);
    const bool saved = WindowDriver::SavePng(bitmap, path);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

// How a window of a kind is reached and left.
struct Kind
{
    const wchar_t* name;
    // From the copy of kelvarn.exe (else from kelvarn-layout-windows).
    bool fromExecutable;
    const wchar_t* arguments;
    // The window measured comes over the first one after its button `press` was pressed.
    unsigned int press;
    // Left with "Cancel" (Escape) and waited for: the collection, which has a tool to end.
    bool cancel;
};

const Kind kKinds[] = {
    {L"message", false, L"message", 0, false},
    {L"message-long", false, L"message-long", 0, false},
    {L"progress", false, L"progress", 0, false},
    {L"option", true, L"", 0, false},
    {L"usage", true, L"/?", 0, false},
    {L"error", false, L"error", 0, false},
    {L"collection", false, L"collection", 0, true},
    {L"support", false, L"support", 0, false},
    // "View Report" of the support window fails: the message over it.
    {L"report-failure", false, L"report-failure", IDC_BUTTON0, false},
};

// What the check of one window found.
struct Verdict
{
    std::vector<std::wstring> lines;
    unsigned int windows = 0;
    unsigned int problems = 0;
    bool failed = false;
};

class Session
{
public:
    Session(const Options& options, const MultilanguageStringBlockReader& reader)
        : m_options(options), m_reader(reader)
    {
    }

    bool Prepare(const LBuffer& block)
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"kelvarn-layout-" + std::to_wstring(GetCurrentProcessId());
        DeleteTree(m_folder);
        const std::wstring tools = m_folder + L"\\common";
        const bool made = CreateDirectoryW(m_folder.c_str(), nullptr) &&
                          CreateDirectoryW(tools.c_str(), nullptr) &&
                          CreateDirectoryW((tools + L"\\Microsoft Shared").c_str(), nullptr) &&
                          CreateDirectoryW((tools + L"\\Microsoft Shared\\MSINFO").c_str(), nullptr);
        const std::wstring windows = OwnFolder() + L"\\" + kWindowsProgram;
        if (!made || !CopyFileW(m_options.executable.c_str(), Executable().c_str(), FALSE) ||
            !CopyFileW(windows.c_str(), WindowsProgram().c_str(), FALSE) ||
            !CopyFileW(windows.c_str(), (tools + L"\\" + kToolBelow).c_str(), FALSE))
        {
            fwprintf(stderr, L"kelvarn-layout: cannot set up %ls with %ls and %ls\n", m_folder.c_str(),
                     m_options.executable.c_str(), windows.c_str());
            return false;
        }
        // Both programs read the block from "tavix.msg" beside themselves.
        HANDLE file = CreateFileW((m_folder + L"\\tavix.msg").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        const bool wrote = file != INVALID_HANDLE_VALUE &&
                           WriteFile(file, block.Data(), block.Size(), &written, nullptr) &&
                           written == block.Size();
        if (file != INVALID_HANDLE_VALUE)
        {
            CloseHandle(file);
        }
        if (!wrote)
        {
            fwprintf(stderr, L"kelvarn-layout: cannot write the string block into %ls\n", m_folder.c_str());
            return false;
        }
        if (!m_options.pictureFolder.empty())
        {
            CreateDirectoryW(m_options.pictureFolder.c_str(), nullptr);
        }
        return true;
    }

    ~Session()
    {
        if (!m_folder.empty())
        {
            DeleteTree(m_folder);
        }
    }

    int Go()
    {
        const std::wstring guiKey = std::wstring(Config::kSettingsKey) + L"Protection\\Gui";
        // Everything the run changes is put back when it ends, in the reverse order.
        SavedValue resolution(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
        SavedValue language(HKEY_CURRENT_USER, guiKey, L"LanguageId");
        SavedValue picture(HKEY_CURRENT_USER, guiKey, L"PictureFile");
        std::vector<std::unique_ptr<SavedKey>> keys;
        if (!m_options.settingsFile.empty())
        {
            const std::vector<std::wstring> written = KeysOf(m_options.settingsFile);
            if (written.empty())
            {
                fwprintf(stderr, L"kelvarn-layout: %ls names no registry key\n",
                         m_options.settingsFile.c_str());
                return 2;
            }
            for (size_t i = 0; i < written.size(); ++i)
            {
                keys.push_back(std::make_unique<SavedKey>(written[i], m_folder + L"\\saved-" +
                                                                          std::to_wstring(i) + L".reg"));
            }
            if (!RunSystemProgram(L"import \"" + m_options.settingsFile + L"\""))
            {
                fwprintf(stderr, L"kelvarn-layout: the settings of %ls could not be imported\n",
                         m_options.settingsFile.c_str());
                return 2;
            }
        }
        std::wstring configured = ReadString(HKEY_CURRENT_USER, guiKey, L"PictureFile");
        if (configured.empty())
        {
            configured = ReadString(HKEY_LOCAL_MACHINE, guiKey, L"PictureFile");
        }
        if (configured.empty())
        {
            configured = m_folder + L"\\picture.png";
            if (!DrawStandInPicture(configured))
            {
                fwprintf(stderr, L"kelvarn-layout: cannot draw a picture into %ls\n", configured.c_str());
                return 2;
            }
        }

        const std::vector<unsigned int> languages = Languages();
        for (unsigned int dpi : m_options.resolutions)
        {
            RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
            for (unsigned int id : languages)
            {
                RegSetKeyValueW(HKEY_CURRENT_USER, guiKey.c_str(), L"LanguageId", REG_DWORD, &id, sizeof(id));
                for (bool withPicture : {false, true})
                {
                    if (withPicture)
                    {
                        RegSetKeyValueW(HKEY_CURRENT_USER, guiKey.c_str(), L"PictureFile", REG_SZ,
                                        configured.c_str(),
                                        static_cast<DWORD>((configured.size() + 1) * sizeof(wchar_t)));
                    }
                    else
                    {
                        RegDeleteKeyValueW(HKEY_CURRENT_USER, guiKey.c_str(), L"PictureFile");
                    }
                    CheckKinds(id, dpi, withPicture);
                }
            }
        }
        std::printf("kelvarn-layout: %u windows checked, %u problems\n", m_windows, m_problems);
        return m_failed ? 2 : m_problems == 0 ? 0 : 1;
    }

private:
    // The windows of every kind with the settings made for them, side by side: each in a process
    // of its own, measured off the screen. Pictures are taken from the screen, one window at a
    // time.
    void CheckKinds(unsigned int language, unsigned int dpi, bool withPicture)
    {
        const size_t count = sizeof(kKinds) / sizeof(kKinds[0]);
        std::vector<Verdict> verdicts(count);
        if (m_options.pictureFolder.empty())
        {
            std::vector<std::thread> checks;
            for (size_t i = 0; i < count; ++i)
            {
                checks.emplace_back([&, i]
                                    { verdicts[i] = CheckWindow(kKinds[i], language, dpi, withPicture); });
            }
            for (std::thread& check : checks)
            {
                check.join();
            }
        }
        else
        {
            for (size_t i = 0; i < count; ++i)
            {
                verdicts[i] = CheckWindow(kKinds[i], language, dpi, withPicture);
            }
        }
        for (const Verdict& verdict : verdicts)
        {
            for (const std::wstring& line : verdict.lines)
            {
                PrintLine(line);
            }
            m_windows += verdict.windows;
            m_problems += verdict.problems;
            m_failed = m_failed || verdict.failed;
        }
    }

    std::wstring Executable() const { return m_folder + L"\\kelvarn.exe"; }
    std::wstring WindowsProgram() const { return m_folder + L"\\" + kWindowsProgram; }

    std::vector<unsigned int> Languages() const
    {
        if (!m_options.languages.empty())
        {
            return m_options.languages;
        }
        LArray<unsigned int, unsigned int&, 16> set;
        m_reader.GetLanguageSet(set);
        std::vector<unsigned int> languages;
        for (unsigned int i = 0; i < set.GetCount(); ++i)
        {
            languages.push_back(set[i]);
        }
        return languages;
    }

    std::wstring LanguageName(unsigned int language) const
    {
        try
        {
            const LUnicodeString name = m_reader.GetLanguageName(language);
            return std::wstring(name.Str(), name.Length());
        }
        catch (LBaseException&)
        {
            return std::wstring();
        }
    }

    Verdict CheckWindow(const Kind& kind, unsigned int language, unsigned int dpi, bool withPicture) const
    {
        Verdict verdict;
        const std::wstring name = std::wstring(kind.name) + (withPicture ? L"-picture" : L"");
        const std::wstring languageName = LanguageName(language);
        const std::wstring where = Hex(language) + (languageName.empty() ? L"" : L" " + languageName) +
                                   L", " + std::to_wstring(dpi) + L" dpi, " + name;
        std::wstring arguments = kind.arguments;
        if (std::wstring(kind.name) == L"collection")
        {
            arguments += L" \"" + m_folder + L"\\common\"";
        }
        // A process id comes again soon: a window of an ended process that is still there is not
        // taken for the new one's.
        const std::vector<HWND> before = WindowDriver::FindDialogs(0);
        Process process(kind.fromExecutable ? Executable() : WindowsProgram(), arguments, m_folder);
        HWND window =
            process.Started() ? WindowDriver::FindDialog(process.Id(), kWindowLimitMs, before) : nullptr;
        if (window != nullptr && kind.press != 0)
        {
            HWND first = window;
            window = nullptr;
            WindowDriver::ActUntil([&] { Press(first, kind.press); },
                                   [&]
                                   {
                                       std::vector<HWND> seen = before;
                                       seen.push_back(first);
                                       window = WindowDriver::FindDialog(process.Id(), 0, seen);
                                       return window != nullptr;
                                   });
        }
        if (window == nullptr)
        {
            verdict.lines.push_back(where + L": the window did not come");
            verdict.failed = true;
            return verdict;
        }
        WaitUntilPainted(window);
        if (!m_options.pictureFolder.empty())
        {
            const std::wstring png = m_options.pictureFolder + L"\\" + name + L"-" + Hex(language) + L"-" +
                                     std::to_wstring(dpi) + L"dpi.png";
            if (!WindowDriver::SaveScreenPicture(window, png))
            {
                verdict.lines.push_back(where + L": the picture " + png + L" could not be written");
                verdict.failed = true;
            }
        }
        OffScreen(window);
        ++verdict.windows;
        for (const WindowDriver::LayoutFinding& finding :
             WindowDriver::CheckLayout(window, MeasuringDpi(dpi)))
        {
            verdict.lines.push_back(where + L": " + WindowDriver::DescribeFinding(finding));
            ++verdict.problems;
        }
        // The collection is cancelled, which ends the tool it started; the other windows' processes
        // have nothing left to do and are ended at once.
        if (kind.cancel)
        {
            WindowDriver::ActUntil([&] { Press(window, 0); }, [&] { return process.HasEnded(); });
            if (!process.HasEnded())
            {
                verdict.lines.push_back(where + L": the window did not go");
                verdict.failed = true;
            }
        }
        return verdict;
    }

    // The button `id` as a click of the user, or with 0 Escape and the close command.
    static void Press(HWND window, unsigned int id)
    {
        if (id != 0)
        {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(window, static_cast<int>(id))));
        }
        else
        {
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }

    // The resolution to measure a window at that was started with `dpi` set. Under Wine the new
    // process has taken it, but the system cannot tell another process's window's resolution;
    // Windows can, and there the setting is taken only at the next sign-in (0: ask the window).
    static int MeasuringDpi(unsigned int dpi)
    {
        static const bool wine =
            GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
        return wine ? static_cast<int>(dpi) : 0;
    }

    // Waits until the window and its controls have been painted (their texts are in place and the
    // window has its final size by then), and a moment longer for the drawing to finish.
    static void WaitUntilPainted(HWND window)
    {
        WindowDriver::WaitUntil(
            [window]
            {
                if (GetUpdateRect(window, nullptr, FALSE))
                {
                    return false;
                }
                for (HWND child : WindowDriver::GetChildren(window))
                {
                    if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE))
                    {
                        return false;
                    }
                }
                return true;
            },
            5000);
        Sleep(300);
    }

    // The window is measured off the screen, where nothing covers it and it covers nothing.
    static void OffScreen(HWND window)
    {
        const RECT r = WindowDriver::GetScreenRect(window);
        SetWindowPos(window, nullptr, -20000 - (r.right - r.left), r.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    const Options& m_options;
    const MultilanguageStringBlockReader& m_reader;
    std::wstring m_folder;
    unsigned int m_windows = 0;
    unsigned int m_problems = 0;
    bool m_failed = false;
};

} // namespace

int Run(const Options& options, const MultilanguageStringBlockReader& reader, const LBuffer& block)
{
    Session run(options, reader);
    if (!run.Prepare(block))
    {
        return 2;
    }
    return run.Go();
}

} // namespace Layout
