#pragma once

// Shared pieces of the system-service tests.

#include "lcommon/core/LException.h"
#include "lcommon/core/LUnicodeString.h"
#include "tests/support/Exceptions.h"
#include "tests/support/Names.h"
#include "tests/support/Registry.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

using TestSupport::MessageOf;
using TestSupport::RegistryTestKey;
using TestSupport::ToStd;
using TestSupport::UniqueName;

// The exact message of a text exception, as these tests compare it (the message of any other
// exception of the hierarchy is TestSupport::MessageOf's UTF-8 text).
inline std::wstring MessageOf(const LUnicodeStringException& e)
{
    return TestSupport::WideMessageOf(e);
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
