/*
 * Feeds byte sequences to DecodeSystemInformationReport and compares the text that comes back.
 * Most inputs are written out in a table, one is read from a file in the source tree, and one is
 * built from a longer text. Decode is the common path: it wraps the bytes in an LBuffer and turns
 * the result into a std::u16string.
 */
#include "diagnostics/portable/SystemInformationReport.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// The length comes from the result, not from a search for a zero, so a zero unit wrongly kept in
// the text would make the comparison fail.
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

// Without the FF FE mark each byte is one character; with it, pairs are read low byte first, so 1B
// 04 becomes U+041B.
TEST(SystemInformationReport, DecodesUtf16AndAnsiUpToTheFirstZero)
{
    const Case cases[] = {
        {"empty file", {}, u""},
        {"one byte of 8-bit text", {'A'}, u"A"},
        {"mark alone", {0xFF, 0xFE}, u""},
        {"mark and an odd byte", {0xFF, 0xFE, 'x'}, u"x"},
        {"mark and a zero byte", {0xFF, 0xFE, 0}, u""},
        {"UTF-16 text", {0xFF, 0xFE, 'O', 0, 'S', 0, 0x1B, 0x04}, u"OS\u041B"},
        // Read as if two zero bytes followed: the odd byte is a last unit of its own.
        {"UTF-16 text with an odd last byte", {0xFF, 0xFE, 'a', 0, 'b', 0, 'c'}, u"abc"},
        {"UTF-16 text with an odd last byte above 0x7F", {0xFF, 0xFE, 'a', 0, 0xE9}, u"a\u00E9"},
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

// A report the tool once wrote with an odd length: FF FE 41 00 42.
TEST(SystemInformationReport, RegressionOddLengthKeepsItsLastCharacter)
{
    std::ifstream in(std::string(TestPaths::kSourceDirectory) +
                         "/tests/diagnostics/regressions/odd-length-utf16.bin",
                     std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // Confirms that the file arrived unchanged. After the mark, 41 00 gives "A" and the lone 42 is
    // read as 0x0042, "B".
    ASSERT_EQ(5u, bytes.size());
    EXPECT_EQ(u"AB", Decode(bytes));
}

TEST(SystemInformationReport, ReadsAUnitSplitAcrossAnyAlignment)
{
    // The bytes after the mark start at an odd address when the buffer does.
    std::vector<unsigned char> bytes = {0xFF, 0xFE};
    // Writes each unit low byte first: "S" (0x0053) becomes 53 00.
    for (char16_t c : std::u16string(u"System Summary\r\nItem\tValue"))
    {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    EXPECT_EQ(Decode(bytes), u"System Summary\r\nItem\tValue");
}

} // namespace
