/*
 * Helpers for tests that run the packaged program and judge it from outside. NoGuiEnvironment
 * creates the named event and the 4-byte shared block, through which an error code can be read
 * back. LogFile points the LogFile setting at a temporary file and parses what is written there
 * into records, using RecordHeader to find where each one starts. ShippedText and Insert build the
 * expected messages.
 */
#include "tests/e2e/E2eSupport.h"

#include "sdk/SessionNames.h"
#include "tests/support/Files.h"
#include "tests/support/SourceTexts.h"
#include "tests/support/Names.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace TestSupport;

namespace E2e
{
namespace
{

const wchar_t kNoGuiEventName[] = KELVARN_NO_GUI_EVENT_NAME;
const wchar_t kNoGuiBlockName[] = KELVARN_NO_GUI_ERROR_BLOCK_NAME;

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
    // In this pattern "d" stands for a decimal digit and "h" for an upper-case hexadecimal one;
    // other characters must match exactly.
    const wchar_t shape[] = L"dddd.dd.dd dd:dd:dd PIDhhhhhhhh: <";
    const size_t shapeLength = wcslen(shape);
    // The caller keeps `at` below the text's size, so the subtraction can't wrap.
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
    // The tag must close on the header's own line; a "> " further down belongs to a message.
    size_t close = text.find(L"> ", at + shapeLength);
    size_t lineEnd = text.find(L'\n', at);
    if (close == std::wstring::npos || (lineEnd != std::wstring::npos && close > lineEnd))
    {
        return 0;
    }
    // The process id starts at offset 23, behind the date, the time and "PID": "0000012C" gives
    // 300. With the tag "ERROR" the close is at 39, so the header's length is 41.
    record.processId = static_cast<DWORD>(wcstoul(text.substr(at + 23, 8).c_str(), nullptr, 16));
    record.tag = Narrow(text.substr(at + shapeLength, close - at - shapeLength));
    return close + 2 - at;
}

} // namespace

std::wstring Hex(uint32_t value)
{
    wchar_t text[16];
    swprintf(text, 16, L"%X", value);
    return text;
}

// ---- NoGuiEnvironment ------------------------------------------------------------------------

NoGuiEnvironment::NoGuiEnvironment()
    : m_event(CreateEventW(nullptr, TRUE, FALSE, kNoGuiEventName)),
      m_block(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kNoGuiBlockName))
{
    // If the block could not be created or mapped, the view stays empty and ReportedCode gives 0.
    if (m_block)
    {
        m_view.reset(MapViewOfFile(m_block.get(), FILE_MAP_ALL_ACCESS, 0, 0, 4));
    }
    ResetReportedCode();
}

NoGuiEnvironment::~NoGuiEnvironment() = default;

uint32_t NoGuiEnvironment::ReportedCode() const
{
    return m_view ? *static_cast<volatile uint32_t*>(m_view.get()) : 0;
}

void NoGuiEnvironment::ResetReportedCode()
{
    if (m_view)
    {
        *static_cast<volatile uint32_t*>(m_view.get()) = 0;
    }
}

// ---- LogFile ---------------------------------------------------------------------------------

LogFile::LogFile()
    : m_path(TempPath(L"kelvarn-e2e-log") + L".log"), m_setting(SettingsKey(), L"LogFile", m_path)
{
    // Removes a leftover file of that name, so that the first records read come from this test.
    DeleteFileW(m_path.c_str());
}

LogFile::~LogFile()
{
    DeleteFileW(m_path.c_str());
}

std::string LogFile::Content() const
{
    return ReadFileBytes(m_path);
}

void LogFile::Clear() const
{
    DeleteFileW(m_path.c_str());
}

std::vector<LogRecord> LogFile::Records(std::wstring* stray) const
{
    // One byte per character (the file holds U+0000..U+00FF as bytes); carriage returns go.
    std::wstring text;
    // The unsigned type matters: a byte such as 0xE9 must become U+00E9, not a sign-extended
    // value.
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
    // Looks for a header at the start of each line only. Lines without one add nothing here and so
    // fall into the message of the record before them, or into `stray` when no record has started.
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
        // A message runs from the end of its header to the start of the next record, or to the end
        // of the text for the last one.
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

std::wstring ShippedText(uint32_t language, uint32_t id)
{
    std::wstring text;
    // A text missing in the wanted language is looked up under 0x0409 before the test is marked as
    // failed.
    if (TestSupport::FindSourceText(language, id, text) || TestSupport::FindSourceText(0x0409, id, text))
    {
        return text;
    }
    ADD_FAILURE() << "no shipped text for id " << std::hex << id;
    return text;
}

// Replaces the first place of each insert form, so callers needn't know whether the text takes a
// hexadecimal number or a string. A number has to be passed as text, for example from Hex.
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

} // namespace E2e
