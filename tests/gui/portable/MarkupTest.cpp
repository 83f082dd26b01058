// The markup of the text boxes: plain text, bold ranges and hyperlinks.

#include "gui/portable/Markup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

// "plain|b<start>-<end>|h<number>:<start>-<end>": the text in ASCII (CR as \r,
// other code units outside 0x20..0x7E as \x<hex>), then the bold ranges, then
// the links.
std::string Describe(const Markup& markup)
{
    std::string result;
    for (unsigned int i = 0; i < markup.m_text.Length(); ++i)
    {
        const unsigned int unit = markup.m_text.Str()[i];
        if (unit == '\r')
        {
            result += "\\r";
        }
        else if (unit >= 0x20 && unit < 0x7F)
        {
            result += static_cast<char>(unit);
        }
        else
        {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\x%X", unit);
            result += escaped;
        }
    }
    char range[64];
    for (const Markup::Bold& bold : markup.m_bold)
    {
        std::snprintf(range, sizeof range, "|b%d-%d", bold.m_start, bold.m_end);
        result += range;
    }
    for (const Markup::Link& link : markup.m_links)
    {
        std::snprintf(range, sizeof range, "|h%u:%d-%d", link.m_number, link.m_start, link.m_end);
        result += range;
    }
    return result;
}

struct ScanCase
{
    const LWChar* markup;
    const char* expected;
};

TEST(MarkupTest, ScansTagsAndLeavesEverythingElseAsItIs)
{
    const ScanCase cases[] = {
        // Ranges.
        {LW("{b}Bold{\\b} text"), "Bold text|b0-4"},
        {LW("{h16}Help{\\h}"), "Help|h16:0-4"},
        {LW("Press {h3}here{\\h} or {h4}there{\\h}."), "Press here or there.|h3:6-10|h4:14-19"},
        {LW("{b}a{\\b}{h1}b{\\h}{b}c{\\b}"), "abc|b0-1|b2-3|h1:1-2"},
        {LW("{h}zero{\\h}"), "zero|h0:0-4"},
        {LW("{h0016}x{\\h}"), "x|h16:0-1"},
        {LW("{b}{\\b}"), "|b0-0"},
        {LW("{h1}a{\\h} {h1}b{\\h}"), "a b|h1:0-1|h1:2-3"},
        // A brace that does not start a complete tag.
        {LW("{"), "{"},
        {LW("a { b"), "a { b"},
        {LW("{c}"), "{c}"},
        {LW("{h1x"), "{h1x"},
        {LW("{h1x}a{\\h}"), "{h1x}a{\\h}"},
        {LW("{h-1}a"), "{h-1}a"},
        {LW("{{b}x{\\b}"), "{x|b1-2"},
        {LW("{B}x{\\B} {H1}y"), "{B}x{\\B} {H1}y"},
        {LW("{\\b}{\\h}"), "{\\b}{\\h}"},
        // Truncated tags at the end of the text.
        {LW("x{"), "x{"},
        {LW("x{h"), "x{h"},
        {LW("x{h12"), "x{h12"},
        {LW("x{b"), "x{b"},
        {LW("{b}x{\\b"), "x{\\b"},
        {LW("{h2}x{\\"), "x{\\"},
        // No nesting: inside a range only its own end tag counts.
        {LW("{b}a{h1}b{\\h}c{\\b}"), "a{h1}b{\\h}c|b0-11"},
        {LW("{h1}a{b}b{\\b}{\\h}"), "a{b}b{\\b}|h1:0-9"},
        {LW("{b}a{b}b{\\b}c{\\b}"), "a{b}bc{\\b}|b0-5"},
        {LW("{b}x{\\h}y{\\b}"), "x{\\h}y|b0-6"},
        // Unterminated ranges keep their text and get no formatting.
        {LW("x{b}bold"), "xbold"},
        {LW("x{h2}link"), "xlink"},
        {LW("{b}a{\\b}{h5}rest"), "arest|b0-1"},
        // Line feeds go before the markup is read.
        {LW("one\r\ntwo"), "one\\rtwo"},
        {LW("\n\n"), ""},
        {LW("{b\n}x{\\\nb}"), "x|b0-1"},
        // Link numbers: up to the largest whose input 0xFF80 + n stays below the
        // no-input value 0xFFFF. A larger one is a tag all the same, but its text
        // is no link, however many digits it has.
        {LW("{h126}x{\\h}"), "x|h126:0-1"},
        {LW("{h127}x{\\h}"), "x"},
        {LW("{h128}x{\\h} {h17}y{\\h}"), "x y|h17:2-3"},
        {LW("{h300}x{\\h}"), "x"},
        {LW("{h4294901887}x{\\h}"), "x"},
        {LW("{h4294967296}x{\\h}"), "x"},
        {LW("{h99999999999999999999999999}x{\\h}"), "x"},
        {LW("{h0000000000000000000000000016}x{\\h}"), "x|h16:0-1"},
        {LW("{h0000000000000000000000000126}x{\\h}"), "x|h126:0-1"},
        {LW("{h127}x"), "x"},
        {LW("{h127}x{\\b}"), "x{\\b}"},
        {LW(""), ""},
    };
    for (const ScanCase& c : cases)
    {
        EXPECT_EQ(c.expected, Describe(Markup::Scan(LUnicodeString(c.markup))));
    }
}

TEST(MarkupTest, EmbeddedZerosAndCharactersBeyondAsciiAreText)
{
    const LWChar units[] = {'{', 'b', '}', 'a', 0, 0x00E9, '{', '\\', 'b', '}', 0xD83D, 0xDE00};
    const Markup markup = Markup::Scan(LUnicodeString(units, sizeof units / sizeof units[0]));
    EXPECT_EQ("a\\x0\\xE9\\xD83D\\xDE00|b0-3", Describe(markup));
}

// Random texts from a fixed seed, made of whole tags, parts of tags and text.
TEST(MarkupTest, RandomTextsGiveConsistentRanges)
{
    const char* const pieces[] = {"{b}", "{\\b}", "{h", "{h7}", "{h}", "{\\h}", "{",   "}",    "\\",    "b",
                                  "h",   "0",     "42", "x",    "\r",  "\n",    "{\\", "{\\b", "{h127}"};
    std::mt19937 random(20261218);
    std::uniform_int_distribution<size_t> pick(0, sizeof pieces / sizeof pieces[0] - 1);
    std::uniform_int_distribution<unsigned int> count(0, 24);
    unsigned int withRanges = 0;
    for (int round = 0; round < 20000; ++round)
    {
        std::basic_string<LWChar> input;
        for (unsigned int n = count(random); n > 0; --n)
        {
            for (const char* piece = pieces[pick(random)]; *piece; ++piece)
            {
                input.push_back(static_cast<LWChar>(*piece));
            }
        }
        std::basic_string<LWChar> withoutLineFeeds;
        std::remove_copy(input.begin(), input.end(), std::back_inserter(withoutLineFeeds), LWChar('\n'));

        const Markup markup =
            Markup::Scan(LUnicodeString(input.data(), static_cast<unsigned int>(input.size())));
        const std::basic_string<LWChar> output(markup.m_text.Str(), markup.m_text.Length());
        SCOPED_TRACE(
            Describe(Markup::Scan(LUnicodeString(input.data(), static_cast<unsigned int>(input.size())))));

        // The output is what is left of the input when tags are taken out.
        ASSERT_LE(output.size(), withoutLineFeeds.size());
        size_t matched = 0;
        for (size_t i = 0; i < withoutLineFeeds.size() && matched < output.size(); ++i)
        {
            if (withoutLineFeeds[i] == output[matched])
            {
                ++matched;
            }
        }
        ASSERT_EQ(output.size(), matched);

        // Ranges lie inside the output, in order, without overlapping.
        std::vector<std::pair<int, int>> ranges;
        for (const Markup::Bold& bold : markup.m_bold)
        {
            ranges.emplace_back(bold.m_start, bold.m_end);
        }
        for (const Markup::Link& link : markup.m_links)
        {
            ranges.emplace_back(link.m_start, link.m_end);
            ASSERT_LE(link.m_number, Markup::kLargestLinkNumber);
        }
        std::sort(ranges.begin(), ranges.end());
        int previousEnd = 0;
        for (const std::pair<int, int>& range : ranges)
        {
            ASSERT_LE(previousEnd, range.first);
            ASSERT_LE(range.first, range.second);
            previousEnd = range.second;
        }
        ASSERT_LE(previousEnd, static_cast<int>(output.size()));
        withRanges += ranges.empty() ? 0 : 1;

        // Without braces nothing but the line feeds changes, and scanning again
        // changes nothing.
        if (withoutLineFeeds.find('{') == std::basic_string<LWChar>::npos)
        {
            ASSERT_EQ(withoutLineFeeds, output);
            ASSERT_TRUE(ranges.empty());
            const Markup again = Markup::Scan(markup.m_text);
            ASSERT_EQ(Describe(markup), Describe(again));
        }
    }
    // The inputs did exercise the tags.
    EXPECT_GT(withRanges, 5000u);
}

} // namespace
