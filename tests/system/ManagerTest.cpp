/*
 * Checks the lifetime of the single Manager instance, the system versions it records and the
 * lookup of module paths. The lifetime tests start and stop the library themselves, while the
 * fixture wraps the others that need it between Initialize and Uninitialize. The instance is
 * global, so a test has to leave the library stopped or the next one starts in the wrong state.
 * Expected versions and paths are mostly read directly from the system in the same process and
 * compared with what the library returns.
 */
#include "lcommon/core/LException.h"
#include "lcommon/core/MemoryManager.h"
#include "lcommon/system/LCommonInit.h"
#include "lcommon/system/OsVersion.h"
#include "lcommon/system/SystemManager.h"
#include "lcommon/system/UApi.h"

#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using LCommon::System::Manager;
using TestSupport::ThrownMessage;
using TestSupport::ToStd;

namespace
{

// Starts the library for one test and stops it afterwards.
class LibraryTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so every body sees a freshly started library.
    // TearDown also runs when an ASSERT ends the body early.
    void SetUp() override { LCommon::Initialize(1); }
    void TearDown() override { LCommon::Uninitialize(); }
};

} // namespace

TEST(ManagerLifetime, InstanceOutsideTheLifetimeIsAnAssertionFailure)
{
    ASSERT_FALSE(Manager::HasInstance());
    EXPECT_EQ("Assertion failed, g_instance != 0",
              ThrownMessage<LMessageException>([] { Manager::Instance(); }));
    // Deleting without an instance does nothing.
    Manager::DeleteInstance();
    EXPECT_FALSE(Manager::HasInstance());
}

TEST(ManagerLifetime, InitializeAndUninitializeCreateAndDestroyTheInstances)
{
    LCommon::Initialize(1);
    EXPECT_TRUE(Manager::HasInstance());
    EXPECT_NE(nullptr, g_memoryManager);
    EXPECT_TRUE(IsUnicodePlatform());
    // A second creation is refused by an assertion, and the check after it shows that the first
    // instance survives the attempt.
    EXPECT_EQ("Assertion failed, g_instance == 0",
              ThrownMessage<LMessageException>([] { Manager::CreateInstance(); }));
    EXPECT_TRUE(Manager::HasInstance());

    LCommon::Uninitialize();
    EXPECT_FALSE(Manager::HasInstance());
    EXPECT_EQ(nullptr, g_memoryManager);
}

TEST_F(LibraryTest, RecordsTheReportedAndTheNativeVersion)
{
    OSVERSIONINFOW reported;
    memset(&reported, 0, sizeof(reported));
    // GetVersionExW rejects a record whose size field is not filled in beforehand.
    reported.dwOSVersionInfoSize = sizeof(reported);
    // Windows may report an older version here to a program whose manifest does not name the
    // running one, so reported and native numbers are compared separately.
    ASSERT_TRUE(GetVersionExW(&reported));
    OSVERSIONINFOA native;
    ASSERT_NE(0u, GetNativeOsVersion(&native));

    const Manager& manager = Manager::Instance();
    EXPECT_FALSE(manager.IsReportedNotNt());
    EXPECT_EQ(reported.dwMajorVersion, manager.GetReportedMajorVersion());
    EXPECT_EQ(reported.dwMinorVersion, manager.GetReportedMinorVersion());
    EXPECT_FALSE(manager.IsNativeNotNt());
    EXPECT_EQ(native.dwMajorVersion, manager.GetNativeMajorVersion());
    EXPECT_EQ(native.dwMinorVersion, manager.GetNativeMinorVersion());
    EXPECT_EQ(native.dwBuildNumber, manager.GetBuildNumber());
    EXPECT_TRUE(manager.SupportsNamespaces());
}

// The first argument rules support out whatever the version: (true, 6) fails although (false, 5)
// passes.
TEST(ManagerNamespaces, NeedNativeNtVersion5OrLater)
{
    EXPECT_TRUE(Manager::SupportsNamespaces(false, 5));
    EXPECT_TRUE(Manager::SupportsNamespaces(false, 10));
    EXPECT_FALSE(Manager::SupportsNamespaces(false, 4));
    EXPECT_FALSE(Manager::SupportsNamespaces(true, 5));
    EXPECT_FALSE(Manager::SupportsNamespaces(true, 6));
}

TEST_F(LibraryTest, ProgramModulePathNameIsTheFullNormalPathOfTheExecutable)
{
    wchar_t expected[1024];
    DWORD length = GetModuleFileNameW(nullptr, expected, 1024);
    ASSERT_GT(length, 0u);
    // A truncated path returns the full buffer size, so a smaller length proves that the text is
    // whole.
    ASSERT_LT(length, 1024u);

    std::wstring path = ToStd(Manager::Instance().GetProgramModulePathName());
    EXPECT_EQ(std::wstring::npos, path.find(L'/'));
    EXPECT_EQ(std::wstring::npos, path.find(L"\\\\"));
    EXPECT_NE(L"\\\\?\\", path.substr(0, 4));
    // Ties the test to the name of its executable; renaming the build target breaks it.
    const std::wstring suffix = L"\\system_manager_test.exe";
    ASSERT_GT(path.size(), suffix.size());
    EXPECT_EQ(suffix, path.substr(path.size() - suffix.size()));
    // The system's own text is already in normal form here.
    EXPECT_EQ(std::wstring(expected), path);
}

TEST_F(LibraryTest, ModulePathNameGrowsTheRoomUntilThePathFits)
{
    wchar_t expected[1024];
    DWORD length = GetModuleFileNameW(nullptr, expected, 1024);
    // More than 9 characters cannot fit in 4 or 8, so the first call below has to grow at least
    // twice.
    ASSERT_GT(length, 9u);
    // Room for 4 characters is doubled several times; so is room for exactly the length.
    EXPECT_EQ(std::wstring(expected), ToStd(LCommon::System::GetModulePathName(nullptr, 4)));
    // The length leaves out the terminating null, so this room is one short, while length + 1 fits
    // at once.
    EXPECT_EQ(std::wstring(expected), ToStd(LCommon::System::GetModulePathName(nullptr, length)));
    EXPECT_EQ(std::wstring(expected), ToStd(LCommon::System::GetModulePathName(nullptr, length + 1)));

    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    std::wstring kernelPath = ToStd(LCommon::System::GetModulePathName(kernel32, 2));
    wchar_t kernelExpected[1024];
    ASSERT_GT(GetModuleFileNameW(kernel32, kernelExpected, 1024), 0u);
    EXPECT_EQ(std::wstring(kernelExpected), kernelPath);
}

TEST_F(LibraryTest, ModulePathNameOfAnInvalidModuleThrowsTheWin32Error)
{
    try
    {
        LCommon::System::GetModulePathName(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10)), 8);
        FAIL() << "no exception";
    }
    catch (const LCommon::System::WindowsErrorException& e)
    {
        EXPECT_NE(0u, e.GetWindowsErrorCode());
    }
}
