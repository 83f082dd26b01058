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

} // namespace

Markup Markup::Scan(const LUnicodeString& source)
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

    enum State
    {
        kPlain,
        kInBold,
        kInLink
    };
    Markup result;
    Units plain;
    plain.reserve(text.size());
    State state = kPlain;
    int rangeStart = 0;
    unsigned int linkNumber = 0;
    size_t i = 0;
    while (i < text.size())
    {
        if (text[i] == '{')
        {
            const int here = static_cast<int>(plain.size());
            if (state == kPlain)
            {
                const size_t linkTag = LinkTagAt(text, i, linkNumber);
                if (linkTag != 0)
                {
                    state = kInLink;
                    rangeStart = here;
                    i += linkTag;
                    continue;
                }
                if (TagAt(text, i, "{b}"))
                {
                    state = kInBold;
                    rangeStart = here;
                    i += 3;
                    continue;
                }
            }
            else if (state == kInBold && TagAt(text, i, "{\\b}"))
            {
                result.m_bold.push_back(Bold{rangeStart, here});
                state = kPlain;
                i += 4;
                continue;
            }
            else if (state == kInLink && TagAt(text, i, "{\\h}"))
            {
                if (linkNumber <= kLargestLinkNumber)
                {
                    result.m_links.push_back(Link{linkNumber, rangeStart, here});
                }
                state = kPlain;
                i += 4;
                continue;
            }
        }
        plain.push_back(text[i]);
        ++i;
    }
    result.m_text.Assign(plain.data(), static_cast<unsigned int>(plain.size()));
    return result;
}
