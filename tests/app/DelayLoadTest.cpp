// The common controls are loaded when the first window is created, not when the
// process starts. A system on which they cannot be loaded (here: the loader told
// to refuse them to a copy of the executable) no longer keeps the process from
// starting; the first window then ends it with the exit code of a failure of
// this process instead of leaving the GUI thread to crash or the caller to wait.

#include <windows.h>

#include "tests/support/Files.h"
#include "tests/support/Processes.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <string>

using namespace TestSupport;

namespace
{

const DWORD kFailure = 0xC0000001u;
// A copy of its own name: the loader's per-program settings below apply to this copy only.
const wchar_t kCopyName[] = L"kelvarn-without-common-controls.exe";
const wchar_t kProgramKey[] = L"Software\\Wine\\AppDefaults\\kelvarn-without-common-controls.exe";
const wchar_t kOverridesKey[] =
    L"Software\\Wine\\AppDefaults\\kelvarn-without-common-controls.exe\\DllOverrides";

// Tells the system's loader to refuse the common controls to the copy while it lives
// (an empty override disables a library).
class CommonControlsRefused
{
public:
    CommonControlsRefused()
    {
        HKEY key = nullptr;
        m_set = RegCreateKeyExW(HKEY_CURRENT_USER, kOverridesKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr) == ERROR_SUCCESS &&
                RegSetValueExW(key, L"comctl32", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                               sizeof(wchar_t)) == ERROR_SUCCESS;
        if (key != nullptr)
        {
            RegCloseKey(key);
        }
    }
    ~CommonControlsRefused() { RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey); }
    bool IsSet() const { return m_set; }

private:
    bool m_set = false;
};

} // namespace

TEST(DelayLoad, CommonControlsThatCannotLoadEndTheProcessAtItsFirstWindow)
{
    TempFolder folder(L"kelvarn-app-delayload");
    const std::wstring executable = folder.File(kCopyName);
    ASSERT_TRUE(CopyFileW(TestPaths::kDistExecutable, executable.c_str(), FALSE));

    // "/help" with GUI shows the usage in a window: the first use of the common controls.
    ConfirmedRun outcome;
    {
        CommonControlsRefused refused;
        ASSERT_TRUE(refused.IsSet());
        outcome = RunConfirmingWindows(executable, L"/help", folder.Path(), 60000);
    }
    // Started at all (the loader refuses a missing import with 0xC0000135), and ended as a
    // failure of this process. The report's message box cannot come up here: with the
    // common-controls manifest its controls come from the refused library too.
    EXPECT_EQ(kFailure, outcome.exitCode);

    // The same copy with the common controls shows its window and ends normally.
    ConfirmedRun normal = RunConfirmingWindows(executable, L"/help", folder.Path(), 60000);
    EXPECT_EQ(0u, normal.exitCode);
    EXPECT_EQ(1u, normal.windows.size());
}
