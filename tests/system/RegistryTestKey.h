#pragma once

// A registry key of one test below the product's settings key, unique per test
// and process, removed again afterwards.

#include "SystemTestSupport.h"

#include <windows.h>

#include <string>

class RegistryTestKey
{
public:
    // Below HKEY_CURRENT_USER\SOFTWARE\Ostravel\Brenwick\Keys\Settings\.
    explicit RegistryTestKey(const wchar_t* base)
        : m_path(std::wstring(L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings\\") + UniqueName(base))
    {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    ~RegistryTestKey()
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
    }

    RegistryTestKey(const RegistryTestKey&) = delete;
    RegistryTestKey& operator=(const RegistryTestKey&) = delete;

    const std::wstring& Path() const { return m_path; }

    // Writes a raw value below the key (sub-key "" for the key itself).
    void SetRaw(const std::wstring& subKey, const wchar_t* name, DWORD type, const void* data,
                DWORD size) const
    {
        HKEY key = nullptr;
        std::wstring path = subKey.empty() ? m_path : m_path + L"\\" + subKey;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(key);
    }

private:
    std::wstring m_path;
};
