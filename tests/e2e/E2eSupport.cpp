#include "tests/e2e/E2eSupport.h"

#include "sdk/SessionNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace E2e
{
namespace
{

const wchar_t kNoGuiEventName[] = KELVARN_NO_GUI_EVENT_NAME;
const wchar_t kNoGuiBlockName[] = KELVARN_NO_GUI_ERROR_BLOCK_NAME;
const wchar_t kSettingsKey[] = L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings";

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
    {
        return std::wstring();
    }
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], size);
    return text;
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsUpperHex(wchar_t c)
{
    return IsDigit(c) || (c >= L'A' && c <= L'F');
}

// "2026.12.18 15:40:07 PID0000012C: <ERROR> " at `at`; the length of the header, or 0.
size_t RecordHeader(const std::wstring& text, size_t at, LogRecord& record)
{
    const wchar_t shape[] = L"dddd.dd.dd dd:dd:dd PIDhhhhhhhh: <";
    const size_t shapeLength = wcslen(shape);
    if (text.size() - at < shapeLength)
    {
        return 0;
    }
    for (size_t i = 0; i < shapeLength; ++i)
    {
        wchar_t c = text[at + i];
        bool ok = shape[i] == L'd' ? IsDigit(c) : shape[i] == L'h' ? IsUpperHex(c) : c == shape[i];
        if (!ok)
        {
            return 0;
        }
    }
    size_t close = text.find(L"> ", at + shapeLength);
    size_t lineEnd = text.find(L'\n', at);
    if (close == std::wstring::npos || (lineEnd != std::wstring::npos && close > lineEnd))
    {
        return 0;
    }
    record.processId = static_cast<DWORD>(wcstoul(text.substr(at + 23, 8).c_str(), nullptr, 16));
    record.tag = Narrow(text.substr(at + shapeLength, close - at - shapeLength));
    return close + 2 - at;
}

void DeleteTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
            {
                continue;
            }
            std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            {
                DeleteTree(path);
            }
            else
            {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

std::wstring TempName(const wchar_t* stem)
{
    static LONG counter = 0;
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH)
    {
        return std::wstring();
    }
    return std::wstring(temp) + stem + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter)) + L"-" + std::to_wstring(GetTickCount());
}

} // namespace

std::wstring WindowsPath(const std::string& unixPath)
{
    std::wstring result;
    if (!unixPath.empty() && unixPath[0] == '/')
    {
        result = L"Z:";
    }
    for (wchar_t c : Widen(unixPath))
    {
        result += c == L'/' ? L'\\' : c;
    }
    return result;
}

std::wstring DistDirectory()
{
    return WindowsPath(Environment("KELVARN_DIST_DIR"));
}

std::wstring DistExecutable()
{
    return DistDirectory() + L"\\kelvarn.exe";
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
    {
        return std::string();
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

std::wstring Hex(uint32_t value)
{
    wchar_t text[16];
    swprintf(text, 16, L"%X", value);
    return text;
}

// ---- NoGuiEnvironment ------------------------------------------------------------------------

NoGuiEnvironment::NoGuiEnvironment() : m_event(nullptr), m_block(nullptr), m_view(nullptr)
{
    m_event = CreateEventW(nullptr, TRUE, FALSE, kNoGuiEventName);
    m_block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kNoGuiBlockName);
    if (m_block != nullptr)
    {
        m_view = static_cast<volatile uint32_t*>(MapViewOfFile(m_block, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    }
    if (m_view != nullptr)
    {
        *m_view = 0;
    }
}

NoGuiEnvironment::~NoGuiEnvironment()
{
    if (m_view != nullptr)
    {
        UnmapViewOfFile(const_cast<uint32_t*>(m_view));
    }
    if (m_block != nullptr)
    {
        CloseHandle(m_block);
    }
    if (m_event != nullptr)
    {
        CloseHandle(m_event);
    }
}

uint32_t NoGuiEnvironment::ReportedCode() const
{
    return m_view != nullptr ? *m_view : 0;
}

void NoGuiEnvironment::ResetReportedCode()
{
    if (m_view != nullptr)
    {
        *m_view = 0;
    }
}

// ---- ScopedSetting ---------------------------------------------------------------------------

ScopedSetting::ScopedSetting(const std::wstring& subkey, const std::wstring& name, const std::wstring& text)
    : m_key(subkey.empty() ? kSettingsKey : std::wstring(kSettingsKey) + L"\\" + subkey), m_name(name),
      m_valid(false), m_hadValue(false), m_oldType(0)
{
    Set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

ScopedSetting::ScopedSetting(const std::wstring& subkey, const std::wstring& name, DWORD value)
    : m_key(subkey.empty() ? kSettingsKey : std::wstring(kSettingsKey) + L"\\" + subkey), m_name(name),
      m_valid(false), m_hadValue(false), m_oldType(0)
{
    Set(REG_DWORD, &value, sizeof value);
}

void ScopedSetting::Set(DWORD type, const void* data, DWORD size)
{
    // The keys this object creates, deepest first, so that they can go again.
    for (std::wstring level = m_key; level.size() > wcslen(L"SOFTWARE");
         level = level.substr(0, level.find_last_of(L'\\')))
    {
        HKEY existing = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, level.c_str(), 0, KEY_READ, &existing) == ERROR_SUCCESS)
        {
            RegCloseKey(existing);
            break;
        }
        m_createdKeys.push_back(level);
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    {
        return;
    }
    DWORD oldSize = 0;
    if (RegQueryValueExW(key, m_name.c_str(), nullptr, &m_oldType, nullptr, &oldSize) == ERROR_SUCCESS)
    {
        m_oldData.resize(oldSize);
        m_hadValue = RegQueryValueExW(key, m_name.c_str(), nullptr, &m_oldType,
                                      oldSize ? m_oldData.data() : nullptr, &oldSize) == ERROR_SUCCESS;
        m_oldData.resize(oldSize);
    }
    m_valid =
        RegSetValueExW(key, m_name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
}

ScopedSetting::~ScopedSetting()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    {
        return;
    }
    if (m_hadValue)
    {
        RegSetValueExW(key, m_name.c_str(), 0, m_oldType, m_oldData.empty() ? nullptr : m_oldData.data(),
                       static_cast<DWORD>(m_oldData.size()));
    }
    else
    {
        RegDeleteValueW(key, m_name.c_str());
    }
    RegCloseKey(key);
    for (const std::wstring& created : m_createdKeys)
    {
        RegDeleteKeyW(HKEY_CURRENT_USER, created.c_str()); // fails, as it should, when not empty
    }
}

// ---- LogFile ---------------------------------------------------------------------------------

LogFile::LogFile() : m_path(TempName(L"kelvarn-e2e-log-") + L".log"), m_setting(L"", L"LogFile", m_path)
{
    DeleteFileW(m_path.c_str());
}

LogFile::~LogFile()
{
    DeleteFileW(m_path.c_str());
}

std::string LogFile::Content() const
{
    std::string bytes;
    FILE* in = _wfopen(m_path.c_str(), L"rb");
    if (in == nullptr)
    {
        return bytes;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
    {
        bytes.append(chunk, got);
    }
    fclose(in);
    return bytes;
}

void LogFile::Clear() const
{
    DeleteFileW(m_path.c_str());
}

std::vector<LogRecord> LogFile::Records(std::wstring* stray) const
{
    // One byte per character (the file holds U+0000..U+00FF as bytes); carriage returns go.
    std::wstring text;
    for (unsigned char c : Content())
    {
        if (c != '\r')
        {
            text += static_cast<wchar_t>(c);
        }
    }
    std::vector<LogRecord> records;
    std::vector<size_t> starts, bodies;
    size_t at = 0;
    while (at < text.size())
    {
        LogRecord record;
        size_t header = RecordHeader(text, at, record);
        if (header != 0)
        {
            records.push_back(record);
            starts.push_back(at);
            bodies.push_back(at + header);
        }
        size_t newline = text.find(L'\n', at);
        at = newline == std::wstring::npos ? text.size() : newline + 1;
    }
    if (stray != nullptr)
    {
        *stray = text.substr(0, starts.empty() ? text.size() : starts[0]);
    }
    for (size_t i = 0; i < records.size(); ++i)
    {
        size_t end = i + 1 < records.size() ? starts[i + 1] : text.size();
        std::wstring message = text.substr(bodies[i], end - bodies[i]);
        // Each record ends with its own line break.
        if (!message.empty() && message.back() == L'\n')
        {
            message.pop_back();
        }
        records[i].message = message;
    }
    return records;
}

// ---- Shipped texts ---------------------------------------------------------------------------

namespace
{

bool FindShippedText(uint32_t language, uint32_t id, std::wstring& text)
{
    char name[32];
    std::snprintf(name, sizeof name, "0x%04X.txt", language);
    std::string path = Environment("KELVARN_SOURCE_DIR") + "/res/strings/" + name;
    FILE* in = _wfopen(WindowsPath(path).c_str(), L"rb");
    if (in == nullptr)
    {
        ADD_FAILURE() << "cannot read " << path;
        return false;
    }
    char key[16];
    std::snprintf(key, sizeof key, "0x%04X\t", id);
    std::string line;
    bool found = false;
    int c;
    while (!found)
    {
        line.clear();
        while ((c = fgetc(in)) != EOF && c != '\n')
        {
            line += static_cast<char>(c);
        }
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        if (line.compare(0, strlen(key), key) == 0)
        {
            std::string raw = line.substr(strlen(key)), unescaped;
            for (size_t i = 0; i < raw.size(); ++i)
            {
                if (raw[i] == '\\' && i + 1 < raw.size())
                {
                    char e = raw[++i];
                    unescaped += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
                }
                else
                {
                    unescaped += raw[i];
                }
            }
            text = Widen(unescaped);
            found = true;
        }
        if (c == EOF)
        {
            break;
        }
    }
    fclose(in);
    return found;
}

} // namespace

std::wstring ShippedText(uint32_t language, uint32_t id)
{
    std::wstring text;
    if (FindShippedText(language, id, text) || FindShippedText(0x0409, id, text))
    {
        return text;
    }
    ADD_FAILURE() << "no shipped text for id " << std::hex << id;
    return text;
}

std::wstring Insert(std::wstring text, const std::wstring& value)
{
    for (const wchar_t* insert : {L"%1!X!", L"%1!s!"})
    {
        size_t at = text.find(insert);
        if (at != std::wstring::npos)
        {
            text.replace(at, wcslen(insert), value);
        }
    }
    return text;
}

// ---- Child -----------------------------------------------------------------------------------

Child::~Child()
{
    Kill();
    if (m_output != nullptr)
    {
        CloseHandle(m_output);
    }
}

bool Child::Start(const std::wstring& executable, const std::wstring& arguments, bool captureOutput)
{
    std::wstring commandLine = L"\"" + executable + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    HANDLE writeEnd = nullptr;
    if (captureOutput)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&m_output, &writeEnd, &inherit, 0))
        {
            return false;
        }
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION info;
    BOOL started = CreateProcessW(executable.c_str(), writable.data(), nullptr, nullptr, captureOutput, 0,
                                  nullptr, nullptr, &startup, &info);
    if (writeEnd != nullptr)
    {
        CloseHandle(writeEnd);
    }
    if (!started)
    {
        return false;
    }
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_id = info.dwProcessId;
    return true;
}

bool Child::Wait(DWORD timeoutMs, DWORD* exitCode)
{
    if (m_process == nullptr || WaitForSingleObject(m_process, timeoutMs) != WAIT_OBJECT_0)
    {
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    if (exitCode != nullptr)
    {
        *exitCode = code;
    }
    return true;
}

bool Child::ReadLine(std::string& line, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;)
    {
        size_t newline = m_pending.find('\n');
        if (newline != std::string::npos)
        {
            line = m_pending.substr(0, newline);
            if (!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            m_pending.erase(0, newline + 1);
            return true;
        }
        DWORD available = 0;
        if (m_output == nullptr || !PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr))
        {
            return false; // the writer has gone
        }
        if (available > 0)
        {
            std::vector<char> chunk(available);
            DWORD got = 0;
            if (!ReadFile(m_output, chunk.data(), available, &got, nullptr))
            {
                return false;
            }
            m_pending.append(chunk.data(), got);
            continue;
        }
        if (GetTickCount64() >= deadline)
        {
            return false;
        }
        Sleep(10);
    }
}

void Child::Kill()
{
    if (m_process != nullptr)
    {
        if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0)
        {
            TerminateProcess(m_process, 1);
            WaitForSingleObject(m_process, 10000);
        }
        CloseHandle(m_process);
        m_process = nullptr;
    }
}

DWORD RunToEnd(const std::wstring& executable, const std::wstring& arguments, DWORD* processId,
               DWORD timeoutMs)
{
    Child child;
    if (!child.Start(executable, arguments))
    {
        ADD_FAILURE() << "cannot start " << Narrow(executable) << " (error " << GetLastError() << ")";
        return 0xFFFFFFFFu;
    }
    if (processId != nullptr)
    {
        *processId = child.Id();
    }
    DWORD exitCode = 0;
    if (!child.Wait(timeoutMs, &exitCode))
    {
        ADD_FAILURE() << Narrow(executable) << " " << Narrow(arguments) << " did not end within " << timeoutMs
                      << " ms";
        return 0xFFFFFFFFu;
    }
    return exitCode;
}

// ---- Files -----------------------------------------------------------------------------------

TempFolder::TempFolder() : m_path(TempName(L"kelvarn-e2e-"))
{
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    DeleteTree(m_path);
}

std::wstring ReadWholeFile(const std::wstring& path)
{
    std::string bytes;
    FILE* in = _wfopen(path.c_str(), L"rb");
    if (in == nullptr)
    {
        return std::wstring();
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
    {
        bytes.append(chunk, got);
    }
    fclose(in);
    return Widen(bytes);
}

bool WriteWholeFile(const std::wstring& path, const std::string& content)
{
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == nullptr)
    {
        return false;
    }
    bool ok = fwrite(content.data(), 1, content.size(), out) == content.size();
    return fclose(out) == 0 && ok;
}

} // namespace E2e
