// The settings store against the registry of the test prefix (private roots per
// test, see TestRegistryRoots).

#include "config/Config.h"
#include "config/ConfigReader.h"

#include "TestRegistryRoots.h"
#include "lcommon/core/LException.h"
#include "lcommon/system/RegistryKey.h"

#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using LCommon::System::RegistryKey;
using TestSupport::ToStd;

namespace
{

// Texts of a pretend language: "<language>:<id in hex>"; records the ids asked for.
class FakeTexts : public Config::TextSource
{
public:
    // Keeps the pointer and not a copy, so the language text has to outlive the object; the tests
    // pass literals.
    explicit FakeTexts(const wchar_t* language) : m_language(language) {}

    // Called by InitializeSettings for a text setting that neither hive supplies. For the language
    // "en" and the id 0x4004 it returns "en:4004", so an expected value shows both which id was
    // asked for and which source answered.
    LUnicodeString LoadText(unsigned int id) override
    {
        m_ids.push_back(id);
        wchar_t text[64];
        swprintf(text, 64, L"%ls:%04X", m_language, id);
        return LUnicodeString(text);
    }

    // Ids in the order of the calls, duplicates included, so that a test can compare the order of
    // loading as well as the set.
    std::vector<unsigned int> m_ids;

private:
    const wchar_t* m_language;
};

// GoogleTest creates a new fixture object for each test, so each one starts with registry roots of
// its own and leaves no values to the next.
class ConfigSettingsTest : public ::testing::Test
{
protected:
    TestRegistryRoots m_roots;
    // Path of the key that holds most built-in values. Tests append "\\Support" or "\\About" for
    // the settings one level deeper.
    const std::wstring m_gui = TestRegistryRoots::SettingsKey(L"Protection\\Gui");
};

TEST_F(ConfigSettingsTest, EmptyRegistryGivesTheDefaultsInTableOrder)
{
    Config config;
    FakeTexts texts(L"en");
    config.InitializeSettings(texts);

    // The text defaults are loaded in table order.
    EXPECT_EQ(texts.m_ids, (std::vector<unsigned int>{0x4004, 0x4003, 0x4005, 0x4000, 0x4001, 0x4002}));

    // The integer defaults come straight from the table. The two file settings have 0 as their
    // text id and stay empty; no text is asked for them, as the recorded ids above show.
    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.LanguageId")), 0u);
    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.UserCanSelectLanguage")), 1u);
    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.PictureTransparent")), 0u);
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.IconFile"))), L"");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.PictureFile"))), L"");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Page"))), L"en:4004");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Email"))), L"en:4003");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Phone"))), L"en:4005");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.About.Company"))), L"en:4000");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.About.Product"))), L"en:4001");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.About.AdvertisementPage"))), L"en:4002");
    // Counted after the reads on purpose: a name missing from the snapshot would have been
    // inserted by its read and raised the count. 3 integers and 8 texts are the 11 rows of the
    // built-in table.
    EXPECT_EQ(config.GetIntegerCount(), 3u);
    EXPECT_EQ(config.GetStringCount(), 8u);

    // Loading touched neither hive.
    EXPECT_FALSE(TestRegistryRoots::KeyExists(m_roots.User(), TestRegistryRoots::SettingsKey()));
    EXPECT_FALSE(TestRegistryRoots::KeyExists(m_roots.Machine(), TestRegistryRoots::SettingsKey()));
}

TEST_F(ConfigSettingsTest, UserHiveWinsValueByValue)
{
    // Machine only: taken from the machine hive.
    TestRegistryRoots::SetDword(m_roots.Machine(), m_gui, L"LanguageId", 0x0419);
    // Both hives: the user's value.
    TestRegistryRoots::SetDword(m_roots.Machine(), m_gui, L"UserCanSelectLanguage", 7);
    // A stored 0 is a value and not a gap: it has to win over the machine's 7 and over the default
    // 1.
    TestRegistryRoots::SetDword(m_roots.User(), m_gui, L"UserCanSelectLanguage", 0);
    TestRegistryRoots::SetString(m_roots.Machine(), m_gui, L"IconFile", L"machine.ico");
    TestRegistryRoots::SetString(m_roots.User(), m_gui, L"IconFile", L"user.ico");
    // The user's key exists and holds other values, yet the machine value is used.
    TestRegistryRoots::SetString(m_roots.Machine(), m_gui, L"PictureFile", L"machine.png");
    TestRegistryRoots::SetString(m_roots.Machine(), m_gui + L"\\Support", L"Page",
                                 L"https://machine.example/");
    // Gives the user hive a Support key without a Page or Phone value. Page must then still come
    // from the machine hive, and Phone, which neither hive has, from the default text.
    TestRegistryRoots::SetString(m_roots.User(), m_gui + L"\\Support", L"Email", L"user@example.com");

    Config config;
    FakeTexts texts(L"en");
    config.InitializeSettings(texts);

    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.LanguageId")), 0x0419u);
    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.UserCanSelectLanguage")), 0u);
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.IconFile"))), L"user.ico");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.PictureFile"))), L"machine.png");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Page"))), L"https://machine.example/");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Email"))), L"user@example.com");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Phone"))), L"en:4005");
}

// A contact value with control characters in the registry reaches the snapshot (and so the
// support window and the report) without them; a tab stays.
TEST_F(ConfigSettingsTest, ControlCharactersOfLoadedValuesAreReplaced)
{
    // The literal is split after \x07 because the "e" behind it would otherwise be read as part of
    // the hex escape. Of the control characters here only the tab is kept; the others become one
    // space each.
    TestRegistryRoots::SetString(m_roots.User(), m_gui + L"\\Support", L"Email",
                                 L"a\rb\nc\td\x07"
                                 L"e\x1B[31mf");
    // CR and LF become two spaces, so the bracketed text stays on the line of the phone number and
    // cannot look like a heading.
    TestRegistryRoots::SetString(m_roots.Machine(), m_gui + L"\\Support", L"Phone",
                                 L"+1\r\n[System Information]");
    Config config;
    // Puts an escape character into the language prefix, so the default texts contain one too:
    // "en", ESC, ":4004" has to arrive as "en :4004".
    FakeTexts texts(L"en\x1B");
    config.InitializeSettings(texts);
    EXPECT_EQ(L"a b c\td e [31mf", ToStd(config.GetString(LW("Protection.Gui.Support.Email"))));
    EXPECT_EQ(L"+1  [System Information]", ToStd(config.GetString(LW("Protection.Gui.Support.Phone"))));
    EXPECT_EQ(L"en :4004", ToStd(config.GetString(LW("Protection.Gui.Support.Page")))); // a default too
}

TEST_F(ConfigSettingsTest, ValuesOfTheWrongTypeAreAbsent)
{
    // Two bytes stored as REG_DWORD are too short for the type. The value counts as absent and the
    // default 1 applies, not the 0x0419 that the bytes would spell.
    const BYTE twoBytes[2] = {0x19, 0x04};
    const wchar_t expandable[] = L"%TEMP%\\x.ico";
    const DWORD number = 5;
    // Wrong type in the user hive: the machine hive is asked next.
    TestRegistryRoots::SetString(m_roots.User(), m_gui, L"LanguageId", L"1049");
    TestRegistryRoots::SetDword(m_roots.Machine(), m_gui, L"LanguageId", 0x0407);
    // Wrong type in both: the default.
    TestRegistryRoots::SetString(m_roots.User(), m_gui, L"PictureTransparent", L"1");
    // Four bytes, the right size for an integer, but the type is REG_BINARY: the type decides and
    // not the length.
    TestRegistryRoots::SetRaw(m_roots.Machine(), m_gui, L"PictureTransparent", REG_BINARY, &number, 4);
    TestRegistryRoots::SetRaw(m_roots.User(), m_gui, L"UserCanSelectLanguage", REG_DWORD, twoBytes, 2);
    // REG_EXPAND_SZ is not accepted as a text either, so nothing is expanded and the setting falls
    // back to its empty default. sizeof includes the terminating zero that belongs to the stored
    // data.
    TestRegistryRoots::SetRaw(m_roots.User(), m_gui, L"IconFile", REG_EXPAND_SZ, expandable,
                              sizeof(expandable));
    TestRegistryRoots::SetDword(m_roots.User(), m_gui, L"PictureFile", 1);
    // The literal has four characters and its own terminator, five in all or 10 bytes, which gives
    // the list of two strings its double zero at the end.
    TestRegistryRoots::SetRaw(m_roots.User(), m_gui + L"\\About", L"Product", REG_MULTI_SZ, L"a\0b\0", 10);

    Config config;
    FakeTexts texts(L"en");
    config.InitializeSettings(texts);

    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.LanguageId")), 0x0407u);
    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.PictureTransparent")), 0u);
    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.UserCanSelectLanguage")), 1u);
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.IconFile"))), L"");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.PictureFile"))), L"");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.About.Product"))), L"en:4001");

    // The same through the direct reads, and Read<T> leaves the value alone.
    EXPECT_EQ(ConfigReader::ReadInteger(LW("Protection.Gui.PictureTransparent"), 42), 42u);
    // Start value that no hive holds. Read returns 0 and must leave it at 99 when the user hive
    // has only the text "1049"; unlike ReadInteger it asks just the hive it is given, so the
    // machine value is not used in its place.
    unsigned int value = 99;
    EXPECT_EQ(
        ConfigReader::Read<unsigned int>(LW("Protection.Gui.LanguageId"), value, RegistryKey::CurrentUser()),
        0u);
    EXPECT_EQ(value, 99u);
    // The same name in the other hive succeeds: the result is 1 and the variable now receives
    // 0x0407.
    EXPECT_EQ(
        ConfigReader::Read<unsigned int>(LW("Protection.Gui.LanguageId"), value, RegistryKey::LocalMachine()),
        1u);
    EXPECT_EQ(value, 0x0407u);
    LUnicodeString text(LW("unchanged"));
    EXPECT_EQ(ConfigReader::Read<LUnicodeString>(LW("Protection.Gui.PictureFile"), text,
                                                 RegistryKey::CurrentUser()),
              0u);
    EXPECT_EQ(ToStd(text), L"unchanged");
}

TEST_F(ConfigSettingsTest, DirectReadsOfAnyName)
{
    // Stored directly in the settings key, which is why it is read as ".LogFile" below: the
    // leading dot gives an empty key path.
    TestRegistryRoots::SetString(m_roots.Machine(), TestRegistryRoots::SettingsKey(), L"LogFile",
                                 L"C:\\m.log");
    TestRegistryRoots::SetDword(m_roots.User(), TestRegistryRoots::SettingsKey(L"Host\\Custom"), L"Count",
                                12);
    // A REG_DWORD longer than 4 bytes reads as its first 4 bytes.
    const BYTE eightBytes[8] = {1, 2, 0, 0, 9, 9, 9, 9};
    TestRegistryRoots::SetRaw(m_roots.User(), TestRegistryRoots::SettingsKey(L"Host"), L"Long", REG_DWORD,
                              eightBytes, 8);

    EXPECT_EQ(ToStd(ConfigReader::ReadString(LW(".LogFile"), LUnicodeString())), L"C:\\m.log");
    EXPECT_EQ(ConfigReader::ReadInteger(LW("Host.Custom.Count"), 3), 12u);
    // The first four bytes 1, 2, 0, 0 are read with the lowest byte first, giving 0x0201. The four
    // 9s behind them are ignored.
    EXPECT_EQ(ConfigReader::ReadInteger(LW("Host.Long"), 3), 0x0201u);
    // Here the key exists and only the value is missing; in the next check the key is missing as
    // well. Both lead to the caller's default and raise nothing.
    EXPECT_EQ(ConfigReader::ReadInteger(LW("Host.Custom.Missing"), 3), 3u);
    EXPECT_EQ(ToStd(ConfigReader::ReadString(LW("Missing.Key.Name"), LW("fallback"))), L"fallback");
    // Names are matched by the registry's rules, which ignore case.
    EXPECT_EQ(ConfigReader::ReadInteger(LW("host.custom.COUNT"), 3), 12u);
}

TEST_F(ConfigSettingsTest, NamesWithoutDotRaiseFromEveryOperation)
{
    const LWChar* names[] = {LW("LanguageId"), LW("Protection.Gui.")};
    for (const LWChar* name : names)
    {
        // Reads and writes alike raise for a name that cannot be split, whereas a value that is
        // merely missing gives the default. A caller's default therefore does not cover a
        // malformed name.
        EXPECT_THROW(ConfigReader::ReadInteger(name, 0), LBaseException);
        EXPECT_THROW(ConfigReader::ReadString(name, LUnicodeString()), LBaseException);
        EXPECT_THROW(Config::WriteInteger(name, 1), LBaseException);
        EXPECT_THROW(Config::WriteString(name, LW("x")), LBaseException);
    }
    // The exception carries the operation it passed through.
    try
    {
        // The location stays that of the splitting function, where the exception began, and
        // ReadInteger is added as a caller on the way out. This is the trail that the exception
        // report prints under "Called from".
        ConfigReader::ReadInteger(LW("NoDot"), 0);
        ADD_FAILURE() << "no exception";
    }
    catch (const LBaseException& e)
    {
        EXPECT_EQ(typeid(e), typeid(LBaseException));
        ASSERT_NE(e.GetLocation(), nullptr);
        EXPECT_NE(std::string(e.GetLocation()).find("NormalizeAndSplitPath"), std::string::npos);
        // Without a caller record the pointer is null and the next line would dereference it, so
        // the test has to stop here.
        ASSERT_NE(e.GetLastCaller(), nullptr);
        EXPECT_NE(std::string(e.GetLastCaller()->GetLocation()).find("ReadInteger"), std::string::npos);
    }
    // The refused writes must not leave an empty settings key behind, so the name has to be
    // checked before any key is created.
    EXPECT_FALSE(TestRegistryRoots::KeyExists(m_roots.User(), TestRegistryRoots::SettingsKey()));
}

TEST_F(ConfigSettingsTest, WritesGoToTheUserHiveOnlyAndLeaveTheSnapshot)
{
    Config config;
    // The keys A and B do not exist yet; the write creates them and returns 1 for success. The
    // write functions are static and know no Config object, so the snapshot made above must stay
    // as it was.
    EXPECT_EQ(Config::WriteInteger(LW("A.B.C"), 5), 1u);
    EXPECT_EQ(Config::WriteString(LW("A.B.Text"), LW("h\u00E9llo")), 1u);
    EXPECT_EQ(Config::WriteString(LW("A.B.Empty"), LUnicodeString()), 1u);
    EXPECT_EQ(Config::WriteInteger(LW(".Top"), 0xFFFFFFFFu), 1u);

    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(
        TestRegistryRoots::Query(m_roots.User(), TestRegistryRoots::SettingsKey(L"A\\B"), L"C", type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The integer 5 is stored with the lowest byte first. The length is passed because the
    // std::string would otherwise end at the first zero byte.
    EXPECT_EQ(bytes, std::string("\x05\x00\x00\x00", 4));
    ASSERT_TRUE(TestRegistryRoots::Query(m_roots.User(), TestRegistryRoots::SettingsKey(L"A\\B"), L"Text",
                                         type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Five UTF-16 characters and the terminating zero make 6 times 2, or 12 bytes; the terminator
    // is part of the stored value.
    EXPECT_EQ(bytes, std::string("h\0\xE9\0l\0l\0o\0\0\0", 12));
    ASSERT_TRUE(TestRegistryRoots::Query(m_roots.User(), TestRegistryRoots::SettingsKey(L"A\\B"), L"Empty",
                                         type, bytes));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // An empty text is written as its terminator alone, 2 bytes. The value therefore exists and is
    // not the same as a missing one.
    EXPECT_EQ(bytes, std::string("\0\0", 2));
    ASSERT_TRUE(
        TestRegistryRoots::Query(m_roots.User(), TestRegistryRoots::SettingsKey(), L"Top", type, bytes));
    EXPECT_EQ(bytes, std::string("\xFF\xFF\xFF\xFF", 4));

    EXPECT_FALSE(TestRegistryRoots::KeyExists(m_roots.Machine(), TestRegistryRoots::SettingsKey()));
    // Both names are unknown to the snapshot, so the reads give 0 and an empty text although the
    // registry already holds 5 and a text.
    EXPECT_EQ(config.GetInteger(LW("A.B.C")), 0u);
    EXPECT_TRUE(config.GetString(LW("A.B.Text")).IsEmpty());

    // What was written reads back, and overwriting replaces the type too.
    EXPECT_EQ(ConfigReader::ReadInteger(LW("A.B.C"), 0), 5u);
    EXPECT_EQ(ToStd(ConfigReader::ReadString(LW("A.B.Text"), LUnicodeString())), L"h\u00E9llo");
    // The value C was a REG_DWORD and is now a REG_SZ. Read as an integer it has the wrong type,
    // so the default 77 comes back and not the earlier 5.
    EXPECT_EQ(Config::WriteString(LW("A.B.C"), LW("now text")), 1u);
    EXPECT_EQ(ConfigReader::ReadInteger(LW("A.B.C"), 77), 77u);
}

TEST_F(ConfigSettingsTest, FailedWritesReturnZero)
{
    // A key name longer than the registry allows (255 characters) cannot be created.
    std::wstring longName(300, L'k');
    // The name itself is well formed and splits into a key path and "Value"; only creating the
    // 300-character key fails. Such a failure is reported by the result 0, in contrast to a
    // malformed name, which raises.
    LUnicodeString name((L"Outer." + longName + L".Value").c_str());
    EXPECT_EQ(Config::WriteInteger(name, 1), 0u);
    EXPECT_EQ(Config::WriteString(name, LW("x")), 0u);
}

TEST_F(ConfigSettingsTest, IsPathDefined)
{
    TestRegistryRoots::CreateKey(m_roots.Machine(), TestRegistryRoots::SettingsKey(L"A\\B"));
    TestRegistryRoots::CreateKey(m_roots.User(), TestRegistryRoots::SettingsKey(L"U\\Only"));

    // Without a second argument either hive is enough. With it, 0 asks only the machine hive and 1
    // only the user hive, as the mirrored checks of "A.B" and "U.Only" show.
    EXPECT_EQ(Config::IsPathDefined(LW("A.B")), 1u);
    EXPECT_EQ(Config::IsPathDefined(LW("A.B"), 0), 1u);
    EXPECT_EQ(Config::IsPathDefined(LW("A.B"), 1), 0u);
    // Here the whole name is a key path with no value name split off, so a name without a dot is
    // valid. "A" exists because it is the parent of the key created above.
    EXPECT_EQ(Config::IsPathDefined(LW("A")), 1u);
    EXPECT_EQ(Config::IsPathDefined(LW("U.Only")), 1u);
    EXPECT_EQ(Config::IsPathDefined(LW("U.Only"), 1), 1u);
    EXPECT_EQ(Config::IsPathDefined(LW("U.Only"), 0), 0u);
    EXPECT_EQ(Config::IsPathDefined(LW("A.B.C")), 0u);
    EXPECT_EQ(Config::IsPathDefined(LW("Nothing")), 0u);
    // The empty path is the settings key itself.
    EXPECT_EQ(Config::IsPathDefined(LUnicodeString()), 1u);
}

TEST_F(ConfigSettingsTest, ReinitializationFollowsTheLanguageAndTheRegistry)
{
    // Loads the same object twice and changes the language, the snapshot and the registry in
    // between, to show what a second load replaces and what it keeps.
    Config config;
    FakeTexts english(L"en");
    config.InitializeSettings(english);
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Page"))), L"en:4004");

    // Snapshot changes of built-in names last until the next load; other names stay.
    config.SetInteger(LW("Protection.Gui.LanguageId"), 0x0407);
    config.SetString(LW("Protection.Gui.About.Product"), LW("changed"));
    config.SetInteger(LW("Host.Own.Value"), 17);
    config.SetString(LW("Host.Own.Text"), LW("kept"));
    // Only the registry changes here; the snapshot shows the new address after the next load,
    // where it takes the place of the default text.
    TestRegistryRoots::SetString(m_roots.User(), m_gui + L"\\Support", L"Email", L"later@example.com");

    // This variant takes a callable in place of a TextSource. The format pads to four hex digits,
    // so 0x4004 gives "de:4004"; that text replacing "en:4004" shows that defaults are fetched
    // again at each load.
    config.InitializeSettingsWith([](unsigned int id)
                                  { return LUnicodeString::Format(LW("de:%1!04X!"), id); });
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Page"))), L"de:4004");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.About.Product"))), L"de:4001");
    EXPECT_EQ(ToStd(config.GetString(LW("Protection.Gui.Support.Email"))), L"later@example.com");
    // The 0x0407 set before the reload was only in the snapshot. With no registry value behind it,
    // the setting returns to its table default 0, while the Host.Own names, which the table does
    // not contain, are left alone.
    EXPECT_EQ(config.GetInteger(LW("Protection.Gui.LanguageId")), 0u);
    EXPECT_EQ(config.GetInteger(LW("Host.Own.Value")), 17u);
    EXPECT_EQ(ToStd(config.GetString(LW("Host.Own.Text"))), L"kept");
}

} // namespace
