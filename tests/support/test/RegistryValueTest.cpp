// The scoped registry value: what it puts back at its end, and what the next process puts back
// when the one that changed a value died first.

#include "tests/support/Names.h"
#include "tests/support/Processes.h"
#include "tests/support/Registry.h"
#include "tests/support/TestPaths.h"

#include "lcommon/system/HandleOwner.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace TestSupport;

namespace
{

// A key of its own below HKEY_CURRENT_USER, removed with everything below it at the end.
class ScopedValueTest : public ::testing::Test
{
protected:
    ScopedValueTest() : m_key(L"Software\\KelvarnTests\\" + UniqueName(L"scoped-value")) {}
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, m_key.c_str()); }

    // The text of `name` below `key`, or "<missing>".
    static std::wstring Read(const std::wstring& key, const wchar_t* name)
    {
        wchar_t text[256] = {};
        DWORD size = sizeof(text) - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) !=
            ERROR_SUCCESS)
        {
            return L"<missing>";
        }
        return text;
    }
    static bool KeyExists(const std::wstring& key)
    {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        {
            return false;
        }
        RegCloseKey(opened);
        return true;
    }
    void Write(const wchar_t* name, const std::wstring& text) const
    {
        LCommon::System::RegistryKeyHandle key;
        HKEY created = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &created, nullptr));
        key.reset(created);
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    }

    // Starts the child that sets `name` below `key` to "changed" and waits until it has.
    void StartChild(Child& child, const std::wstring& key, const wchar_t* name)
    {
        ASSERT_TRUE(
            child.Start(TestPaths::kRegistryJournal, L"set \"" + key + L"\" " + name + L" changed", true));
        std::string line;
        ASSERT_TRUE(child.ReadLine(line, 30000)) << "the child did not set the value";
        ASSERT_EQ("set", line);
    }

    std::wstring m_key;
};

TEST_F(ScopedValueTest, PutsBackThePreviousValueOrItsAbsenceAndRemovesTheKeysItCreated)
{
    Write(L"Kept", L"before");
    const std::wstring deeper = m_key + L"\\New\\Deeper";
    {
        ScopedRegistryValue replaced(m_key, L"Kept", std::wstring(L"during"));
        ScopedRegistryValue added(m_key, L"Added", std::wstring(L"during"));
        ScopedRegistryValue nested(deeper, L"Value", std::wstring(L"during"));
        ASSERT_TRUE(replaced.Valid() && added.Valid() && nested.Valid());
        EXPECT_EQ(L"during", Read(m_key, L"Kept"));
        EXPECT_EQ(L"during", Read(m_key, L"Added"));
        EXPECT_EQ(L"during", Read(deeper, L"Value"));
    }
    EXPECT_EQ(L"before", Read(m_key, L"Kept"));
    EXPECT_EQ(L"<missing>", Read(m_key, L"Added"));
    EXPECT_FALSE(KeyExists(m_key + L"\\New"));
    EXPECT_TRUE(KeyExists(m_key));
}

TEST_F(ScopedValueTest, WhatADeadProcessChangedIsPutBackByTheNextOne)
{
    Write(L"Kept", L"before");
    const std::wstring deeper = m_key + L"\\New";
    {
        Child child;
        StartChild(child, m_key, L"Kept");
        Child second;
        StartChild(second, deeper, L"Value");
        // While the children run, their changes are theirs to put back.
        RestoreInterruptedValues();
        EXPECT_EQ(L"changed", Read(m_key, L"Kept"));
        EXPECT_EQ(L"changed", Read(deeper, L"Value"));
        // Ended from outside, they put nothing back themselves.
        child.Kill();
        second.Kill();
    }
    RestoreInterruptedValues();
    EXPECT_EQ(L"before", Read(m_key, L"Kept"));
    EXPECT_FALSE(KeyExists(deeper));
}

} // namespace
