// The environment exports called in-process, without and with the application
// object (GUI available, no partner), and the formatters of the error window.

#include "lcommon/core/LException.h"
#include "lcommon/system/LCommonInit.h"
#include "lcommon/system/LSharedMemory.h"
#include "resources/portable/OverlayManager.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"
#include "sdk/Exports.h"

#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

using TestSupport::ToStd;

namespace
{

// Calls the exports directly in the test process, first with no UserInterface instance, then with
// one shared by a whole suite. The first group proves which exports work on their own; the second
// creates the instance once and resets the language before each test. Returned texts pass through
// Take or are compared as raw null pointers, and overlay blocks go back through PSE_MemoryFree.
// Library start-up and shutdown in main enclose both groups.
const unsigned int kEnglish = 0x409;
const unsigned int kGerman = 0x0007; // the language id of the German string block

// The return value is built before the holder is destroyed, so the caller's wstring does not
// depend on the exported text any more. Tests that expect a null result look at m_text instead.
std::wstring Take(PseString text)
{
    PseStringHolder holder(text);
    return holder.Get();
}

} // namespace

// ---- Without the application object ---------------------------------------------

TEST(ExportsWithoutInstance, MemoryFollowsTheRuntimeAllocator)
{
    ASSERT_FALSE(UserInterface::HasInstance());
    // A request for zero bytes must still give a real block, which has to be freed like any other.
    void* block = PSE_MemoryAlloc(0);
    EXPECT_NE(nullptr, block);
    PSE_MemoryFree(block);
    // Sizes this close to the limit would wrap to a small number if a header or rounding were
    // added unchecked. The answer must be null, not a short block or an exception.
    EXPECT_EQ(nullptr, PSE_MemoryAlloc(SIZE_MAX - 30));
    EXPECT_EQ(nullptr, PSE_MemoryAlloc(SIZE_MAX));
    PSE_MemoryFree(nullptr);
}

TEST(ExportsWithoutInstance, VersionItemIsWritableText)
{
    EXPECT_STREQ("{4F8B2D17-6C3E-4A91-B5D0-2E97C8A1F364}", ProtectSdkVersion);
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38.
    EXPECT_EQ(38u, strlen(ProtectSdkVersion));
    // The item is shared by the whole process, so the first character is put back for later
    // readers. In read-only memory the write itself would fault.
    const char saved = ProtectSdkVersion[0];
    ProtectSdkVersion[0] = '[';
    EXPECT_EQ('[', ProtectSdkVersion[0]);
    ProtectSdkVersion[0] = saved;
}

TEST(ExportsWithoutInstance, RegistryReadsNeedNoInstance)
{
    ASSERT_FALSE(UserInterface::HasInstance());
    EXPECT_EQ(77u, PSE_ReadInteger(L"Protection.Test.NoSuchValue", 77));
    EXPECT_EQ(L"fallback", Take(PSE_ReadString(L"Protection.Test.NoSuchValue", L"fallback")));
    // An empty result is a null pointer, also for a null default.
    PseString empty = PSE_ReadString(L"Protection.Test.NoSuchValue", nullptr);
    EXPECT_EQ(nullptr, empty.m_text);
}

TEST(ExportsWithoutInstance, ThrowStringExceptionKeepsMessageLocationAndLine)
{
    try
    {
        // The text holds a percent sign and something that looks like an insert; getting it back
        // unchanged shows that it is not run through a formatter.
        PSE_ThrowStringException(L"100% %1 unformatted", "void __cdecl Plugin(void)", 42);
    }
    catch (LUnicodeStringException& e)
    {
        EXPECT_EQ(L"100% %1 unformatted", ToStd(e.GetMessageText()));
        EXPECT_STREQ("void __cdecl Plugin(void)", e.GetLocation());
        EXPECT_EQ(42u, e.GetLine());
    }
    try
    {
        // A null text must arrive as an empty message.
        PSE_ThrowStringException(nullptr, "here", 1);
    }
    catch (LUnicodeStringException& e)
    {
        EXPECT_TRUE(e.GetMessageText().IsEmpty());
    }
}

TEST(ExportsWithoutInstance, NoGuiReportErrorWithoutTheBlockRaises)
{
    try
    {
        PSE_NoGuiReportError(0xE1003070u);
        ADD_FAILURE() << "no exception";
    }
    catch (LSharedMemory::UnableToOpenException& e)
    {
        EXPECT_NE(std::wstring::npos, ToStd(e.GetMessageText()).find(L"Unable to open file mapping"));
    }
}

TEST(ExportsWithoutInstance, NativeOsVersionFillsTheNarrowRecord)
{
    OSVERSIONINFOW info;
    // With a zero fill, a field that was never written could pass for an empty service-pack text.
    // The pattern also marks the bytes behind the record.
    memset(&info, 0xCC, sizeof(info));
    PSE_GetNativeOsVersion(&info);
    // The caller passes the wide structure, but the narrow layout is what gets filled: five 4-byte
    // fields and 128 characters make 148 bytes, against 276 for the wide one.
    const OSVERSIONINFOA& narrow = reinterpret_cast<const OSVERSIONINFOA&>(info);
    EXPECT_EQ(148u, narrow.dwOSVersionInfoSize);
    EXPECT_GE(narrow.dwMajorVersion, 5u);
    EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), narrow.dwPlatformId);
    EXPECT_EQ('\0', narrow.szCSDVersion[0]);
    // Nothing beyond the 148 bytes is touched.
    EXPECT_EQ(0xCC, reinterpret_cast<const unsigned char*>(&info)[148]);
}

// ---- With the application object ----------------------------------------------------

class ExportsWithInstance : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The mode values are in place before the instance is created, and
        // SettingsSnapshotAndProcessState later expects the same GUI flag and host process id.
        g_guiAvailable = 1;
        g_partnerMode = false;
        g_hostProcessId = 0;
        UserInterface::CreateInstance();
    }
    static void TearDownTestSuite() { UserInterface::DeleteInstance(); }
    // The language outlives a test, and some tests leave it at German; without this reset the next
    // one would depend on the order of execution.
    void SetUp() override { PSE_SetCurrentLanguage(kEnglish); }
};

TEST_F(ExportsWithInstance, LoadStringGivesTheTextOrANullPointer)
{
    EXPECT_EQ(L"Exit", Take(PSE_LoadString(0x1007)));
    // An unknown id gives a null pointer and no exception.
    PseString missing = PSE_LoadString(0x4242);
    EXPECT_EQ(nullptr, missing.m_text);

    PSE_SetCurrentLanguage(kGerman);
    EXPECT_EQ(kGerman, PSE_GetCurrentLanguage());
    EXPECT_EQ(L"Beenden", Take(PSE_LoadString(0x1007)));
    // The language is also visible as an integer setting, which must follow the setter.
    EXPECT_EQ(kGerman, PSE_GetInteger(L"Protection.Gui.LanguageId"));
}

TEST_F(ExportsWithInstance, OverlayFallsBackToEnglishOnlyWhenAsked)
{
    unsigned char* english = nullptr;
    unsigned __int64 englishSize = 0;
    PSE_GetOverlay2(L"NeutralHelp.htm", 0, &english, &englishSize);
    ASSERT_NE(nullptr, english);
    EXPECT_GT(englishSize, 0u);

    PSE_SetCurrentLanguage(kGerman);
    unsigned char* data = nullptr;
    unsigned __int64 size = 0;
    // The stream exists in English only, so with the fallback flag at 0 the German request fails,
    // and the output pointer must stay null.
    EXPECT_THROW(PSE_GetOverlay2(L"NeutralHelp.htm", 0, &data, &size), OverlayManager::NotFound);
    EXPECT_EQ(nullptr, data);
    PSE_GetOverlay2(L"NeutralHelp.htm", 1, &data, &size);
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(englishSize, size);
    EXPECT_EQ(0, memcmp(english, data, static_cast<size_t>(size)));
    // Both calls handed over a block of their own, so each is freed separately.
    PSE_MemoryFree(data);
    PSE_MemoryFree(english);

    // An empty stream still gives a block to free.
    data = nullptr;
    // Starting at 1 shows that the call really writes the size 0.
    size = 1;
    PSE_GetOverlay2(L"Empty.bin", 0, &data, &size);
    EXPECT_EQ(0u, size);
    EXPECT_NE(nullptr, data);
    PSE_MemoryFree(data);

    // A name the overlay lacks in every language is not found even with the fallback.
    EXPECT_THROW(PSE_GetOverlay2(L"NoSuchStream.bin", 1, &data, &size), OverlayManager::NotFound);
}

TEST_F(ExportsWithInstance, SettingsSnapshotAndProcessState)
{
    PSE_SetString(L"Protection.Test.Text", L"value");
    EXPECT_EQ(L"value", Take(PSE_GetString(L"Protection.Test.Text")));
    // Storing null leaves nothing to read back: the getter then returns a null pointer.
    PSE_SetString(L"Protection.Test.Text", nullptr);
    EXPECT_EQ(nullptr, PSE_GetString(L"Protection.Test.Text").m_text);
    PSE_SetInteger(L"Protection.Test.Number", 5);
    EXPECT_EQ(5u, PSE_GetInteger(L"Protection.Test.Number"));
    // The snapshot only: the registry still lacks the value.
    EXPECT_EQ(9u, PSE_ReadInteger(L"Protection.Test.Number", 9));

    EXPECT_EQ(0u, PSE_GetHostProcessId());
    EXPECT_FALSE(PSE_IsTransceiverValid());
    EXPECT_EQ(1u, PSE_IsGuiAvailable());

    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t longPath[MAX_PATH];
    // The module path may contain short 8.3 names, depending on how the process was started, so
    // the expected value is expanded to long names first.
    GetLongPathNameW(path, longPath, MAX_PATH);
    EXPECT_EQ(std::wstring(longPath), Take(PSE_GetUserInterfaceModulePathName()));
}

TEST_F(ExportsWithInstance, RequestsToThePartnerNeedASession)
{
    try
    {
        PSC_Uninitialize();
        ADD_FAILURE() << "no exception";
    }
    catch (LUnicodeStringException& e)
    {
        EXPECT_NE(std::wstring::npos, ToStd(e.GetMessageText()).find(L"partner mode"));
        EXPECT_STREQ("unsigned int __cdecl PSC_Uninitialize(void)", e.GetLocation());
    }
    unsigned int codes[1];
    unsigned __int64 count = 1;
    unsigned __int64 size = 0;
    EXPECT_THROW(PSC_GetErrorInformation(codes, &count, nullptr, &size), LUnicodeStringException);
    EXPECT_THROW(PSA_Uninitialize(), LUnicodeStringException);
}

TEST_F(ExportsWithInstance, ErrorCodeFormatters)
{
    IGui& gui = UserInterface::Instance().GetGui();
    EXPECT_EQ(L"3.12.4407.52", Take(gui.FormatVersion()));
    struct Case
    {
        unsigned int status;
        const wchar_t* code;
    };
    // 0xE1003070 shrinks to its low digits, 3070, and 0xA1000012 to 12 without leading zeros.
    // 0x61003070 differs from the first only in the top bit and yet is shown whole, as is
    // 0xC0000001; zero still gives one digit.
    const Case cases[] = {
        {0xE1003070u, L"3070"},     {0xA1000012u, L"12"}, {0xC0000001u, L"C0000001"},
        {0x61003070u, L"61003070"}, {0u, L"0"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::wstring(c.code), Take(gui.FormatErrorCode(c.status)));
        EXPECT_EQ(L"3.12.4407.52; " + std::wstring(c.code), Take(gui.FormatVersionAndErrorCode(c.status)));
    }
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    LCommon::Initialize(1);
    // Stays 1 when an exception leaves RUN_ALL_TESTS, so the process then reports failure.
    int result = 1;
    try
    {
        result = RUN_ALL_TESTS();
    }
    catch (LBaseException& e)
    {
        // The location may be null, which %s must not receive.
        fprintf(stderr, "exception %s (%u) escaped the tests\n", e.GetLocation() ? e.GetLocation() : "",
                e.GetLine());
    }
    LCommon::Uninitialize();
    return result;
}
