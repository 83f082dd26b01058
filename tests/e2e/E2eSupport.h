#pragma once

// What the end-to-end tests share: the objects the outside component of the runtime creates when
// windows are switched off (the no-GUI event and the no-GUI error block), the log-file setting,
// the log file's records and the shipped texts.
//
// Every object here is prefix-wide (named kernel objects, the current user's registry), so the
// test executables that use them take the ctest locks "nogui_event" and "settings". What tests of
// other folders share too (paths, child processes, scoped settings, files) is in tests/support/.

#include "tests/support/Registry.h"
#include "tests/support/ScopedHandle.h"

#include "lcommon/system/HandleOwner.h"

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

    bool Valid() const { return m_event && m_view; }
    uint32_t ReportedCode() const;
    void ResetReportedCode();

private:
    TestSupport::ScopedHandle m_event;
    TestSupport::ScopedHandle m_block;
    LCommon::System::FileView m_view;
};

// One record of the log file: the process id and tag of its line and its message, with the line
// breaks of the message as "\n".
struct LogRecord
{
    DWORD processId = 0;
    std::string tag;
    std::wstring message;
};

// A fresh log file in the temporary folder, named by ".LogFile" while the object lives (and put
// back by the next test process when this one dies first); the file is removed at the end.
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
    TestSupport::ScopedRegistryValue m_setting;
};

// The text of a string id in a language of the shipped string sources, with the fallback the
// string blocks use for ids a language lacks: the English text.
std::wstring ShippedText(uint32_t language, uint32_t id);
// The text with "%1!X!" (or "%1!s!") replaced.
std::wstring Insert(std::wstring text, const std::wstring& value);

} // namespace E2e
