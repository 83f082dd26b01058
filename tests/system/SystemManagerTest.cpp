#include "SystemTestSupport.h"

#include "tests/support/Files.h"

#include "config/SystemManager.h"
#include "lcommon/system/LProcess.h"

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
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return names;
    }
    for (DWORD i = 0;; ++i)
    {
        wchar_t name[512];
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

std::wstring Utf16File(const std::wstring& path)
{
    std::string bytes = ReadFileBytes(path, "<missing>");
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE')
    {
        return L"<no byte order mark>";
    }
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

std::wstring RegistryString(const std::wstring& path, const wchar_t* name, DWORD* type)
{
    wchar_t buffer[512] = {};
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
        m_key.SetRaw(none, L"Multi", REG_MULTI_SZ, L"a\0b\0", 10);
        m_key.SetRaw(none, L"NoBytes", REG_BINARY, "", 0);
        SetString(none, L"", L"default");
        SetString(none, L"Quote\"d", L"say \"hi\" to C:\\x\\");
        SetString(none, L"Lines", L"one\r\ntwo");
        SetString(none, L"bad\nname", L"left out");
        const DWORD one = 1;
        m_key.SetRaw(L"Child", L"v", REG_DWORD, &one, 4);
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
        m_key.SetRaw(subKey, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }

    RegistryTestKey m_key;
    std::wstring m_file;
};

} // namespace

TEST_F(ExportTest, WritesTheEditorFormat)
{
    SystemManager::WriteRegFile(m_file.c_str(), HKEY_CURRENT_USER, m_key.Path().c_str());

    const std::map<std::wstring, std::wstring> lines = {
        {L"Path", L"\"Path\"=\"C:\\\\Data\"\r\n"},
        {L"Bin", L"\"Bin\"=hex:01,0A,FF\r\n"},
        {L"Count", L"\"Count\"=dword:0000002A\r\n"},
        {L"NoBytes", L"\"NoBytes\"=hex:\r\n"},
        {L"", L"\"\"=\"default\"\r\n"},
        {L"Quote\"d", L"\"Quote\\\"d\"=\"say \\\"hi\\\" to C:\\\\x\\\\\"\r\n"},
        {L"Lines", L"\"Lines\"=hex(1):6F,00,6E,00,65,00,0D,00,0A,00,74,00,77,00,6F,00,00,00\r\n"},
    };
    const std::wstring root = L"HKEY_CURRENT_USER\\" + m_key.Path();
    std::wstring expected = L"Windows Registry Editor Version 5.00\r\n\r\n[" + root + L"]\r\n";
    for (const std::wstring& name : RawEnumerate(m_key.Path(), true))
    {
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
            expected += L"\"v\"=dword:00000001\r\n\r\n[" + root + L"\\Child\\Grand]\r\n\"w\"=\"\"\r\n";
        }
        expected += L"\r\n";
    }
    EXPECT_EQ(expected, Utf16File(m_file));
}

TEST_F(ExportTest, ExportedFileImportsBack)
{
    SystemManager::WriteRegFile(m_file.c_str(), HKEY_CURRENT_USER, m_key.Path().c_str());
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, m_key.Path().c_str()));
    ASSERT_TRUE(RawEnumerate(m_key.Path(), false).empty());

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    LProcess reg;
    ASSERT_EQ(0u, reg.Create((std::wstring(system) + L"\\reg.exe").c_str(),
                             (L"import \"" + m_file + L"\"").c_str(), L"", false, SW_HIDE));
    ASSERT_EQ(1u, reg.Wait(60000, 0));
    ASSERT_EQ(0u, reg.GetExitCode());

    DWORD type = 0;
    EXPECT_EQ(L"C:\\Data", RegistryString(m_key.Path(), L"Path", &type));
    EXPECT_EQ(L"say \"hi\" to C:\\x\\", RegistryString(m_key.Path(), L"Quote\"d", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(L"one\r\ntwo", RegistryString(m_key.Path(), L"Lines", &type));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(L"default", RegistryString(m_key.Path(), nullptr, &type));
    DWORD count = 0;
    DWORD size = sizeof(count);
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, m_key.Path().c_str(), L"Count", RRF_RT_REG_DWORD,
                                          nullptr, &count, &size));
    EXPECT_EQ(42u, count);
    unsigned char bin[8] = {};
    size = sizeof(bin);
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, m_key.Path().c_str(), L"Bin", RRF_RT_REG_BINARY,
                                          nullptr, bin, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0, std::memcmp(bin, "\x01\x0A\xFF", 3));
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, (m_key.Path() + L"\\Child").c_str(), L"v",
                                          RRF_RT_REG_DWORD, nullptr, &count, &(size = sizeof(count))));
    EXPECT_EQ(1u, count);
}

TEST(SystemManagerExportTest, KeyWithoutValuesOrChilds)
{
    RegistryTestKey key(L"KelvarnExportEmpty");
    std::wstring file = TempPath(L"KelvarnExportEmpty") + L".reg";
    ASSERT_TRUE(WriteFileBytes(file, "an older file that is replaced"));
    SystemManager::WriteRegFile(file.c_str(), HKEY_CURRENT_USER, key.Path().c_str());
    EXPECT_EQ(L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + key.Path() + L"]\r\n\r\n",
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
    EXPECT_FALSE(FileExists(file));
    try
    {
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
        ASSERT_TRUE(LockFile(holder, 0, 0, 100, 0));
        EXPECT_THROW(SystemManager::ReadEntireFile(file.c_str()), LBaseException);
        UnlockFile(holder, 0, 0, 100, 0);
        CloseHandle(holder);
    }
    ASSERT_TRUE(WriteFileBytes(file, ""));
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
        EXPECT_EQ(0u, text.find(std::wstring(directory) + L"inf")) << text;
        EXPECT_EQ("", ReadFileBytes(text, "<missing>")); // exists and is empty
        DeleteFileW(text.c_str());
    }
    EXPECT_EQ(L".txt", ToStd(first).substr(first.Length() - 4));
    EXPECT_EQ(L".htm", ToStd(second).substr(second.Length() - 4));
}

TEST(SystemManagerTest, EnvironmentAndModuleAndPlatform)
{
    std::wstring name = UniqueName(L"KELVARN_TEST_VARIABLE");
    EXPECT_EQ(L"", ToStd(SystemManager::GetEnvironmentVariableW(name.c_str())));
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L"some value"));
    EXPECT_EQ(L"some value", ToStd(SystemManager::GetEnvironmentVariableW(name.c_str())));
    std::wstring longValue(20000, L'v');
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), longValue.c_str()));
    EXPECT_EQ(longValue, ToStd(SystemManager::GetEnvironmentVariableW(name.c_str())));
    SetEnvironmentVariableW(name.c_str(), nullptr);

    wchar_t own[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, own, MAX_PATH));
    wchar_t longOwn[MAX_PATH];
    ASSERT_NE(0u, GetLongPathNameW(own, longOwn, MAX_PATH));
    EXPECT_EQ(std::wstring(longOwn), ToStd(SystemManager::GetModulePathName(nullptr)));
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
