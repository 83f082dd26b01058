// The plug-in "tavix.gui" beside the executable, seen from outside: each case runs
// a copy of the packaged kelvarn.exe in a fresh temporary folder beside the
// plug-in file of the case, with GUI. A failing start-up is reported in a real
// message box, which the test reads and confirms with its OK button.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

const DWORD kFailure = 0xC0000001u;
const wchar_t kFatalErrorCaption[] = L"Fatal Error (3.12.4407.052, 09.11.19)";

std::wstring WindowsPath(const char* path)
{
    std::wstring result;
    if (path[0] == '/')
    {
        result = L"Z:";
    }
    for (const char* c = path; *c; ++c)
    {
        result += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    }
    return result;
}

std::string Narrow(const std::wstring& text)
{
    std::string result;
    for (wchar_t c : text)
    {
        result += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return result;
}

struct Box
{
    std::wstring caption;
    std::wstring text;
};

struct Outcome
{
    DWORD exitCode = 0;
    std::vector<Box> boxes;
};

struct WindowSearch
{
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindVisibleWindowOfProcess(HWND window, LPARAM parameter)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && IsWindowVisible(window))
    {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A folder of its own in the temporary directory with a copy of the executable
// and, when given, a file "tavix.gui"; removed with everything in it.
class Installation
{
public:
    explicit Installation(const std::wstring& name)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_directory =
            std::wstring(temp) + L"kelvarn-app-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
        CreateDirectoryW(m_directory.c_str(), nullptr);
        m_directory += L"\\";
        m_copied = CopyFileW(WindowsPath(KELVARN_DIST_EXE).c_str(), Executable().c_str(), FALSE) != 0;
    }
    ~Installation()
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((m_directory + L"*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE)
        {
            do
            {
                DeleteFileW((m_directory + data.cFileName).c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(m_directory.c_str());
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    bool IsReady() const { return m_copied; }
    std::wstring Executable() const { return m_directory + L"kelvarn.exe"; }
    std::wstring Plugin() const { return m_directory + L"tavix.gui"; }
    std::wstring File(const wchar_t* name) const { return m_directory + name; }

    bool CopyPlugin(const char* source)
    {
        return CopyFileW(WindowsPath(source).c_str(), Plugin().c_str(), FALSE) != 0;
    }
    bool WritePlugin(const char* bytes) { return Write(Plugin(), bytes); }
    // A file beside the executable and the plug-in.
    bool Put(const wchar_t* name, const char* bytes) { return Write(File(name), bytes); }
    std::string Read(const wchar_t* name) const
    {
        std::string content;
        HANDLE file = CreateFileW(File(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            return "<missing>";
        }
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        {
            content.append(buffer, read);
        }
        CloseHandle(file);
        return content;
    }
    bool Write(const std::wstring& path, const char* bytes)
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            return false;
        }
        DWORD written = 0;
        const BOOL ok = WriteFile(file, bytes, static_cast<DWORD>(strlen(bytes)), &written, nullptr);
        CloseHandle(file);
        return ok != 0;
    }
    bool Exists(const wchar_t* name) const
    {
        return GetFileAttributesW(File(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // Runs the copy; every window it shows is read and confirmed with its OK button.
    Outcome Run(const std::wstring& arguments)
    {
        Outcome outcome;
        std::wstring commandLine =
            L"\"" + Executable() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
        buffer.push_back(0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(Executable().c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            m_directory.c_str(), &startup, &process))
        {
            ADD_FAILURE() << "CreateProcess failed with " << GetLastError();
            return outcome;
        }
        CloseHandle(process.hThread);
        HWND confirmed = nullptr;
        const ULONGLONG deadline = GetTickCount64() + 120000;
        while (WaitForSingleObject(process.hProcess, 20) != WAIT_OBJECT_0 && GetTickCount64() < deadline)
        {
            WindowSearch search = {process.dwProcessId, nullptr};
            EnumWindows(FindVisibleWindowOfProcess, reinterpret_cast<LPARAM>(&search));
            HWND ok = search.found != nullptr ? GetDlgItem(search.found, IDOK) : nullptr;
            wchar_t text[4096] = {};
            if (search.found == nullptr || search.found == confirmed || ok == nullptr ||
                GetDlgItemTextW(search.found, 0xFFFF, text, 4096) == 0)
            {
                continue; // nothing new, or the box is not complete yet
            }
            Box box;
            wchar_t caption[256] = {};
            GetWindowTextW(search.found, caption, 256);
            box.caption = caption;
            box.text = text;
            outcome.boxes.push_back(box);
            SendMessageW(ok, BM_CLICK, 0, 0);
            confirmed = search.found;
        }
        if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
        {
            ADD_FAILURE() << "the process did not end";
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &outcome.exitCode);
        CloseHandle(process.hProcess);
        return outcome;
    }

private:
    std::wstring m_directory;
    bool m_copied = false;
};

// The value after `label` up to the end of its line.
std::wstring Field(const std::wstring& text, const std::wstring& label)
{
    const size_t start = text.find(L"\r\n" + label);
    if (start == std::wstring::npos)
    {
        return L"<missing>";
    }
    const size_t value = start + 2 + label.size();
    const size_t end = text.find(L"\r\n", value);
    return text.substr(value, end == std::wstring::npos ? std::wstring::npos : end - value);
}

} // namespace

TEST(Plugin, FileThatIsNoModuleIsReportedInTheFatalErrorBox)
{
    Installation installation(L"nomodule");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.WritePlugin("This is a text file, not a module.\r\n"));

    Outcome outcome = installation.Run(L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    ASSERT_EQ(1u, outcome.boxes.size());
    const Box& box = outcome.boxes[0];
    std::printf("%s\n", Narrow(box.text).c_str());
    EXPECT_EQ(kFatalErrorCaption, box.caption);
    EXPECT_EQ(0u, box.text.find(L"Unhandled exception in the User Interface Application (thread "))
        << Narrow(box.text);
    EXPECT_EQ(L"class LUnicodeStringException", Field(box.text, L"Type: "));
    const std::wstring message = Field(box.text, L"Message: ");
    const std::wstring expected = L"Unable to load module " + installation.Plugin() + L", error code ";
    ASSERT_EQ(0u, message.find(expected)) << Narrow(message);
    const std::wstring code = message.substr(expected.size());
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(std::wstring::npos, code.find_first_not_of(L"0123456789")) << Narrow(code);
    EXPECT_NE(L"126", code);
    EXPECT_NE(L"0", code);
    // The trail names the constructor the exception left.
    EXPECT_NE(std::wstring::npos, box.text.find(L"\r\n\r\nCalled from:\r\n")) << Narrow(box.text);
    EXPECT_NE(std::wstring::npos, box.text.find(L"UserInterface::UserInterface()")) << Narrow(box.text);
}

TEST(Plugin, ModulesThatCannotServeAreRefused)
{
    struct Case
    {
        const wchar_t* name;
        const char* plugin;
        const wchar_t* messageStart;
        const wchar_t* messageEnd;
    };
    const Case cases[] = {
        // PSU_DeleteObjects is missing.
        {L"incomplete", TEST_PLUGIN_INCOMPLETE, L"Unable to locate required exports in module ", L""},
        // PSU_CreateObjects leaves both objects null.
        {L"empty", TEST_PLUGIN_EMPTY, L"Module ", L" did not create its objects"},
    };
    for (const Case& c : cases)
    {
        Installation installation(c.name);
        ASSERT_TRUE(installation.IsReady());
        ASSERT_TRUE(installation.CopyPlugin(c.plugin));

        Outcome outcome = installation.Run(L"");
        EXPECT_EQ(kFailure, outcome.exitCode);
        ASSERT_EQ(1u, outcome.boxes.size());
        EXPECT_EQ(kFatalErrorCaption, outcome.boxes[0].caption);
        EXPECT_EQ(c.messageStart + installation.Plugin() + c.messageEnd,
                  Field(outcome.boxes[0].text, L"Message: "))
            << Narrow(outcome.boxes[0].text);
    }
}

TEST(Plugin, ReplacesTheBuiltInGui)
{
    Installation installation(L"complete");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.CopyPlugin(TEST_PLUGIN));

    // No argument: the plug-in's option window answers "cancelled"; the built-in GUI
    // of this build would have failed instead. Nothing is shown, the objects are deleted.
    Outcome cancelled = installation.Run(L"");
    EXPECT_EQ(0u, cancelled.exitCode);
    EXPECT_TRUE(cancelled.boxes.empty());
    EXPECT_TRUE(installation.Exists(L"deleted.txt"));
}

TEST(Plugin, ExceptionsCrossBetweenPluginAndExecutable)
{
    Installation installation(L"exceptions");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.CopyPlugin(TEST_PLUGIN));

    // "/help" hands the usage text to the plug-in, which catches what the executable
    // raises and raises an exception of its own that reaches the executable's handler.
    Outcome outcome = installation.Run(L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    ASSERT_EQ(1u, outcome.boxes.size());
    const Box& box = outcome.boxes[0];
    std::printf("%s\n", Narrow(box.text).c_str());
    EXPECT_EQ(kFatalErrorCaption, box.caption);
    EXPECT_EQ(L"class LMessageException", Field(box.text, L"Type: "));
    EXPECT_EQ(L"void TestGui::ShowReportWindow(const wchar_t *,unsigned int,unsigned int)",
              Field(box.text, L"Location: "));
    const std::wstring message = Field(box.text, L"Message: ");
    const std::wstring seen = L"plug-in caught [thrown by the executable at PluginLocation:31]; module "
                              L"kelvarn.exe; gui 1; languages ";
    ASSERT_EQ(0u, message.find(seen)) << Narrow(box.text);
    // The language list reached the plug-in, and so did the usage text.
    EXPECT_NE(L'0', message[seen.size()]) << Narrow(message);
    EXPECT_EQ(message.size() - 9, message.rfind(L"; usage 1")) << Narrow(message);
    // On its way out the exception passed through the executable's functions.
    EXPECT_NE(std::wstring::npos, box.text.find(L"UserInterface::Run(")) << Narrow(box.text);
    // The tear-down still ran after the report.
    EXPECT_TRUE(installation.Exists(L"deleted.txt"));
}

// The plug-in's objects reach the exports from their creation to their deletion.
TEST(Plugin, ExportsServeTheObjectsFromCreationToDeletion)
{
    Installation installation(L"lifetime");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.CopyPlugin(TEST_PLUGIN));

    Outcome outcome = installation.Run(L"");
    EXPECT_EQ(0u, outcome.exitCode);
    EXPECT_TRUE(outcome.boxes.empty());
    const std::string calls = installation.Read(L"exports.txt");
    // Before the language is chosen it is 0; afterwards the chosen one, also while
    // the objects are deleted.
    const size_t passed = calls.find("SetLanguageInformation ");
    ASSERT_NE(std::string::npos, passed) << calls;
    const std::string chosen = calls.substr(passed + 23, calls.find("\r\n", passed) - passed - 23);
    EXPECT_NE("0", chosen);
    EXPECT_EQ("PSU_CreateObjects 0\r\nSetLogic 0\r\nSetLanguageInformation " + chosen +
                  "\r\nPSU_DeleteObjects " + chosen + "\r\n",
              calls);
}

// An exception that lives in the plug-in (its location text, its class) is
// reported after the objects are deleted, and the plug-in stays loaded until then.
TEST(Plugin, ExceptionsOfThePluginAreReportedAfterItsObjectsAreGone)
{
    struct Case
    {
        const wchar_t* name;
        const wchar_t* trigger;
        DWORD exitCode;
        const wchar_t* location;
        const wchar_t* message;
    };
    const Case cases[] = {
        // Construction fails while the language list is passed: the start-up failure's code.
        {L"languages", L"throw-in-language-information", kFailure,
         L"void TestGui::SetLanguageInformation(const struct IGui::LanguageInformation *,unsigned "
         L"int,unsigned "
         L"int)",
         L"thrown while the languages were passed"},
        // The tear-down fails after Run returned 0: the exit code stays.
        {L"delete", L"throw-in-delete", 0, L"void __cdecl PSU_DeleteObjects(class ILogic *,class IGui *)",
         L"thrown by PSU_DeleteObjects"},
    };
    for (const Case& c : cases)
    {
        Installation installation(c.name);
        ASSERT_TRUE(installation.IsReady());
        ASSERT_TRUE(installation.CopyPlugin(TEST_PLUGIN));
        ASSERT_TRUE(installation.Put(c.trigger, ""));

        Outcome outcome = installation.Run(L"");
        EXPECT_EQ(c.exitCode, outcome.exitCode) << Narrow(c.name);
        ASSERT_EQ(1u, outcome.boxes.size()) << Narrow(c.name);
        const Box& box = outcome.boxes[0];
        EXPECT_EQ(kFatalErrorCaption, box.caption);
        EXPECT_EQ(c.location, Field(box.text, L"Location: ")) << Narrow(box.text);
        EXPECT_EQ(c.message, Field(box.text, L"Message: ")) << Narrow(box.text);
        EXPECT_TRUE(installation.Exists(L"deleted.txt")) << Narrow(c.name);
    }
}
