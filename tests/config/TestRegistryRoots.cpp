/*
 * Gives a test its own registry by pointing HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE at two new
 * keys below the real user hive. The constructor creates both keys before it overrides either
 * root, and the destructor undoes the override before it deletes them, because both steps need the
 * real hive. Between the two, the static helpers write and read values under whichever root handle
 * the caller passes.
 */
#include "TestRegistryRoots.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

// Works below the real user hive only while no override is active. Missing parent keys are created
// as well, and a failure comes back as null.
HKEY CreateBelowRealUser(const std::wstring& path)
{
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr);
    return result == ERROR_SUCCESS ? key : nullptr;
}

std::wstring UniqueBasePath()
{
    static LONG counter = 0;
    wchar_t name[96];
    // The counter keeps names apart when one process makes two objects within the same tick.
    swprintf(name, sizeof(name) / sizeof(name[0]), L"Software\\KelvarnTests\\config-%08lX-%08lX-%ld",
             GetCurrentProcessId(), GetTickCount(), InterlockedIncrement(&counter));
    return name;
}

} // namespace

TestRegistryRoots::TestRegistryRoots() : m_user(nullptr), m_machine(nullptr)
{
    m_basePath = UniqueBasePath();
    m_userPath = m_basePath + L"\\User";
    m_machinePath = m_basePath + L"\\Machine";
    // A leftover of an earlier run with the same name would leak values into this one.
    RegDeleteTreeW(HKEY_CURRENT_USER, m_basePath.c_str());
    m_user = CreateBelowRealUser(m_userPath);
    m_machine = CreateBelowRealUser(m_machinePath);
    if (!m_user || !m_machine || RegOverridePredefKey(HKEY_CURRENT_USER, m_user) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_machine) != ERROR_SUCCESS)
    {
        // The failure is only recorded; the object still counts as constructed, so its destructor
        // runs and undoes whatever part succeeded.
        ADD_FAILURE() << "cannot set up the private registry roots";
    }
}

TestRegistryRoots::~TestRegistryRoots()
{
    // Must come first: under the override, the base path in the delete below would be looked up
    // inside the private root.
    EndRedirection();
    if (m_user)
    {
        RegCloseKey(m_user);
    }
    if (m_machine)
    {
        RegCloseKey(m_machine);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, m_basePath.c_str());
}

void TestRegistryRoots::SetRaw(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type,
                               const void* data, DWORD size)
{
    HKEY key = nullptr;
    // A failed ASSERT_EQ returns from this helper only; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void TestRegistryRoots::SetDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD value)
{
    SetRaw(root, subKey, name, REG_DWORD, &value, sizeof(value));
}

void TestRegistryRoots::SetString(HKEY root, const std::wstring& subKey, const std::wstring& name,
                                  const std::wstring& value)
{
    // The size is in bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
    SetRaw(root, subKey, name, REG_SZ, value.c_str(),
           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void TestRegistryRoots::CreateKey(HKEY root, const std::wstring& subKey)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

bool TestRegistryRoots::Query(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD& type,
                              std::string& bytes)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    // A value larger than this buffer makes the query fail, so it is reported as false, like a
    // missing one.
    BYTE data[1024];
    DWORD size = sizeof(data);
    LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, data, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
    {
        return false;
    }
    // Copies raw bytes, so a string value written by SetString comes back with its two terminator
    // bytes.
    bytes.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

bool TestRegistryRoots::KeyExists(HKEY root, const std::wstring& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    RegCloseKey(key);
    return true;
}

std::wstring TestRegistryRoots::SettingsKey(const std::wstring& keyPath)
{
    std::wstring key = L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings";
    if (!keyPath.empty())
    {
        key += L"\\" + keyPath;
    }
    return key;
}
