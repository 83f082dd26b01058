#include "tests/resources/Fixtures.h"

#include "config/Config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace Fixtures;
using Reader = MultilanguageStringBlockReader;

namespace
{

// Stand-ins for the application object and the settings snapshot.
struct TestApplication
{
    static bool s_gui;
    static unsigned int s_user;
    static unsigned int s_system;

    static bool IsGuiAvailable() { return s_gui; }
    static unsigned int GetUserDefaultLanguage() { return s_user; }
    static unsigned int GetSystemDefaultLanguage() { return s_system; }
};
bool TestApplication::s_gui = true;
unsigned int TestApplication::s_user = 0;
unsigned int TestApplication::s_system = 0;

class SettingsFailure : public LBaseException
{
public:
    SettingsFailure() : LBaseException("settings", 1) {}
};

struct TestConfig
{
    std::map<std::u16string, unsigned int> values;
    bool fail = false;

    unsigned int GetInteger(LUnicodeString name)
    {
        if (fail)
        {
            throw SettingsFailure();
        }
        return values[U16(name)];
    }
    void SetInteger(LUnicodeString name, unsigned int value) { values[U16(name)] = value; }
};

const Bytes& Shipped()
{
    static const Bytes block = ShippedBlock();
    return block;
}

struct SelectionCase
{
    bool gui;
    unsigned int setting;
    unsigned int user;
    unsigned int system;
    unsigned int expected;
};

const SelectionCase kShippedCases[] = {
    {true, 0x0407, 0x0419, 0x0419, 0x0007},     // German (Germany): its primary language
    {true, 0x0809, 0x0419, 0x0419, 0x0409},     // English (United Kingdom): English is 0x0409
    {true, 0x0416, 0x0419, 0x0419, 0x0016},     // Portuguese (Brazil)
    {true, 0x0804, 0x0419, 0x0419, 0x0804},     // a full id the block lists
    {true, 0x0200, 0x0419, 0x0419, 0x0200},     // Buryat, a custom primary language
    {true, 0x00010407, 0x0419, 0x0419, 0x0007}, // only the low 16 bits count
    {true, 0x0000, 0x0419, 0x0405, 0x0019},     // not set: the user's language
    {true, 0x1004, 0x0C0A, 0x0405, 0x000A},     // Chinese (Singapore) unsupported: the user's Spanish
    {true, 0x0000, 0x0436, 0x0405, 0x0005},     // the user's Afrikaans unsupported: the system's Czech
    {true, 0x0000, 0x0436, 0x043E, 0x0409},     // nothing supported
    {false, 0x0407, 0x0419, 0x0419, 0xFC09},    // no GUI: the log-file English
};

TEST(LanguageSelection, ShippedBlock)
{
    Reader reader;
    reader.AddBlock(ToBuffer(Shipped()));
    for (const SelectionCase& test : kShippedCases)
    {
        TestApplication::s_gui = test.gui;
        TestApplication::s_user = test.user;
        TestApplication::s_system = test.system;
        TestConfig config;
        config.values[u"Protection.Gui.LanguageId"] = test.setting;
        EXPECT_TRUE((reader.SelectDefaultLanguage<TestApplication>(config)));
        EXPECT_EQ(test.expected, reader.GetDefaultLanguage()) << std::hex << test.setting << " " << test.user;
        // Only the log-file English is written back, and only to the snapshot.
        const unsigned int stored = test.expected == 0xFC09 ? 0xFC09 : test.setting;
        EXPECT_EQ(stored, config.values[u"Protection.Gui.LanguageId"]) << std::hex << test.setting;
    }
    TestApplication::s_gui = true;
}

// The same with the settings snapshot itself.
TEST(LanguageSelection, ShippedBlockWithTheSettingsSnapshot)
{
    Reader reader;
    reader.AddBlock(ToBuffer(Shipped()));
    const LUnicodeString name(Reader::LanguageSettingName);

    Config config;
    config.SetInteger(name, 0x0416);
    reader.SelectDefaultLanguage<TestApplication>(config);
    EXPECT_EQ(0x0016u, reader.GetDefaultLanguage());
    EXPECT_EQ(0x0416u, config.GetInteger(name));

    TestApplication::s_gui = false;
    reader.SelectDefaultLanguage<TestApplication>(config);
    TestApplication::s_gui = true;
    EXPECT_EQ(0xFC09u, reader.GetDefaultLanguage());
    EXPECT_EQ(0xFC09u, config.GetInteger(name));
}

TEST(LanguageSelection, WithoutLogLanguageNoGuiFallsThroughToTheSetting)
{
    Reader reader;
    reader.AddBlock(ToBuffer(ResTool::BuildStringBlock(MakeTable({0x0409, 0x0007}, {}))));
    TestApplication::s_gui = false;
    TestConfig config;
    config.values[u"Protection.Gui.LanguageId"] = 0x0807;
    reader.SelectDefaultLanguage<TestApplication>(config);
    EXPECT_EQ(0x0007u, reader.GetDefaultLanguage());
    EXPECT_EQ(0x0807u, config.values[u"Protection.Gui.LanguageId"]);
    TestApplication::s_gui = true;
}

TEST(LanguageSelection, EnglishEvenWhenNoBlockListsIt)
{
    Reader reader;
    TestApplication::s_user = 0x0407;
    TestApplication::s_system = 0x0407;
    TestConfig config;
    reader.SelectDefaultLanguage<TestApplication>(config);
    EXPECT_EQ(0x0409u, reader.GetDefaultLanguage());
}

TEST(LanguageSelection, SettingsErrorsGetTheCallerRecord)
{
    Reader reader;
    reader.AddBlock(ToBuffer(Shipped()));
    TestConfig config;
    config.fail = true;
    try
    {
        reader.SelectDefaultLanguage<TestApplication>(config);
        FAIL() << "no exception";
    }
    catch (SettingsFailure& e)
    {
        ASSERT_EQ(1u, e.GetCallerCount());
        EXPECT_NE(nullptr, std::strstr(e.GetFirstCaller()->GetLocation(), "SelectDefaultLanguage"));
    }
}

TEST(LanguageSelection, CandidateOfALanguage)
{
    EXPECT_EQ(0x0409u, Reader::CandidateOf(0x0809));
    EXPECT_EQ(0x0409u, Reader::CandidateOf(0xFC09));
    EXPECT_EQ(0x0007u, Reader::CandidateOf(0x0407));
    EXPECT_EQ(0x0004u, Reader::CandidateOf(0x7C04));
    EXPECT_EQ(0x0200u, Reader::CandidateOf(0x0600));
}

// The shipped block as the executable sees it: the languages of the table in order, an English
// text for every id, and the fallbacks at work.
TEST(ShippedBlock, LanguagesAndTexts)
{
    Reader reader;
    reader.AddBlock(ToBuffer(Shipped()));
    LArray<unsigned int, unsigned int&, 16> languages;
    reader.GetLanguageSet(languages);
    const unsigned int expected[] = {0x0804, 0x0404, 0x001A, 0x0005, 0xFC09, 0x0409, 0x000C, 0x0007, 0x0010,
                                     0x0011, 0x0012, 0x0027, 0x0050, 0x0200, 0x0015, 0x0016, 0x0019, 0x000A};
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), languages.GetCount());
    for (unsigned int i = 0; i < languages.GetCount(); ++i)
    {
        EXPECT_EQ(expected[i], languages[i]) << i;
    }
    EXPECT_EQ(u"Deutsch", U16(reader.GetLanguageName(0x0007)));
    EXPECT_EQ(u"English (for log files)", U16(reader.GetLanguageName(0xFC09)));
    EXPECT_EQ(u"OK", U16(reader.LoadStringW(0x0409, 0x1000)));
    EXPECT_EQ(u"Ostravel", U16(reader.LoadStringW(0x0007, 0x4000))); // English only
    EXPECT_EQ(u"", U16(reader.LoadStringW(0x0007, 0x4002)));         // an empty text
    EXPECT_EQ(u"{h16}Help{\\h}", U16(reader.LoadStringW(0x0409, 0x100B)));
    // The log-file variant of the internal-error text has no instruction to click.
    const std::u16string logged = U16(reader.LoadStringW(0xFC09, 0x3050));
    EXPECT_NE(std::u16string::npos, logged.find(u"%1!X!"));
    EXPECT_EQ(std::u16string::npos, logged.find(u"click"));
}

} // namespace
