// Log-file lines: a message (UTF-16LE from the fifth byte on, up to its first zero unit) with a
// message type and process id taken from the first four bytes, written the way the log file
// writes it.
//
// Properties: the line is the time stamp, "PID" with eight upper-case hexadecimal digits, the tag
// in angle brackets, the message and one line feed; the tag is one of the three names or "TYPE"
// with a decimal number; and the 8-bit form exists exactly when no character is above U+00FF and is
// the line with every line feed written as CR LF.
#include "tests/fuzz/FuzzSupport.h"

#include "config/portable/EventLogFormat.h"

#include <vector>

using FuzzSupport::Ascii;
using FuzzSupport::SameText;

namespace
{

bool IsDigit(LWChar c)
{
    return c >= LW('0') && c <= LW('9');
}

bool IsUpperHex(LWChar c)
{
    return IsDigit(c) || (c >= LW('A') && c <= LW('F'));
}

void CheckTag(unsigned int type, const LUnicodeString& tag)
{
    static const char* const names[] = {"MESSAGE", "WARNING", "ERROR"};
    if (type < 3)
    {
        FUZZ_CHECK(SameText(tag, Ascii(names[type])));
        return;
    }
    FUZZ_CHECK(tag.Length() > 4 && SameText(tag.Mid(0, 4), Ascii("TYPE")));
    unsigned int i = 4;
    if (tag.Str()[i] == LW('-'))
    {
        ++i;
    }
    FUZZ_CHECK(i < tag.Length());
    for (; i < tag.Length(); ++i)
    {
        FUZZ_CHECK(IsDigit(tag.Str()[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 8192)
    {
        return 0;
    }
    // Small types are the interesting ones; the high bit of the first byte makes the type large.
    const unsigned int type = (data[0] & 0x80) ? 0xFFFFFF00u | data[1] : data[1] % 6;
    const uint32_t processId = static_cast<uint32_t>(data[2]) * 0x01010101u ^ data[3];
    std::vector<LWChar> units = FuzzSupport::Utf16Units(data + 4, size - 4);
    size_t end = 0;
    while (end < units.size() && units[end] != 0)
    {
        ++end;
    }
    units.resize(end);
    units.push_back(0);

    const EventLogFormat::Time time = {2026, 12, 18, 21, 5, 9};
    const LUnicodeString line = EventLogFormat::FormatLine(time, processId, type, units.data());
    const LUnicodeString tag = EventLogFormat::GetTag(type);
    CheckTag(type, tag);

    const LUnicodeString stamp = Ascii("2026.12.18 21:05:09 PID");
    const unsigned int fixed = stamp.Length() + 8 + 3; // the digits and ": <"
    FUZZ_CHECK(line.Length() == fixed + tag.Length() + 2 + end + 1);
    FUZZ_CHECK(SameText(line.Mid(0, stamp.Length()), stamp));
    for (unsigned int i = 0; i < 8; ++i)
    {
        FUZZ_CHECK(IsUpperHex(line.Str()[stamp.Length() + i]));
    }
    FUZZ_CHECK(SameText(line.Mid(stamp.Length() + 8, 3), Ascii(": <")));
    FUZZ_CHECK(SameText(line.Mid(fixed, tag.Length()), tag));
    FUZZ_CHECK(SameText(line.Mid(fixed + tag.Length(), 2), Ascii("> ")));
    FUZZ_CHECK(FuzzSupport::SameUnits(line.Mid(fixed + tag.Length() + 2, static_cast<unsigned int>(end)),
                                      units.data(), end));
    FUZZ_CHECK(line.Str()[line.Length() - 1] == LW('\n'));

    LBuffer bytes;
    bool representable = true;
    std::vector<unsigned char> expected;
    for (unsigned int i = 0; i < line.Length(); ++i)
    {
        const uint16_t c = static_cast<uint16_t>(line.Str()[i]);
        representable = representable && c <= 0xFF;
        if (c == '\n')
        {
            expected.push_back('\r');
        }
        expected.push_back(static_cast<unsigned char>(c));
    }
    const bool encoded = EventLogFormat::EncodeForLogFile(line, bytes);
    FUZZ_CHECK(encoded == representable);
    if (!encoded)
    {
        FUZZ_CHECK(bytes.Size() == 0);
        return 0;
    }
    FUZZ_CHECK(bytes.Size() == expected.size());
    for (unsigned int i = 0; i < bytes.Size(); ++i)
    {
        FUZZ_CHECK(bytes.Data()[i] == expected[i]);
    }
    return 0;
}
