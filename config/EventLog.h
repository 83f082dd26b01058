#pragma once

// The process-wide logger used when no GUI is available.
//
// Each message is appended as one line to the log file named by the string
// setting ".LogFile" (read once, when the instance is created; a relative path
// is relative to the current directory). When no log file is configured, or
// the file cannot be opened or written (it is missing its directory, another
// thread or process holds it open, the message has a character above U+00FF),
// the message goes to the Windows event log instead: source = the source name,
// category 0, event id 61440, the message as the one insertion string. The
// event source is registered on first use and deregistered with the instance.
// Nothing is raised to the caller; a message the event log refuses is lost.
//
// One instance per process (CreateInstance / Instance / DeleteInstance);
// misuse of the singleton is an assertion failure. Any thread may log.

#include "lcommon/core/LUnicodeString.h"

#include <atomic>

class EventLog
{
public:
    // Fails with the assertion "!g_instance" when an instance exists.
    static void CreateInstance(LUnicodeString sourceName);
    // Fails with the assertion "g_instance" when none exists.
    static void DeleteInstance();
    static EventLog& Instance();
    static bool HasInstance();

    void LogInformation(const wchar_t* message);
    void LogWarning(const wchar_t* message);
    void LogError(const wchar_t* message);
    // Type 0 information, 1 warning, 2 error; any other type is written with the
    // tag "TYPEn" and reported with the low 16 bits of `eventType`. A null
    // message is the empty text.
    void Log(const wchar_t* message, unsigned int type, unsigned int eventType);

    const LUnicodeString& GetSourceName() const { return m_sourceName; }
    const LUnicodeString& GetLogFilePath() const { return m_logFilePath; }

private:
    explicit EventLog(LUnicodeString sourceName);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // True when the whole line was appended to the log file.
    bool WriteToLogFile(const wchar_t* message, unsigned int type);
    void ReportToEventLog(const wchar_t* message, unsigned int type, unsigned int eventType);

    LUnicodeString m_sourceName;
    // The event source handle (HANDLE), null until registered.
    std::atomic<void*> m_eventSource;
    LUnicodeString m_logFilePath;

    static EventLog* g_instance;
};
