#pragma once

// The system's only access path to the Windows registry: reference-counted keys
// below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, enumeration of sub-keys and
// value names, and typed values with their raw bytes.
//
//     LPtrRef<RegistryKey> settings =
//         RegistryKey::CurrentUser()->Open(L"SOFTWARE\\...", RegistryKey::kAccessRead);
//     unsigned int n = settings->GetValue(L"Count")->GetInt32Data();
//
// Every failure is a RegistryKey::Exception (or one of its subclasses) carrying
// the code the registry function returned. An empty sub-key or value name
// stands for the key itself or its default value.

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LClassArray.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/HandleOwner.h"

#include <cstdint>
#include <windows.h>

namespace LCommon
{
namespace System
{

class RegistryKey : public LRefObject
{
public:
    class Exception : public WindowsErrorException
    {
    public:
        using WindowsErrorException::WindowsErrorException;
    };
    class AccessDeniedException : public Exception
    {
    public:
        using Exception::Exception;
    };
    // A typed read of a value of another type (1804, ERROR_INVALID_DATATYPE).
    class ValueTypeMismatchException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class NotFoundException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class KeyNotFoundException : public NotFoundException
    {
    public:
        using NotFoundException::NotFoundException;
    };
    class ValueNotFoundException : public NotFoundException
    {
    public:
        using NotFoundException::NotFoundException;
    };

    // The access mask for opening or creating a key, passed to the system unchanged.
    enum AccessType : unsigned int
    {
        kAccessRead = 0x20019,    // KEY_READ
        kAccessQuerySetValue = 3, // KEY_QUERY_VALUE | KEY_SET_VALUE
        kAccessAll = 0xF003F,     // KEY_ALL_ACCESS
    };

    // Owns a key handle; the root handles are never closed.
    class Handle : public LRefObject
    {
    public:
        explicit Handle(HKEY key) : m_key(key) {}
        ~Handle() noexcept(false) override;

        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

        HKEY GetKey() const { return m_key.get(); }

    private:
        RegistryKeyHandle m_key;
    };

    // A registry type with the raw bytes as the registry stores them.
    class Value : public LRefObject
    {
    public:
        Value(unsigned int type, const LBuffer& data) : m_type(type), m_data(data) {}
        // REG_BINARY.
        explicit Value(const LBuffer& data) : m_type(REG_BINARY), m_data(data) {}
        // REG_DWORD, 4 bytes.
        explicit Value(unsigned int number);
        // REG_SZ: the code units with the terminating 0 (2 zero bytes when empty).
        explicit Value(const LUnicodeString& text);

        unsigned int GetType() const { return m_type; }
        LBuffer GetData() const { return m_data; }

        // REG_DWORD only; the first 4 bytes.
        unsigned int GetInt32Data();
        // REG_BINARY or REG_QWORD of exactly 8 bytes.
        uint64_t GetInt64Data();
        // REG_SZ only; up to the first 0 code unit (an odd last byte is ignored).
        LUnicodeString GetStringData();
        // REG_BINARY only; the data itself, shared.
        LBuffer GetBinaryData();

    private:
        unsigned int m_type;
        LBuffer m_data;
    };

    explicit RegistryKey(const LPtrRef<Handle>& handle) : m_handle(handle) {}

    static LPtrRef<RegistryKey> CurrentUser();
    static LPtrRef<RegistryKey> LocalMachine();

    // Opens the sub-key, creating it when missing.
    LPtrRef<RegistryKey> Create(LUnicodeString subKey, AccessType access);
    // Opens an existing sub-key; KeyNotFoundException when it is missing.
    LPtrRef<RegistryKey> Open(LUnicodeString subKey, AccessType access);

    // Names of the direct sub-keys, in the registry's order.
    LUnicodeStringArray GetChilds();
    // Names of the values, in the registry's order.
    LUnicodeStringArray GetValues();

    // ValueNotFoundException when the value is missing.
    LPtrRef<Value> GetValue(LUnicodeString name);
    void SetValue(LUnicodeString name, LPtrRef<Value> value);
    // REG_DWORD.
    void SetValue(LUnicodeString name, unsigned int number);
    // An 8-byte REG_BINARY value in the machine's byte order.
    void SetValue(LUnicodeString name, uint64_t number);
    // REG_SZ.
    void SetValue(LUnicodeString name, LUnicodeString text);

    HKEY GetKey() const { return m_handle->GetKey(); }

private:
    LPtrRef<Handle> m_handle;
};

} // namespace System
} // namespace LCommon
