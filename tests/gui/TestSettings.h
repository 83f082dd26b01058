#pragma once

// A stand-in for the settings exports of kelvarn.exe (PSE_GetString,
// PSE_GetInteger) and for PSE_GetUserInterfaceModulePathName, for the tests
// of the GUI: a small table that the tests fill. Unset settings read as the
// empty text and 0, except what every window reads: the product name "Kelvarn
// Test", the language selection allowed, and the stand-in's current language;
// the module path is the test program's own until a test sets another.

#include <string>

namespace TestSettings
{

void SetString(const std::wstring& name, const std::wstring& value);
void SetInteger(const std::wstring& name, unsigned int value);
// The path PSE_GetUserInterfaceModulePathName reports (empty: the test program's path).
void SetModulePath(const std::wstring& path);
// Forgets every setting and the module path.
void Clear();

} // namespace TestSettings
