#pragma once

// Shared pieces of the system-service tests.

#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

// A name no other test process uses: "<base>-<process id>-<counter>".
std::wstring UniqueName(const wchar_t* base);

// The message of an LStringException as std::string.
inline std::string MessageOf(const LStringException& e)
{
    return e.GetMessageText().CStr();
}
// The message of an LUnicodeStringException as std::wstring.
inline std::wstring MessageOf(const LUnicodeStringException& e)
{
    return std::wstring(e.GetMessageText().Str(), e.GetMessageText().Length());
}
inline std::wstring ToStd(const LUnicodeString& text)
{
    return std::wstring(text.Str(), text.Length());
}

// Starts the foundation library once for the whole test program.
class LibraryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;
};

// Milliseconds of a monotonic clock.
unsigned long long NowMs();
