#pragma once

// Text conversion for tests: the system's strings as standard strings, and UTF-8 / UTF-16.

#include "lcommon/core/LUnicodeString.h"

#include <string>

namespace TestSupport
{

// The code units of a text, for readable comparisons in both builds.
std::u16string U16(const LUnicodeString& text);
std::u16string U16(const LWChar* text);
// A text of the system made of the code units of `text`.
LUnicodeString ToLUnicode(const std::u16string& text);
// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const std::u16string& text);
std::string Utf8(const LUnicodeString& text);

#ifdef _WIN32
// The code units of a text as std::wstring (wchar_t is 16 bits on this target).
std::wstring ToStd(const LUnicodeString& text);
// UTF-8 to UTF-16 and back.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);
// `text` without its line feeds (a rich-edit text box keeps only the carriage returns).
std::wstring WithoutLineFeeds(const std::wstring& text);
#endif

} // namespace TestSupport
