#include "tests/resources/Fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Fixtures;
using Reader = MultilanguageStringBlockReader;

namespace
{

const std::uint32_t kCzech = 0x0005;
const std::uint32_t kGerman = 0x0007;
const std::uint32_t kFrench = 0x000C;
const std::uint32_t kEnglish = 0x0409;

Bytes SmallBlock()
{
    return ResTool::BuildStringBlock(MakeTable(
        {kCzech, kEnglish, kGerman},
        {Entry(0x1000, {{kCzech, u"Ano"}, {kEnglish, u"Yes"}, {kGerman, u"Ja"}}),
         Entry(0x1001, {{kCzech, u"Zrušit"}, {kGerman, u"Abbrechen"}}), Entry(0x1002, {}),
         Entry(0x1003, {{kGerman, u"Erste"}, {kEnglish, u"first English"}, {kEnglish, u"second English"}}),
         Entry(0x1004, {{kEnglish, u"the last text of the block"}})}));
}

// Offsets inside SmallBlock, read from the block.
const std::size_t kLanguageTable = 8;
const std::size_t kStringTable = 1032;
std::uint32_t TranslationTable(const Bytes& block, unsigned string)
{
    return Get32(block, kStringTable + 4 + 8 * string + 4);
}

struct BlockCase
{
    const char* title;
    std::function<void(Bytes&)> damage;
};

const BlockCase kInvalidBlocks[] = {
    {"empty", [](Bytes& b) { b.clear(); }},
    {"7 bytes", [](Bytes& b) { b.resize(7); }},
    {"language table offset past the end",
     [](Bytes& b) { Put32(b, 0, static_cast<std::uint32_t>(b.size() - 3)); }},
    {"language table offset near 2^32", [](Bytes& b) { Put32(b, 0, 0xFFFFFFFE); }},
    {"language count runs past the end", [](Bytes& b) { Put32(b, kLanguageTable, 1000); }},
    {"language count near 2^32", [](Bytes& b) { Put32(b, kLanguageTable, 0xFFFFFFFF); }},
    {"native name outside",
     [](Bytes& b) { Put32(b, kLanguageTable + 4 + 8, static_cast<std::uint32_t>(b.size())); }},
    {"English name without room for a unit",
     [](Bytes& b) { Put32(b, kLanguageTable + 4 + 4, static_cast<std::uint32_t>(b.size() - 1)); }},
    {"English name offset near 2^32", [](Bytes& b) { Put32(b, kLanguageTable + 4 + 4, 0xFFFFFFFF); }},
    {"string table offset past the end",
     [](Bytes& b) { Put32(b, 4, static_cast<std::uint32_t>(b.size() - 3)); }},
    {"string count runs past the end", [](Bytes& b) { Put32(b, kStringTable, 1000); }},
    {"translation table offset past the end",
     [](Bytes& b) { Put32(b, kStringTable + 4 + 8 * 1 + 4, static_cast<std::uint32_t>(b.size() - 2)); }},
    {"translation count runs past the end", [](Bytes& b) { Put32(b, TranslationTable(b, 0), 1000); }},
    {"translation text outside", [](Bytes& b) { Put32(b, TranslationTable(b, 1) + 4 + 4, 0x7FFFFFFF); }},
    {"translation text without terminator before the end", [](Bytes& b) { b.resize(b.size() - 2); }},
    {"translation text cut inside its last unit", [](Bytes& b) { b.resize(b.size() - 1); }},
};

class InvalidBlock : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(InvalidBlock, IsRejectedAndLeavesTheReaderUnchanged)
{
    Reader reader;
    reader.AddBlock(ToBuffer(SmallBlock()));
    Bytes block = ResTool::BuildStringBlock(MakeTable(
        {kFrench}, {Entry(0x1000, {{kFrench, u"Oui"}}), Entry(0x1004, {{kFrench, u"last French text"}})}));
    GetParam().damage(block);
    try
    {
        reader.AddBlock(ToBuffer(block));
        FAIL() << GetParam().title << ": accepted";
    }
    catch (Reader::InvalidFormatException& e)
    {
        // Raised without location; AddBlock appears in the trail.
        EXPECT_EQ(nullptr, e.GetLocation());
        EXPECT_EQ(0u, e.GetLine());
        EXPECT_EQ(1u, e.GetCallerCount());
    }
    EXPECT_EQ(1u, reader.GetBlockCount());
    EXPECT_FALSE(reader.IsLanguageSupported(kFrench));
    EXPECT_EQ(u"Ano", U16(reader.LoadStringW(kCzech, 0x1000)));
}

INSTANTIATE_TEST_SUITE_P(StringBlock, InvalidBlock, ::testing::ValuesIn(kInvalidBlocks));

namespace
{

// A block whose strings all share one translation table, whose translations all
// share one long text: `strings` x `translations` records over a text of
// `length` units, each record checked on its own would take ~10^14 steps.
Bytes SharedTablesBlock(std::uint32_t strings, std::uint32_t translations, std::uint32_t length,
                        bool terminated)
{
    const std::uint32_t languageTable = 8;
    const std::uint32_t stringTable = languageTable + 4 + 12;
    const std::uint32_t translationTable = stringTable + 4 + 8 * strings;
    const std::uint32_t text = translationTable + 4 + 8 * translations;
    Bytes block(text + 2 * length + (terminated ? 2 : 0), 0);
    Put32(block, 0, languageTable);
    Put32(block, 4, stringTable);
    Put32(block, languageTable, 1);
    Put32(block, languageTable + 4, kEnglish);
    Put32(block, languageTable + 8, text);
    Put32(block, languageTable + 12, text);
    Put32(block, stringTable, strings);
    for (std::uint32_t i = 0; i < strings; ++i)
    {
        Put32(block, stringTable + 4 + 8 * i, 0x1000 + i);
        Put32(block, stringTable + 8 + 8 * i, translationTable);
    }
    Put32(block, translationTable, translations);
    for (std::uint32_t k = 0; k < translations; ++k)
    {
        Put32(block, translationTable + 4 + 8 * k, kEnglish);
        Put32(block, translationTable + 8 + 8 * k, text);
    }
    for (std::uint32_t u = 0; u < length; ++u)
    {
        block[text + 2 * u] = 'x';
    }
    return block;
}

} // namespace

// Shared tables and texts are checked once each: validation grows with the size
// of the block, not with the records that share its parts.
TEST(StringBlock, SharedTablesAndTextsAreValidatedOnce)
{
    Reader reader;
    reader.AddBlock(ToBuffer(SharedTablesBlock(30000, 30000, 100000, true)));
    EXPECT_EQ(100000u, reader.LoadStringW(kEnglish, 0x1000 + 29999).Length());
    EXPECT_THROW(reader.AddBlock(ToBuffer(SharedTablesBlock(30000, 30000, 100000, false))),
                 Reader::InvalidFormatException);
    // One bad record among many shared ones is still found.
    Bytes block = SharedTablesBlock(3, 4, 5, true);
    Put32(block, 8 + 4 + 12 + 4 + 8 * 3 + 4 + 8 * 3 + 4, static_cast<std::uint32_t>(block.size() - 1));
    EXPECT_THROW(reader.AddBlock(ToBuffer(block)), Reader::InvalidFormatException);
    EXPECT_EQ(1u, reader.GetBlockCount());
}

// 14 KB in which thousands of records share one table and one long text.
TEST(StringBlock, RegressionBlockWithSharedTablesIsRead)
{
    const Bytes finding = RegressionInput("stringblock-shared-tables.bin");
    ASSERT_EQ(14000u, finding.size() / 1000 * 1000);
    Reader reader;
    reader.AddBlock(ToBuffer(finding));
    EXPECT_EQ(1u, reader.GetBlockCount());
}

TEST(StringBlock, TextsMayStartAtOddOffsetsAndEndAtTheBlockEnd)
{
    // Hand-placed: header, language table at 9, string table at 33, texts at odd offsets.
    Bytes block(67, 0);
    Put32(block, 0, 9);
    Put32(block, 4, 33);
    Put32(block, 9, 1);         // one language
    Put32(block, 13, kEnglish); //   id
    Put32(block, 17, 57);       //   English name
    Put32(block, 21, 61);       //   native name
    Put32(block, 33, 1);        // one string
    Put32(block, 37, 0x2000);   //   id
    Put32(block, 41, 45);       //   translation table
    Put32(block, 45, 1);        // one translation
    Put32(block, 49, kEnglish); //   language
    Put32(block, 53, 61);       //   text, shared with the native name
    block[57] = 'E';            // "E"
    block[61] = 'O';            // "OK", its terminator the block's last two bytes
    block[63] = 'K';
    Reader reader;
    reader.AddBlock(ToBuffer(block));
    EXPECT_EQ(u"OK", U16(reader.LoadStringW(kEnglish, 0x2000)));
    EXPECT_EQ(u"OK", U16(reader.GetLanguageName(kEnglish)));
}

TEST(StringBlock, LookupFallbacks)
{
    Reader reader;
    reader.AddBlock(ToBuffer(SmallBlock()));
    const struct
    {
        std::uint32_t language;
        std::uint32_t id;
        std::u16string expected;
    } cases[] = {
        {kGerman, 0x1000, u"Ja"},
        {kFrench, 0x1000, u"Yes"},            // no French: English (United States)
        {kFrench, 0x1001, u"Zrušit"},         // no English either: the first translation
        {kFrench, 0x1002, u""},               // an empty translation table
        {kFrench, 0x1003, u"second English"}, // the last English text is the fallback
        {kEnglish, 0x1003, u"first English"}, // the requested language is returned at once
        {kGerman, 0x1003, u"Erste"},
        {kGerman, 0x5555, u""}, // no block holds the id
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(test.expected, U16(reader.LoadStringW(test.language, test.id)))
            << std::hex << test.language << " " << test.id;
    }
}

TEST(StringBlock, NoBlocksGiveEmptyTexts)
{
    Reader reader;
    EXPECT_EQ(u"", U16(reader.LoadStringW(kEnglish, 0x1000)));
    EXPECT_FALSE(reader.IsLanguageSupported(kEnglish));
    LArray<unsigned int, unsigned int&, 16> languages;
    languages.Add(99);
    reader.GetLanguageSet(languages);
    EXPECT_EQ(0u, languages.GetCount());
}

TEST(StringBlock, LaterBlockDecides)
{
    Reader reader;
    reader.AddBlock(ToBuffer(SmallBlock()));
    reader.AddBlock(
        ToBuffer(ResTool::BuildStringBlock(MakeTable({kFrench}, {Entry(0x1000, {{kFrench, u"Oui"}})}))));
    // Only the earlier block has German, yet the later block holds the id and answers.
    EXPECT_EQ(u"Oui", U16(reader.LoadStringW(kGerman, 0x1000)));
    // Ids the later block lacks come from the earlier one.
    EXPECT_EQ(u"Abbrechen", U16(reader.LoadStringW(kGerman, 0x1001)));
}

TEST(StringBlock, LanguageSetAndNames)
{
    Reader reader;
    const LBuffer block = ToBuffer(SmallBlock());
    reader.AddBlock(block);
    reader.AddBlock(ToBuffer(ResTool::BuildStringBlock(MakeTable({kFrench, kCzech}, {}))));
    reader.AddBlock(block);
    LArray<unsigned int, unsigned int&, 16> languages;
    reader.GetLanguageSet(languages);
    const std::vector<unsigned int> expected = {kCzech, kEnglish, kGerman,  kFrench,
                                                kCzech, kCzech,   kEnglish, kGerman};
    ASSERT_EQ(expected.size(), languages.GetCount());
    for (unsigned int i = 0; i < languages.GetCount(); ++i)
    {
        EXPECT_EQ(expected[i], languages[i]) << i;
    }
    EXPECT_EQ(u"L7", U16(reader.GetLanguageName(kGerman))); // the native name

    MultilanguageStringBlock::LanguageDescriptor* descriptor = nullptr;
    LBuffer holder;
    reader.GetLanguageDescriptor(kFrench, descriptor, holder);
    ASSERT_NE(nullptr, descriptor);
    EXPECT_EQ(kFrench, descriptor->language);
    EXPECT_GE(reinterpret_cast<const unsigned char*>(descriptor), holder.Data());
    EXPECT_LT(reinterpret_cast<const unsigned char*>(descriptor), holder.Data() + holder.Size());
}

TEST(StringBlock, AddBlockSharesTheBuffer)
{
    Reader reader;
    const LBuffer block = ToBuffer(SmallBlock());
    reader.AddBlock(block);
    MultilanguageStringBlock::LanguageDescriptor* descriptor = nullptr;
    LBuffer holder;
    reader.GetLanguageDescriptor(kCzech, descriptor, holder);
    EXPECT_EQ(block.GetStorage(), holder.GetStorage());
}

TEST(StringBlock, UnsupportedLanguage)
{
    Reader reader;
    reader.AddBlock(ToBuffer(SmallBlock()));
    EXPECT_TRUE(reader.IsLanguageSupported(kGerman));
    EXPECT_FALSE(reader.IsLanguageSupported(kFrench));
    try
    {
        reader.GetLanguageName(kFrench);
        FAIL() << "unsupported language named";
    }
    catch (Reader::UnsupportedLanguageException& e)
    {
        EXPECT_EQ(nullptr, e.GetLocation());
        EXPECT_EQ(1u, e.GetCallerCount()); // GetLanguageDescriptor
    }
}

} // namespace
