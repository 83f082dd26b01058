/*
 * Changes registry values for the life of an object and undoes the change through a journal kept
 * in the registry itself. Set first notes the old value and the keys it is about to create, then
 * writes the new value; the destructor replays that note through RestoreFromJournal. Notes left by
 * ended processes are replayed the same way by RestoreInterruptedValues, which runs before the
 * first Set of a process. JournalLock, a named mutex, surrounds all three paths. RegistryTestKey
 * works without the journal and simply deletes its key tree.
 */
#include "tests/support/Registry.h"

#include "tests/support/Names.h"

#include "lcommon/system/HandleOwner.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <mutex>

using LCommon::System::KernelHandle;
using LCommon::System::RegistryKeyHandle;

namespace TestSupport
{

const wchar_t kSettingsKey[] = L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings";

namespace
{

// Each entry is a sub-key with the values "Key", "Name" and "Created", plus "Old" when the changed
// value existed before.
const wchar_t kJournalKey[] = L"Software\\KelvarnTests\\Interrupted";

RegistryKeyHandle OpenKey(const std::wstring& path, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
    {
        return RegistryKeyHandle();
    }
    return RegistryKeyHandle(key);
}

// Opens the key when it exists already; otherwise creates it together with any missing parent
// keys.
RegistryKeyHandle CreateKey(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    {
        return RegistryKeyHandle();
    }
    return RegistryKeyHandle(key);
}

// A missing value and an empty one both have no data; only present tells them apart, and with it
// whether a restore deletes the value or writes it back.
struct StoredValue
{
    bool present = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Asks for the size first, then for the data. A value that cannot be read at either step is
// returned with present false.
StoredValue ReadValue(HKEY key, const std::wstring& name)
{
    StoredValue value;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
    {
        return value;
    }
    value.data.resize(size);
    value.present = RegQueryValueExW(key, name.c_str(), nullptr, &value.type,
                                     size ? value.data.data() : nullptr, &size) == ERROR_SUCCESS;
    // The second call sets size to the bytes it really returned, which can be fewer than first
    // announced.
    value.data.resize(size);
    return value;
}

bool WriteValue(HKEY key, const std::wstring& name, DWORD type, const void* data, DWORD size)
{
    return RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool WriteText(HKEY key, const std::wstring& name, const std::wstring& text)
{
    // The size is in bytes and includes the terminator: "Key" is stored as (3 + 1) * 2 = 8 bytes.
    return WriteValue(key, name, REG_SZ, text.c_str(),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

std::wstring ReadText(HKEY key, const std::wstring& name)
{
    StoredValue value = ReadValue(key, name);
    if (!value.present || value.type != REG_SZ)
    {
        return std::wstring();
    }
    // Registry strings need not end with a null, so the length comes from the byte count and the
    // text is then cut at the first null, if there is one.
    std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()),
                      value.data.size() / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

// Puts back the state a journal entry notes and removes the entry.
void RestoreFromJournal(const std::wstring& entryPath)
{
    RegistryKeyHandle entry = OpenKey(entryPath, KEY_READ);
    if (entry)
    {
        const std::wstring keyPath = ReadText(entry.get(), L"Key");
        const std::wstring name = ReadText(entry.get(), L"Name");
        const StoredValue old = ReadValue(entry.get(), L"Old");
        const StoredValue created = ReadValue(entry.get(), L"Created");
        // An entry without a key path restores nothing, but is still removed below.
        if (!keyPath.empty())
        {
            if (RegistryKeyHandle key = OpenKey(keyPath))
            {
                if (old.present)
                {
                    WriteValue(key.get(), name, old.type, old.data.empty() ? nullptr : old.data.data(),
                               static_cast<DWORD>(old.data.size()));
                }
                else
                {
                    // No "Old" in the entry means that the value did not exist before.
                    RegDeleteValueW(key.get(), name.c_str());
                }
            }
            // The created keys, deepest first, each a string of the list.
            const wchar_t* list = reinterpret_cast<const wchar_t*>(created.data.data());
            const size_t count = created.data.size() / sizeof(wchar_t);
            // Each step skips one string and its null; the empty string at the end stops the loop.
            // For "Software\X\Y" and "Software\X", at goes from 0 to 13 to 24, where the closing
            // null stands. The order matters because RegDeleteKeyW refuses a key that still has
            // sub-keys.
            for (size_t at = 0; at < count && list[at] != 0; at += wcslen(list + at) + 1)
            {
                RegDeleteKeyW(HKEY_CURRENT_USER, list + at); // fails, as it should, when not empty
            }
        }
    }
    // Closed before the deletion, since a deleted key only goes away once its last handle is
    // closed.
    entry.reset();
    RegDeleteKeyW(HKEY_CURRENT_USER, entryPath.c_str());
}

// Holds the prefix-wide lock of the journal: noting, changing and putting back happen one process
// at a time, so that no process puts back an entry while another reads or writes the same value.
class JournalLock
{
public:
    JournalLock() : m_mutex(CreateMutexW(nullptr, FALSE, L"KelvarnTests-RegistryJournal"))
    {
        // WAIT_ABANDONED counts as held: when a process dies with the mutex, the next waiter
        // becomes its owner and must release it.
        m_held = m_mutex && WaitForSingleObject(m_mutex.get(), 60000) != WAIT_TIMEOUT;
    }
    ~JournalLock()
    {
        if (m_held)
        {
            ReleaseMutex(m_mutex.get());
        }
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

private:
    KernelHandle m_mutex;
    bool m_held = false;
};

bool ProcessRuns(DWORD processId)
{
    KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    DWORD exitCode = 0;
    // Opening alone proves nothing, because an ended process can still be opened while someone
    // holds a handle to it; hence the look at the exit code.
    return process && GetExitCodeProcess(process.get(), &exitCode) && exitCode == STILL_ACTIVE;
}

void RestoreInterruptedValuesOnce()
{
    static std::once_flag once;
    // Other threads that arrive during the first run wait here until it is finished, so none of
    // them changes a value before the old entries are put back.
    std::call_once(once, RestoreInterruptedValues);
}

} // namespace

std::wstring SettingsKey(const std::wstring& subKey)
{
    return subKey.empty() ? std::wstring(kSettingsKey) : std::wstring(kSettingsKey) + L"\\" + subKey;
}

void RestoreInterruptedValues()
{
    JournalLock lock;
    // The names are collected first and the entries handled afterwards: deleting sub-keys during
    // the enumeration would shift the indexes and skip entries.
    std::vector<std::wstring> entries;
    if (RegistryKeyHandle journal = OpenKey(kJournalKey, KEY_READ))
    {
        // A key name has at most 255 characters, plus the terminator.
        wchar_t name[256];
        for (DWORD index = 0;; ++index)
        {
            // Set anew in each round, because the call replaces it with the length of the name
            // found.
            DWORD length = 256;
            if (RegEnumKeyExW(journal.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
            {
                break;
            }
            entries.push_back(name);
        }
    }
    for (const std::wstring& entry : entries)
    {
        // "<process id>-<counter>": a process that still runs restores its own values.
        const DWORD owner = static_cast<DWORD>(wcstoul(entry.c_str(), nullptr, 10));
        // The number parse stops at the hyphen, so "4321-7" belongs to process 4321. Entries of
        // this process are left to the destructors of their objects.
        if (owner != GetCurrentProcessId() && !ProcessRuns(owner))
        {
            RestoreFromJournal(std::wstring(kJournalKey) + L"\\" + entry);
        }
    }
}

ScopedRegistryValue::ScopedRegistryValue(const std::wstring& keyPath, const std::wstring& name,
                                         const std::wstring& text)
    : m_key(keyPath), m_name(name)
{
    Set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

ScopedRegistryValue::ScopedRegistryValue(const std::wstring& keyPath, const std::wstring& name, DWORD value)
    : m_key(keyPath), m_name(name)
{
    Set(REG_DWORD, &value, sizeof value);
}

ScopedRegistryValue::ScopedRegistryValue(const std::wstring& keyPath, const std::wstring& name, DWORD type,
                                         const void* data, DWORD size)
    : m_key(keyPath), m_name(name)
{
    Set(type, data, size);
}

// Reports failure only through m_valid. Until the journal entry is complete, the target key and
// value stay untouched.
void ScopedRegistryValue::Set(DWORD type, const void* data, DWORD size)
{
    // Must come before the lock: a thread holding the mutex could otherwise wait here for another
    // thread's first run, which itself waits for the mutex.
    RestoreInterruptedValuesOnce();
    JournalLock lock;
    // The keys this object creates, deepest first, as a list of strings.
    std::wstring created;
    // Climbs from the full path to the first level that exists. With only "Software" present,
    // "Software\X\Y" notes "Software\X\Y" and then "Software\X". A path part without a backslash
    // is not checked or noted.
    for (std::wstring level = m_key; level.find(L'\\') != std::wstring::npos;
         level = level.substr(0, level.find_last_of(L'\\')))
    {
        if (OpenKey(level, KEY_READ))
        {
            break;
        }
        created += level;
        created += L'\0';
    }
    // Ends the list; when no key is missing, this null is the whole list and the restoring loop
    // stops at once.
    created += L'\0';
    StoredValue old;
    if (RegistryKeyHandle key = OpenKey(m_key, KEY_READ))
    {
        old = ReadValue(key.get(), m_name);
    }
    // The journal entry first: from here on a process that dies leaves the way back noted.
    m_journal = std::wstring(kJournalKey) + L"\\" + UniqueName(L"").substr(1);
    RegistryKeyHandle entry = CreateKey(m_journal);
    if (!entry || !WriteText(entry.get(), L"Key", m_key) || !WriteText(entry.get(), L"Name", m_name) ||
        !WriteValue(entry.get(), L"Created", REG_MULTI_SZ, created.data(),
                    static_cast<DWORD>(created.size() * sizeof(wchar_t))) ||
        (old.present &&
         !WriteValue(entry.get(), L"Old", old.type, old.data.empty() ? nullptr : old.data.data(),
                     static_cast<DWORD>(old.data.size()))))
    {
        // An incomplete entry is dropped, and the empty m_journal tells the destructor that there
        // is nothing to put back.
        entry.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, m_journal.c_str());
        m_journal.clear();
        return;
    }
    entry.reset();
    RegistryKeyHandle key = CreateKey(m_key);
    // When this fails, the journal entry stays, so the destructor still removes the keys just
    // created.
    m_valid = key && WriteValue(key.get(), m_name, type, data, size);
}

// Each entry holds the state its own Set found, so objects that change the same value must be
// destroyed in reverse order of their creation.
ScopedRegistryValue::~ScopedRegistryValue()
{
    if (!m_journal.empty())
    {
        JournalLock lock;
        RestoreFromJournal(m_journal);
    }
}

RegistryTestKey::RegistryTestKey(const wchar_t* base) : m_path(SettingsKey(UniqueName(base)))
{
    EXPECT_TRUE(CreateKey(m_path)) << "cannot create the test key";
}

RegistryTestKey::~RegistryTestKey()
{
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
}

void RegistryTestKey::SetRaw(const std::wstring& subKey, const wchar_t* name, DWORD type, const void* data,
                             DWORD size) const
{
    RegistryKeyHandle key = CreateKey(subKey.empty() ? m_path : m_path + L"\\" + subKey);
    ASSERT_TRUE(key) << "cannot create the test key";
    // Exactly size bytes are stored as given, so a test can also write strings without a
    // terminator. A failed ASSERT leaves only this method; the caller goes on.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size));
}

} // namespace TestSupport
