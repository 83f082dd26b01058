#pragma once

// The texts of the string sources (res/strings/<language>.txt) as the tests expect them: read by
// the resource tool's reader, escapes resolved, markup and inserts as written.

#include <cstdint>
#include <string>

namespace TestSupport
{

// The text of string `id` in `language`; false when the language file or the id is missing.
bool FindSourceText(std::uint32_t language, std::uint32_t id, std::wstring& text);
// The same; a missing text fails the test and gives the empty string.
std::wstring SourceText(std::uint32_t language, std::uint32_t id);

} // namespace TestSupport
