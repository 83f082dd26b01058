// The export table of the packaged kelvarn.exe, read from the file's PE export
// directory: every function of the interface and the version item under their
// plain names, the item in writable data.

#include "tests/support/TestPaths.h"
#include "tests/support/pe/PeFile.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

namespace
{

// Compares the export directory of the packaged executable with a fixed list of names. One map
// from ReadExports feeds the whole test: each listed function must be present and lie in an
// executable section, then the version item must lie in a writable, non-executable one. A last
// pass searches the names in mangled form for any listed function. ASSERT stands where the next
// step needs the result, EXPECT where the test can usefully go on.
const char* const kFunctions[] = {
    "PSE_CollectSystemInformation",
    "PSE_DisplayExceptionMessage",
    "PSE_GetCurrentLanguage",
    "PSE_GetHostProcessId",
    "PSE_GetInteger",
    "PSE_GetNativeOsVersion",
    "PSE_GetOverlay2",
    "PSE_GetString",
    "PSE_GetUserInterfaceModulePathName",
    "PSE_IsGuiAvailable",
    "PSE_IsPathDefined",
    "PSE_IsTransceiverValid",
    "PSE_LoadString",
    "PSE_LogErrorEvent",
    "PSE_LogInformationEvent",
    "PSE_LogWarningEvent",
    "PSE_MemoryAlloc",
    "PSE_MemoryFree",
    "PSE_NoGuiReportError",
    "PSE_ReadInteger",
    "PSE_ReadString",
    "PSE_RunHelper",
    "PSE_SetCurrentLanguage",
    "PSE_SetInteger",
    "PSE_SetString",
    "PSE_ThrowStringException",
    "PSE_WriteInteger",
    "PSE_WriteRegFile",
    "PSE_WriteString",
    "PSC_GetErrorInformation",
    "PSC_LoadString",
    "PSC_Uninitialize",
    "PSA_Uninitialize",
    "PSA_DummyFunction",
};

} // namespace

TEST(ExportTable, EveryInterfaceNameIsExportedUnmangled)
{
    TestSupport::PeFile executable;
    ASSERT_TRUE(executable.Load(TestPaths::kDistExecutable))
        << TestSupport::Narrow(TestPaths::kDistExecutable) << " " << executable.Error();
    const std::map<std::string, TestSupport::PeFile::Export> exports = executable.ReadExports();
    // An empty map would fail at the first name anyway; checked here, the message names the file
    // instead of one function.
    ASSERT_FALSE(exports.empty()) << "no export directory in "
                                  << TestSupport::Narrow(TestPaths::kDistExecutable);

    for (const char* name : kFunctions)
    {
        auto it = exports.find(name);
        // The next line dereferences the iterator, so a missing name has to end the test.
        ASSERT_NE(exports.end(), it) << name << " is not exported";
        EXPECT_NE(0u, it->second.sectionCharacteristics & IMAGE_SCN_MEM_EXECUTE) << name << " is not code";
    }
    auto version = exports.find("ProtectSdkVersion");
    ASSERT_NE(exports.end(), version) << "ProtectSdkVersion is not exported";
    EXPECT_NE(0u, version->second.sectionCharacteristics & IMAGE_SCN_MEM_WRITE)
        << "ProtectSdkVersion is read-only";
    EXPECT_EQ(0u, version->second.sectionCharacteristics & IMAGE_SCN_MEM_EXECUTE);

    // No interface name is exported in a mangled form besides.
    for (const auto& entry : exports)
    {
        // The Itanium C++ ABI starts mangled names with _Z. Names shorter than two characters
        // compare unequal and are skipped.
        if (entry.first.compare(0, 2, "_Z") != 0)
        {
            continue;
        }
        for (const char* name : kFunctions)
        {
            // A mangled name carries the plain one inside, as _Z14PSE_MemoryFreePv does, so the
            // search covers the whole entry.
            EXPECT_EQ(std::string::npos, entry.first.find(name)) << entry.first;
        }
    }
}
