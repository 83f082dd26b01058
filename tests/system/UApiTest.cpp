/*
 * Checks the U-suffixed Windows wrappers and the string conversions their ANSI paths use. The
 * conversion tests call the helpers directly with a caller's stack buffer, and the first wrapper
 * tests take the wide path. AnsiPlatformTest then forces the ANSI path for the length of a test
 * and mostly compares the outcome with the W functions or with known text. The chosen path is
 * shared by the whole process, so the fixture has to switch it back after each test.
 */
#include "lcommon/core/LException.h"
#include "lcommon/system/OsVersion.h"
#include "lcommon/system/UApi.h"

#include "tests/support/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The conversion helpers as the ANSI paths use them.
TEST(CharacterSetConversion, UnicodeToAnsi)
{
    char stack[288];
    // Receives either the stack buffer or a heap block. The caller has to compare it with stack to
    // know whether to free it.
    char* out = stack;

    // Null and empty input both give length 0, but null yields a null pointer while empty yields a
    // terminated buffer.
    EXPECT_EQ(0u, UnicodeStringToAnsiStringWithAllocate(out, nullptr, stack, sizeof(stack), 0, 0, 0));
    EXPECT_EQ(nullptr, out);

    EXPECT_EQ(0u, UnicodeStringToAnsiStringWithAllocate(out, L"", stack, sizeof(stack), 0, 0, 0));
    EXPECT_EQ(stack, out);
    EXPECT_STREQ("", out);

    EXPECT_EQ(11u, UnicodeStringToAnsiStringWithAllocate(out, L"hello world", stack, sizeof(stack), 0, 0, 0));
    EXPECT_EQ(stack, out);
    EXPECT_STREQ("hello world", out);

    // An explicit length converts only that many code units.
    EXPECT_EQ(5u, UnicodeStringToAnsiStringWithAllocate(out, L"hello world", stack, sizeof(stack), 1, 5, 0));
    EXPECT_STREQ("hello", out);

    // 287 characters and the terminator fit the stack buffer; one more needs the heap.
    std::wstring fits(287, L'a');
    EXPECT_EQ(287u, UnicodeStringToAnsiStringWithAllocate(out, fits.c_str(), stack, sizeof(stack), 0, 0, 0));
    EXPECT_EQ(stack, out);
    std::wstring tooLong(288, L'b');
    EXPECT_EQ(288u,
              UnicodeStringToAnsiStringWithAllocate(out, tooLong.c_str(), stack, sizeof(stack), 0, 0, 0));
    ASSERT_NE(stack, out);
    EXPECT_EQ(std::string(288, 'b'), std::string(out));
    // A result other than the stack buffer belongs to the caller and comes from malloc.
    free(out);

    // The minimum reserves room beyond the text.
    EXPECT_EQ(1u, UnicodeStringToAnsiStringWithAllocate(out, L"x", stack, sizeof(stack), 0, 0, 300));
    ASSERT_NE(stack, out);
    EXPECT_STREQ("x", out);
    memset(out, 'y', 300); // the block really holds minimum + 1 bytes
    // Index 300 is the 301st byte, the last one the block has to hold.
    out[300] = 0;
    free(out);
}

TEST(CharacterSetConversion, AnsiToUnicode)
{
    char stack[288];
    wchar_t out[64];

    EXPECT_EQ(0u, AnsiStringToUnicodeStringWithFree(out, nullptr, 0, stack, 0, 0));
    // The buffer is still uninitialized: a count of 0 must end the call before any of it is read.
    EXPECT_EQ(0u, AnsiStringToUnicodeStringWithFree(out, stack, 0, stack, 0, 1));

    // Counted: the count includes the terminator; the stack buffer is not freed.
    strcpy(stack, "hello");
    // The filler makes a missing terminator visible, since the comparison would run on into the #
    // characters.
    wmemset(out, L'#', 64);
    // Six bytes go in, five letters and the terminator; the returned 5 leaves the terminator out.
    EXPECT_EQ(5u, AnsiStringToUnicodeStringWithFree(out, stack, 6, stack, 0, 1));
    EXPECT_EQ(std::wstring(L"hello"), std::wstring(out));

    // Uncounted: up to the terminator; a heap input is freed.
    char* heap = static_cast<char*>(malloc(16));
    strcpy(heap, "file.txt");
    // The input differs from the stack pointer, so the call frees it; freeing it again here would
    // be a double free.
    EXPECT_EQ(8u, AnsiStringToUnicodeStringWithFree(out, heap, 0, stack, 1, 0));
    EXPECT_EQ(std::wstring(L"file.txt"), std::wstring(out));

    // A lone terminator is an empty text.
    stack[0] = 0;
    EXPECT_EQ(0u, AnsiStringToUnicodeStringWithFree(out, stack, 1, stack, 0, 1));
    EXPECT_EQ(0, out[0]);
}

TEST(CharacterSetConversion, RoundTrip)
{
    // Plain ASCII, with control characters, so the texts do not depend on the machine's code page.
    const wchar_t* texts[] = {L"C:\\Program Files\\Kelvarn\\kelvarn.exe", L"a", L"Line 1\r\nLine 2\t!"};
    for (const wchar_t* text : texts)
    {
        char stack[288];
        char* narrow = nullptr;
        unsigned int length =
            UnicodeStringToAnsiStringWithAllocate(narrow, text, stack, sizeof(stack), 0, 0, 0);
        wchar_t wide[288];
        // The count includes the terminator and the result does not: for "a", length is 1, 2 is
        // passed and 1 comes back. Each text fits the stack buffer, so nothing is left to free.
        EXPECT_EQ(length, AnsiStringToUnicodeStringWithFree(wide, narrow, length + 1, stack, 0, 1));
        EXPECT_EQ(std::wstring(text), std::wstring(wide));
    }
}

TEST(CharacterSetWrappers, UnicodePlatformKeepsNamesOutsideTheAnsiCodePage)
{
    InitializeOsVersion(1);
    // Lets the library choose the path itself, unlike the fixture below, which forces it.
    InitializeCharacterSet();
    ASSERT_TRUE(IsUnicodePlatform());

    wchar_t directory[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, directory), 0u);
    // Code page 1252, for one, lacks the Greek and the Chinese character, so a detour through
    // narrow text would change the name there. The process id keeps parallel runs apart.
    std::wstring name = std::wstring(directory) + L"uapi-\x03A9\x20AC\x6587-" +
                        std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE file =
        CreateFileU(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);

    WIN32_FIND_DATAW found;
    // Looks the file up with the W function directly, so a name damaged by the wrapper cannot be
    // found by the same mistake.
    HANDLE search = FindFirstFileW(name.c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    // The search result holds the bare file name, so the directory is cut off before comparing.
    EXPECT_EQ(name.substr(name.find_last_of(L'\\') + 1), std::wstring(found.cFileName));
    EXPECT_TRUE(DeleteFileW(name.c_str()));
}

TEST(CharacterSetWrappers, CreateProcessRecordsTheLastError)
{
    // A writable array rather than a literal, because CreateProcessW may modify the command line
    // in place.
    wchar_t commandLine[] = L"kelvarn-no-such-program.exe";
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    EXPECT_FALSE(CreateProcessU(L"C:\\kelvarn-no-such-program.exe", commandLine, nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &process));
    // Reads the error the wrapper recorded for itself, not the thread's last error, which later
    // calls can overwrite.
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastCreateProcessError());
}

// The ANSI paths, taken on this NT system by setting up the character set as
// for an ANSI-only platform.
class AnsiPlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeOsVersion(1);
        InitializeCharacterSetForPlatform(false);
        // A fatal failure here makes gtest skip the test body, so no ANSI test runs on the wide
        // path by accident; TearDown still runs.
        ASSERT_FALSE(IsUnicodePlatform());
    }
    void TearDown() override
    {
        // Restores the wide path for whatever test comes next in this process. The key handle is
        // closed here too, before the fixture's members, m_testKey among them, are destroyed.
        InitializeCharacterSetForPlatform(true);
        if (m_key != nullptr)
        {
            RegCloseKey(m_key);
        }
    }

    // Opens the key at m_testKey's path, which must already exist, and keeps the handle in m_key.
    // TearDown closes it, so callers must not. Call it once per test: a second call would
    // overwrite the first handle and leak it.
    HKEY CreateTestKey()
    {
        EXPECT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExW(HKEY_CURRENT_USER, TestKeyPath().c_str(), 0, KEY_ALL_ACCESS, &m_key));
        return m_key;
    }

    const std::wstring& TestKeyPath() const { return m_testKey.Path(); }

    TestSupport::RegistryTestKey m_testKey{L"uapi"};
    HKEY m_key = nullptr;
};

TEST_F(AnsiPlatformTest, SetUpReadsTheCodePages)
{
    EXPECT_EQ(GetACP(), GetCharacterSetAnsiCodePage());
    EXPECT_EQ(GetOEMCP(), GetCharacterSetOemCodePage());
    // Only a range can be checked, as the size depends on the machine's code page: 1 for a
    // single-byte page, 2 for a double-byte one.
    EXPECT_GE(GetCharacterSetMaxCharSize(), 1u);
    EXPECT_LE(GetCharacterSetMaxCharSize(), 16u);
}

TEST_F(AnsiPlatformTest, GetVersionExAcceptsOnlyTheWideRecordSizes)
{
    OSVERSIONINFOEXW record;
    memset(&record, 0, sizeof(record));
    // The narrow record is 148 bytes; the two wide ones accepted below are 276 and 284. The size
    // field is how the call tells the layouts apart.
    record.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    // Cleared so that an error left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(GetVersionExU(reinterpret_cast<OSVERSIONINFOW*>(&record)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    OSVERSIONINFOW expected;
    memset(&expected, 0, sizeof(expected));
    expected.dwOSVersionInfoSize = sizeof(expected);
    // The W function is the reference, so the test holds whatever version the system reports to
    // this process.
    ASSERT_TRUE(GetVersionExW(&expected));

    for (DWORD size :
         {static_cast<DWORD>(sizeof(OSVERSIONINFOW)), static_cast<DWORD>(sizeof(OSVERSIONINFOEXW))})
    {
        // Fills the record with junk so that a field the wrapper leaves unwritten fails the
        // comparison. The size has to be set after the fill.
        memset(&record, 0xCC, sizeof(record));
        record.dwOSVersionInfoSize = size;
        ASSERT_TRUE(GetVersionExU(reinterpret_cast<OSVERSIONINFOW*>(&record))) << size;
        EXPECT_EQ(expected.dwMajorVersion, record.dwMajorVersion);
        EXPECT_EQ(expected.dwMinorVersion, record.dwMinorVersion);
        EXPECT_EQ(expected.dwBuildNumber, record.dwBuildNumber);
        EXPECT_EQ(expected.dwPlatformId, record.dwPlatformId);
        EXPECT_EQ(std::wstring(expected.szCSDVersion), std::wstring(record.szCSDVersion));
    }
}

TEST_F(AnsiPlatformTest, RegistryValuesAreConvertedAndGrowTheReadBuffer)
{
    HKEY key = CreateTestKey();
    ASSERT_NE(nullptr, key);

    // A binary value of 1000 bytes needs the temporary buffer enlarged three times.
    std::vector<BYTE> binary(1000);
    for (size_t i = 0; i < binary.size(); ++i)
    {
        // Multiplying by 7 runs through all 256 byte values before repeating, so a lost, shifted
        // or converted stretch is noticed.
        binary[i] = static_cast<BYTE>(i * 7);
    }
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExU(key, L"Binary", 0, REG_BINARY, binary.data(), 1000));
    // Larger than the value on purpose: size must come back as 1000, not as the 1200 passed in.
    std::vector<BYTE> read(1200, 0);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(read.size());
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExU(key, L"Binary", nullptr, &type, read.data(), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    ASSERT_EQ(1000u, size);
    EXPECT_EQ(0, memcmp(binary.data(), read.data(), 1000));

    // Text is written in the ANSI code page and read back as UTF-16.
    const wchar_t text[] = L"Protection settings";
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExU(key, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)));
    wchar_t wide[64];
    size = sizeof(wide);
    // Read with the W function to prove that the registry holds proper text, independent of the
    // wrapper's own reading.
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size));
    EXPECT_EQ(std::wstring(text), std::wstring(wide));

    wmemset(wide, L'#', 64);
    size = sizeof(wide);
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExU(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(std::wstring(text), std::wstring(wide));
    // The text takes 40 bytes, 19 characters and the terminator at two bytes each. The wrapper may
    // report more, but not less.
    EXPECT_GE(size, sizeof(text));

    // Asking for the size only, and a buffer that is too small.
    DWORD needed = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExU(key, L"Text", nullptr, nullptr, nullptr, &needed));
    // A size query has to agree with the full read, or callers that allocate by it would get too
    // little room.
    EXPECT_EQ(size, needed);
    wchar_t small[4];
    size = sizeof(small);
    // Eight bytes cannot hold the 40-byte text. The call fails but still reports the needed size,
    // so a caller can enlarge the buffer and retry.
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExU(key, L"Text", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(needed, size);

    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExU(key, L"Missing", nullptr, nullptr, nullptr, &size));

    HKEY opened = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExU(HKEY_CURRENT_USER, TestKeyPath().c_str(), 0, KEY_READ, &opened));
    RegCloseKey(opened);
}

TEST_F(AnsiPlatformTest, WrappersWithoutAnAnsiFormAreAssertionFailures)
{
    wchar_t target[MAX_PATH];
    try
    {
        // On the ANSI path this wrapper throws instead of returning an error code, so callers
        // cannot mistake it for an ordinary failure.
        QueryDosDeviceU(L"C:", target, MAX_PATH);
        FAIL() << "no exception";
    }
    catch (const LMessageException& e)
    {
        EXPECT_STREQ("Assertion failed, 0", e.GetMessageText());
    }
    DWORD length = MAX_PATH;
    EXPECT_THROW(RegEnumKeyExU(HKEY_CURRENT_USER, 0, target, &length, nullptr, nullptr, nullptr, nullptr),
                 LMessageException);
}

// Packs its variable arguments into the va_list that FormatMessageU expects. The inserts must
// directly follow size, the last named parameter. Message id and language are 0, as the callers
// here format from a string.
DWORD FormatWithArguments(DWORD flags, const wchar_t* format, wchar_t* buffer, DWORD size, ...)
{
    va_list arguments;
    va_start(arguments, size);
    DWORD result = FormatMessageU(flags, format, 0, 0, buffer, size, &arguments);
    va_end(arguments);
    return result;
}

TEST_F(AnsiPlatformTest, FormatMessageConvertsTextsAndStringArguments)
{
    wchar_t buffer[64];
    // The number passes through unchanged while both wide strings need converting, so the wrapper
    // has to tell the inserts apart by their format. %3 has no format and counts as a string.
    // "7-xy-end" gives the 8.
    EXPECT_EQ(
        8u, FormatWithArguments(FORMAT_MESSAGE_FROM_STRING, L"%1!d!-%2!s!-%3", buffer, 64, 7, L"xy", L"end"));
    EXPECT_EQ(std::wstring(L"7-xy-end"), std::wstring(buffer));

    // With an argument array each insert fills one pointer-sized slot and is picked by number, so
    // %2 takes the string first. 42 prints as 0000002A: 4 letters, a space and 8 digits make 13.
    DWORD_PTR array[] = {static_cast<DWORD_PTR>(42), reinterpret_cast<DWORD_PTR>(L"pipe")};
    EXPECT_EQ(13u, FormatMessageU(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, L"%2 %1!08X!",
                                  0, 0, buffer, 64, reinterpret_cast<va_list*>(array)));
    EXPECT_EQ(std::wstring(L"pipe 0000002A"), std::wstring(buffer));

    wchar_t* allocated = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer that receives
    // the block, hence the cast. The caller releases the block with LocalFree.
    EXPECT_EQ(5u, FormatWithArguments(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, L"[%1]",
                                      reinterpret_cast<wchar_t*>(&allocated), 0, L"abc"));
    ASSERT_NE(nullptr, allocated);
    EXPECT_EQ(std::wstring(L"[abc]"), std::wstring(allocated));
    LocalFree(allocated);

    SetLastError(0);
    // The full text has 17 characters and the buffer holds 4. The call fails with 0 rather than
    // cutting the text.
    EXPECT_EQ(0u, FormatWithArguments(FORMAT_MESSAGE_FROM_STRING, L"%1!s! and more", buffer, 4, L"too long"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());

    SetLastError(0);
    EXPECT_EQ(0u, FormatWithArguments(FORMAT_MESSAGE_FROM_STRING, L"text", nullptr, 4));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    // A system message in narrow form, converted back.
    DWORD length = FormatMessageU(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  ERROR_FILE_NOT_FOUND, 0, buffer, 64, nullptr);
    wchar_t expected[64];
    DWORD expectedLength = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          ERROR_FILE_NOT_FOUND, 0, expected, 64, nullptr);
    ASSERT_GT(expectedLength, 0u);
    EXPECT_EQ(expectedLength, length);
    EXPECT_EQ(std::wstring(expected), std::wstring(buffer));
}

TEST_F(AnsiPlatformTest, ModuleNamesAndNamedObjects)
{
    wchar_t expected[MAX_PATH];
    DWORD expectedLength = GetModuleFileNameW(nullptr, expected, MAX_PATH);
    wchar_t path[MAX_PATH];
    EXPECT_EQ(expectedLength, GetModuleFileNameU(nullptr, path, MAX_PATH));
    EXPECT_EQ(std::wstring(expected), std::wstring(path));
    // Too small: cut, terminated, and the size is returned.
    EXPECT_EQ(8u, GetModuleFileNameU(nullptr, path, 8));
    EXPECT_EQ(std::wstring(expected).substr(0, 7), std::wstring(path));

    EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"), GetModuleHandleU(L"kernel32.dll"));

    std::wstring name = L"KelvarnUApiTest-" + std::to_wstring(GetCurrentProcessId());
    HANDLE event = CreateEventU(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    // Opened with the W function, which finds the event only if the wrapper passed the name on
    // intact.
    HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(nullptr, opened);
    CloseHandle(opened);
    // Events and file mappings share one namespace, so the event must be gone before the same name
    // is used for the mapping.
    CloseHandle(event);

    // INVALID_HANDLE_VALUE asks for memory backed by the paging file, which needs an explicit
    // size, here 4096 bytes.
    HANDLE mapping = CreateFileMappingU(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(nullptr, mapping);
    HANDLE openedMapping = OpenFileMappingU(FILE_MAP_READ, FALSE, name.c_str());
    EXPECT_NE(nullptr, openedMapping);
    CloseHandle(openedMapping);
    CloseHandle(mapping);
}

} // namespace
