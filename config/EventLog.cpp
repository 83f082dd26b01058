/*
 * Sends each message to one of two places: a line appended to the configured log file, or the
 * Windows event log when there is no such file or the append fails. The three level methods feed
 * Log, which tries WriteToLogFile first and turns to ReportToEventLog on false. Source name and
 * file path are fixed at construction, so logging threads share only the event source handle, an
 * atomic filled on first use. DeleteInstance has to come after the last logging call, because
 * nothing here waits for threads still inside Log.
 */
#include "config/EventLog.h"

#include "config/ConfigReader.h"
#include "config/portable/EventLogFormat.h"
#include "lcommon/core/LAssert.h"
#include "lcommon/core/LException.h"
#include "lcommon/system/File.h"
#include "lcommon/system/HandleOwner.h"

#include <windows.h>

using LCommon::System::File;

EventLog* EventLog::g_instance = nullptr;

void EventLog::CreateInstance(LUnicodeString sourceName)
{
    L_ASSERT_TEXT(!g_instance, "!g_instance");
    g_instance = new EventLog(sourceName);
}

void EventLog::DeleteInstance()
{
    L_ASSERT_TEXT(g_instance, "g_instance");
    // The global pointer is cleared before the delete, so HasInstance already answers false while
    // the destructor runs.
    EventLog* instance = g_instance;
    g_instance = nullptr;
    delete instance;
}

EventLog& EventLog::Instance()
{
    L_ASSERT_TEXT(g_instance, "g_instance");
    return *g_instance;
}

bool EventLog::HasInstance()
{
    return g_instance != nullptr;
}

EventLog::EventLog(LUnicodeString sourceName) : m_sourceName(sourceName), m_eventSource(nullptr)
{
    try
    {
        // ".LogFile" splits into an empty key path and the value name "LogFile", so the value lies
        // directly in the settings key. The empty default stands for no log file.
        m_logFilePath = ConfigReader::ReadString(LW(".LogFile"), LUnicodeString());
    }
    L_CATCH_ADD_CALLER()
}

EventLog::~EventLog()
{
    LCommon::System::EventSourceHandle source(m_eventSource.exchange(nullptr));
}

void EventLog::LogInformation(const wchar_t* message)
{
    Log(message, EventLogFormat::kInformation, EVENTLOG_INFORMATION_TYPE);
}

void EventLog::LogWarning(const wchar_t* message)
{
    Log(message, EventLogFormat::kWarning, EVENTLOG_WARNING_TYPE);
}

void EventLog::LogError(const wchar_t* message)
{
    Log(message, EventLogFormat::kError, EVENTLOG_ERROR_TYPE);
}

void EventLog::Log(const wchar_t* message, unsigned int type, unsigned int eventType)
{
    if (!message)
    {
        message = L"";
    }
    if (!m_logFilePath.IsEmpty() && WriteToLogFile(message, type))
    {
        return;
    }
    ReportToEventLog(message, type, eventType);
}

bool EventLog::WriteToLogFile(const wchar_t* message, unsigned int type)
{
    try
    {
        // Opened for appending, created when missing, shared with nobody, and
        // closed again after this one line.
        LPtrRef<File> file =
            File::Create(m_logFilePath, File::kAccessReadWrite, 0, FILE_ATTRIBUTE_NORMAL, OPEN_ALWAYS);

        // The stamp is UTC, not local time.
        SYSTEMTIME now;
        GetSystemTime(&now);
        const EventLogFormat::Time time = {now.wYear, now.wMonth,  now.wDay,
                                           now.wHour, now.wMinute, now.wSecond};
        LBuffer bytes;
        // The line is encoded before anything is written, so a message that cannot be encoded adds
        // no partial line.
        if (!EventLogFormat::EncodeForLogFile(
                EventLogFormat::FormatLine(time, GetCurrentProcessId(), type, message), bytes))
        {
            return false;
        }

        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        // OPEN_ALWAYS leaves the file pointer at the start, where the write would overwrite older
        // lines. With share mode 0 nobody else can append between this move and the write.
        if (!SetFilePointerEx(file->GetHandle(), zero, nullptr, FILE_END))
        {
            return false;
        }
        // A line that went only partly into the file goes to the event log in full.
        return file->Write(bytes) == bytes.Size();
    }
    catch (const LBaseException&)
    {
        // The file could not be opened or written; the event log takes the message.
        return false;
    }
}

void EventLog::ReportToEventLog(const wchar_t* message, unsigned int type, unsigned int eventType)
{
    HANDLE source = m_eventSource.load();
    if (!source)
    {
        HANDLE registered = RegisterEventSourceW(nullptr, m_sourceName.Str());
        if (!registered)
        {
            // Tried again with the next message.
            return;
        }
        // Two threads may register at once: the first handle published is used,
        // the other one is given back.
        void* expected = nullptr;
        if (m_eventSource.compare_exchange_strong(expected, registered))
        {
            source = registered;
        }
        else
        {
            LCommon::System::EventSourceHandle lost(registered);
            // The failed exchange has put the other thread's handle into `expected`; this thread's
            // own one is released at the end of the block.
            source = expected;
        }
    }
    const wchar_t* strings[1] = {message};
    ReportEventW(source, EventLogFormat::GetEventType(type, eventType), 0, EventLogFormat::kEventId, nullptr,
                 1, 0, strings, nullptr);
}
