// The markup of the texts shown in the windows' text boxes. The first byte chooses the encoding of
// the rest: with bit 0 set UTF-16LE, otherwise one code unit per byte (so that tags are short
// byte strings for the fuzzer).
//
// Properties:
// - the plain text holds no line feed and is a subsequence of the input without its line feeds;
//   every closed range removed at least its two tags from it;
// - every range lies inside the plain text, the ranges of both kinds are ordered and never
//   overlap (they do not nest), and every link number gives a 32-bit input;
// - scanning is deterministic;
// - a plain text without "{" marked up again with its own ranges scans back to the same result,
//   and such a text without tags scans to itself.
#include "tests/fuzz/FuzzSupport.h"

#include "gui/portable/Markup.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{

typedef std::basic_string<LWChar> Units;

Units UnitsOf(const LUnicodeString& text)
{
    return Units(text.Str(), text.Length());
}

LUnicodeString StringOf(const Units& units)
{
    LUnicodeString text;
    if (!units.empty())
    {
        text.Assign(units.data(), static_cast<unsigned int>(units.size()));
    }
    return text;
}

bool Same(const Markup& left, const Markup& right)
{
    if (!FuzzSupport::SameText(left.m_text, right.m_text) || left.m_bold.size() != right.m_bold.size() ||
        left.m_links.size() != right.m_links.size())
    {
        return false;
    }
    for (size_t i = 0; i < left.m_bold.size(); ++i)
    {
        if (left.m_bold[i].m_start != right.m_bold[i].m_start ||
            left.m_bold[i].m_end != right.m_bold[i].m_end)
        {
            return false;
        }
    }
    for (size_t i = 0; i < left.m_links.size(); ++i)
    {
        const Markup::Link& a = left.m_links[i];
        const Markup::Link& b = right.m_links[i];
        if (a.m_number != b.m_number || a.m_start != b.m_start || a.m_end != b.m_end)
        {
            return false;
        }
    }
    return true;
}

void AppendAscii(Units& units, const std::string& text)
{
    for (const char c : text)
    {
        units.push_back(static_cast<LWChar>(c));
    }
}

// One tag to put in front of the plain character at `position` (or at the end).
struct Tag
{
    int position;
    std::string text;
};

// The plain text with the tags of its ranges put back.
Units Render(const Markup& markup)
{
    std::vector<Tag> tags;
    std::vector<std::pair<int, int>> ranges;
    for (const Markup::Bold& bold : markup.m_bold)
    {
        ranges.emplace_back(bold.m_start, bold.m_end);
    }
    for (const Markup::Link& link : markup.m_links)
    {
        ranges.emplace_back(link.m_start, link.m_end);
    }
    // Ranges in the order of their starts, an empty range before the one that starts where it is;
    // since ranges never overlap, the tags then follow each other in the order of their positions.
    // Empty ranges at one position keep the order of their lists.
    std::vector<size_t> byStart(ranges.size());
    for (size_t i = 0; i < byStart.size(); ++i)
    {
        byStart[i] = i;
    }
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&ranges](size_t a, size_t b) { return ranges[a] < ranges[b]; });
    for (const size_t index : byStart)
    {
        const bool bold = index < markup.m_bold.size();
        const std::string open =
            bold ? "{b}" : "{h" + std::to_string(markup.m_links[index - markup.m_bold.size()].m_number) + "}";
        tags.push_back(Tag{ranges[index].first, open});
        tags.push_back(Tag{ranges[index].second, bold ? "{\\b}" : "{\\h}"});
    }
    const Units text = UnitsOf(markup.m_text);
    Units result;
    size_t next = 0;
    for (int position = 0; position <= static_cast<int>(text.size()); ++position)
    {
        while (next < tags.size() && tags[next].position == position)
        {
            AppendAscii(result, tags[next].text);
            ++next;
        }
        if (position < static_cast<int>(text.size()))
        {
            result.push_back(text[position]);
        }
    }
    FUZZ_CHECK(next == tags.size());
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x10000)
    {
        return 0;
    }
    Units input;
    if (data[0] & 1)
    {
        const std::vector<LWChar> units = FuzzSupport::Utf16Units(data + 1, size - 1);
        input.assign(units.begin(), units.end());
    }
    else
    {
        for (size_t i = 1; i < size; ++i)
        {
            input.push_back(static_cast<LWChar>(data[i]));
        }
    }
    const LUnicodeString source = StringOf(input);
    const Markup markup = Markup::Scan(source);
    FUZZ_CHECK(Same(markup, Markup::Scan(source)));

    Units withoutLineFeeds;
    for (const LWChar unit : input)
    {
        if (unit != LW('\n'))
        {
            withoutLineFeeds.push_back(unit);
        }
    }
    const Units text = UnitsOf(markup.m_text);
    FUZZ_CHECK(text.size() <= withoutLineFeeds.size());
    FUZZ_CHECK(text.find(LW('\n')) == Units::npos);
    size_t matched = 0;
    for (const LWChar unit : withoutLineFeeds)
    {
        if (matched < text.size() && text[matched] == unit)
        {
            ++matched;
        }
    }
    FUZZ_CHECK(matched == text.size());
    // "{b}" "{\b}" and "{h}" "{\h}" are the shortest pairs: 7 units each.
    FUZZ_CHECK(withoutLineFeeds.size() - text.size() >= 7 * (markup.m_bold.size() + markup.m_links.size()));

    const int length = static_cast<int>(text.size());
    std::vector<std::pair<int, int>> ranges;
    for (const Markup::Bold& bold : markup.m_bold)
    {
        ranges.emplace_back(bold.m_start, bold.m_end);
    }
    for (const Markup::Link& link : markup.m_links)
    {
        FUZZ_CHECK(link.m_number <= 0xFFFFFFFFu - Markup::kLinkInputBase);
        ranges.emplace_back(link.m_start, link.m_end);
    }
    for (const auto& range : ranges)
    {
        FUZZ_CHECK(0 <= range.first && range.first <= range.second && range.second <= length);
    }
    for (size_t i = 1; i < markup.m_bold.size(); ++i)
    {
        FUZZ_CHECK(markup.m_bold[i - 1].m_end <= markup.m_bold[i].m_start);
    }
    for (size_t i = 1; i < markup.m_links.size(); ++i)
    {
        FUZZ_CHECK(markup.m_links[i - 1].m_end <= markup.m_links[i].m_start);
    }
    // Across both kinds: sorted by start (ends break ties, so that an empty range comes first), each
    // range begins where the one before it ended or later.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
    {
        FUZZ_CHECK(ranges[i - 1].second <= ranges[i].first);
    }

    if (text.find(LW('{')) == Units::npos)
    {
        FUZZ_CHECK(Same(Markup::Scan(StringOf(Render(markup))), markup));
        const Markup plain = Markup::Scan(markup.m_text);
        FUZZ_CHECK(FuzzSupport::SameText(plain.m_text, markup.m_text));
        FUZZ_CHECK(plain.m_bold.empty() && plain.m_links.empty());
    }
    return 0;
}
