#include "tests/support/Text.h"

#include "partner/KelvarnPartner.h"

namespace TestSupport
{

std::wstring ToStd(const LUnicodeString& text)
{
    return std::wstring(text.Str(), text.Length());
}

// The counterpart library converts the same way for its own use.
std::wstring Widen(const std::string& utf8)
{
    return KelvarnPartner::Widen(utf8);
}

std::string Narrow(const std::wstring& text)
{
    return KelvarnPartner::Utf8(text);
}

std::wstring WithoutLineFeeds(const std::wstring& text)
{
    std::wstring result;
    for (wchar_t c : text)
    {
        if (c != L'\n')
        {
            result += c;
        }
    }
    return result;
}

} // namespace TestSupport
