/*
 * Converts texts between LUnicodeString and the single-pointer PseString; what one function
 * allocates, the other frees.
 */
#include "sdk/PseStrings.h"

#include "lcommon/core/LException.h"
#include "sdk/Exports.h"

#include <cstring>

PseString MakePseString(const LUnicodeString& text)
{
    PseString result;
    result.m_text = nullptr;
    const unsigned int length = text.Length();
    if (length == 0)
    {
        return result;
    }
    // The terminator is copied too: 3 characters take (3 + 1) * 2 = 8 bytes.
    const size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(wchar_t);
    result.m_text = static_cast<wchar_t*>(PSE_MemoryAlloc(bytes));
    if (result.m_text == nullptr)
    {
        throw LUnicodeStringException(LW("Unable to allocate memory"), __PRETTY_FUNCTION__, __LINE__);
    }
    memcpy(result.m_text, text.Str(), bytes);
    return result;
}

LUnicodeString TakePseString(PseString text)
{
    // Frees the block even if building the result throws.
    PseStringHolder holder(text);
    return LUnicodeString(holder.Get());
}
