/*
 * Checks the registry key wrapper: opening, creating, typed values, enumeration and the exceptions
 * for failed calls. Tests that store data work below a scratch key of the current user and open it
 * with just the access they need, while others build values in memory or use a bad handle to reach
 * conversions and errors directly. Failures are matched by exception class and often by Windows
 * error code. Where the system may not refuse a call, or a close leaves nothing to observe,
 * entries in the table of system calls are replaced for a while.
 */
#include "SystemTestSupport.h"

#include "lcommon/system/OsSeams.h"
#include "lcommon/system/RegistryKey.h"

#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using LCommon::System::RegistryKey;

namespace
{

// A raw Windows right cast to the enum: a key opened with it can be written, but neither queried
// nor enumerated.
const RegistryKey::AccessType kSetValueOnly = static_cast<RegistryKey::AccessType>(KEY_SET_VALUE);

std::vector<std::wstring> ToVector(LUnicodeStringArray names)
{
    std::vector<std::wstring> result;
    for (unsigned int i = 0; i < names.GetCount(); ++i)
    {
        result.push_back(ToStd(names[i]));
    }
    return result;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> names)
{
    // The registry promises no order of enumeration, so both sides of a comparison are sorted. The
    // list is taken by value, so the caller's own order survives and its indexes stay usable.
    std::sort(names.begin(), names.end());
    return names;
}

LPtrRef<RegistryKey> OpenTestKey(const RegistryTestKey& key, RegistryKey::AccessType access)
{
    return RegistryKey::CurrentUser()->Open(key.Path().c_str(), access);
}

LPtrRef<RegistryKey::Value> RawValue(DWORD type, const void* data, unsigned int size)
{
    // Type and bytes are set independently, which allows pairs the typed constructors are not
    // meant for, such as a REG_DWORD of three bytes.
    return LPtrRef<RegistryKey::Value>(new RegistryKey::Value(type, LBuffer(data, size)));
}

// A key handle the registry functions reject.
LPtrRef<RegistryKey> BogusKey()
{
    return LPtrRef<RegistryKey>(new RegistryKey(LPtrRef<RegistryKey::Handle>(
        new RegistryKey::Handle(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFF0))))));
}

} // namespace

TEST(RegistryTest, OpenAndCreate)
{
    RegistryTestKey test(L"KelvarnRegistryOpen");
    LPtrRef<RegistryKey> key = OpenTestKey(test, RegistryKey::kAccessAll);
    try
    {
        key->Open(L"missing", RegistryKey::kAccessRead);
        FAIL() << "no exception";
    }
    catch (const RegistryKey::KeyNotFoundException& e)
    {
        // Code 2 also stands for a missing value; the exception class is what tells a missing key
        // from a missing value.
        EXPECT_EQ(2u, e.GetWindowsErrorCode());
        EXPECT_STREQ("class LPtrRef<class LCommon::System::RegistryKey> __cdecl "
                     "LCommon::System::RegistryKey::Open(class LUnicodeString,enum "
                     "LCommon::System::RegistryKey::AccessType)",
                     e.GetLocation());
    }
    // Neither level exists yet, so one call has to create "a" and then "b" below it.
    LPtrRef<RegistryKey> created = key->Create(L"a\\b", RegistryKey::kAccessAll);
    created->SetValue(L"v", 5u);
    // Create opens an existing key as well.
    EXPECT_EQ(5u, key->Create(L"a\\b", RegistryKey::kAccessRead)->GetValue(L"v")->GetInt32Data());
    EXPECT_EQ(5u, key->Open(L"a\\b", RegistryKey::kAccessQuerySetValue)->GetValue(L"v")->GetInt32Data());
    // An empty name stands for the key itself.
    EXPECT_EQ(5u, created->Open(L"", RegistryKey::kAccessRead)->GetValue(L"v")->GetInt32Data());
}

TEST(RegistryTest, TypedValuesRoundTrip)
{
    RegistryTestKey test(L"KelvarnRegistryValues");
    LPtrRef<RegistryKey> key = OpenTestKey(test, RegistryKey::kAccessAll);
    key->SetValue(L"dword", 0xDEADBEEFu);
    // The cast selects the 64-bit overload. It stores eight bytes as REG_BINARY, not REG_QWORD, as
    // the type check further down shows.
    key->SetValue(L"qword", static_cast<uint64_t>(0x1122334455667788ull));
    key->SetValue(L"text", LUnicodeString(L"Hello"));
    key->SetValue(L"empty", LUnicodeString());
    // An empty value name addresses the default value of the key.
    key->SetValue(L"", LUnicodeString(L"default"));
    const unsigned char bytes[] = {1, 0x0A, 0xFF};
    key->SetValue(L"binary", LPtrRef<RegistryKey::Value>(new RegistryKey::Value(LBuffer(bytes, 3))));
    const uint64_t q = 0x0102030405060708ull;
    // Written with the real REG_QWORD type, to show that GetInt64Data accepts this form as well as
    // eight binary bytes.
    key->SetValue(L"reg-qword", RawValue(REG_QWORD, &q, 8));

    // Reading goes through a second key opened for reading only, so what comes back was stored in
    // the registry and not kept by the writing object.
    LPtrRef<RegistryKey> reader = OpenTestKey(test, RegistryKey::kAccessRead);
    EXPECT_EQ(0xDEADBEEFu, reader->GetValue(L"dword")->GetInt32Data());
    LPtrRef<RegistryKey::Value> qword = reader->GetValue(L"qword");
    EXPECT_EQ(static_cast<unsigned int>(REG_BINARY), qword->GetType());
    EXPECT_EQ(8u, qword->GetData().Size());
    EXPECT_EQ(0x1122334455667788ull, qword->GetInt64Data());
    EXPECT_EQ(q, reader->GetValue(L"reg-qword")->GetInt64Data());
    LPtrRef<RegistryKey::Value> text = reader->GetValue(L"text");
    // Five letters and the terminator, two bytes each, make 12. The empty string below is likewise
    // stored as its terminator alone, 2 bytes.
    EXPECT_EQ(12u, text->GetData().Size()); // with the terminator
    EXPECT_EQ(L"Hello", ToStd(text->GetStringData()));
    LPtrRef<RegistryKey::Value> empty = reader->GetValue(L"empty");
    EXPECT_EQ(2u, empty->GetData().Size());
    EXPECT_EQ(L"", ToStd(empty->GetStringData()));
    EXPECT_EQ(L"default", ToStd(reader->GetValue(L"")->GetStringData()));
    EXPECT_TRUE(LBuffer(bytes, 3) == reader->GetValue(L"binary")->GetBinaryData());

    try
    {
        reader->GetValue(L"missing");
        FAIL() << "no exception";
    }
    catch (const RegistryKey::ValueNotFoundException& e)
    {
        EXPECT_EQ(2u, e.GetWindowsErrorCode());
    }
}

TEST(RegistryTest, LargeValuesAndLongNamesGrowTheBuffers)
{
    RegistryTestKey test(L"KelvarnRegistryGrowth");
    LPtrRef<RegistryKey> key = OpenTestKey(test, RegistryKey::kAccessAll);
    // The sizes sit just below, at and just above 32 bytes, then far beyond it, so reads that fit,
    // exactly fill or outgrow a small buffer are all covered.
    for (unsigned int size : {31u, 32u, 33u, 100u, 5000u})
    {
        std::vector<unsigned char> data(size);
        for (unsigned int i = 0; i < size; ++i)
        {
            // The pattern repeats only after 256 bytes: index 36 gives 253 and index 37 gives 260,
            // cut to 4. Bytes shifted by any other distance therefore show up in the comparison.
            data[i] = static_cast<unsigned char>(i * 7 + 1);
        }
        std::wstring name = L"size" + std::to_wstring(size);
        key->SetValue(name.c_str(), RawValue(REG_BINARY, data.data(), size));
        LBuffer read = key->GetValue(name.c_str())->GetBinaryData();
        // An ASSERT, because the memory comparison reads size bytes from both buffers.
        ASSERT_EQ(size, read.Size());
        EXPECT_EQ(0, std::memcmp(read.Data(), data.data(), size)) << size;
    }

    // Name lengths again surround 32. The longest key name stays under the registry's limit of 255
    // characters; value names may be longer, hence the 300 below.
    std::vector<std::wstring> childs = {L"short", std::wstring(32, L'k'), std::wstring(33, L'l'),
                                        std::wstring(100, L'm'), std::wstring(250, L'n')};
    for (const std::wstring& child : childs)
    {
        key->Create(child.c_str(), RegistryKey::kAccessRead);
    }
    // The first five names are those written by the loop above. They must be listed too, because
    // GetValues returns every value of the key; a new size in the loop needs an entry here.
    std::vector<std::wstring> values = {L"size31",
                                        L"size32",
                                        L"size33",
                                        L"size100",
                                        L"size5000",
                                        std::wstring(40, L'v'),
                                        std::wstring(300, L'w')};
    key->SetValue(values[5].c_str(), 1u);
    key->SetValue(values[6].c_str(), 2u);
    EXPECT_EQ(Sorted(childs), Sorted(ToVector(key->GetChilds())));
    EXPECT_EQ(Sorted(values), Sorted(ToVector(key->GetValues())));
    // Index 1 is still the name of 32 letters, since sorting worked on a copy. That key has no
    // content, and both lists come back empty without an exception.
    EXPECT_EQ(0u, key->Open(childs[1].c_str(), RegistryKey::kAccessRead)->GetChilds().GetCount());
    EXPECT_EQ(0u, key->Open(childs[1].c_str(), RegistryKey::kAccessRead)->GetValues().GetCount());
}

TEST(RegistryTest, TypedReadsOfAnotherTypeThrow)
{
    const uint32_t four = 4;
    const uint64_t eight = 8;
    LPtrRef<RegistryKey::Value> dword = RawValue(REG_DWORD, &four, 4);
    LPtrRef<RegistryKey::Value> text(new RegistryKey::Value(LUnicodeString(L"x")));
    // The two binary values differ only in size: eight bytes can be read as a 64-bit number, four
    // bytes can be read as neither number.
    LPtrRef<RegistryKey::Value> binary4 = RawValue(REG_BINARY, &four, 4);
    LPtrRef<RegistryKey::Value> binary8 = RawValue(REG_BINARY, &eight, 8);
    LPtrRef<RegistryKey::Value> qword = RawValue(REG_QWORD, &eight, 8);
    // Four bytes are one letter and its terminator.
    LPtrRef<RegistryKey::Value> expand = RawValue(REG_EXPAND_SZ, L"x", 4);

    auto expectMismatch = [](auto read, const char* location)
    {
        try
        {
            read();
            // A non-fatal failure, so the remaining combinations still run; the location text
            // tells which read did not throw.
            ADD_FAILURE() << "no exception for " << location;
        }
        catch (const RegistryKey::ValueTypeMismatchException& e)
        {
            // 1804 is ERROR_INVALID_DATATYPE. No registry call takes part here, as these values
            // exist only in memory, so the code comes from the class itself.
            EXPECT_EQ(1804u, e.GetWindowsErrorCode());
            EXPECT_STREQ(location, e.GetLocation());
        }
    };
    const char* int32 = "unsigned int __cdecl LCommon::System::RegistryKey::Value::GetInt32Data(void)";
    const char* int64 = "unsigned __int64 __cdecl LCommon::System::RegistryKey::Value::GetInt64Data(void)";
    const char* string =
        "class LUnicodeString __cdecl LCommon::System::RegistryKey::Value::GetStringData(void)";
    const char* binary = "class LBuffer __cdecl LCommon::System::RegistryKey::Value::GetBinaryData(void)";
    expectMismatch([&] { text->GetInt32Data(); }, int32);
    expectMismatch([&] { binary4->GetInt32Data(); }, int32);
    expectMismatch([&] { binary4->GetInt64Data(); }, int64);
    expectMismatch([&] { dword->GetInt64Data(); }, int64);
    expectMismatch([&] { text->GetInt64Data(); }, int64);
    // An expandable string is not accepted as a plain one, even though its bytes would be valid
    // text.
    expectMismatch([&] { expand->GetStringData(); }, string);
    expectMismatch([&] { dword->GetStringData(); }, string);
    // The tolerance runs one way: binary data may be read as a 64-bit number, but a REG_QWORD may
    // not be read as binary.
    expectMismatch([&] { qword->GetBinaryData(); }, binary);
    expectMismatch([&] { text->GetBinaryData(); }, binary);
    EXPECT_EQ(8u, binary8->GetInt64Data());
    EXPECT_EQ(8u, qword->GetInt64Data());

    // The type is right but 3 bytes are fewer than the 4 needed. That is an assertion failure and
    // not a type mismatch.
    LPtrRef<RegistryKey::Value> shortDword = RawValue(REG_DWORD, &four, 3);
    try
    {
        shortDword->GetInt32Data();
        FAIL() << "no exception";
    }
    catch (const LMessageException& e)
    {
        EXPECT_STREQ("Assertion failed, m_data.Size() >= sizeof( uint32 )", e.GetMessageText());
    }
}

TEST(RegistryTest, StringDataEndsAtTheFirstZeroOrAtTheEnd)
{
    struct Case
    {
        const char* bytes;
        // The size is given separately because the bytes contain zeros. It also keeps the
        // literal's own closing zero out of the data, so the first case really has no terminator.
        unsigned int size;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {"a\0b\0", 4, L"ab"},        // no terminator
        {"a\0\0\0b\0\0\0", 8, L"a"}, // embedded zero
        {"a\0b\0c", 5, L"ab"},       // odd last byte ignored
        {"", 0, L""},
        {"\0\0", 2, L""},
    };
    for (const Case& c : cases)
    {
        // Each pair of bytes is one character, low byte first. The 8-byte case holds a, zero, b,
        // zero and stops at the first zero, giving "a"; the 5-byte case has two whole characters
        // and gives "ab".
        EXPECT_EQ(std::wstring(c.expected), ToStd(RawValue(REG_SZ, c.bytes, c.size)->GetStringData()))
            << c.size;
    }
}

TEST(RegistryTest, AccessDenied)
{
    RegistryTestKey test(L"KelvarnRegistryAccess");
    // The child and the value are created with full access first, so the later refusals come from
    // the rights of the handle and not from something missing.
    OpenTestKey(test, RegistryKey::kAccessAll)->Create(L"child", RegistryKey::kAccessAll)->SetValue(L"v", 1u);
    LPtrRef<RegistryKey> readOnly = OpenTestKey(test, RegistryKey::kAccessRead);
    // Rights are fixed when a key is opened, so each restricted case needs its own handle to the
    // same key.
    LPtrRef<RegistryKey> setOnly = OpenTestKey(test, kSetValueOnly);
    auto expectDenied = [](auto operation, const char* what)
    {
        try
        {
            operation();
            ADD_FAILURE() << "no exception for " << what;
        }
        catch (const RegistryKey::AccessDeniedException& e)
        {
            EXPECT_EQ(5u, e.GetWindowsErrorCode()) << what;
        }
    };
    expectDenied([&] { readOnly->SetValue(L"v", 1u); }, "SetValue");
    expectDenied([&] { setOnly->GetValue(L"v"); }, "GetValue");
    expectDenied([&] { setOnly->GetChilds(); }, "GetChilds");
    expectDenied([&] { setOnly->GetValues(); }, "GetValues");
}

TEST(RegistryTest, AccessDeniedWhenOpeningOrCreatingBelowAProtectedKey)
{
    RegistryTestKey test(L"KelvarnRegistryProtected");
    // A sub-key whose descriptor grants nobody anything.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The string describes a protected access list with no entries. Being protected, it inherits
    // nothing from the parent key, and an empty list grants nothing, whereas having no list at all
    // would grant everyone access.
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    HKEY protectedKey = nullptr;
    std::wstring path = test.Path() + L"\\protected";
    // The handle returned by creation is not checked against the new descriptor, so asking for
    // full access succeeds here; only later opens are refused.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             &attributes, &protectedKey, nullptr));
    RegCloseKey(protectedKey);
    // The conversion function allocated the descriptor, and LocalFree is its matching release. The
    // key keeps its own copy.
    LocalFree(descriptor);
    // Opened before any replacement is installed, since the replaced open call would refuse this
    // key too.
    LPtrRef<RegistryKey> key = OpenTestKey(test, RegistryKey::kAccessAll);
    // Where the system does not enforce the descriptor, stand-ins refuse as it would.
    std::unique_ptr<LCommon::System::ScopedOsCalls> refusing;
    HKEY probe = nullptr;
    // The probe calls Windows directly, past the wrapper. Success means the descriptor is not
    // being enforced, and only then are the two calls replaced.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS)
    {
        RegCloseKey(probe);
        LCommon::System::OsCalls calls = LCommon::System::RealOsCalls();
        calls.RegOpenKeyExU = [](HKEY, const wchar_t*, DWORD, REGSAM, PHKEY) -> LONG
        { return ERROR_ACCESS_DENIED; };
        calls.RegCreateKeyExU = [](HKEY, const wchar_t*, DWORD, wchar_t*, DWORD, REGSAM,
                                   LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD) -> LONG
        { return ERROR_ACCESS_DENIED; };
        // Held by a pointer declared outside this block, so the refusal still applies to the
        // expectations below. Declared after key and test, it is also destroyed before them, which
        // restores the calls first.
        refusing.reset(new LCommon::System::ScopedOsCalls(calls));
    }
    EXPECT_THROW(key->Open(L"protected", RegistryKey::kAccessRead), RegistryKey::AccessDeniedException);
    EXPECT_THROW(key->Create(L"protected", RegistryKey::kAccessRead), RegistryKey::AccessDeniedException);
}

TEST(RegistryTest, OtherCodesThrowTheBaseClassWithTheCode)
{
    LPtrRef<RegistryKey> bogus = BogusKey();
    // The handlers for the specific classes come before the one for Exception. They turn a wrong
    // class into a named failure, where the general handler alone could accept it.
    auto expectCode = [](auto operation, const char* what)
    {
        try
        {
            operation();
            ADD_FAILURE() << "no exception for " << what;
        }
        catch (const RegistryKey::NotFoundException&)
        {
            ADD_FAILURE() << "wrong class for " << what;
        }
        catch (const RegistryKey::AccessDeniedException&)
        {
            ADD_FAILURE() << "wrong class for " << what;
        }
        catch (const RegistryKey::Exception& e)
        {
            // 6 is ERROR_INVALID_HANDLE, which Windows returns for the bogus key. It has no class
            // of its own here, so the code is the only thing that identifies the error.
            EXPECT_EQ(6u, e.GetWindowsErrorCode()) << what;
            EXPECT_EQ(0xC0000001u, e.GetSystemErrorCode()) << what;
        }
    };
    expectCode([&] { bogus->Open(L"x", RegistryKey::kAccessRead); }, "Open");
    expectCode([&] { bogus->Create(L"x", RegistryKey::kAccessRead); }, "Create");
    expectCode([&] { bogus->GetChilds(); }, "GetChilds");
    expectCode([&] { bogus->GetValues(); }, "GetValues");
    expectCode([&] { bogus->GetValue(L"x"); }, "GetValue");
    expectCode([&] { bogus->SetValue(L"x", 1u); }, "SetValue");
}

namespace
{

// Kept at namespace level because the recording function captures nothing and needs to reach the
// list without help.
std::vector<HKEY> g_closedKeys;

} // namespace

TEST(RegistryTest, RootKeysAreNotClosed)
{
    using namespace LCommon::System;
    // Closing a root key may succeed and leave it usable, so the closes are recorded instead.
    OsCalls calls = RealOsCalls();
    calls.RegCloseKey = [](HKEY key) -> LONG
    {
        g_closedKeys.push_back(key);
        // The real function is fetched explicitly, so each close is both recorded and carried out.
        return RealOsCalls().RegCloseKey(key);
    };
    RegistryTestKey test(L"KelvarnRegistryRoots");
    // Emptied just before recording, so that nothing left from an earlier run of this test in the
    // same process is counted.
    g_closedKeys.clear();
    {
        ScopedOsCalls recording(calls);
        LPtrRef<RegistryKey> user = RegistryKey::CurrentUser();
        LPtrRef<RegistryKey> machine = RegistryKey::LocalMachine();
        LPtrRef<RegistryKey> opened = user->Open(test.Path().c_str(), RegistryKey::kAccessRead);
        // Both root objects are dropped while the opened key is still held, so any close recorded
        // at this point could only belong to a root.
        user.Reset();
        machine.Reset();
        EXPECT_TRUE(g_closedKeys.empty());
        // A key that was opened is closed with its last holder.
        opened.Reset();
        // An ASSERT, because the checks below read the first entry. Exactly one close is expected,
        // for the key that was opened.
        ASSERT_EQ(1u, g_closedKeys.size());
    }
    EXPECT_NE(HKEY_CURRENT_USER, g_closedKeys[0]);
    EXPECT_NE(HKEY_LOCAL_MACHINE, g_closedKeys[0]);
}
