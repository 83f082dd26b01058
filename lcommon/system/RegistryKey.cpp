/*
 * Wraps registry keys and values in reference-counted objects and turns failing return codes into
 * exceptions. Create and Open start from the handle of the current key and return a new object
 * with its own handle, so a child does not depend on its parent staying alive. Data of unknown
 * length is read in loops that enlarge the buffer until it fits. Values travel as a type plus raw
 * bytes: the typed getters check the type before converting, and the typed SetValue overloads
 * build a Value and pass it to the general one.
 */
#include "lcommon/system/RegistryKey.h"

#include "lcommon/system/LockedText.h"
#include "lcommon/system/OsSeams.h"
#include "lcommon/system/UApi.h"

#include <cstring>

namespace LCommon
{
namespace System
{

namespace
{

const char kCreateLocation[] = "class LPtrRef<class LCommon::System::RegistryKey> __cdecl "
                               "LCommon::System::RegistryKey::Create(class LUnicodeString,enum "
                               "LCommon::System::RegistryKey::AccessType)";
const char kOpenLocation[] = "class LPtrRef<class LCommon::System::RegistryKey> __cdecl "
                             "LCommon::System::RegistryKey::Open(class LUnicodeString,enum "
                             "LCommon::System::RegistryKey::AccessType)";
const char kGetChildsLocation[] = "class LClassArray<class LUnicodeString,class LUnicodeString,16> __cdecl "
                                  "LCommon::System::RegistryKey::GetChilds(void)";
const char kGetValuesLocation[] = "class LClassArray<class LUnicodeString,class LUnicodeString,16> __cdecl "
                                  "LCommon::System::RegistryKey::GetValues(void)";
const char kGetValueLocation[] = "class LPtrRef<class LCommon::System::RegistryKey::Value> __cdecl "
                                 "LCommon::System::RegistryKey::GetValue(class LUnicodeString)";
const char kSetValueLocation[] =
    "void __cdecl LCommon::System::RegistryKey::SetValue(class LUnicodeString,class "
    "LPtrRef<class LCommon::System::RegistryKey::Value>)";
const char kGetInt32Location[] =
    "unsigned int __cdecl LCommon::System::RegistryKey::Value::GetInt32Data(void)";
const char kGetInt64Location[] =
    "unsigned __int64 __cdecl LCommon::System::RegistryKey::Value::GetInt64Data(void)";
const char kGetStringLocation[] =
    "class LUnicodeString __cdecl LCommon::System::RegistryKey::Value::GetStringData(void)";
const char kGetBinaryLocation[] =
    "class LBuffer __cdecl LCommon::System::RegistryKey::Value::GetBinaryData(void)";

// The code of a typed read on a value of another type (ERROR_INVALID_DATATYPE).
const uint32_t kErrorInvalidDatatype = 1804;

// The registry functions take null for the key itself or its default value.
const wchar_t* NameOrNull(const LUnicodeString& name)
{
    return name.IsEmpty() ? nullptr : name.Str();
}

// Codes 5 and other non-zero codes of the operations without a special code 2.
[[noreturn]] void ThrowGeneral(LONG result, const char* location, unsigned int line)
{
    if (result == ERROR_ACCESS_DENIED)
    {
        throw RegistryKey::AccessDeniedException(ERROR_ACCESS_DENIED, location, line);
    }
    throw RegistryKey::Exception(static_cast<uint32_t>(result), location, line);
}

// Common shape of the two enumeration calls, so that one loop serves both; the wrappers below
// leave out class, type and data.
typedef LONG (*EnumerateFunction)(HKEY key, DWORD index, wchar_t* name, DWORD* length);

LONG EnumerateKey(HKEY key, DWORD index, wchar_t* name, DWORD* length)
{
    return RegEnumKeyExU(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

LONG EnumerateValue(HKEY key, DWORD index, wchar_t* name, DWORD* length)
{
    return RegEnumValueU(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

// The index advances only after a name has been stored; a name that does not fit is requested
// again at the same index. Each new name starts with the small buffer again.
LUnicodeStringArray Enumerate(HKEY key, EnumerateFunction enumerate, const char* location)
{
    LUnicodeStringArray names;
    for (DWORD index = 0;; ++index)
    {
        unsigned int room = 32;
        for (;;)
        {
            LUnicodeString name;
            wchar_t* buffer = name.LockBuffer(room);
            // The call expects the size including the terminating 0, while room excludes it. A
            // name of 32 units fits the first try with length 33; one of 33 units needs the
            // second, with room 64. The call overwrites length, so it is set anew on each try.
            DWORD length = room + 1;
            LONG result = enumerate(key, index, buffer, &length);
            if (result == ERROR_SUCCESS)
            {
                UnlockAtFirstZero(name, buffer, room);
                names.Add(name);
                break;
            }
            // The buffer must be unlocked on every path, also before a retry, the normal end or an
            // exception.
            name.UnlockBuffer(0);
            if (result == ERROR_MORE_DATA)
            {
                // Checked before doubling, so that the new room stays within 0x7FFFFFFF.
                L_ASSERT_TEXT(room <= 0x7FFFFFFFu / 2, "room <= 0x7FFFFFFF / 2");
                room *= 2;
                continue;
            }
            // The regular end of the enumeration, not an error; a key without entries gives an
            // empty array.
            if (result == ERROR_NO_MORE_ITEMS)
            {
                return names;
            }
            ThrowGeneral(result, location, __LINE__);
        }
    }
}

} // namespace

RegistryKey::Handle::~Handle() noexcept(false) {}

RegistryKey::Value::Value(unsigned int number) : m_type(REG_DWORD), m_data(&number, sizeof(number)) {}

RegistryKey::Value::Value(const LUnicodeString& text) : m_type(REG_SZ)
{
    static const LWChar kEmpty[1] = {0};
    if (text.IsEmpty())
    {
        m_data.Assign(kEmpty, sizeof(kEmpty));
    }
    else
    {
        // The terminator is stored too: two code units take (2 + 1) * 2 = 6 bytes.
        m_data.Assign(text.Str(), (text.Length() + 1) * sizeof(LWChar));
    }
}

unsigned int RegistryKey::Value::GetInt32Data()
{
    if (m_type != REG_DWORD)
    {
        throw ValueTypeMismatchException(kErrorInvalidDatatype, kGetInt32Location, __LINE__);
    }
    // The registry does not force a REG_DWORD to hold 4 bytes, so the type alone does not prove
    // that the copy below stays inside the data.
    L_ASSERT_AT(m_data.Size() >= sizeof(uint32_t), "m_data.Size() >= sizeof( uint32 )", kGetInt32Location);
    uint32_t number;
    std::memcpy(&number, m_data.Data(), sizeof(number));
    return number;
}

uint64_t RegistryKey::Value::GetInt64Data()
{
    // REG_BINARY is accepted because SetValue stores 64-bit numbers under that type. A wrong size
    // is reported as a type mismatch as well.
    if ((m_type != REG_BINARY && m_type != REG_QWORD) || m_data.Size() != sizeof(uint64_t))
    {
        throw ValueTypeMismatchException(kErrorInvalidDatatype, kGetInt64Location, __LINE__);
    }
    uint64_t number;
    std::memcpy(&number, m_data.Data(), sizeof(number));
    return number;
}

LUnicodeString RegistryKey::Value::GetStringData()
{
    if (m_type != REG_SZ)
    {
        throw ValueTypeMismatchException(kErrorInvalidDatatype, kGetStringLocation, __LINE__);
    }
    // The division drops an odd last byte: 7 bytes give 3 units.
    const unsigned int units = m_data.Size() / sizeof(LWChar);
    const unsigned char* bytes = m_data.Data();
    LUnicodeString text;
    if (units == 0)
    {
        return text;
    }
    // The registry's bytes need not be aligned for LWChar: copy them out.
    LWChar* out = text.LockBuffer(units);
    std::memcpy(out, bytes, units * sizeof(LWChar));
    // Stored strings need not end with 0, so one is added behind the copied units. The cut then
    // gives length 2 both for two units with a stored terminator and for two units without one.
    out[units] = 0;
    UnlockAtFirstZero(text, out, units);
    return text;
}

LBuffer RegistryKey::Value::GetBinaryData()
{
    if (m_type != REG_BINARY)
    {
        throw ValueTypeMismatchException(kErrorInvalidDatatype, kGetBinaryLocation, __LINE__);
    }
    return m_data;
}

// Only wraps a predefined handle; no registry call is made, so no registry error can arise here.
LPtrRef<RegistryKey> RegistryKey::CurrentUser()
{
    return LPtrRef<RegistryKey>(new RegistryKey(LPtrRef<Handle>(new Handle(HKEY_CURRENT_USER))));
}

LPtrRef<RegistryKey> RegistryKey::LocalMachine()
{
    return LPtrRef<RegistryKey>(new RegistryKey(LPtrRef<Handle>(new Handle(HKEY_LOCAL_MACHINE))));
}

LPtrRef<RegistryKey> RegistryKey::Create(LUnicodeString subKey, AccessType access)
{
    // The last argument is null, so the caller does not learn whether the key was created or
    // already existed. A failure throws before a Handle exists, when there is no key to own.
    HKEY key = nullptr;
    LONG result =
        Os().RegCreateKeyExU(GetKey(), NameOrNull(subKey), 0, nullptr, 0, access, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
    {
        ThrowGeneral(result, kCreateLocation, __LINE__);
    }
    return LPtrRef<RegistryKey>(new RegistryKey(LPtrRef<Handle>(new Handle(key))));
}

LPtrRef<RegistryKey> RegistryKey::Open(LUnicodeString subKey, AccessType access)
{
    HKEY key = nullptr;
    LONG result = Os().RegOpenKeyExU(GetKey(), NameOrNull(subKey), 0, access, &key);
    // Tested before the general case, which would otherwise report a missing key as a plain
    // Exception.
    if (result == ERROR_FILE_NOT_FOUND)
    {
        throw KeyNotFoundException(ERROR_FILE_NOT_FOUND, kOpenLocation, __LINE__);
    }
    if (result != ERROR_SUCCESS)
    {
        ThrowGeneral(result, kOpenLocation, __LINE__);
    }
    return LPtrRef<RegistryKey>(new RegistryKey(LPtrRef<Handle>(new Handle(key))));
}

LUnicodeStringArray RegistryKey::GetChilds()
{
    return Enumerate(GetKey(), &EnumerateKey, kGetChildsLocation);
}

LUnicodeStringArray RegistryKey::GetValues()
{
    return Enumerate(GetKey(), &EnumerateValue, kGetValuesLocation);
}

// Queries with a 32-byte buffer first and repeats with a larger one while the system reports more
// data. A loop is needed because another writer may enlarge the value between two queries.
LPtrRef<RegistryKey::Value> RegistryKey::GetValue(LUnicodeString name)
{
    LBuffer data;
    data.SetSize(32);
    for (;;)
    {
        DWORD type = 0;
        // Input is the buffer's capacity, output the size of the data, so it is reset on each
        // pass.
        DWORD size = data.Size();
        unsigned char* bytes = data.Lock();
        LONG result = RegQueryValueExU(GetKey(), NameOrNull(name), nullptr, &type, bytes, &size);
        // Unlocked before the result is examined, because the branches below resize the buffer or
        // throw.
        data.Unlock();
        if (result == ERROR_SUCCESS)
        {
            // Trims the buffer to the real data; a 4-byte number would otherwise keep 32 bytes and
            // fail size checks such as the one for 64-bit numbers.
            data.SetSize(size);
            return LPtrRef<Value>(new Value(type, data));
        }
        if (result == ERROR_FILE_NOT_FOUND)
        {
            throw ValueNotFoundException(ERROR_FILE_NOT_FOUND, kGetValueLocation, __LINE__);
        }
        if (result != ERROR_MORE_DATA)
        {
            ThrowGeneral(result, kGetValueLocation, __LINE__);
        }
        // Usually the reported size is used: a 100-byte value succeeds on the second pass. If that
        // size is not larger than the buffer, using it would make no progress, so the buffer
        // doubles instead, from 32 to 64.
        if (size > data.Size())
        {
            data.SetSize(size);
        }
        else
        {
            L_ASSERT_TEXT(data.Size() <= 0x7FFFFFFFu, "data.Size() <= 0x7FFFFFFF");
            // Widened before the multiplication, so that the product cannot wrap at 32 bits.
            data.SetSize(static_cast<uint64_t>(data.Size()) * 2);
        }
    }
}

// Writes type and bytes unchanged; the other overloads end here. The value must not be null, as it
// is dereferenced at once.
void RegistryKey::SetValue(LUnicodeString name, LPtrRef<Value> value)
{
    LBuffer data = value->GetData();
    LONG result = RegSetValueExU(GetKey(), NameOrNull(name), 0, value->GetType(), data.Data(), data.Size());
    if (result != ERROR_SUCCESS)
    {
        ThrowGeneral(result, kSetValueLocation, __LINE__);
    }
}

void RegistryKey::SetValue(LUnicodeString name, unsigned int number)
{
    SetValue(name, LPtrRef<Value>(new Value(number)));
}

void RegistryKey::SetValue(LUnicodeString name, uint64_t number)
{
    // The buffer constructor of Value makes this REG_BINARY, not REG_QWORD; GetInt64Data reads it
    // back, while GetInt32Data throws a type mismatch.
    SetValue(name, LPtrRef<Value>(new Value(LBuffer(&number, sizeof(number)))));
}

void RegistryKey::SetValue(LUnicodeString name, LUnicodeString text)
{
    SetValue(name, LPtrRef<Value>(new Value(text)));
}

} // namespace System
} // namespace LCommon
