// Stands in for the system-information tool in the collection tests.
//
// Called as the real tool is, with "/report <file>" (split from the command line as the real tool
// splits it), it does what the variable
// KELVARN_FAKE_MSINFO says: "utf16" and "ansi" write a report in that form,
// "mark" only the byte-order mark, "nothing" leaves the file as it is, "exit1"
// writes a report and exits with 1, "hang" never ends. When KELVARN_FAKE_MSINFO_LOG
// names a file, its process id and the report path go there first, one per line.
// KELVARN_FAKE_MSINFO_DELAY, when set, is a number of milliseconds the tool works
// before it does so (the real tool takes its time).

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace
{

std::wstring Variable(const wchar_t* name)
{
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

bool WriteBytes(const std::wstring& path, const void* data, DWORD size)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, size, &written, nullptr);
    CloseHandle(file);
    return ok && written == size;
}

// The argument after "/report", the command line split as programs split it (at spaces outside
// quotation marks), as the real tool reads it.
std::wstring ReportPath()
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
    {
        return std::wstring();
    }
    std::wstring path;
    for (int i = 1; i + 1 < count && path.empty(); ++i)
    {
        if (std::wstring(arguments[i]) == L"/report")
        {
            path = arguments[i + 1];
        }
    }
    LocalFree(arguments);
    return path;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const std::wstring mode = Variable(L"KELVARN_FAKE_MSINFO");
    const std::wstring report = ReportPath();
    const std::wstring log = Variable(L"KELVARN_FAKE_MSINFO_LOG");
    if (!log.empty())
    {
        std::wstring line = std::to_wstring(GetCurrentProcessId()) + L"\r\n" + report + L"\r\n";
        WriteBytes(log, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)));
    }
    if (report.empty())
    {
        return 2;
    }
    const std::wstring delay = Variable(L"KELVARN_FAKE_MSINFO_DELAY");
    if (!delay.empty())
    {
        Sleep(static_cast<DWORD>(wcstoul(delay.c_str(), nullptr, 10)));
    }
    if (mode == L"utf16" || mode == L"exit1")
    {
        const std::wstring text = L"\xFEFFSystem Summary\r\nOS Name\tWine \x041B\r\n";
        if (!WriteBytes(report, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t))))
        {
            return 3;
        }
        return mode == L"exit1" ? 1 : 0;
    }
    if (mode == L"ansi")
    {
        const char text[] = "System Summary\r\nOS Name\tWine\r\n";
        return WriteBytes(report, text, sizeof(text) - 1) ? 0 : 3;
    }
    if (mode == L"mark")
    {
        const unsigned char mark[] = {0xFF, 0xFE};
        return WriteBytes(report, mark, sizeof(mark)) ? 0 : 3;
    }
    if (mode == L"hang")
    {
        Sleep(INFINITE);
    }
    return 0;
}
