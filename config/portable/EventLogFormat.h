#pragma once

// What the process writes when it logs: the lines of the log file and the
// records of the Windows event log.
//
// A log-file line is
//     "YYYY.MM.DD hh:mm:ss PIDXXXXXXXX: <TAG> message" and a line end
// with the current UTC time, the process id as 8 upper-case hexadecimal digits
// and the tag of the message type (MESSAGE, WARNING, ERROR, or TYPEn for any
// other type n). The file is 8-bit text with CR LF line ends: a line feed
// becomes CR LF unless a carriage return already precedes it (so that a message
// with CR LF line ends, as the string blocks' texts have, keeps them instead of
// getting CR CR LF), and each character from U+0000 to U+00FF is the byte of
// the same value; a line with a character above U+00FF cannot be written.

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LPlatform.h"
#include "lcommon/core/LUnicodeString.h"

#include <cstdint>

class EventLogFormat
{
public:
    enum MessageType : unsigned int
    {
        kInformation = 0,
        kWarning = 1,
        kError = 2
    };

    // Event-log record types (EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE,
    // EVENTLOG_INFORMATION_TYPE).
    enum : uint16_t
    {
        kEventTypeError = 1,
        kEventTypeWarning = 2,
        kEventTypeInformation = 4
    };

    // The event id of every record the process reports.
    static constexpr uint32_t kEventId = 0xF000;

    // A point in time, UTC, as the system clock reports it.
    struct Time
    {
        unsigned int year;
        unsigned int month;
        unsigned int day;
        unsigned int hour;
        unsigned int minute;
        unsigned int second;
    };

    // "MESSAGE", "WARNING", "ERROR", or "TYPE" followed by `type` in decimal.
    static LUnicodeString GetTag(unsigned int type);
    // The event-log record type: fixed for types 0, 1 and 2, otherwise the low
    // 16 bits of `eventType`.
    static uint16_t GetEventType(unsigned int type, unsigned int eventType);

    // The log-file line, ending in a single line feed (a null message is the
    // empty text).
    static LUnicodeString FormatLine(const Time& time, uint32_t processId, unsigned int type,
                                     const LWChar* message);
    // The bytes of `line` in the log file's 8-bit text with CR LF line ends.
    // False (and `bytes` empty) when the line holds a character above U+00FF.
    static bool EncodeForLogFile(const LUnicodeString& line, LBuffer& bytes);
};
