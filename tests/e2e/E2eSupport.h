#pragma once

// What the end-to-end tests share: the packaged executable, the objects the outside component
// of the runtime creates when windows are switched off (the no-GUI event and the no-GUI error
// block), the log-file setting, the log file's records, the shipped texts and child processes.
//
// Every object here is prefix-wide (named kernel objects, the current user's registry), so the
// test executables that use them take the ctest locks "nogui_event" and "settings".

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace E2e
{

const DWORD kFailureExitCode = 0xC0000001u;
const DWORD kTerminatedExitCode = 0xC000020Cu;
// The program version as the error records print it.
const wchar_t kVersion[] = L"3.12.4407.52";

// A Unix path of the environment as a Wine path (Z:\...).
std::wstring WindowsPath(const std::string& unixPath);
// The folder and files of the package under test (the environment variable KELVARN_DIST_DIR).
std::wstring DistDirectory();
std::wstring DistExecutable();

std::string Narrow(const std::wstring& text);
std::wstring Hex(uint32_t value);

// The no-GUI event and the no-GUI error block, created as the outside component does, for the
// lifetime of the object. The block holds 4 bytes, zero at creation.
class NoGuiEnvironment
{
public:
    NoGuiEnvironment();
    ~NoGuiEnvironment();
    NoGuiEnvironment(const NoGuiEnvironment&) = delete;
    NoGuiEnvironment& operator=(const NoGuiEnvironment&) = delete;

    bool Valid() const { return m_event != nullptr && m_view != nullptr; }
    uint32_t ReportedCode() const;
    void ResetReportedCode();

private:
    HANDLE m_event;
    HANDLE m_block;
    volatile uint32_t* m_view;
};

// Sets a value of the settings key of the current user's hive ("" addresses the key itself) for
// the lifetime of the object and restores what was there before.
class ScopedSetting
{
public:
    ScopedSetting(const std::wstring& subkey, const std::wstring& name, const std::wstring& text);
    ScopedSetting(const std::wstring& subkey, const std::wstring& name, DWORD value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

    bool Valid() const { return m_valid; }

private:
    void Set(DWORD type, const void* data, DWORD size);

    std::wstring m_key;
    std::wstring m_name;
    bool m_valid;
    bool m_hadValue;
    DWORD m_oldType;
    std::vector<BYTE> m_oldData;
    std::vector<std::wstring> m_createdKeys;
};

// One record of the log file: the process id and tag of its line and its message, with the line
// breaks of the message as "\n".
struct LogRecord
{
    DWORD processId = 0;
    std::string tag;
    std::wstring message;
};

// A fresh log file in the temporary folder, named by ".LogFile" while the object lives; the file
// is removed at the end.
class LogFile
{
public:
    LogFile();
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool Valid() const { return m_setting.Valid(); }
    const std::wstring& Path() const { return m_path; }
    // The records written so far; a line that does not start like a record continues the
    // message of the one before it. Lines that start nothing are returned in `stray`.
    std::vector<LogRecord> Records(std::wstring* stray = nullptr) const;
    // The whole file as read (for failure messages).
    std::string Content() const;
    void Clear() const;

private:
    std::wstring m_path;
    ScopedSetting m_setting;
};

// The text of a string id in a language of the shipped string sources, with the fallback the
// string blocks use for ids a language lacks: the English text.
std::wstring ShippedText(uint32_t language, uint32_t id);
// The text with "%1!X!" (or "%1!s!") replaced.
std::wstring Insert(std::wstring text, const std::wstring& value);

// A child process with its handle; terminated at destruction when it still runs.
class Child
{
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts `executable` with `arguments`; with `captureOutput` its standard output goes to a
    // pipe that ReadLine reads.
    bool Start(const std::wstring& executable, const std::wstring& arguments, bool captureOutput = false);
    // Waits for the end; false when the time ran out.
    bool Wait(DWORD timeoutMs, DWORD* exitCode);
    // The next line of the captured output; false at its end or when the time ran out.
    bool ReadLine(std::string& line, DWORD timeoutMs);
    void Kill();
    DWORD Id() const { return m_id; }
    HANDLE Handle() const { return m_process; }

private:
    HANDLE m_process = nullptr;
    HANDLE m_output = nullptr;
    DWORD m_id = 0;
    std::string m_pending;
};

// Runs `executable` with `arguments` to its end (at most `timeoutMs`, then it is ended and the
// test fails); returns its exit code and, in `processId`, its id.
DWORD RunToEnd(const std::wstring& executable, const std::wstring& arguments, DWORD* processId = nullptr,
               DWORD timeoutMs = 60000);

// A fresh, empty folder in the temporary folder, removed with its files at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

std::wstring ReadWholeFile(const std::wstring& path);
bool WriteWholeFile(const std::wstring& path, const std::string& content);

} // namespace E2e
