#include "gui/portable/Markup.h"

#include <string>

namespace
{

typedef std::basic_string<LWChar> Units;

// Whether `tag` (ASCII) stands at `index` of `text`.
bool TagAt(const Units& text, size_t index, const char* tag)
{
    for (size_t i = 0; tag[i] != 0; ++i)
    {
        if (index + i >= text.size() || text[index + i] != static_cast<LWChar>(tag[i]))
        {
            return false;
        }
    }
    return true;
}

// The length of a hyperlink tag "{h<digits>}" at `index` (0 when there is none)
// and its number, or kLargestLinkNumber + 1 for any number larger than
// kLargestLinkNumber (however many digits it has).
size_t LinkTagAt(const Units& text, size_t index, unsigned int& number)
{
    if (!TagAt(text, index, "{h"))
    {
        return 0;
    }
    const unsigned int tooLarge = Markup::kLargestLinkNumber + 1;
    size_t end = index + 2;
    unsigned int value = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    {
        if (value < tooLarge)
        {
            value = value * 10 + static_cast<unsigned int>(text[end] - '0');
            value = value < tooLarge ? value : tooLarge;
        }
        ++end;
    }
    if (end >= text.size() || text[end] != '}')
    {
        return 0;
    }
    number = value;
    return end + 1 - index;
}

// The code units of `source` without its line feeds.
Units WithoutLineFeeds(const LUnicodeString& source)
{
    const LWChar* units = source.Str();
    const unsigned int length = source.Length();
    Units text;
    text.reserve(length);
    for (unsigned int i = 0; i < length; ++i)
    {
        if (units[i] != '\n')
        {
            text.push_back(units[i]);
        }
    }
    return text;
}

// Where the scan stands: outside any range, or inside the range that started
// at `m_rangeStart` of the plain text.
struct ScanState
{
    enum
    {
        kPlain,
        kInBold,
        kInLink
    } m_state = kPlain;
    int m_rangeStart = 0;
    unsigned int m_linkNumber = 0;
};

// The length of the tag at `index` of `text` that the scan takes in `state`
// (0 when the "{" there is ordinary text); a closing tag adds its range, which
// ends at `here` of the plain text, to `result`.
size_t TakeTag(const Units& text, size_t index, int here, ScanState& state, Markup& result)
{
    if (state.m_state == ScanState::kPlain)
    {
        const size_t linkTag = LinkTagAt(text, index, state.m_linkNumber);
        if (linkTag != 0)
        {
            state.m_state = ScanState::kInLink;
            state.m_rangeStart = here;
            return linkTag;
        }
        if (TagAt(text, index, "{b}"))
        {
            state.m_state = ScanState::kInBold;
            state.m_rangeStart = here;
            return 3;
        }
    }
    else if (state.m_state == ScanState::kInBold && TagAt(text, index, "{\\b}"))
    {
        result.m_bold.push_back(Markup::Bold{state.m_rangeStart, here});
        state.m_state = ScanState::kPlain;
        return 4;
    }
    else if (state.m_state == ScanState::kInLink && TagAt(text, index, "{\\h}"))
    {
        if (state.m_linkNumber <= Markup::kLargestLinkNumber)
        {
            result.m_links.push_back(Markup::Link{state.m_linkNumber, state.m_rangeStart, here});
        }
        state.m_state = ScanState::kPlain;
        return 4;
    }
    return 0;
}

} // namespace

Markup Markup::Scan(const LUnicodeString& source)
{
    const Units text = WithoutLineFeeds(source);
    Markup result;
    Units plain;
    plain.reserve(text.size());
    ScanState state;
    size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == '{')
        {
            const size_t tag = TakeTag(text, i, static_cast<int>(plain.size()), state, result);
            if (tag != 0)
            {
                i += tag;
                continue;
            }
        }
        plain.push_back(text[i]);
        ++i;
    }
    result.m_text.Assign(plain.data(), static_cast<unsigned int>(plain.size()));
    return result;
}
