/*
 * Builds log lines as UTF-16 text and turns them into the bytes of the log file, and maps message
 * types to event-log record types. FormatLine joins the time, process id, tag and message and ends
 * with a bare line feed; EncodeForLogFile later adds the carriage returns and rejects characters
 * that do not fit one byte. The functions keep no state between calls.
 */
#include "config/portable/EventLogFormat.h"

#include <cstdio>

namespace
{

// Appends narrow ASCII text to a UTF-16 string.
void AppendAscii(LUnicodeString& target, const char* text)
{
    for (; *text; ++text)
    {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended.
        target.Append(static_cast<LWChar>(static_cast<unsigned char>(*text)));
    }
}

// A line feed becomes CR LF, unless the text already has the carriage return
// before it (texts of the string blocks end their lines in CR LF).
bool NeedsCarriageReturn(const LWChar* text, unsigned int i)
{
    return text[i] == LW('\n') && (i == 0 || text[i - 1] != LW('\r'));
}

} // namespace

LUnicodeString EventLogFormat::GetTag(unsigned int type)
{
    switch (type)
    {
    case kInformation:
        return LUnicodeString(LW("MESSAGE"));
    case kWarning:
        return LUnicodeString(LW("WARNING"));
    case kError:
        return LUnicodeString(LW("ERROR"));
    default:
    {
        // The longest result, "TYPE-2147483648", needs 16 bytes with its terminator.
        char text[32];
        // The type number is printed signed, as the log's readers know it.
        std::snprintf(text, sizeof(text), "TYPE%d", static_cast<int>(type));
        LUnicodeString tag;
        AppendAscii(tag, text);
        return tag;
    }
    }
}

uint16_t EventLogFormat::GetEventType(unsigned int type, unsigned int eventType)
{
    switch (type)
    {
    case kInformation:
        return kEventTypeInformation;
    case kWarning:
        return kEventTypeWarning;
    case kError:
        return kEventTypeError;
    default:
        // Only the low half is kept: 0x10004 gives 4.
        return static_cast<uint16_t>(eventType & 0xFFFF);
    }
}

LUnicodeString EventLogFormat::FormatLine(const Time& time, uint32_t processId, unsigned int type,
                                          const LWChar* message)
{
    char prefix[96];
    std::snprintf(prefix, sizeof(prefix), "%04u.%02u.%02u %02u:%02u:%02u PID%08X: <", time.year, time.month,
                  time.day, time.hour, time.minute, time.second, static_cast<unsigned int>(processId));
    LUnicodeString line;
    AppendAscii(line, prefix);
    line.Append(GetTag(type));
    line.Append(LW("> "));
    if (message)
    {
        line.Append(message);
    }
    line.Append(LW('\n'));
    return line;
}

bool EventLogFormat::EncodeForLogFile(const LUnicodeString& line, LBuffer& bytes)
{
    // Cleared first, so a rejected line leaves no bytes of an earlier call behind.
    bytes.Assign(nullptr, 0);
    const LWChar* text = line.Str();
    const unsigned int length = line.Length();
    // The first pass checks every character and counts the added carriage returns: "a\nb" grows
    // from 3 to 4 bytes.
    unsigned int size = length;
    for (unsigned int i = 0; i < length; ++i)
    {
        if (static_cast<uint16_t>(text[i]) > 0xFF)
        {
            return false;
        }
        if (NeedsCarriageReturn(text, i))
        {
            ++size;
        }
    }
    if (size == 0)
    {
        return true;
    }
    bytes.SetSize(size);
    unsigned char* out = bytes.Lock();
    // This pass must apply the same line-feed test as the counting pass, or the writes would not
    // match the size set above.
    for (unsigned int i = 0; i < length; ++i)
    {
        if (NeedsCarriageReturn(text, i))
        {
            *out++ = '\r';
        }
        *out++ = static_cast<unsigned char>(text[i]);
    }
    bytes.Unlock();
    return true;
}
