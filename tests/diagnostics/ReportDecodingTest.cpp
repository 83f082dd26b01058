#include "diagnostics/portable/SystemInformationReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::u16string Decode(const std::vector<unsigned char>& bytes)
{
    LBuffer file(bytes.data(), static_cast<unsigned int>(bytes.size()));
    const LUnicodeString text = DecodeSystemInformationReport(file);
    return std::u16string(reinterpret_cast<const char16_t*>(text.Str()), text.Length());
}

struct Case
{
    const char* what;
    std::vector<unsigned char> bytes;
    std::u16string report;
};

TEST(SystemInformationReport, DecodesUtf16AndAnsiUpToTheFirstZero)
{
    const Case cases[] = {
        {"empty file", {}, u""},
        {"one byte of 8-bit text", {'A'}, u"A"},
        {"mark alone", {0xFF, 0xFE}, u""},
        {"mark and an odd byte", {0xFF, 0xFE, 'x'}, u""},
        {"UTF-16 text", {0xFF, 0xFE, 'O', 0, 'S', 0, 0x1B, 0x04}, u"OS\u041B"},
        {"UTF-16 text with an odd last byte", {0xFF, 0xFE, 'a', 0, 'b', 0, 'c'}, u"ab"},
        {"UTF-16 text stops at a zero unit", {0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}, u"a"},
        {"UTF-16 zero unit first", {0xFF, 0xFE, 0, 0, 'b', 0}, u""},
        {"8-bit text", {'O', 'S', ' ', '6', '.', '1'}, u"OS 6.1"},
        {"8-bit text stops at a zero byte", {'a', 'b', 0, 'c'}, u"ab"},
        {"8-bit text starting with a zero", {0, 'c'}, u""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Decode(c.bytes), c.report) << c.what;
    }
}

TEST(SystemInformationReport, ReadsAUnitSplitAcrossAnyAlignment)
{
    // The bytes after the mark start at an odd address when the buffer does.
    std::vector<unsigned char> bytes = {0xFF, 0xFE};
    for (char16_t c : std::u16string(u"System Summary\r\nItem\tValue"))
    {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    EXPECT_EQ(Decode(bytes), u"System Summary\r\nItem\tValue");
}

} // namespace
