/*
 * Copies LWChar text one unit at a time, so surrogates pass through unchanged.
 */
#include "TestSupport.h"

std::u16string U16(const LWChar* text)
{
    std::u16string result;
    // A null pointer gives an empty string.
    for (unsigned int i = 0; text && text[i]; ++i)
    {
        result.push_back(static_cast<char16_t>(text[i]));
    }
    return result;
}

std::u16string U16(const LUnicodeString& text)
{
    std::u16string result;
    for (unsigned int i = 0; i < text.Length(); ++i)
    {
        result.push_back(static_cast<char16_t>(text.Data()[i]));
    }
    return result;
}
