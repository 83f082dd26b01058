// The internal-error flow with windows, end to end: this test is the host library (through the
// counterpart library) of the packaged kelvarn.exe and the user in front of its windows. It asks
// for an internal-error window, answers the error-information request that the window sends back
// over the same pipe, presses the buttons of the error, progress and support windows from outside
// the process, and reads what the partner gets in the end.
//
// The system-information tool is a stand-in that kelvarn.exe finds through "CommonProgramW6432"
// (it inherits this test's environment), and a stand-in viewer is the "open" command of ".txt"
// files, so that the test sees which file the shell was asked to open and what it held.
//
// The internal-error request carries only the error code: the window it shows always offers
// "Exit" first and the language selector, so a partner has no way to ask for a window that cannot
// be closed, and there is no case for that here.

#include "partner/KelvarnPartner.h"
#include "res/forms/resource.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/Files.h"
#include "tests/support/Registry.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"
#include "tests/support/Reports.h"
#include "tests/support/ViewerAssociation.h"
#include "tools/driver/WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

using namespace E2e;
using namespace TestSupport;
using namespace WindowDriver;
using KelvarnPartner::Session;

namespace
{

const uint32_t kStatus = 0xC0000005u;
// The partner's error stack: the last entry has group length 2, so the short form leaves it out
// together with the entry before it.
const std::vector<uint32_t> kErrorStack = {0x11, 0x22, 0x00020033};
const wchar_t kShortStack[] = L"ES: 11, 0";
const wchar_t kFullStack[] = L"ES: 20033, 22, 11, 0";
const wchar_t kProduct[] = L"Brenwick";
const wchar_t kViewerClass[] = L"KelvarnTest.E2eReportViewer";
const wchar_t kToolBelow[] = L"Microsoft Shared\\MSINFO\\MSINFO32.EXE";
// What the stand-in tool reports in its UTF-16 form.
const wchar_t kToolReport[] = L"System Summary\r\nOS Name\tWine \x041B\r\n";
const DWORD kExitWaitMs = 30000;

const wchar_t kEmail[] = L"help@example.test";
const wchar_t kPage[] = L"https://example.test/support";
const wchar_t kPhone[] = L"+1 555 0100";

std::wstring WindowsPath(const std::string& unixPath)
{
    std::wstring path = L"Z:";
    for (char c : unixPath)
    {
        path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    }
    return path;
}

// A text as the text box shows it: without markup tags, line feeds and word joiners.
std::wstring Shown(const std::wstring& text)
{
    static const std::wregex tags(L"\\{(b|\\\\b|h[0-9]+|\\\\h)\\}");
    std::wstring result;
    for (wchar_t c : std::regex_replace(text, tags, L""))
    {
        if (c != L'\n' && c != L'\x2060')
        {
            result += c;
        }
    }
    return result;
}

std::wstring Replace(std::wstring text, const std::wstring& what, const std::wstring& with)
{
    const size_t at = text.find(what);
    if (at != std::wstring::npos)
    {
        text.replace(at, what.size(), with);
    }
    return text;
}

std::wstring Title(uint32_t language, uint32_t id)
{
    return std::wstring(kProduct) + L" - " + ShippedText(language, id);
}

// The contact line `id` of the support window and the report, without its link tags.
std::wstring ContactLine(uint32_t language, uint32_t id, const std::wstring& value)
{
    std::wstring line = ShippedText(language, id);
    for (const wchar_t* tag : {L"{h12}", L"{h8}", L"{\\h}"})
    {
        line = Replace(line, tag, L"");
    }
    return Insert(line, value);
}

std::vector<std::wstring> ContactLines(uint32_t language)
{
    return {ContactLine(language, 0x302B, kEmail), ContactLine(language, 0x302C, kPage),
            ContactLine(language, 0x302D, kPhone)};
}

// The support window's text in `language` for the short details.
std::wstring SupportText(uint32_t language, const std::wstring& details)
{
    std::wstring contacts;
    for (const std::wstring& line : ContactLines(language))
    {
        contacts += line + L"\r\n";
    }
    contacts += L"\r\n";
    return Replace(Replace(ShippedText(language, 0x3013), L"%1!s!", contacts), L"%2!s!", details);
}

std::wstring ErrorText(uint32_t language, uint32_t status = kStatus)
{
    return Insert(ShippedText(language, 0x3050), Hex(status));
}

std::wstring Details(const wchar_t* stack)
{
    return std::wstring(kVersion) + L"; " + Hex(kStatus) + L"; " + stack;
}

bool IsErrorWindow(HWND window, uint32_t language)
{
    return GetText(window) == Title(language, 0x2004);
}

bool IsProgressWindow(HWND window)
{
    return IsWindow(GetControl(window, IDC_PROGRESS)) != FALSE;
}

bool IsSupportWindow(HWND window, uint32_t language)
{
    return GetText(window) == Title(language, 0x2002) && !IsProgressWindow(window);
}

// The visible dialog of the user-interface process, other than those in `seen`, that `match`
// accepts; null when none.
HWND FindWindowOf(DWORD processId, const std::vector<HWND>& seen, const std::function<bool(HWND)>& match)
{
    for (HWND window : FindDialogs(processId))
    {
        bool old = false;
        for (HWND s : seen)
        {
            old = old || s == window;
        }
        if (!old && match(window))
        {
            return window;
        }
    }
    return nullptr;
}

// An environment variable of this process (and of the processes it starts) set for the lifetime
// of the object; what it was is put back.
class ScopedVariable
{
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : m_name(name)
    {
        wchar_t previous[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(name, previous, MAX_PATH);
        m_had = length > 0 && length < MAX_PATH;
        m_previous = m_had ? previous : L"";
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, m_had ? m_previous.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
    bool m_had;
    std::wstring m_previous;
};

// The names of the files and folders in `folder`.
std::vector<std::wstring> EntriesOf(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
    {
        return names;
    }
    do
    {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
        {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::wstring Joined(const std::vector<std::wstring>& names)
{
    std::wstring joined;
    for (const std::wstring& name : names)
    {
        joined += (joined.empty() ? L"" : L", ") + name;
    }
    return joined;
}

std::wstring BaseName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool EndsWith(const std::wstring& text, const wchar_t* end)
{
    const size_t length = wcslen(end);
    return text.size() >= length && _wcsicmp(text.c_str() + text.size() - length, end) == 0;
}

// Whether a stand-in viewer (of the report or the help page) still runs.
bool ViewerRunning()
{
    const std::string viewer = E2E_REPORT_VIEWER;
    const std::wstring name = BaseName(std::wstring(viewer.begin(), viewer.end()));
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
    {
        if (_wcsicmp(entry.szExeFile, name.c_str()) == 0)
        {
            return true;
        }
    }
    return false;
}

LONG SetDefault(HKEY key, const std::wstring& value)
{
    return RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The internal-error request, waiting on a thread of its own while the test acts as the user.
// When the test gives up early, the user-interface process is ended so that the request returns.
class PendingInternalError
{
public:
    PendingInternalError(Session& session, uint32_t code)
        : m_session(session),
          m_future(std::async(std::launch::async,
                              [&session, code]() -> int64_t
                              {
                                  try
                                  {
                                      return session.DisplayInternalError(code);
                                  }
                                  catch (const KelvarnPartner::Error& error)
                                  {
                                      std::fprintf(stderr, "the internal-error request failed: %s\n",
                                                   error.what());
                                      return -1;
                                  }
                              }))
    {
    }
    ~PendingInternalError()
    {
        if (!Done(0))
        {
            TerminateProcess(m_session.UiProcess(), 1);
            m_future.wait();
        }
    }
    PendingInternalError(const PendingInternalError&) = delete;
    PendingInternalError& operator=(const PendingInternalError&) = delete;

    bool Done(unsigned int timeoutMs)
    {
        return !m_future.valid() ||
               m_future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    }
    // The status of the response, or -1 when the request failed.
    int64_t Status() { return m_future.get(); }

private:
    Session& m_session;
    std::future<int64_t> m_future;
};

class ErrorFlowTest : public ::testing::Test
{
protected:
    ErrorFlowTest()
        : m_tool(L"kelvarn-e2e-tool"), m_records(L"kelvarn-e2e-records"),
          m_language(SettingsKey(L"Protection\\Gui"), L"LanguageId", 0x0409),
          m_email(SettingsKey(L"Protection\\Gui\\Support"), L"Email", kEmail),
          m_page(SettingsKey(L"Protection\\Gui\\Support"), L"Page", kPage),
          m_phone(SettingsKey(L"Protection\\Gui\\Support"), L"Phone", kPhone)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_language.Valid() && m_email.Valid() && m_page.Valid() && m_phone.Valid());
        for (const wchar_t* below : {L"\\Microsoft Shared", L"\\Microsoft Shared\\MSINFO"})
        {
            ASSERT_TRUE(CreateDirectoryW((m_tool.Path() + below).c_str(), nullptr));
        }
        ASSERT_TRUE(CopyFileW(WindowsPath(E2E_SYSTEM_INFORMATION_TOOL).c_str(),
                              m_tool.File(kToolBelow).c_str(), FALSE));
        // kelvarn.exe, the tool and the viewer inherit these.
        SetEnvironmentVariableW(L"CommonProgramW6432", m_tool.Path().c_str());
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", L"utf16");
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO_LOG", m_tool.File(L"tool.log").c_str());
        SetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", m_records.Path().c_str());
        RegisterViewer();
    }

    void TearDown() override
    {
        // A tool that a failed case left running would outlive the test.
        DWORD toolId = 0;
        std::wstring toolReport;
        if (ToolStarted(toolId, toolReport))
        {
            // Only the stand-in itself, not a process that got its id since.
            ScopedHandle tool(
                OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, toolId));
            wchar_t image[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            if (tool && QueryFullProcessImageNameW(tool.get(), 0, image, &size) &&
                _wcsicmp(image, m_tool.File(kToolBelow).c_str()) == 0)
            {
                TerminateProcess(tool.get(), 1);
            }
        }
        if (m_session)
        {
            m_session->Close();
            DWORD exitCode = 0;
            if (!m_session->WaitForUiExit(kExitWaitMs, &exitCode))
            {
                ADD_FAILURE() << "kelvarn.exe did not end";
                TerminateProcess(m_session->UiProcess(), 1);
            }
        }
        UnregisterViewer();
        for (const wchar_t* name : {L"CommonProgramW6432", L"KELVARN_FAKE_MSINFO", L"KELVARN_FAKE_MSINFO_LOG",
                                    L"KELVARN_HELP_VIEWER_RECORDS"})
        {
            SetEnvironmentVariableW(name, nullptr);
        }
    }

    // The process id and report file that the tool notes when it starts, once both are there.
    bool ToolStarted(DWORD& processId, std::wstring& reportFile) const
    {
        const std::string bytes = ReadFileBytes(m_tool.File(L"tool.log"));
        const std::wstring log(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
        const size_t firstEnd = log.find(L"\r\n");
        const size_t secondEnd = firstEnd == std::wstring::npos ? firstEnd : log.find(L"\r\n", firstEnd + 2);
        if (secondEnd == std::wstring::npos)
        {
            return false;
        }
        processId = std::wcstoul(log.c_str(), nullptr, 10);
        reportFile = log.substr(firstEnd + 2, secondEnd - firstEnd - 2);
        return true;
    }

    // ".txt" opens with the viewer; what was registered before is put back afterwards.
    void RegisterViewer()
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.txt", 0, nullptr,
                                                 0, KEY_READ | KEY_WRITE, nullptr, &key, &disposition));
        m_typeKeyCreated = disposition == REG_CREATED_NEW_KEY;
        wchar_t previous[256] = {};
        DWORD size = sizeof previous - sizeof previous[0];
        if (RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &size) ==
                ERROR_SUCCESS &&
            std::wstring(previous) != kViewerClass)
        {
            m_previousClass = previous;
        }
        const LONG typeSet = SetDefault(key, kViewerClass);
        RegCloseKey(key);
        ASSERT_EQ(ERROR_SUCCESS, typeSet);
        const std::wstring command = L"\"" + WindowsPath(E2E_REPORT_VIEWER) + L"\" \"%1\"";
        const std::wstring commandKey =
            std::wstring(L"Software\\Classes\\") + kViewerClass + L"\\shell\\open\\command";
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, commandKey.c_str(), 0, nullptr, 0,
                                                 KEY_WRITE, nullptr, &key, nullptr));
        const LONG commandSet = SetDefault(key, command);
        RegCloseKey(key);
        ASSERT_EQ(ERROR_SUCCESS, commandSet);
    }

    void UnregisterViewer()
    {
        HKEY key = nullptr;
        if (m_typeKeyCreated)
        {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.txt");
        }
        else if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.txt", 0, KEY_WRITE, &key) ==
                 ERROR_SUCCESS)
        {
            if (m_previousClass.empty())
            {
                RegDeleteValueW(key, nullptr);
            }
            else
            {
                SetDefault(key, m_previousClass);
            }
            RegCloseKey(key);
        }
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + kViewerClass).c_str());
    }

    // Starts kelvarn.exe as the host library does; the error-information requests it sends are
    // answered with the error stack and counted.
    void Launch()
    {
        try
        {
            m_session = Session::Launch(TestPaths::kDistExecutable);
        }
        catch (const KelvarnPartner::Error& error)
        {
            FAIL() << "no session: " << error.what();
        }
        KelvarnPartner::ErrorInformation information;
        information.codes = kErrorStack;
        information.text = "disk full";
        m_session->SetErrorInformation(information);
        m_session->SetRequestHandler(
            [this](Session&, const KelvarnPartner::Message& request)
            {
                KelvarnPartner::PayloadReader reader(request.payload);
                uint32_t code = 0;
                if (reader.GetU32(code) && code == KelvarnPartner::kRequestGetErrorInformation)
                {
                    ++m_informationRequests;
                }
                return false; // the session answers with the information above
            });
    }

    DWORD Ui() const { return m_session->UiProcessId(); }

    // Repeats `act` until a new window that `match` accepts is shown; it is added to `m_seen`.
    // A slow start of the process under load is not a fault; 30 s is.
    HWND ActUntilShown(const std::function<void()>& act, const std::function<bool(HWND)>& match,
                       unsigned int attempts = 120)
    {
        HWND found = nullptr;
        ActUntil(
            act, [&] { return (found = FindWindowOf(Ui(), m_seen, match)) != nullptr; }, attempts);
        if (found)
        {
            m_seen.push_back(found);
        }
        else
        {
            std::string shown;
            for (HWND window : FindDialogs(Ui()))
            {
                shown += " \"" + Narrow(GetText(window)) + "\": \"" +
                         Narrow(GetControlText(window, IDC_TEXT)) + "\"";
            }
            ADD_FAILURE() << "the window did not appear; kelvarn.exe "
                          << (WaitForSingleObject(m_session->UiProcess(), 0) == WAIT_OBJECT_0 ? "has ended"
                                                                                              : "runs")
                          << ", its dialogs:" << (shown.empty() ? " none" : shown);
        }
        return found;
    }

    HWND WaitUntilShown(const std::function<bool(HWND)>& match)
    {
        return ActUntilShown([] {}, match);
    }

    // The records the viewer left: (path it was asked to open, the bytes the file held then).
    std::vector<std::pair<std::wstring, std::string>> Records() const
    {
        std::vector<std::pair<std::wstring, std::string>> records;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(m_records.File(L"*.rec").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
        {
            return records;
        }
        do
        {
            const std::string record = ReadFileBytes(m_records.File(found.cFileName));
            if (record.size() < 4)
            {
                ADD_FAILURE() << "short record";
                continue;
            }
            const size_t length = static_cast<unsigned char>(record[0]) |
                                  static_cast<unsigned char>(record[1]) << 8 |
                                  static_cast<unsigned char>(record[2]) << 16;
            records.emplace_back(std::wstring(reinterpret_cast<const wchar_t*>(record.data() + 4), length),
                                 record.substr(4 + length * sizeof(wchar_t)));
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return records;
    }

    // The files the viewer was asked to open whose names end in `extension`, without repeats.
    std::vector<std::wstring> OpenedFiles(const wchar_t* extension) const
    {
        std::vector<std::wstring> opened;
        for (const auto& record : Records())
        {
            if (EndsWith(record.first, extension) &&
                std::find(opened.begin(), opened.end(), record.first) == opened.end())
            {
                opened.push_back(record.first);
            }
        }
        return opened;
    }

    TempFolder m_tool;
    TempFolder m_records;
    ScopedRegistryValue m_language;
    ScopedRegistryValue m_email;
    ScopedRegistryValue m_page;
    ScopedRegistryValue m_phone;
    std::wstring m_previousClass;
    bool m_typeKeyCreated = false;
    std::unique_ptr<Session> m_session;
    int m_informationRequests = 0;
    std::vector<HWND> m_seen;
};

// Checks the report's bytes: the byte-order mark, the template with the contacts and the full
// error details, the report fields in their form, and the tool's report at the end.
void ExpectReport(const std::string& bytes)
{
    TestSupport::Report report;
    std::string problem;
    ASSERT_TRUE(TestSupport::ParseReport(bytes, report, problem)) << problem;
    std::wstring header = ShippedText(0x0409, 0x3017);
    for (const std::wstring& line : ContactLines(0x0409))
    {
        header += L"\r\n" + line;
    }
    EXPECT_EQ(Narrow(header), Narrow(report.header));
    EXPECT_EQ(Narrow(Details(kFullStack)), Narrow(report.errorInformation));
    EXPECT_EQ(Narrow(TestSupport::kShippedProductInformation), Narrow(report.productInformation));
    TIME_ZONE_INFORMATION zone = {};
    GetTimeZoneInformation(&zone);
    EXPECT_EQ(Narrow(zone.StandardName), Narrow(report.timeZone));
    EXPECT_EQ(std::to_wstring(zone.Bias), report.timeBias);
    EXPECT_EQ(Narrow(kToolReport), Narrow(report.systemInformation));
}

} // namespace

// The partner asks for the window; the window asks the partner for its error stack; the user
// takes the report path all the way to the viewer and back, and leaves with "Exit".
TEST_F(ErrorFlowTest, TheErrorWindowLeadsToTheReportAndExitEndsTheRequest)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    PendingInternalError request(*m_session, kStatus);

    HWND error = WaitUntilShown([](HWND w) { return IsErrorWindow(w, 0x0409); });
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(Shown(ErrorText(0x0409)), Shown(GetControlText(error, IDC_TEXT)));
    EXPECT_EQ(ShippedText(0x0409, 0x1007), GetControlText(error, IDC_BUTTON0));
    EXPECT_EQ(ShippedText(0x0409, 0x1009), GetControlText(error, IDC_BUTTON1));
    // "Exit" first: no exit button of its own, and the close box is there.
    EXPECT_FALSE(IsControlVisible(error, IDC_BUTTON2));
    EXPECT_FALSE(IsControlVisible(error, IDC_BUTTON3));
    EXPECT_FALSE(IsCloseGreyed(error));
    EXPECT_TRUE(IsControlVisible(error, IDC_LANGUAGE));
    EXPECT_EQ(1, m_informationRequests);

    // "Error report": the progress window while the tool runs, then the support window with the
    // contacts and the short error details.
    HWND progress = ActUntilShown([error] { PressButton(error, IDC_BUTTON1); }, IsProgressWindow);
    ASSERT_NE(nullptr, progress);
    EXPECT_EQ(Shown(ShippedText(0x0409, 0x3015)), Shown(GetControlText(progress, IDC_TEXT)));
    EXPECT_EQ(ShippedText(0x0409, 0x1001), GetControlText(progress, IDC_BUTTON0));
    HWND support = WaitUntilShown([](HWND w) { return IsSupportWindow(w, 0x0409); });
    ASSERT_NE(nullptr, support);
    EXPECT_EQ(Shown(SupportText(0x0409, Details(kShortStack))), Shown(GetControlText(support, IDC_TEXT)));
    EXPECT_EQ(ShippedText(0x0409, 0x100A), GetControlText(support, IDC_BUTTON0));
    EXPECT_EQ(ShippedText(0x0409, 0x1005), GetControlText(support, IDC_BUTTON1));
    EXPECT_EQ(ShippedText(0x0409, 0x1007), GetControlText(support, IDC_BUTTON2));
    EXPECT_FALSE(request.Done(0));

    // "View Report": the shell opens the report file with the viewer.
    ASSERT_TRUE(ActUntil([support] { PressButton(support, IDC_BUTTON0); },
                         [this] { return !Records().empty(); }, 120));
    std::vector<std::pair<std::wstring, std::string>> records;
    ASSERT_TRUE(WaitUntil([&] { return (records = Records()).size() == 1; }, 1000));
    const std::wstring& opened = records[0].first;
    wchar_t temporary[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temporary));
    EXPECT_EQ(0, _wcsnicmp(temporary, opened.c_str(), wcslen(temporary))) << Narrow(opened);
    EXPECT_EQ(0, _wcsicmp(L".txt", opened.substr(opened.size() - 4).c_str())) << Narrow(opened);
    ExpectReport(records[0].second);
    // What the viewer read is the report file as it stays while the process runs.
    EXPECT_EQ(records[0].second, ReadFileBytes(opened));

    // The support window again; "Back" shows the error window again, "Exit" there answers the
    // partner.
    HWND again = WaitUntilShown([](HWND w) { return IsSupportWindow(w, 0x0409); });
    ASSERT_NE(nullptr, again);
    HWND back = ActUntilShown([again] { PressButton(again, IDC_BUTTON1); },
                              [](HWND w) { return IsErrorWindow(w, 0x0409); });
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(Shown(ErrorText(0x0409)), Shown(GetControlText(back, IDC_TEXT)));
    EXPECT_FALSE(request.Done(0));
    ASSERT_TRUE(ActUntil([back] { PressButton(back, IDC_BUTTON0); }, [&request] { return request.Done(0); }));
    EXPECT_EQ(0, request.Status());
    // The error stack was asked for once, before the first window.
    EXPECT_EQ(1, m_informationRequests);
    EXPECT_EQ(1u, Records().size());

    EXPECT_EQ(0u, m_session->EndSession(L"", L"", 0));
    DWORD exitCode = 1;
    ASSERT_TRUE(m_session->WaitForUiExit(kExitWaitMs, &exitCode));
    EXPECT_EQ(0u, exitCode);
    DeleteFileW(opened.c_str());
}

// A hanging tool is cancelled and does not survive; a language picked in the support window
// rebuilds the support and the error window in that language, and stays the process's language.
TEST_F(ErrorFlowTest, ACancelledCollectionAndALanguageChangeInTheSupportWindow)
{
    SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", L"hang");
    ASSERT_NO_FATAL_FAILURE(Launch());
    PendingInternalError request(*m_session, kStatus);

    HWND error = WaitUntilShown([](HWND w) { return IsErrorWindow(w, 0x0409); });
    ASSERT_NE(nullptr, error);
    HWND progress = ActUntilShown([error] { PressButton(error, IDC_BUTTON1); }, IsProgressWindow);
    ASSERT_NE(nullptr, progress);
    // The tool runs (it notes its process id and report file first), then "Cancel".
    DWORD toolId = 0;
    std::wstring toolReport;
    ASSERT_TRUE(WaitUntil([&] { return ToolStarted(toolId, toolReport); }));
    ScopedHandle tool(OpenProcess(SYNCHRONIZE, FALSE, toolId));
    ASSERT_TRUE(tool) << "the tool is not running";
    HWND support = ActUntilShown([progress] { PressButton(progress, IDC_BUTTON0); },
                                 [](HWND w) { return IsSupportWindow(w, 0x0409); }, 60);
    ASSERT_NE(nullptr, support);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(tool.get(), 0)) << "the tool survived";
    EXPECT_FALSE(FileExists(toolReport)) << Narrow(toolReport);

    // German, as the user picks it by its name.
    const std::vector<std::wstring> names = GetComboItems(support, IDC_LANGUAGE);
    int german = -1;
    for (size_t i = 0; i < names.size(); ++i)
    {
        german = names[i] == L"Deutsch" ? static_cast<int>(i) : german;
    }
    ASSERT_NE(-1, german);
    HWND rebuilt = ActUntilShown([support, german] { SelectComboItem(support, IDC_LANGUAGE, german); },
                                 [](HWND w) { return IsSupportWindow(w, 0x0007); });
    ASSERT_NE(nullptr, rebuilt);
    EXPECT_EQ(Shown(SupportText(0x0007, Details(kShortStack))), Shown(GetControlText(rebuilt, IDC_TEXT)));
    EXPECT_EQ(ShippedText(0x0007, 0x100A), GetControlText(rebuilt, IDC_BUTTON0));
    EXPECT_EQ(german, GetComboSelection(rebuilt, IDC_LANGUAGE));

    HWND back = ActUntilShown([rebuilt] { PressButton(rebuilt, IDC_BUTTON1); },
                              [](HWND w) { return IsErrorWindow(w, 0x0007); });
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(Shown(ErrorText(0x0007)), Shown(GetControlText(back, IDC_TEXT)));
    EXPECT_EQ(ShippedText(0x0007, 0x1007), GetControlText(back, IDC_BUTTON0));
    EXPECT_EQ(ShippedText(0x0007, 0x1009), GetControlText(back, IDC_BUTTON1));
    ASSERT_TRUE(ActUntil([back] { PressButton(back, IDC_BUTTON0); }, [&request] { return request.Done(0); }));
    EXPECT_EQ(0, request.Status());
    EXPECT_EQ(1, m_informationRequests);

    // The partner's texts now come in German too, and the choice is kept for the next start.
    EXPECT_EQ(ShippedText(0x0007, 0x1007), m_session->LoadText(0x1007, 256).Text());
    DWORD persisted = 0, size = sizeof persisted;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, SettingsKey(L"Protection\\Gui").c_str(),
                                          L"LanguageId", RRF_RT_REG_DWORD, nullptr, &persisted, &size));
    EXPECT_EQ(0x0007u, persisted);
}

// Two internal errors sent back to back, and the error-information requests answered as they come.
// kelvarn.exe reads the second request while it waits for the error information of the first, so
// it shows the second one's window first; the response for the first, which came meanwhile, is
// kept for it, and its window follows the second one's "Exit".
TEST_F(ErrorFlowTest, TwoInternalErrorsSentBackToBackShowBothWindowsTheLaterOneFirst)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    std::vector<std::string> responses; // the partner's "<- response" lines, as they came
    m_session->SetObserver(
        [&responses](const std::string& line)
        {
            if (line.rfind("<- response", 0) == 0)
            {
                responses.push_back(line);
            }
        });
    KelvarnPartner::PayloadWriter firstRequest, secondRequest;
    firstRequest.PutU32(KelvarnPartner::kRequestDisplayInternalError).PutU32(0x1);
    secondRequest.PutU32(KelvarnPartner::kRequestDisplayInternalError).PutU32(0x2);
    const uint64_t first = m_session->SendRequest(firstRequest.Bytes());
    const uint64_t second = m_session->SendRequest(secondRequest.Bytes());
    // Both responses, awaited first to last on a thread of its own while the test is the user;
    // a test that gives up ends kelvarn.exe, so that the wait ends too.
    std::future<std::vector<std::vector<uint8_t>>> replies =
        std::async(std::launch::async,
                   [this, first, second]
                   {
                       std::vector<std::vector<uint8_t>> payloads;
                       try
                       {
                           payloads.push_back(m_session->WaitForResponse(first));
                           payloads.push_back(m_session->WaitForResponse(second));
                       }
                       catch (const KelvarnPartner::Error& error)
                       {
                           std::fprintf(stderr, "waiting for the responses failed: %s\n", error.what());
                       }
                       return payloads;
                   });
    struct EndWait
    {
        Session& session;
        std::future<std::vector<std::vector<uint8_t>>>& replies;
        ~EndWait()
        {
            if (replies.valid() && replies.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            {
                TerminateProcess(session.UiProcess(), 1);
                replies.wait();
            }
        }
    } endWait{*m_session, replies};
    auto errorWindowOf = [](uint32_t code)
    {
        return [code](HWND w) {
            return IsErrorWindow(w, 0x0409) &&
                   Shown(GetControlText(w, IDC_TEXT)) == Shown(ErrorText(0x0409, code));
        };
    };

    HWND later = WaitUntilShown(errorWindowOf(0x2));
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(std::future_status::timeout, replies.wait_for(std::chrono::seconds(0)));
    HWND earlier = ActUntilShown([later] { PressButton(later, IDC_BUTTON0); }, errorWindowOf(0x1));
    ASSERT_NE(nullptr, earlier);
    ASSERT_TRUE(ActUntil([earlier] { PressButton(earlier, IDC_BUTTON0); }, [&replies]
                         { return replies.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const std::vector<std::vector<uint8_t>> payloads = replies.get();
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{{0, 0, 0, 0}, {0, 0, 0, 0}}), payloads);
    // The inner request's response went out first; each error window asked for the error stack.
    ASSERT_EQ(2u, responses.size());
    EXPECT_EQ(0u, responses[0].rfind("<- response #" + std::to_string(second) + ":", 0)) << responses[0];
    EXPECT_EQ(0u, responses[1].rfind("<- response #" + std::to_string(first) + ":", 0)) << responses[1];
    EXPECT_EQ(2, m_informationRequests);
    m_session->SetObserver(nullptr);

    // The session goes on as usual.
    EXPECT_EQ(ShippedText(0x0409, 0x1007), m_session->LoadText(0x1007, 256).Text());
    EXPECT_EQ(0u, m_session->EndSession(L"", L"", 0));
    DWORD exitCode = 1;
    ASSERT_TRUE(m_session->WaitForUiExit(kExitWaitMs, &exitCode));
    EXPECT_EQ(0u, exitCode);
}

// How the partner ends a session.
enum class Ending
{
    EndRequest, // request 3008
    Terminate,  // the terminate request
    PartnerGone // the partner closes its end
};

class ErrorFlowEndingTest : public ErrorFlowTest, public ::testing::WithParamInterface<Ending>
{
};

// The report the user was shown is the user's: it outlives kelvarn.exe, which the partner ends right
// after "Exit". The help page is kelvarn.exe's own and goes with it. However the session ends, the
// temporary folder then holds the report and nothing else.
TEST_P(ErrorFlowEndingTest, TheReportStaysAndTheHelpPageGoesHoweverTheSessionEnds)
{
    // The help page opens with the stand-in viewer too; its records go where the report's go.
    ViewerAssociation help(L".htm", L"KelvarnTest.E2eHelpViewer", WindowsPath(E2E_REPORT_VIEWER));
    ASSERT_TRUE(help.Valid());
    SetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", m_records.Path().c_str());
    // A temporary folder of kelvarn.exe's own, so that what is in it at the end is what it left.
    TempFolder temporary(L"kelvarn-e2e-temp");
    ScopedVariable tmp(L"TMP", temporary.Path());
    ScopedVariable temp(L"TEMP", temporary.Path());

    ASSERT_NO_FATAL_FAILURE(Launch());
    PendingInternalError request(*m_session, kStatus);
    HWND error = WaitUntilShown([](HWND w) { return IsErrorWindow(w, 0x0409); });
    ASSERT_NE(nullptr, error);
    // F1 in the window: the help page is written to its temporary file and opened. (The message
    // carries a pointer, so it cannot be posted.)
    ASSERT_TRUE(ActUntil(
        [error]
        {
            HELPINFO info = {};
            info.cbSize = sizeof info;
            info.iContextType = HELPINFO_WINDOW;
            info.hItemHandle = error;
            DWORD_PTR result = 0;
            SendMessageTimeoutW(error, WM_HELP, 0, reinterpret_cast<LPARAM>(&info), SMTO_ABORTIFHUNG, 5000,
                                &result);
        },
        [this] { return !OpenedFiles(L".htm").empty(); }, 120))
        << "in the temporary folder: " << Narrow(Joined(EntriesOf(temporary.Path())));
    // "Error report", then "View Report": the report file is written and opened.
    HWND progress = ActUntilShown([error] { PressButton(error, IDC_BUTTON1); }, IsProgressWindow);
    ASSERT_NE(nullptr, progress);
    HWND support = WaitUntilShown([](HWND w) { return IsSupportWindow(w, 0x0409); });
    ASSERT_NE(nullptr, support);
    ASSERT_TRUE(ActUntil([support] { PressButton(support, IDC_BUTTON0); },
                         [this] { return !OpenedFiles(L".txt").empty(); }, 120));
    HWND again = WaitUntilShown([](HWND w) { return IsSupportWindow(w, 0x0409); });
    ASSERT_NE(nullptr, again);
    HWND back = ActUntilShown([again] { PressButton(again, IDC_BUTTON1); },
                              [](HWND w) { return IsErrorWindow(w, 0x0409); });
    ASSERT_NE(nullptr, back);
    ASSERT_TRUE(ActUntil([back] { PressButton(back, IDC_BUTTON0); }, [&request] { return request.Done(0); }));
    EXPECT_EQ(0, request.Status());

    // Every viewer has let go of its file; both files are there while the process runs.
    ASSERT_TRUE(WaitUntil([] { return !ViewerRunning(); }, 30000));
    const std::vector<std::wstring> pages = OpenedFiles(L".htm");
    const std::vector<std::wstring> reports = OpenedFiles(L".txt");
    ASSERT_EQ(1u, pages.size());
    ASSERT_EQ(1u, reports.size());
    for (const std::wstring& file : {pages[0], reports[0]})
    {
        EXPECT_EQ(0, _wcsnicmp(temporary.Path().c_str(), file.c_str(), temporary.Path().size()))
            << Narrow(file);
        EXPECT_TRUE(FileExists(file)) << Narrow(file);
    }
    const std::string report = ReadFileBytes(reports[0]);

    DWORD expectedExit = 0;
    switch (GetParam())
    {
    case Ending::EndRequest:
        EXPECT_EQ(0u, m_session->EndSession(L"", L"", 0));
        break;
    case Ending::Terminate:
        m_session->Terminate();
        expectedExit = kTerminatedExitCode;
        break;
    case Ending::PartnerGone:
        m_session->Close();
        break;
    }
    DWORD exitCode = 1;
    ASSERT_TRUE(m_session->WaitForUiExit(kExitWaitMs, &exitCode));
    EXPECT_EQ(expectedExit, exitCode);
    EXPECT_EQ(std::vector<std::wstring>{BaseName(reports[0])}, EntriesOf(temporary.Path()));
    EXPECT_FALSE(report.empty());
    EXPECT_TRUE(report == ReadFileBytes(reports[0])) << "the report changed at the end of the session";
}

INSTANTIATE_TEST_SUITE_P(Endings, ErrorFlowEndingTest,
                         ::testing::Values(Ending::EndRequest, Ending::Terminate, Ending::PartnerGone),
                         [](const ::testing::TestParamInfo<Ending>& info)
                         {
                             switch (info.param)
                             {
                             case Ending::EndRequest:
                                 return std::string("EndRequest");
                             case Ending::Terminate:
                                 return std::string("Terminate");
                             case Ending::PartnerGone:
                                 return std::string("PartnerGone");
                             }
                             return std::string();
                         });
