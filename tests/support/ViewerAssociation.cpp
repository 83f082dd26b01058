/*
 * Registers a viewer program for a file extension under HKEY_LOCAL_MACHINE and collects the
 * records it leaves. The constructor makes a record folder, names it in an environment variable
 * that child processes inherit, and then registers the viewer. WaitForRecord polls that folder,
 * decodes the new records and waits for the viewer processes to end. The destructor undoes the
 * registration and empties the folder.
 */
#include "tests/support/ViewerAssociation.h"

#include <gtest/gtest.h>

#include <atomic>

namespace TestSupport
{

namespace
{

const wchar_t kClassesKey[] = L"Software\\Classes\\";

LONG SetDefault(HKEY key, const std::wstring& value)
{
    // A null value name addresses the key's default value; the size counts the terminator.
    return RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    // The viewer renames its record into place with a handle that still has delete access for a
    // moment after the rename; without FILE_SHARE_DELETE the open fails in that moment.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    // The caller sees an unreadable file as an empty record and reports it as too short.
    if (file == INVALID_HANDLE_VALUE)
    {
        return bytes;
    }
    char buffer[4096];
    DWORD read = 0;
    // A successful read of 0 bytes marks the end of the file.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    return bytes;
}

// The record is named after the viewer's process id.
void WaitForViewerEnd(const std::wstring& record)
{
    const std::wstring name = record.substr(record.find_last_of(L'\\') + 1);
    // The number parse stops at the dot, so "1234.rec" gives 1234; a name without leading digits
    // would throw. When the process can no longer be opened, there is nothing to wait for.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, std::stoul(name));
    if (process)
    {
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 30000));
        CloseHandle(process);
    }
}

} // namespace

std::wstring OwnDirectory()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    // The result has no trailing backslash.
    return full.substr(0, full.find_last_of(L'\\'));
}

ViewerAssociation::ViewerAssociation(const std::wstring& extension, const std::wstring& className,
                                     const std::wstring& viewer)
    : m_extension(extension), m_className(className), m_viewer(viewer)
{
    static std::atomic<unsigned int> instances(0);
    wchar_t temporary[MAX_PATH];
    if (GetTempPathW(MAX_PATH, temporary) == 0)
    {
        ADD_FAILURE() << "no temporary folder";
        return;
    }
    // GetTempPathW ends its path with a backslash, so none is added. Process id and counter keep
    // the folders of parallel runs and of several objects apart.
    m_records = std::wstring(temporary) + L"kelvarn-viewer-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(++instances);
    if (!CreateDirectoryW(m_records.c_str(), nullptr) ||
        !SetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", m_records.c_str()))
    {
        ADD_FAILURE() << "the record folder could not be made";
        return;
    }
    Register();
}

ViewerAssociation::~ViewerAssociation()
{
    Unregister();
    SetEnvironmentVariableW(L"KELVARN_HELP_VIEWER_RECORDS", nullptr);
    // The records go first, since RemoveDirectoryW only removes an empty folder.
    for (const std::wstring& record : RecordFiles())
    {
        DeleteFileW(record.c_str());
    }
    RemoveDirectoryW(m_records.c_str());
}

void ViewerAssociation::Register()
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    const std::wstring typeKey = kClassesKey + m_extension;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, typeKey.c_str(), 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, &disposition));
    // Decides how Unregister cleans up: a key made here is deleted, an older one only gets its
    // default value back.
    m_typeKeyCreated = disposition == REG_CREATED_NEW_KEY;
    wchar_t previous[256] = {};
    // Leaves the last of the 256 zeroed characters unwritten (510 of 512 bytes), so the text is
    // terminated even if the stored one is not.
    DWORD size = sizeof previous - sizeof previous[0];
    if (RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &size) ==
            ERROR_SUCCESS &&
        m_className != previous)
    {
        // A default that already names our own class is not kept; Unregister would otherwise point
        // the extension at the class it deletes.
        m_previousClass = previous;
    }
    const LONG typeSet = SetDefault(key, m_className);
    // The key is closed before the check, because a failing ASSERT returns from the method at
    // once.
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, typeSet);

    const std::wstring commandKey = kClassesKey + m_className + L"\\shell\\open\\command";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, commandKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    // Both parts are quoted so that paths with spaces stay one argument; the shell puts the opened
    // file in place of %1.
    const LONG commandSet = SetDefault(key, L"\"" + m_viewer + L"\" \"%1\"");
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, commandSet);
    m_valid = true;
}

void ViewerAssociation::Unregister()
{
    const std::wstring typeKey = kClassesKey + m_extension;
    HKEY key = nullptr;
    if (m_typeKeyCreated)
    {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, typeKey.c_str());
    }
    else if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, typeKey.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS)
    {
        if (m_previousClass.empty())
        {
            RegDeleteValueW(key, nullptr);
        }
        else
        {
            SetDefault(key, m_previousClass);
        }
        RegCloseKey(key);
    }
    // The whole tree, because the command lies three levels below the class key.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClassesKey + m_className).c_str());
}

std::vector<std::wstring> ViewerAssociation::RecordFiles() const
{
    std::vector<std::wstring> files;
    // Without a folder the pattern would be "\*.rec", the root of the current drive, and the
    // destructor deletes what is found here.
    if (m_records.empty())
    {
        return files;
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((m_records + L"\\*.rec").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            files.push_back(m_records + L"\\" + found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    return files;
}

// The count covers all records since construction, not just new ones: a test's second opening
// waits for 2. If several records are new, the one read last is returned.
ViewerAssociation::Opened ViewerAssociation::WaitForRecord(size_t count)
{
    const ULONGLONG deadline = GetTickCount64() + 30000;
    std::vector<std::wstring> files;
    while ((files = RecordFiles()).size() < count && GetTickCount64() < deadline)
    {
        Sleep(20);
    }
    Opened opened;
    EXPECT_EQ(count, files.size());
    for (const std::wstring& file : files)
    {
        // Marked as seen before it is read, so a short record is reported only once.
        if (!m_seen.insert(file).second)
        {
            continue;
        }
        const std::string record = ReadBytes(file);
        if (record.size() < 4)
        {
            ADD_FAILURE() << "short record";
            continue;
        }
        // The record starts with the path length in characters, lowest byte first: 05 01 00 00 is
        // 5 + 256 = 261 characters, or 522 bytes, so the content starts at byte 526. The casts to
        // unsigned char keep bytes from 0x80 up from turning negative.
        const size_t length = static_cast<unsigned char>(record[0]) |
                              static_cast<unsigned char>(record[1]) << 8 |
                              static_cast<unsigned char>(record[2]) << 16 |
                              static_cast<size_t>(static_cast<unsigned char>(record[3])) << 24;
        const size_t pathBytes = length * sizeof(wchar_t);
        if (record.size() < 4 + pathBytes)
        {
            ADD_FAILURE() << "short record";
            continue;
        }
        opened.path.assign(reinterpret_cast<const wchar_t*>(record.data() + 4), length);
        opened.bytes = record.substr(4 + pathBytes);
        WaitForViewerEnd(file);
    }
    return opened;
}

} // namespace TestSupport
