/*
 * Checks the registry export and the file, environment and module helpers of SystemManager against
 * the real system. The export tests fill a key, call WriteRegFile and compare the file with text
 * built from a separate enumeration, or delete the key's content, import the file with reg.exe and
 * read the values back. Two temporary file tests fix the number that names start from, one through
 * the OS call table and one through a function argument, which makes the names predictable. The
 * tests delete their own files, and a link key has to go before the RegistryTestKey above it.
 */
#include "SystemTestSupport.h"

#include "tests/support/Files.h"

#include "config/SystemManager.h"
#include "lcommon/system/LProcess.h"
#include "lcommon/system/OsSeams.h"

#include <sddl.h>

#include <cstring>
#include <map>
#include <vector>

using TestSupport::FileExists;
using TestSupport::ReadFileBytes;
using TestSupport::TempPath;
using TestSupport::WriteFileBytes;

namespace
{

// The names below a key in the registry's own order, read without the code under test.
std::vector<std::wstring> RawEnumerate(const std::wstring& path, bool values)
{
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    // A key that cannot be opened gives the same empty list as a key without entries.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return names;
    }
    // The number of entries is not asked for; the loop ends at the first index that yields no
    // entry.
    for (DWORD i = 0;; ++i)
    {
        wchar_t name[512];
        // Set anew in each round because the call overwrites it: it goes in as the buffer's
        // capacity and comes back as the name's length without the terminator.
        DWORD length = 512;
        LONG result = values ? RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)
                             : RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS)
        {
            break;
        }
        names.push_back(std::wstring(name, length));
    }
    RegCloseKey(key);
    return names;
}

// Returns the text after the byte order mark FF FE. Problems come back as marker texts, so they
// show up in the caller's comparison. Two bytes make one character: a file of 10 bytes gives (10 -
// 2) / 2 = 4.
std::wstring Utf16File(const std::wstring& path)
{
    std::string bytes = ReadFileBytes(path, "<missing>");
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE')
    {
        return L"<no byte order mark>";
    }
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

// Reads a value of any type without expanding variables and reports its type, which is 0 if the
// value is missing. A null name reads the default value.
std::wstring RegistryString(const std::wstring& path, const wchar_t* name, DWORD* type)
{
    wchar_t buffer[512] = {};
    // One character is held back, so the zeroed buffer stays terminated whatever bytes the value
    // holds.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    *type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, type, buffer, &size) !=
        ERROR_SUCCESS)
    {
        return L"<missing>";
    }
    return buffer;
}

// An exported key with every kind of value the export knows.
class ExportTest : public ::testing::Test
{
protected:
    ExportTest() : m_key(L"KelvarnExport") {}

    void SetUp() override
    {
        const std::wstring none;
        SetString(none, L"Path", L"C:\\Data");
        const unsigned char bin[] = {0x01, 0x0A, 0xFF};
        m_key.SetRaw(none, L"Bin", REG_BINARY, bin, 3);
        const DWORD count = 42;
        m_key.SetRaw(none, L"Count", REG_DWORD, &count, 4);
        // Four characters are written out and the literal adds its own terminator, which makes 5 *
        // 2 = 10 bytes: "a", "b" and the empty string that closes the list.
        m_key.SetRaw(none, L"Multi", REG_MULTI_SZ, L"a\0b\0", 10);
        m_key.SetRaw(none, L"NoBytes", REG_BINARY, "", 0);
        // A number too short for its type, as a careless writer leaves it.
        m_key.SetRaw(none, L"Short", REG_DWORD, "\x01\x02", 2);
        SetString(none, L"", L"default");
        SetString(none, L"Quote\"d", L"say \"hi\" to C:\\x\\");
        SetString(none, L"Lines", L"one\r\ntwo");
        // A line break in a name has no place in a format of one line per value; the test below
        // expects this value to be missing from the file.
        SetString(none, L"bad\nname", L"left out");
        const DWORD one = 1;
        m_key.SetRaw(L"Child", L"v", REG_DWORD, &one, 4);
        // Two bytes are just the terminator, so this is an empty string and not a value without
        // data.
        m_key.SetRaw(L"Child\\Grand", L"w", REG_SZ, L"", 2);
        HKEY empty = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, (m_key.Path() + L"\\Empty").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &empty, nullptr);
        RegCloseKey(empty);
        m_file = TempPath(L"KelvarnExport") + L".reg";
    }
    void TearDown() override { DeleteFileW(m_file.c_str()); }

    void SetString(const std::wstring& subKey, const wchar_t* name, const wchar_t* text)
    {
        // The registry counts bytes and the terminator belongs to the data: "default" gives (7 +
        // 1) * 2 = 16.
        m_key.SetRaw(subKey, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }

    RegistryTestKey m_key;
    std::wstring m_file;
};

} // namespace

TEST_F(ExportTest, WritesTheEditorFormat)
{
    SystemManager::WriteRegFile(m_file.c_str(), HKEY_CURRENT_USER, m_key.Path().c_str());

    // 42 is 0x2A, hence dword:0000002A. "Short" has only two of the four bytes a number needs, so
    // it appears as hex with its type number, 4 for REG_DWORD. "Lines" contains a line break that
    // a quoted text cannot hold, so it appears as hex(1), REG_SZ, with 8 characters and the
    // terminator as 18 bytes. In quoted texts, quotes and backslashes get a backslash in front.
    const std::map<std::wstring, std::wstring> lines = {
        {L"Path", L"\"Path\"=\"C:\\\\Data\"\r\n"},
        {L"Bin", L"\"Bin\"=hex:01,0A,FF\r\n"},
        {L"Count", L"\"Count\"=dword:0000002A\r\n"},
        {L"NoBytes", L"\"NoBytes\"=hex:\r\n"},
        {L"Short", L"\"Short\"=hex(4):01,02\r\n"},
        {L"", L"\"\"=\"default\"\r\n"},
        {L"Quote\"d", L"\"Quote\\\"d\"=\"say \\\"hi\\\" to C:\\\\x\\\\\"\r\n"},
        {L"Lines", L"\"Lines\"=hex(1):6F,00,6E,00,65,00,0D,00,0A,00,74,00,77,00,6F,00,00,00\r\n"},
    };
    const std::wstring root = L"HKEY_CURRENT_USER\\" + m_key.Path();
    std::wstring expected = L"Windows Registry Editor Version 5.00\r\n\r\n[" + root + L"]\r\n";
    // The registry promises no order of values, so the expected text follows the order it reports.
    for (const std::wstring& name : RawEnumerate(m_key.Path(), true))
    {
        // Names without an entry in the table add nothing: "Multi" and the name with the line
        // break are expected to be left out of the file.
        auto found = lines.find(name);
        if (found != lines.end())
        {
            expected += found->second;
        }
    }
    expected += L"\r\n";
    std::vector<std::wstring> childs = RawEnumerate(m_key.Path(), false);
    ASSERT_EQ(2u, childs.size());
    for (const std::wstring& child : childs)
    {
        expected += L"[" + root + L"\\" + child + L"]\r\n";
        if (child == L"Child")
        {
            // A key's sub-keys follow directly after its own values. The blank line that ends
            // Child is part of this text; the one that ends Grand is added below.
            expected += L"\"v\"=dword:00000001\r\n\r\n[" + root + L"\\Child\\Grand]\r\n\"w\"=\"\"\r\n";
        }
        expected += L"\r\n";
    }
    EXPECT_EQ(expected, Utf16File(m_file));
}

TEST_F(ExportTest, ExportedFileImportsBack)
{
    SystemManager::WriteRegFile(m_file.c_str(), HKEY_CURRENT_USER, m_key.Path().c_str());
    // The old content has to be gone, or the checks below could read it instead of what the import
    // wrote.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, m_key.Path().c_str()));
    ASSERT_TRUE(RawEnumerate(m_key.Path(), false).empty());

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    LProcess reg;
    // The full path makes sure that the system's own reg.exe runs, whatever the search path holds.
    ASSERT_EQ(0u, reg.Create((std::wstring(system) + L"\\reg.exe").c_str(),
                             (L"import \"" + m_file + L"\"").c_str(), L"", false, SW_HIDE));
    // The exit code is final only once the process has ended, so the wait has to succeed first.
    ASSERT_EQ(1u, reg.Wait(60000, 0));
    ASSERT_EQ(0u, reg.GetExitCode());

    DWORD type = 0;
    EXPECT_EQ(L"C:\\Data", RegistryString(m_key.Path(), L"Path", &type));
    EXPECT_EQ(L"say \"hi\" to C:\\x\\", RegistryString(m_key.Path(), L"Quote\"d", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // This value travelled as hex(1) and still comes back as a string with its line break.
    EXPECT_EQ(L"one\r\ntwo", RegistryString(m_key.Path(), L"Lines", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // The file names the default value with an empty quoted name; the import has to put it back as
    // the default value, which the null name reads.
    EXPECT_EQ(L"default", RegistryString(m_key.Path(), nullptr, &type));
    DWORD count = 0;
    DWORD size = sizeof(count);
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, m_key.Path().c_str(), L"Count", RRF_RT_REG_DWORD,
                                          nullptr, &count, &size));
    EXPECT_EQ(42u, count);
    // Larger than the three bytes expected, so that a value that came back too long would show in
    // its size.
    unsigned char bin[8] = {};
    size = sizeof(bin);
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, m_key.Path().c_str(), L"Bin", RRF_RT_REG_BINARY,
                                          nullptr, bin, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0, std::memcmp(bin, "\x01\x0A\xFF", 3));
    // The size is input as well as output, and the call before left 3 in it, so it is reset within
    // the argument.
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, (m_key.Path() + L"\\Child").c_str(), L"v",
                                          RRF_RT_REG_DWORD, nullptr, &count, &(size = sizeof(count))));
    EXPECT_EQ(1u, count);
    // The short number comes back with its own type and bytes.
    unsigned char shortNumber[8] = {};
    size = sizeof(shortNumber);
    type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, m_key.Path().c_str(), L"Short",
                                          RRF_RT_ANY | RRF_NOEXPAND, &type, shortNumber, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(2u, size);
    EXPECT_EQ(0, std::memcmp(shortNumber, "\x01\x02", 2));
}

TEST(SystemManagerExportTest, KeyWithoutValuesOrChilds)
{
    RegistryTestKey key(L"KelvarnExportEmpty");
    std::wstring file = TempPath(L"KelvarnExportEmpty") + L".reg";
    ASSERT_TRUE(WriteFileBytes(file, "an older file that is replaced"));
    SystemManager::WriteRegFile(file.c_str(), HKEY_CURRENT_USER, key.Path().c_str());
    // Even an empty key gets its section line and the blank line after it, and nothing of the
    // older file remains.
    EXPECT_EQ(L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + key.Path() + L"]\r\n\r\n",
              Utf16File(file));
    DeleteFileW(file.c_str());
}

namespace
{

// The native name of a key below HKEY_CURRENT_USER, as a link value holds it.
std::wstring NativeUserKeyName(const std::wstring& path)
{
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Holds the TOKEN_USER structure and, behind it, the SID it points to. A SID takes at most 68
    // bytes, so 256 are enough.
    unsigned char buffer[256] = {};
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size));
    CloseHandle(token);
    wchar_t* sid = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid));
    std::wstring name = std::wstring(L"\\Registry\\User\\") + sid + L"\\" + path;
    LocalFree(sid);
    return name;
}

// Removes the link key itself; the ordinary delete would follow it.
void DeleteLinkKey(const std::wstring& path)
{
    typedef LONG(WINAPI * DeleteKeyFunction)(HANDLE);
    // The Win32 functions offer no delete for an open handle, so the native one is looked up in
    // ntdll.dll, which is loaded in each Windows process.
    DeleteKeyFunction deleteKey = reinterpret_cast<DeleteKeyFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    HKEY link = nullptr;
    // REG_OPTION_OPEN_LINK opens the link itself. Without it the open would lead to the target,
    // and the delete would hit that key.
    if (deleteKey != nullptr && RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), REG_OPTION_OPEN_LINK,
                                              KEY_ALL_ACCESS, &link) == ERROR_SUCCESS)
    {
        deleteKey(link);
        RegCloseKey(link);
    }
}

// Removes the link key when the test ends, before its parent key is removed
// (the ordinary tree delete would follow the link).
struct LinkKeyRemover
{
    std::wstring path;
    ~LinkKeyRemover() { DeleteLinkKey(path); }
};

} // namespace

TEST(SystemManagerExportTest, LinkKeyIsExportedWithoutFollowingIt)
{
    RegistryTestKey key(L"KelvarnExportLink");
    const DWORD one = 1;
    key.SetRaw(L"Child", L"v", REG_DWORD, &one, 4);
    // A link below the child that points back at the exported key.
    const std::wstring linkPath = key.Path() + L"\\Child\\Loop";
    // Declared after `key` and therefore destroyed before it, also when an ASSERT leaves the test
    // early.
    const LinkKeyRemover remover{linkPath};
    HKEY link = nullptr;
    // Being volatile, the link is kept in memory only and does not outlast the user's loaded hive,
    // even if the test is cut short.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, linkPath.c_str(), 0, nullptr,
                                             REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                                             KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, &link, nullptr));
    const std::wstring target = NativeUserKeyName(key.Path());
    // The target is stored without a terminator, so the size covers the characters alone.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK,
                                            reinterpret_cast<const BYTE*>(target.c_str()),
                                            static_cast<DWORD>(target.size() * sizeof(wchar_t))));
    RegCloseKey(link);
    // The link is in place: opened the ordinary way it leads to the exported key.
    ASSERT_EQ(1u, RawEnumerate(linkPath, false).size());

    std::wstring file = TempPath(L"KelvarnExportLink") + L".reg";
    SystemManager::WriteRegFile(file.c_str(), HKEY_CURRENT_USER, key.Path().c_str());
    const std::wstring root = L"HKEY_CURRENT_USER\\" + key.Path();
    // Loop appears as a section without content: neither its link value nor the keys behind it are
    // written. Following it would lead back to Child and Loop again and again.
    EXPECT_EQ(L"Windows Registry Editor Version 5.00\r\n\r\n[" + root + L"]\r\n\r\n[" + root +
                  L"\\Child]\r\n\"v\"=dword:00000001\r\n\r\n[" + root + L"\\Child\\Loop]\r\n\r\n",
              Utf16File(file));
    DeleteFileW(file.c_str());
}

TEST(SystemManagerExportTest, FailuresCreateNoFile)
{
    RegistryTestKey key(L"KelvarnExportFailures");
    std::wstring file = TempPath(L"KelvarnExportFailures") + L".reg";
    try
    {
        SystemManager::WriteRegFile(file.c_str(), HKEY_CLASSES_ROOT, key.Path().c_str());
        FAIL() << "no exception";
    }
    catch (const LUnicodeStringException& e)
    {
        EXPECT_EQ(L"Invalid base handle", MessageOf(e));
    }
    // The base handle has to be refused before the file is created.
    EXPECT_FALSE(FileExists(file));
    try
    {
        // Likewise the key has to be opened first, or a failed export would leave a file behind.
        // The error checked below, 2, is ERROR_FILE_NOT_FOUND.
        SystemManager::WriteRegFile(file.c_str(), HKEY_CURRENT_USER, (key.Path() + L"\\missing").c_str());
        FAIL() << "no exception";
    }
    catch (const LCommon::System::RegistryKey::KeyNotFoundException& e)
    {
        EXPECT_EQ(2u, e.GetWindowsErrorCode());
        // The export appears in the caller trail.
        ASSERT_NE(nullptr, e.GetFirstCaller());
        EXPECT_STREQ("void __cdecl SystemManager::WriteRegFile(class LUnicodeString,struct HKEY__ *,class "
                     "LUnicodeString)",
                     e.GetFirstCaller()->GetLocation());
    }
    EXPECT_FALSE(FileExists(file));
}

TEST(SystemManagerTest, ReadEntireFile)
{
    std::wstring file = TempPath(L"KelvarnReadEntire");
    std::string content(70000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
    {
        // 13 is odd, so the pattern runs through all 256 byte values, zero included; at 70000
        // bytes the content is also larger than one block of 64 KiB.
        content[i] = static_cast<char>(i * 13);
    }
    ASSERT_TRUE(WriteFileBytes(file, content));
    LBuffer read = SystemManager::ReadEntireFile(file.c_str());
    ASSERT_EQ(content.size(), read.Size());
    EXPECT_EQ(0, std::memcmp(read.Data(), content.data(), content.size()));
    {
        // A read that fails: another holder has locked the bytes.
        HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, holder);
        // The sharing flags above let the function open the file, so the failure comes from
        // reading. The lock belongs to this handle and also stops other handles of the same
        // process.
        ASSERT_TRUE(LockFile(holder, 0, 0, 100, 0));
        EXPECT_THROW(SystemManager::ReadEntireFile(file.c_str()), LBaseException);
        UnlockFile(holder, 0, 0, 100, 0);
        CloseHandle(holder);
    }
    ASSERT_TRUE(WriteFileBytes(file, ""));
    // An empty file is a valid result of size 0, unlike the missing file below, which throws.
    EXPECT_EQ(0u, SystemManager::ReadEntireFile(file.c_str()).Size());
    DeleteFileW(file.c_str());
    try
    {
        SystemManager::ReadEntireFile(file.c_str());
        FAIL() << "no exception";
    }
    catch (const LBaseException& e)
    {
        EXPECT_STREQ("class LBuffer __cdecl SystemManager::ReadEntireFile(class LUnicodeString)",
                     e.GetLocation());
    }
}

TEST(SystemManagerTest, ReadRegistryString)
{
    RegistryTestKey key(L"KelvarnReadString");
    const std::wstring none;
    key.SetRaw(none, L"text", REG_SZ, L"value", 12);
    // Six bytes are just the three characters, so no terminator is stored and the reader has to
    // end the text itself. The next value has a zero in the middle: 5 characters and the
    // terminator make 12 bytes.
    key.SetRaw(none, L"unterminated", REG_SZ, L"abc", 6);
    key.SetRaw(none, L"embedded", REG_SZ, L"ab\0cd", 12);
    key.SetRaw(none, L"only-zero", REG_SZ, L"", 2);
    const DWORD number = 7;
    key.SetRaw(none, L"number", REG_DWORD, &number, 4);
    key.SetRaw(none, L"expand", REG_EXPAND_SZ, L"x", 4);
    key.SetRaw(none, L"", REG_SZ, L"default", 16);
    struct Case
    {
        const wchar_t* name;
        const wchar_t* expected;
    };
    // Only REG_SZ gives text, and it ends at the first zero, so "ab\0cd" reads as "ab". Another
    // type, REG_EXPAND_SZ included, and a missing name both give the empty string, so a caller
    // cannot tell them from an empty value.
    const Case cases[] = {
        {L"text", L"value"}, {L"unterminated", L"abc"}, {L"embedded", L"ab"}, {L"only-zero", L""},
        {L"number", L""},    {L"expand", L""},          {L"missing", L""},    {L"", L"default"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::wstring(c.expected),
                  ToStd(SystemManager::ReadRegistryString(HKEY_CURRENT_USER, key.Path().c_str(), c.name)))
            << c.name;
    }
    EXPECT_EQ(L"", ToStd(SystemManager::ReadRegistryString(HKEY_CURRENT_USER, (key.Path() + L"\\no").c_str(),
                                                           L"text")));
}

TEST(SystemManagerTest, CreateTemporaryFile)
{
    LUnicodeString first = SystemManager::CreateTemporaryFile(L"txt");
    LUnicodeString second = SystemManager::CreateTemporaryFile(L"htm");
    ASSERT_FALSE(first.IsEmpty());
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_NE(ToStd(first), ToStd(second));
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    for (const LUnicodeString& path : {first, second})
    {
        std::wstring text = ToStd(path);
        // Position 0 means that the path begins with the temporary directory and "inf"; a path
        // from elsewhere would give npos.
        EXPECT_EQ(0u, text.find(std::wstring(directory) + L"inf")) << text;
        EXPECT_EQ("", ReadFileBytes(text, "<missing>")); // exists and is empty
        DeleteFileW(text.c_str());
    }
    EXPECT_EQ(L".txt", ToStd(first).substr(first.Length() - 4));
    EXPECT_EQ(L".htm", ToStd(second).substr(second.Length() - 4));
}

TEST(SystemManagerTest, TemporaryFileNeverTakesOverAnExistingFile)
{
    using namespace LCommon::System;
    // The names are numbered from the tick count: a fixed count makes the first candidate a name that
    // is already taken.
    OsCalls calls = RealOsCalls();
    calls.GetTickCount = []() -> DWORD { return 0x4321; };
    wchar_t directory[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    const std::wstring taken = std::wstring(directory) + L"inf4321.kvt";
    const std::wstring next = std::wstring(directory) + L"inf4322.kvt";
    // A file left by an earlier run would push the function on to yet another number.
    DeleteFileW(next.c_str());
    HANDLE file = CreateFileW(taken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    WriteFile(file, "somebody's", 10, &written, nullptr);
    CloseHandle(file);

    LUnicodeString name;
    {
        // The fixed count covers just this call. Its hexadecimal form makes inf4321 the first
        // candidate; that name is taken, so the number goes up by one to inf4322.
        ScopedOsCalls fixedCount(calls);
        name = SystemManager::CreateTemporaryFile(L"kvt");
    }
    EXPECT_EQ(next, ToStd(name));
    EXPECT_EQ("", ReadFileBytes(next));
    EXPECT_EQ("somebody's", ReadFileBytes(taken));
    DeleteFileW(taken.c_str());
    DeleteFileW(next.c_str());
}

namespace
{

// The low 16 bits of 0x7FFF0000 are 0, so the first number has to be skipped. The next,
// 0x7FFF0001, has the low bits 1 and gives the name kel1.
DWORD WINAPI StartAtLowBitsZero()
{
    return 0x7FFF0000;
}

} // namespace

// The name is formed from the low 16 bits of the number; for 0 there the system
// would create a file of its own choosing that nobody deletes.
TEST(SystemManagerTest, TemporaryFileSkipsNumbersWithoutLowBits)
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    const std::wstring directory = std::wstring(base) + UniqueName(L"KelvarnTemp");
    ASSERT_TRUE(CreateDirectoryW(directory.c_str(), nullptr));
    wchar_t previous[MAX_PATH + 1] = {};
    const DWORD previousLength = GetEnvironmentVariableW(L"TMP", previous, MAX_PATH);
    // GetTempPath looks at TMP first, so this directs the file into the empty directory, where a
    // stray one would be noticed. The variable belongs to the whole process and is put back right
    // after the call.
    SetEnvironmentVariableW(L"TMP", directory.c_str());

    LUnicodeString path =
        SystemManager::CreateUniqueTemporaryFile(L"kel", L"txt", FILE_ATTRIBUTE_NORMAL, &StartAtLowBitsZero);
    // A null value removes the variable, which restores the state in which TMP was not set.
    SetEnvironmentVariableW(L"TMP", previousLength > 0 ? previous : nullptr);
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            {
                files.push_back(found.cFileName);
                // The directory can only be removed when it is empty, so each file found is
                // recorded for the check and then deleted.
                DeleteFileW((directory + L"\\" + found.cFileName).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(directory.c_str());
    EXPECT_EQ(directory + L"\\kel1.txt", ToStd(path));
    EXPECT_EQ(std::vector<std::wstring>{L"kel1.txt"}, files);
}

TEST(SystemManagerTest, EnvironmentAndModuleAndPlatform)
{
    std::wstring name = UniqueName(L"KELVARN_TEST_VARIABLE");
    EXPECT_EQ(L"", ToStd(SystemManager::GetEnvironmentVariableW(name.c_str())));
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L"some value"));
    EXPECT_EQ(L"some value", ToStd(SystemManager::GetEnvironmentVariableW(name.c_str())));
    // Far longer than a buffer of MAX_PATH characters, yet below the system's limit of 32767 for a
    // variable.
    std::wstring longValue(20000, L'v');
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), longValue.c_str()));
    EXPECT_EQ(longValue, ToStd(SystemManager::GetEnvironmentVariableW(name.c_str())));
    SetEnvironmentVariableW(name.c_str(), nullptr);

    wchar_t own[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, own, MAX_PATH));
    wchar_t longOwn[MAX_PATH];
    // The system may report a path with short 8.3 names, so the expected path is first brought
    // into its long form.
    ASSERT_NE(0u, GetLongPathNameW(own, longOwn, MAX_PATH));
    EXPECT_EQ(std::wstring(longOwn), ToStd(SystemManager::GetModulePathName(nullptr)));
    // A null handle stands for the program file itself, so both calls have to agree.
    EXPECT_EQ(std::wstring(longOwn), ToStd(SystemManager::GetModulePathName(GetModuleHandleW(nullptr))));
    try
    {
        SystemManager::GetModulePathName(reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x10)));
        FAIL() << "no exception";
    }
    catch (const LUnicodeStringException& e)
    {
        EXPECT_EQ(L"Unable to get module file name", MessageOf(e));
    }

    EXPECT_EQ(9u, SystemManager::GetNativePlatformId());
}
