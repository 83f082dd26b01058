// The platform-independent half of the settings store: splitting setting names,
// the dotted key paths and the snapshot.

#include "config/Config.h"

#include "lcommon/core/LException.h"

#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <string>

using TestSupport::ToLUnicode;
using TestSupport::U16;
using TestSupport::Utf8;

namespace
{

// Checks the parts of Config that need no registry: static helpers that turn a dotted setting name
// into a key path and a value name, the table of built-in settings, and the snapshot held by a
// Config object. The snapshot tests start from an empty object and fill it through its setters
// and, since a read of an unknown name inserts it, through its getters too. Texts are converted to
// UTF-16 strings for comparison, so embedded zeros and control characters count.
struct SplitCase
{
    const LWChar* name;
    const char16_t* keyPath;
    const char16_t* valueName;
};

TEST(ConfigNameTest, SplitsNamesIntoKeyPathAndValueName)
{
    // The last dot separates the value name, and each dot before it becomes a backslash.
    // "Outer..Value" splits at its second dot and leaves "Outer.", hence the trailing backslash; a
    // leading dot leaves an empty key path, and a backslash already in the name stays.
    const SplitCase cases[] = {
        {LW("Protection.Gui.LanguageId"), u"Protection\\Gui", u"LanguageId"},
        {LW("A.B.C"), u"A\\B", u"C"},
        {LW("A.B"), u"A", u"B"},
        {LW(".LogFile"), u"", u"LogFile"},
        {LW("Outer..Value"), u"Outer\\", u"Value"},
        {LW("K\\Sub.V"), u"K\\Sub", u"V"},
    };
    for (const SplitCase& c : cases)
    {
        LUnicodeString path(c.name);
        LUnicodeString value;
        // The first argument is both input and output: it goes in as the full name and comes back
        // as the key path.
        Config::NormalizeAndSplitPath(path, value);
        EXPECT_EQ(U16(path), c.keyPath);
        EXPECT_EQ(U16(value), c.valueName);
    }
}

TEST(ConfigNameTest, NameWithoutDotOrEndingInDotIsRejected)
{
    // The value name must not be empty: "." does contain a dot but has nothing after it, so it is
    // refused like a name without one.
    const LWChar* names[] = {LW("LanguageId"), LW("Protection.Gui."), LW("."), LW("")};
    for (const LWChar* name : names)
    {
        LUnicodeString path(name);
        LUnicodeString value;
        try
        {
            Config::NormalizeAndSplitPath(path, value);
            // Reports the length of the original name, since the call may already have changed
            // path. The failure does not end the test, so the remaining names are still tried.
            ADD_FAILURE() << "accepted a name of length " << LUnicodeString(name).Length();
        }
        catch (const LBaseException& e)
        {
            // A plain LBaseException that names the splitting function.
            EXPECT_EQ(typeid(e), typeid(LBaseException));
            // A null location would be undefined behaviour in the std::string built from it below,
            // so the test stops here instead.
            ASSERT_NE(e.GetLocation(), nullptr);
            EXPECT_NE(std::string(e.GetLocation()).find("NormalizeAndSplitPath"), std::string::npos);
            EXPECT_NE(e.GetLine(), 0u);
        }
    }
}

TEST(ConfigNameTest, DottedKeyPathsAndTheSettingsKey)
{
    EXPECT_EQ(U16(Config::DotsToBackslashes(LW("A.B"))), u"A\\B");
    EXPECT_EQ(U16(Config::DotsToBackslashes(LW("Protection.Gui.Support"))), u"Protection\\Gui\\Support");
    EXPECT_EQ(U16(Config::DotsToBackslashes(LW(""))), u"");
    // The path is put behind the fixed settings prefix, with its backslashes already in place. An
    // empty path leaves the prefix with its trailing backslash.
    EXPECT_EQ(U16(Config::MakeSettingsKeyPath(LW("A\\B"))),
              u"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings\\A\\B");
    EXPECT_EQ(U16(Config::MakeSettingsKeyPath(LUnicodeString())),
              u"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings\\");
}

// Order and content both matter, as loading walks the table from top to bottom. The default of an
// integer setting is the value itself; for a text setting it is the id of the text to load, and 0
// there means an empty text.
TEST(ConfigNameTest, BuiltInSettingsTable)
{
    unsigned int count = 0;
    const Config::BuiltInSetting* settings = Config::GetBuiltInSettings(count);
    struct Expected
    {
        const char16_t* name;
        Config::SettingType type;
        unsigned int defaultValue;
    };
    const Expected expected[] = {
        {u"Protection.Gui.LanguageId", Config::kIntegerSetting, 0},
        {u"Protection.Gui.UserCanSelectLanguage", Config::kIntegerSetting, 1},
        {u"Protection.Gui.IconFile", Config::kStringSetting, 0},
        {u"Protection.Gui.PictureFile", Config::kStringSetting, 0},
        {u"Protection.Gui.PictureTransparent", Config::kIntegerSetting, 0},
        {u"Protection.Gui.Support.Page", Config::kStringSetting, 0x4004},
        {u"Protection.Gui.Support.Email", Config::kStringSetting, 0x4003},
        {u"Protection.Gui.Support.Phone", Config::kStringSetting, 0x4005},
        {u"Protection.Gui.About.Company", Config::kStringSetting, 0x4000},
        {u"Protection.Gui.About.Product", Config::kStringSetting, 0x4001},
        {u"Protection.Gui.About.AdvertisementPage", Config::kStringSetting, 0x4002},
    };
    // Must end the test on a mismatch, because the loop indexes the expected rows with the table's
    // own count.
    ASSERT_EQ(count, sizeof(expected) / sizeof(expected[0]));
    for (unsigned int i = 0; i < count; ++i)
    {
        EXPECT_EQ(U16(settings[i].name), expected[i].name) << i;
        EXPECT_EQ(settings[i].type, expected[i].type) << i;
        EXPECT_EQ(settings[i].defaultValue, expected[i].defaultValue) << i;
    }
}

// A read is not free of side effects: it adds the name with 0 or an empty text, so the counts grow
// with the first read of a name. Integers and texts are counted apart, which is why the same name
// adds one to each.
TEST(ConfigSnapshotTest, ReadingAnUnknownNameInsertsIt)
{
    Config config;
    EXPECT_EQ(config.GetIntegerCount(), 0u);
    EXPECT_EQ(config.GetStringCount(), 0u);

    EXPECT_EQ(config.GetInteger(LW("Never.Set")), 0u);
    EXPECT_EQ(config.GetIntegerCount(), 1u);
    EXPECT_TRUE(config.GetString(LW("Never.Set")).IsEmpty());
    EXPECT_EQ(config.GetStringCount(), 1u);
    // Reading again finds the inserted names.
    EXPECT_EQ(config.GetInteger(LW("Never.Set")), 0u);
    EXPECT_EQ(config.GetIntegerCount(), 1u);
}

TEST(ConfigSnapshotTest, NamesAreExactAndCaseSensitiveAndKindsAreSeparate)
{
    Config config;
    config.SetInteger(LW("A.Value"), 7);
    config.SetString(LW("A.Value"), LW("text"));
    config.SetInteger(LW("A.value"), 9);

    EXPECT_EQ(config.GetInteger(LW("A.Value")), 7u);
    EXPECT_EQ(config.GetInteger(LW("A.value")), 9u);
    EXPECT_EQ(config.GetInteger(LW("A.VALUE")), 0u);
    EXPECT_EQ(U16(config.GetString(LW("A.Value"))), u"text");
    EXPECT_TRUE(config.GetString(LW("A.value")).IsEmpty());

    // Setting a name again replaces its value. An empty text is stored like any other and reads
    // the same as a name that was never set.
    config.SetInteger(LW("A.Value"), 8);
    config.SetString(LW("A.Value"), LUnicodeString());
    EXPECT_EQ(config.GetInteger(LW("A.Value")), 8u);
    EXPECT_TRUE(config.GetString(LW("A.Value")).IsEmpty());
}

// The windows and the report show the built-in text settings: a lone CR or LF would break the
// report's CR LF lines (or start a line such as "[System Information]" of its own), BEL and ESC
// would be drawn as boxes. Tabs stay; other settings keep what they were given.
TEST(ConfigSnapshotTest, ShownSettingsLoseTheirControlCharacters)
{
    // The length is given because the text contains a zero character, at which a plain literal
    // would end. The literal is split after \x07 since the "e" that follows is a hex digit and
    // would be taken into the escape.
    const std::u16string given(u"a\rb\nc\td\x07"
                               u"e\x1B[31mf\x7F\x85g\0h\x9F\u00A0i\r\n[System Information]",
                               45);
    const LUnicodeString hostile = ToLUnicode(given);
    // Makes sure the conversion kept the zero character; a text cut there would leave the
    // characters behind it untested.
    ASSERT_EQ(45u, hostile.Length());
    // Each control character becomes one space, so the length stays 45: CR LF gives two spaces,
    // and so do 0x7F and 0x85. U+00A0 lies just above the control range that ends at 0x9F and is
    // kept.
    const std::u16string shown(u"a b c\td e [31mf  g h \u00A0i  [System Information]", 45);
    Config config;
    for (const LWChar* name : {LW("Protection.Gui.Support.Email"), LW("Protection.Gui.Support.Page"),
                               LW("Protection.Gui.Support.Phone"), LW("Protection.Gui.About.Company")})
    {
        config.SetString(name, hostile);
        EXPECT_EQ(shown, U16(config.GetString(name))) << Utf8(U16(name));
    }
    EXPECT_EQ(shown, U16(Config::WithoutControlCharacters(hostile)));
    // The cleaning depends on the name: this one is not in the built-in table, so its text is
    // stored unchanged.
    config.SetString(LW("Plugin.Notes"), hostile);
    EXPECT_EQ(U16(hostile), U16(config.GetString(LW("Plugin.Notes"))));
    config.SetString(LW("Protection.Gui.LanguageId"), hostile); // an integer setting's name, as text
    EXPECT_EQ(U16(hostile), U16(config.GetString(LW("Protection.Gui.LanguageId"))));
}

TEST(ConfigSnapshotTest, StoredTextIsACopy)
{
    Config config;
    LUnicodeString name(LW("B.Name"));
    LUnicodeString value(LW("first"));
    config.SetString(name, value);
    // Changing the caller's strings afterwards changes neither key nor value.
    value.Append(LW("-changed"));
    // Changes the first letter of the caller's name after the call. If the snapshot shared that
    // string, the entry would now answer to "X.Name" and not to "B.Name".
    name[0u] = LW('X');
    EXPECT_EQ(U16(config.GetString(LW("B.Name"))), u"first");
    EXPECT_TRUE(config.GetString(LW("X.Name")).IsEmpty());
}

} // namespace
