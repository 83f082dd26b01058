#pragma once

// Registry values and keys that tests change for a while, below HKEY_CURRENT_USER.

#include <windows.h>

#include <string>
#include <vector>

namespace TestSupport
{

// The product's settings key, and a key below it ("" for the key itself).
extern const wchar_t kSettingsKey[];
std::wstring SettingsKey(const std::wstring& subKey = std::wstring());

// Sets one value below HKEY_CURRENT_USER for the lifetime of the object and then puts back what
// was there (the old value or its absence, and no key the object created). So that a test
// process that dies on the way changes nothing for good, the old state is noted first in a
// journal below "HKEY_CURRENT_USER\Software\KelvarnTests\Interrupted"; the first scoped value
// of a later process puts back whatever an ended process left noted there.
class ScopedRegistryValue
{
public:
    ScopedRegistryValue(const std::wstring& keyPath, const std::wstring& name, const std::wstring& text);
    ScopedRegistryValue(const std::wstring& keyPath, const std::wstring& name, DWORD value);
    ScopedRegistryValue(const std::wstring& keyPath, const std::wstring& name, DWORD type, const void* data,
                        DWORD size);
    ~ScopedRegistryValue();
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

    bool Valid() const { return m_valid; }

private:
    void Set(DWORD type, const void* data, DWORD size);

    std::wstring m_key;
    std::wstring m_name;
    std::wstring m_journal;
    bool m_valid = false;
};

// Puts back the values noted by scoped values of processes that have ended without doing so.
// Runs by itself before a process's first scoped value.
void RestoreInterruptedValues();

// A key of one test below the product's settings key, unique per test and process, removed with
// everything below it at the end.
class RegistryTestKey
{
public:
    explicit RegistryTestKey(const wchar_t* base);
    ~RegistryTestKey();
    RegistryTestKey(const RegistryTestKey&) = delete;
    RegistryTestKey& operator=(const RegistryTestKey&) = delete;

    // Below HKEY_CURRENT_USER.
    const std::wstring& Path() const { return m_path; }
    // Writes a raw value below the key (sub-key "" for the key itself); a failure fails the test.
    void SetRaw(const std::wstring& subKey, const wchar_t* name, DWORD type, const void* data,
                DWORD size) const;

private:
    std::wstring m_path;
};

} // namespace TestSupport
