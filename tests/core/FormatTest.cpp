#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include "lcommon/core/LUnicodeString.h"
#include "lcommon/core/platform/LPortable.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <iterator>
#include <string>

using TestSupport::U16;

namespace
{

// The portable formatter on its own (in the Windows build this holds it
// against FormatMessageW, which LUnicodeString::Format uses there).
std::u16string PortableFormat(const LWChar* format, ...)
{
    LWChar buffer[1024];
    va_list args;
    va_start(args, format);
    const uint32_t length = LPortable::FormatFromString(format, buffer, 1024, &args);
    va_end(args);
    if (length == 0 && LPlatform::GetLastErrorCode() != 0)
    {
        return u"<error " + std::u16string(1, char16_t('0' + LPlatform::GetLastErrorCode() % 10)) + u">";
    }
    buffer[length] = 0;
    return U16(buffer);
}

template <class... Args> void ExpectFormat(const char16_t* expected, const LWChar* format, Args... args)
{
    EXPECT_EQ(expected, U16(LUnicodeString::Format(format, args...)))
        << "format: " << U16(LUnicodeString(format)).size();
    LPlatform::SetLastErrorCode(0);
    EXPECT_EQ(expected, PortableFormat(format, args...)) << "portable";
}

} // namespace

TEST(Format, InsertForms)
{
    ExpectFormat(u"7-x", LW("%1!d!-%2!s!"), 7, LW("x"));
    ExpectFormat(u"bare", LW("%1"), LW("bare"));
    ExpectFormat(u"4000000000", LW("%1!u!"), 4000000000u);
    ExpectFormat(u"-5", LW("%1!d!"), -5);
    ExpectFormat(u"BEEF", LW("%1!X!"), 0xBEEFu);
    ExpectFormat(u"05 ABC", LW("%1!02X! %2!02X!"), 5u, 0xABCu);
    ExpectFormat(u"C0000023 0000001F", LW("%1!08X! %2!08X!"), 0xC0000023u, 0x1Fu);
    ExpectFormat(u"b a", LW("%2 %1"), LW("a"), LW("b"));
    ExpectFormat(u"x and x", LW("%1!s! and %1!s!"), LW("x"));
    ExpectFormat(u"abcdefghijk", LW("%1%2%3%4%5%6%7%8%9%10%11"), LW("a"), LW("b"), LW("c"), LW("d"), LW("e"),
                 LW("f"), LW("g"), LW("h"), LW("i"), LW("j"), LW("k"));
    ExpectFormat(u"11:10 1:1", LW("%11!d!:%10!u! %1!d!:%1!u!"), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10u, 11);
    ExpectFormat(u"Unexpected result while opening process (process Id: 1234, last error: 5)",
                 LW("Unexpected result while opening process (process Id: %1!d!, last error: %2!d!)"), 1234,
                 5);
    ExpectFormat(u"42   |    x|ff", LW("%1!-5d!|%2!5s!|%3!x!"), 42, LW("x"), 255u);
    ExpectFormat(u"narrow n w c", LW("%1!S! %2!hs! %3!ls! %4!lc!"), "narrow", "n", LW("w"), LWChar('c'));
    ExpectFormat(u"   ab|(null)", LW("%1!5.2s!|%2"), LW("abcdef"), static_cast<const LWChar*>(nullptr));
    ExpectFormat(u"0xff +5 -0042 A   |4464", LW("%1!#x! %2!+d! %3!05d! %4!-4X!|%5!hd!"), 255u, 5, -42, 10u,
                 70000);
    ExpectFormat(u"1099511627776 10 010 007", LW("%1!I64u! %2!o! %3!#o! %4!.3d!"), uint64_t(1) << 40, 8u, 8u,
                 7);
    ExpectFormat(u"l3", LW("%123"), LW("a"), LW("b"), LW("c"), LW("d"), LW("e"), LW("f"), LW("g"), LW("h"),
                 LW("i"), LW("j"), LW("k"), LW("l"));
}

TEST(Format, EscapesAndEnd)
{
    ExpectFormat(u"3%\r\n", LW("%1!d!%%%n"), 3);
    ExpectFormat(u"100% . !", LW("100%% %. %!"));
    ExpectFormat(u"x", LW("%1%0trailing"), LW("x"));
    ExpectFormat(u"a\tbbczd", LW("a%tb%bc%zd"));
    ExpectFormat(u"x", LW("x%0"));
    // Line breaks of the text come out as CR LF.
    ExpectFormat(u"a\r\nb\r\nc\r\nd\r\n\r\ne", LW("a\nb\r\nc\rd\n\ne"));
}

TEST(Format, EmptyResultsAndLongResults)
{
    EXPECT_EQ(0u, LUnicodeString::FormatVa(LUnicodeString(), nullptr).Length());
    EXPECT_EQ(u"", U16(LUnicodeString::Format(LW("%1"), LW(""))));
    EXPECT_EQ(u"", U16(LUnicodeString::Format(LW("%1!s!%2!s!"), LW(""), LW(""))));

    // 256 units of room: longer results take one or more doublings and come back whole.
    for (unsigned int length : {255u, 256u, 300u, 511u, 512u, 5000u})
    {
        const std::u16string text(length, u'q');
        LUnicodeString insert;
        for (char16_t c : text)
        {
            insert.Append(static_cast<LWChar>(c));
        }
        const LUnicodeString result = LUnicodeString::Format(LW("%1"), insert.Str());
        EXPECT_EQ(length, result.Length());
        EXPECT_EQ(text, U16(result));
    }
}

TEST(Format, PortableFormatterBufferRules)
{
    LWChar buffer[8];
    va_list none{};
    LPlatform::SetLastErrorCode(0);
    EXPECT_EQ(7u, LPortable::FormatFromString(LW("1234567"), buffer, 8, &none));
    EXPECT_EQ(u"1234567", U16(buffer));
    EXPECT_EQ(0u, LPortable::FormatFromString(LW("12345678"), buffer, 8, &none));
    EXPECT_EQ(122u, LPlatform::GetLastErrorCode());
    EXPECT_EQ(0u, LPortable::FormatFromString(LW("%1!"), buffer, 8, &none));
    EXPECT_EQ(87u, LPlatform::GetLastErrorCode());
    EXPECT_EQ(0u, LPortable::FormatFromString(LW("%1!q!"), buffer, 8, &none));
    EXPECT_EQ(87u, LPlatform::GetLastErrorCode());
    EXPECT_EQ(0u, LPortable::FormatFromString(LW("%1!99999999999d!"), buffer, 8, &none));
    EXPECT_EQ(87u, LPlatform::GetLastErrorCode());
}

TEST(Format, MalformedFormatThrows)
{
    EXPECT_THROW(LUnicodeString::Format(LW("%1!d"), 5), LUnicodeString::Exception);
    EXPECT_THROW(LUnicodeString::Format(LW("tail %")), LUnicodeString::Exception);
}

namespace
{

// A refused text fails with the formatting exception raised from the formatter
// entry itself; the system formatter's own failures carry no location.
const std::string kRefused =
    "class LUnicodeString __cdecl LUnicodeString::FormatVa(class LUnicodeString,char *)";

template <class... Args> std::string FormatFailure(const LWChar* format, Args... args)
{
    try
    {
        LUnicodeString::Format(format, args...);
        return "<formatted>";
    }
    catch (const LUnicodeString::Exception& e)
    {
        return e.GetLocation() ? e.GetLocation() : "<no location>";
    }
}

} // namespace

// A width or precision that no result could hold is refused before the
// formatter builds anything.
TEST(Format, OversizedFieldsAreRefused)
{
    for (const LWChar* format : {LW("%1!268435455s!"), LW("a %2!-67108864s!"), LW("%1!.67108864d!"),
                                 LW("%1!+#099999999999999999999x!"), LW("%11!5.4294967296s!")})
    {
        const LWChar* const x = LW("x");
        EXPECT_EQ(kRefused, FormatFailure(format, x, x, x, x, x, x, x, x, x, x, x))
            << U16(LUnicodeString(format)).size();
    }
    // The same digits outside an insert are plain text.
    EXPECT_EQ(u"%5!268435455s! 100", U16(LUnicodeString::Format(LW("%%5!268435455s! %1!d!"), 100)));
    EXPECT_EQ(u"268435455", U16(LUnicodeString::Format(LW("%1!d!"), 268435455)));
}

// Fields wider than any text of the system needs are refused too, not only those that no result
// could hold: "%1!67108000s!" would build 134 MB of padding first. 65,536 units is the limit; a
// width or precision "*" (taken from an argument, so unbounded) is refused too.
TEST(Format, FieldsBeyondTheLimitAreRefused)
{
    const LWChar* const x = LW("x");
    for (const LWChar* format :
         {LW("%1!67108000s!"), LW("%1!65537s!"), LW("%1!.65537s!"), LW("%1!1.65537d!"),
          LW("%1!65536s! %2!65537s!"), LW("%1!-0065537X!"), LW("%1!*s!"), LW("%1!.*s!"), LW("%1!-*.5s!")})
    {
        EXPECT_EQ(kRefused, FormatFailure(format, x, x)) << U16(LUnicodeString(format)).size();
    }
    const LUnicodeString widest = LUnicodeString::Format(LW("%1!65536s!|%2!.65536s!"), x, x);
    ASSERT_EQ(65536u + 2, widest.Length());
    EXPECT_EQ(LW('x'), widest.Str()[65535]);
    EXPECT_EQ(u"|x", U16(widest).substr(65536));
    EXPECT_EQ(u"0000000042", U16(LUnicodeString::Format(LW("%1!010d!"), 42)));
}

// Format texts that once cost seconds and a large allocation before failing: a
// selector byte, then the text in single bytes up to the first 0.
TEST(Format, RegressionFormatsAreRefused)
{
    // A ".utf16" file holds the text in UTF-16LE, without selector.
    for (const char* name : {"format-huge-width.txt", "width-67108000.utf16"})
    {
        std::ifstream file(std::string(KELVARN_TEST_DIR "/regressions/") + name, std::ios::binary);
        ASSERT_TRUE(file.good()) << name;
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        LUnicodeString format;
        const bool wide = std::string(name).find(".utf16") != std::string::npos;
        for (size_t i = 0; wide && i + 1 < bytes.size(); i += 2)
        {
            format.Append(static_cast<LWChar>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        for (size_t i = 1; !wide && i < bytes.size() && bytes[i] != 0; ++i)
        {
            format.Append(static_cast<LWChar>(static_cast<unsigned char>(bytes[i])));
        }
        ASSERT_GT(format.Length(), 10u) << name;
        const LWChar* const text = LW("x");
        EXPECT_EQ(kRefused, FormatFailure(format.Str(), text, text, text, text, text, text, text, text, text,
                                          text, text))
            << name;
    }
}

namespace
{

uint32_t PortableFormatInto(LWChar* buffer, uint32_t capacity, const LWChar* format, ...)
{
    va_list args;
    va_start(args, format);
    const uint32_t length = LPortable::FormatFromString(format, buffer, capacity, &args);
    va_end(args);
    return length;
}

} // namespace

// Random formats over the insert grammar's alphabet must never write outside
// the buffer or read arguments that were not passed (the highest number that
// can occur is %11, and eleven arguments are passed).
TEST(Format, PortableFormatterSurvivesArbitraryFormats)
{
    // Tokens rather than characters: the only digits that can follow a % are 1 and 0.
    static const char* const tokens[] = {"%", "%", "!", "!", "1", "1",   "0", "d", "s", "S", "x", "X",  "u",
                                         "-", ".", "#", "h", "l", "I64", "w", "n", "r", "t", "a", "\r", "\n"};
    const LWChar* const text = LW("insert");
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 20000; ++round)
    {
        LWChar format[48];
        unsigned int length = 0;
        for (unsigned int count = next() % 15; count > 0; --count)
        {
            for (const char* token = tokens[next() % (sizeof(tokens) / sizeof(tokens[0]))]; *token; ++token)
            {
                format[length++] = static_cast<LWChar>(*token);
            }
        }
        format[length] = 0;
        LWChar buffer[17];
        buffer[16] = LWChar('#');
        const uint32_t written = PortableFormatInto(buffer, 16, format, text, text, text, text, text, text,
                                                    text, text, text, text, text);
        ASSERT_LT(written, 16u);
        if (written)
        {
            ASSERT_EQ(LWChar(0), buffer[written]);
        }
        ASSERT_EQ(LWChar('#'), buffer[16]);
    }
}
