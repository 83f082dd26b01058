// The log-file line and the event-log record types.

#include "config/portable/EventLogFormat.h"

#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <string>

using TestSupport::U16;

namespace
{

// Builds the string from pointer and size, so a zero byte would count in a comparison and not end
// it.
std::string Bytes(const LBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

const EventLogFormat::Time kAugust26 = {2020, 8, 26, 14, 3, 59};

// The process id is printed as eight upper-case hex digits: 8000 is 0x1F40, hence PID00001F40. The
// formatted line ends in a bare LF, and the CR appears only when the line is encoded for the file.
TEST(EventLogFormatTest, ErrorLineOfProcess8000)
{
    LUnicodeString line =
        EventLogFormat::FormatLine(kAugust26, 8000, EventLogFormat::kError, LW("Disk full"));
    EXPECT_EQ(U16(line), u"2020.08.26 14:03:59 PID00001F40: <ERROR> Disk full\n");

    LBuffer bytes;
    ASSERT_TRUE(EventLogFormat::EncodeForLogFile(line, bytes));
    EXPECT_EQ(Bytes(bytes), std::string("2020.08.26 14:03:59 PID00001F40: <ERROR> Disk full\r\n"));
}

TEST(EventLogFormatTest, TagsOfTheMessageTypes)
{
    struct Case
    {
        unsigned int type;
        const char16_t* tag;
    };
    // Types above 2 have no name and are printed as signed numbers, so 4294967295 gives TYPE-1 and
    // 2147483648 gives the lowest 32-bit value.
    const Case cases[] = {
        {0, u"MESSAGE"},
        {1, u"WARNING"},
        {2, u"ERROR"},
        {3, u"TYPE3"},
        {7, u"TYPE7"},
        {4294967295u, u"TYPE-1"},
        {2147483648u, u"TYPE-2147483648"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(U16(EventLogFormat::GetTag(c.type)), c.tag);
        const EventLogFormat::Time time = {1999, 12, 31, 23, 59, 9};
        std::u16string expected = u"1999.12.31 23:59:09 PIDABCDEF01: <";
        expected += c.tag;
        expected += u"> m\n";
        EXPECT_EQ(U16(EventLogFormat::FormatLine(time, 0xABCDEF01u, c.type, LW("m"))), expected);
    }
}

TEST(EventLogFormatTest, ZeroPaddingAndEmptyMessages)
{
    // A year below 1000 shows the padding to four digits: 987 becomes 0987.
    const EventLogFormat::Time time = {987, 1, 2, 3, 4, 5};
    EXPECT_EQ(U16(EventLogFormat::FormatLine(time, 0, EventLogFormat::kInformation, LW(""))),
              u"0987.01.02 03:04:05 PID00000000: <MESSAGE> \n");
    // A null message counts as an empty one; the space after the tag stays in both cases.
    EXPECT_EQ(U16(EventLogFormat::FormatLine(time, 1, EventLogFormat::kWarning, nullptr)),
              u"0987.01.02 03:04:05 PID00000001: <WARNING> \n");
}

TEST(EventLogFormatTest, MessageIsNotAFormat)
{
    // The percent sequences must come out unchanged, which fails if the message is ever used as a
    // format string itself.
    LUnicodeString line = EventLogFormat::FormatLine(kAugust26, 1, EventLogFormat::kError, LW("%s %1 %d%%"));
    EXPECT_EQ(U16(line), u"2020.08.26 14:03:59 PID00000001: <ERROR> %s %1 %d%%\n");
}

TEST(EventLogFormatTest, EightBitTextMode)
{
    struct Case
    {
        const LWChar* line;
        bool writable;
        std::string bytes;
    };
    const Case cases[] = {
        // Every line feed becomes CR LF; a CR stays as it is, and a CR LF is not doubled.
        {LW("a\nb\n"), true, std::string("a\r\nb\r\n")},
        {LW("a\r\nb"), true, std::string("a\r\nb")},
        {LW("again.\r\n"), true, std::string("again.\r\n")},
        {LW("\n\r\r\n\n\rx\r"), true, std::string("\r\n\r\r\n\r\n\rx\r")},
        // Latin-1 characters are the bytes of the same value.
        {LW("caf\u00E9 \u00FF\u0080\u0001"), true, std::string("caf\xE9 \xFF\x80\x01")},
        {LW(""), true, std::string()},
        // Anything above U+00FF cannot be written.
        {LW("ok \u0100"), false, std::string()},
        {LW("\u4E2D\u6587"), false, std::string()},
        {LW("x\U0001F600"), false, std::string()},
    };
    for (const Case& c : cases)
    {
        // The buffer starts with old content, so each case also shows that encoding replaces it.
        // After a failure the buffer must be empty, without a partly converted line.
        LBuffer bytes(LW("stale"), 10);
        EXPECT_EQ(EventLogFormat::EncodeForLogFile(LUnicodeString(c.line), bytes), c.writable);
        EXPECT_EQ(Bytes(bytes), c.bytes);
    }
}

TEST(EventLogFormatTest, EventTypes)
{
    // Types 0 to 2 have fixed event types and ignore the second argument. Other types take its low
    // 16 bits, so 0xABCD0008 becomes 0x0008.
    EXPECT_EQ(EventLogFormat::GetEventType(0, 0x1234), 4);
    EXPECT_EQ(EventLogFormat::GetEventType(1, 0x1234), 2);
    EXPECT_EQ(EventLogFormat::GetEventType(2, 0x1234), 1);
    EXPECT_EQ(EventLogFormat::GetEventType(7, 0x0010), 0x0010);
    EXPECT_EQ(EventLogFormat::GetEventType(7, 0xABCD0008u), 0x0008);
    EXPECT_EQ(EventLogFormat::kEventId, 61440u);
}

} // namespace
