/*
 * Converts between the library's UTF-16 strings, std::u16string and UTF-8 for the tests. The Utf8
 * overload for library strings goes through U16, so there is one encoder, and it replaces broken
 * surrogates instead of failing.
 */
#include "tests/support/Text.h"

namespace TestSupport
{

std::u16string U16(const LUnicodeString& text)
{
    // Copies by length, so zeros inside the text survive, unlike in the pointer overload below.
    const LWChar* data = text.Str();
    return std::u16string(data, data + text.Length());
}

std::u16string U16(const LWChar* text)
{
    std::u16string result;
    // A null pointer gives an empty string.
    for (unsigned int i = 0; text != nullptr && text[i] != 0; ++i)
    {
        result.push_back(static_cast<char16_t>(text[i]));
    }
    return result;
}

LUnicodeString ToLUnicode(const std::u16string& text)
{
    LUnicodeString result;
    if (!text.empty())
    {
        LWChar* target = result.LockBuffer(static_cast<unsigned int>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            target[i] = static_cast<LWChar>(text[i]);
        }
        result.UnlockBuffer(static_cast<unsigned int>(text.size()));
    }
    return result;
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        // The length check comes before the look at the next unit, so a high surrogate at the very
        // end counts as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            // The increment consumes the low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, which is written below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            // A surrogate without its partner becomes the replacement character U+FFFD.
            c = 0xFFFD;
        }
        if (c < 0x80)
        {
            out += static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8(const LUnicodeString& text)
{
    return Utf8(U16(text));
}

} // namespace TestSupport
