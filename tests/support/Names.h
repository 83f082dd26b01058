#pragma once

// Names no other test process uses.

#include <string>

namespace TestSupport
{

// "<base>-<process id>-<counter>".
std::wstring UniqueName(const wchar_t* base);
// A path in the temporary folder that starts with `stem` and is unique to this call.
std::wstring TempPath(const wchar_t* stem);

} // namespace TestSupport
