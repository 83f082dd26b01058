#pragma once

// Private registry roots for one test process.
//
// The settings live at fixed paths below HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE. So that tests of several processes can run at the same
// time without seeing each other's values, a test redirects both predefined
// keys of its own process (RegOverridePredefKey) to two fresh keys below
// "HKEY_CURRENT_USER\Software\KelvarnTests\<unique name>". The code under test
// keeps using HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE unchanged.

#include <windows.h>

#include <string>

class TestRegistryRoots
{
public:
    // Creates the two roots (empty) and redirects the predefined keys to them.
    TestRegistryRoots();
    // Restores the predefined keys and deletes both roots.
    ~TestRegistryRoots();

    TestRegistryRoots(const TestRegistryRoots&) = delete;
    TestRegistryRoots& operator=(const TestRegistryRoots&) = delete;

    // The root paths below the real HKEY_CURRENT_USER (for a child process that
    // redirects itself the same way, see Redirect).
    const std::wstring& GetUserRootPath() const { return m_userPath; }
    const std::wstring& GetMachineRootPath() const { return m_machinePath; }

    // Handles of the roots that stand in for the two hives.
    HKEY User() const { return m_user; }
    HKEY Machine() const { return m_machine; }

    // Redirects the calling process's HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE to
    // existing keys below the real HKEY_CURRENT_USER. False on failure.
    static bool Redirect(const std::wstring& userRootPath, const std::wstring& machineRootPath)
    {
        HKEY user = nullptr;
        HKEY machine = nullptr;
        bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, userRootPath.c_str(), 0, KEY_ALL_ACCESS, &user) ==
                      ERROR_SUCCESS &&
                  RegOpenKeyExW(HKEY_CURRENT_USER, machineRootPath.c_str(), 0, KEY_ALL_ACCESS, &machine) ==
                      ERROR_SUCCESS &&
                  RegOverridePredefKey(HKEY_CURRENT_USER, user) == ERROR_SUCCESS &&
                  RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) == ERROR_SUCCESS;
        // The redirection keeps its own duplicate of each handle.
        if (user)
        {
            RegCloseKey(user);
        }
        if (machine)
        {
            RegCloseKey(machine);
        }
        return ok;
    }
    static void EndRedirection()
    {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    }

    // Helpers on the stand-in hives. `subKey` is relative to the root;
    // the writes create missing keys.
    static void SetDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD value);
    static void SetString(HKEY root, const std::wstring& subKey, const std::wstring& name,
                          const std::wstring& value);
    static void SetRaw(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type,
                       const void* data, DWORD size);
    static void CreateKey(HKEY root, const std::wstring& subKey);
    // Reads a value: true and type and bytes when it exists.
    static bool Query(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD& type,
                      std::string& bytes);
    static bool KeyExists(HKEY root, const std::wstring& subKey);

    // "SOFTWARE\Ostravel\Brenwick\Keys\Settings" plus "\" and `keyPath` when not empty.
    static std::wstring SettingsKey(const std::wstring& keyPath = std::wstring());

private:
    std::wstring m_basePath;
    std::wstring m_userPath;
    std::wstring m_machinePath;
    HKEY m_user;
    HKEY m_machine;
};
