#include "tests/support/Text.h"

#include <windows.h>

namespace TestSupport
{

std::wstring ToStd(const LUnicodeString& text)
{
    return std::wstring(text.Str(), text.Length());
}

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty())
    {
        return std::wstring();
    }
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], size);
    return text;
}

std::string Narrow(const std::wstring& text)
{
    return Utf8(std::u16string(text.begin(), text.end()));
}

} // namespace TestSupport
