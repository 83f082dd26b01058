/*
 * Exercises the resource tool from the text of one string up to a complete overlay inside an
 * executable image. String sources are written to a temporary directory, loaded into a table,
 * built into a binary block and read back, while manifests turn into streams, an overlay and
 * finally an image. Library calls report through a bool plus an error text, and findings that do
 * not stop a call are collected in separate lists of problems or warnings. The tests therefore
 * check the return value and the lists separately. Several tests run more than one round on the
 * same directory, file or result variables, so the order of their steps matters.
 */
#include "tests/resources/Fixtures.h"
#include "tests/support/TestPaths.h"

#include "tools/res/Examine.h"
#include "tools/res/Manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace Fixtures;
using namespace ResTool;

namespace
{

// Binary mode keeps "\n" as one byte on Windows, so a test controls the exact bytes of the file.
// Truncation lets a test write the same path again for its next round without remains of the
// longer old text.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << text;
}

// Ends each line with a newline, so an empty list gives an empty string. The result serves as the
// failure message and as one text in which a finding can be searched for whatever its position in
// the list.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string result;
    for (const std::string& line : lines)
    {
        result += line + "\n";
    }
    return result;
}

TEST(StringSources, TokenChecks)
{
    // Each row states a pair of texts and the verdict expected. Rows for 0x0007 follow the rules
    // of an ordinary translation, while those for 0xFC09 follow the looser rules of the log, where
    // dropping markup is allowed but adding it is not.
    const struct
    {
        std::uint32_t language;
        std::u16string english;
        std::u16string translation;
        bool agrees;
    } cases[] = {
        {0x0007, u"E-mail: {h12}%1!s!{\\h}", u"E-Mail: {h12}%1!s!{\\h}", true},
        {0x0007, u"%1!s! of %2!d!", u"%2!d! von %1!s!", true}, // word order may change
        {0x0007, u"{b}Note{\\b} %1", u"{b}Hinweis %1", false}, // an end tag lost
        {0x0007, u"{h16}Help{\\h}", u"{h8}Hilfe{\\h}", false}, // another link number
        {0x0007, u"code 0x%1!X!", u"Code 0x%1!d!", false},     // another conversion
        {0x0007, u"code %1", u"Code %1 %2", false},            // an extra insert
        {0x0007, u"100%% sure", u"100%% sicher", true},        // an escaped percent sign
        {0x0007, u"<b>bold</b>", u"<b>fett", false},           // angle-bracket tags count too
        {0x0007, u"a {x} b", u"a b", true},                    // not markup
        {0xFC09, u"Click {h16}Help{\\h}: %1!X!", u"See the help: %1!X!", true}, // the log may drop markup
        {0xFC09, u"Error %1!X!", u"Error", false},                              // but keeps inserts
        {0xFC09, u"Error %1!X!", u"{b}Error{\\b} %1!X!", false},                // and adds no markup
    };
    for (const auto& test : cases)
    {
        // An empty result means that the tokens agree; otherwise it describes the difference. For
        // "%1!s! of %2!d!" and "%2!d! von %1!s!" both sides hold the same two inserts, so their
        // order does not count, whereas "0x%1!X!" against "0x%1!d!" differs in the conversion of
        // insert 1.
        const std::string problem = CompareTokens(test.language, test.english, test.translation);
        EXPECT_EQ(test.agrees, problem.empty()) << Utf16ToUtf8(test.translation) << ": " << problem;
    }
}

TEST(StringSources, EscapesAndIds)
{
    std::u16string text;
    std::string error;
    // The compiler halves the backslashes first: Unescape receives a\r\n\tb\\{\\h} as plain
    // characters. It turns the first three escapes into control characters and each doubled
    // backslash into a single one.
    EXPECT_TRUE(Unescape(u"a\\r\\n\\tb\\\\{\\\\h}", text, error));
    EXPECT_EQ(u"a\r\n\tb\\{\\h}", text);
    // Escape must give back exactly the source form, as the sources written from a block depend on
    // this being the inverse of Unescape.
    EXPECT_EQ(u"a\\r\\n\\tb\\\\{\\\\h}", Escape(text));
    EXPECT_FALSE(Unescape(u"{\\h}", text, error)); // an end tag needs a doubled backslash
    // A single backslash ends the text here, with no character after it to complete an escape.
    EXPECT_FALSE(Unescape(u"trailing\\", text, error));

    std::uint32_t id = 0;
    // An id is hexadecimal with the prefix 0x and decimal without it, and the whole text has to be
    // digits of that base.
    EXPECT_TRUE(ParseId("0xFC09", id));
    EXPECT_EQ(0xFC09u, id);
    EXPECT_TRUE(ParseId("1033", id));
    EXPECT_EQ(1033u, id);
    // A prefix without digits is no id, not zero.
    EXPECT_FALSE(ParseId("0x", id));
    // Nine hexadecimal digits do not fit into 32 bits; the value must be refused, not cut to its
    // low part.
    EXPECT_FALSE(ParseId("0x123456789", id));
    EXPECT_FALSE(ParseId("12a", id));
    // This is 2 to the power of 32, one more than the largest 32-bit value, so the decimal path
    // needs its own overflow check.
    EXPECT_FALSE(ParseId("4294967296", id));

    std::u16string wide;
    // Three bytes give one unit, U+4E2D, and the next four give U+1F600, which lies above U+FFFF
    // and takes a surrogate pair. The result is three UTF-16 units long.
    EXPECT_TRUE(Utf8ToUtf16("\xE4\xB8\xAD\xF0\x9F\x98\x80", wide));
    EXPECT_EQ(u"\u4E2D\U0001F600", wide);
    EXPECT_FALSE(Utf8ToUtf16("\xC0\x80", wide));     // overlong
    EXPECT_FALSE(Utf8ToUtf16("\xED\xA0\x80", wide)); // a surrogate
    EXPECT_FALSE(Utf8ToUtf16("\xE4\xB8", wide));     // cut short
}

TEST(StringSources, RefusesBadTranslations)
{
    // Three loads follow on this directory. Only the German file is rewritten between them, so
    // each change in the outcome comes from that file.
    const std::string directory = TemporaryDirectory();
    // The literal is broken after \xA7 because a hexadecimal escape takes as many digits as
    // follow, and the "a" of "ais" would be read as one more digit. The comment line and the blank
    // line also have to be skipped by the loader.
    WriteText(directory + "/languages.txt",
              "# comment\n0x0409\tEnglish (United States)\tEnglish (United States)\n"
              "0x0007\tGerman\tDeutsch\n\n0x000C\tFrench\tfran\xC3\xA7"
              "ais\n");
    // Four backslashes in the literal put two into the file, which the loader unescapes to the end
    // tag {\h}. The id 0x4002 has an empty text on purpose.
    WriteText(directory + "/0x0409.txt", "0x1000\tOK\n0x3050\tError 0x%1!X!. {h16}Help{\\\\h}\n0x4002\t\n");
    // German loses the link of 0x3050 and adds 0x2000, which English does not have: two separate
    // errors.
    WriteText(directory + "/0x0007.txt", "0x1000\tOK\n0x3050\tFehler 0x%1!X!. Hilfe\n0x2000\tWhat\n");
    StringTable table;
    Diagnostics diagnostics;
    EXPECT_FALSE(LoadStringSources(directory, table, diagnostics));
    const std::string errors = Joined(diagnostics.errors);
    EXPECT_NE(std::string::npos, errors.find("0x0007.txt: string 0x3050: markup differs")) << errors;
    EXPECT_NE(std::string::npos, errors.find("0x0007.txt: string 0x2000 has no English text")) << errors;
    // The exact count shows that the matching 0x1000 and the missing French file add no errors.
    EXPECT_EQ(2u, diagnostics.errors.size()) << errors;
    // A language without a file falls back to English: only a warning.
    EXPECT_NE(std::string::npos, Joined(diagnostics.warnings).find("0x000C.txt: missing"));

    // Three faults of different kinds: an id given twice, an unknown escape and a line that does
    // not start with an id. All three have to be reported in one load, so reading goes on after
    // the first.
    WriteText(directory + "/0x0007.txt", "0x1000\tOK\n0x1000\tzweimal\n0x3050\tbad \\q escape\nnot an id\n");
    // Fresh diagnostics keep the findings of the previous load out of the count below.
    diagnostics = Diagnostics();
    EXPECT_FALSE(LoadStringSources(directory, table, diagnostics));
    EXPECT_EQ(3u, diagnostics.errors.size()) << Joined(diagnostics.errors);

    // 0x1000 is left out here, which is allowed: the reader is expected to fall back to English
    // for it below.
    WriteText(directory + "/0x0007.txt", "0x3050\tFehler 0x%1!X!. {h16}Hilfe{\\\\h}\n");
    diagnostics = Diagnostics();
    ASSERT_TRUE(LoadStringSources(directory, table, diagnostics)) << Joined(diagnostics.errors);
    // The strings are those of the English file: 0x1000, 0x3050 and 0x4002, the last at index 2.
    ASSERT_EQ(3u, table.strings.size());
    EXPECT_EQ(u"", table.strings[2].translations[0].text); // 0x4002: an id, a tab and nothing
    MultilanguageStringBlockReader reader;
    reader.AddBlock(ToBuffer(BuildStringBlock(table)));
    EXPECT_EQ(u"Fehler 0x%1!X!. {h16}Hilfe{\\h}", U16(reader.LoadStringW(0x0007, 0x3050)));
    // The German file no longer has this id, so the "OK" comes from the English text.
    EXPECT_EQ(u"OK", U16(reader.LoadStringW(0x0007, 0x1000)));
    // French has no language file, but its name comes from languages.txt and is still stored in
    // the block.
    EXPECT_EQ(u"fran\u00E7ais", U16(reader.GetLanguageName(0x000C)));
}

TEST(StringSources, ShippedSourcesRoundTrip)
{
    // The round trip goes from block to contents, table, source files, a second table and back to
    // a block. Any loss in one of these steps shows up in the final comparison.
    const Bytes block = ShippedBlock();
    BlockContents contents;
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(ExamineBlock(block, contents, error, problems)) << error;
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    // The first two 32-bit values are the offsets of the language table and the string table. The
    // language table starts right behind them at 8. With the record sizes used in
    // SharedTableBlock, the 1024 bytes up to 1032 are a count of 4 bytes and 85 records of 12.
    EXPECT_EQ(8u, Get32(block, 0));
    EXPECT_EQ(1032u, Get32(block, 4));
    const std::string directory = TemporaryDirectory();
    ASSERT_TRUE(WriteStringSources(directory, contents.ToStringTable(), error)) << error;
    StringTable again;
    Diagnostics diagnostics;
    ASSERT_TRUE(LoadStringSources(directory, again, diagnostics)) << Joined(diagnostics.errors);
    // The comparison is byte for byte, so building must also give the same order and layout for
    // the same table, not just the same texts.
    EXPECT_EQ(block, BuildStringBlock(again));
}

TEST(StringSources, ExamineReportsMismatchedTranslationsInABlock)
{
    // Built straight from a table, without the checks of LoadStringSources, so the block can hold
    // what the sources would refuse: German drops %1 from 0x1000, and 0x1001 has no English text.
    const Bytes block = BuildStringBlock(
        MakeTable({0x0409, 0x0007}, {Entry(0x1000, {{0x0409, u"%1 files"}, {0x0007, u"Dateien"}}),
                                     Entry(0x1001, {{0x0007, u"nur Deutsch"}})}));
    BlockContents contents;
    std::string error;
    std::vector<std::string> problems;
    // The call succeeds because the block can be read; mismatched texts are listed as problems and
    // do not make it fail.
    ASSERT_TRUE(ExamineBlock(block, contents, error, problems)) << error;
    EXPECT_EQ(2u, problems.size()) << Joined(problems);
}

// A block in which `strings` strings share one translation table (language, index into `texts`).
Bytes SharedTableBlock(std::uint32_t strings, const std::vector<std::pair<std::uint32_t, std::size_t>>& table,
                       const std::vector<std::u16string>& texts)
{
    // The parts follow each other without gaps: two offsets, language table, string table,
    // translation table, texts. For 3 strings and 2 translations they start at 0, 8, 24, 52 and
    // 72. `texts` must not be empty, since the language record points at the first one.
    const std::uint32_t languageTable = 8;
    const std::uint32_t stringTable = languageTable + 4 + 12;
    const std::uint32_t translationTable = stringTable + 4 + 8 * strings;
    const std::uint32_t textStart = translationTable + 4 + 8 * static_cast<std::uint32_t>(table.size());
    std::vector<std::uint32_t> offsets;
    std::uint32_t size = textStart;
    for (const std::u16string& text : texts)
    {
        offsets.push_back(size);
        // Each text takes 2 bytes per unit and a terminating zero unit. "%1 files" has 8 units and
        // takes 18 bytes, so a text at 72 is followed by the next at 90.
        size += 2 * static_cast<std::uint32_t>(text.size() + 1);
    }
    // The zero fill supplies the terminators, which the loop that copies the texts does not write.
    Bytes block(size, 0);
    Put32(block, 0, languageTable);
    Put32(block, 4, stringTable);
    Put32(block, languageTable, 1);
    Put32(block, languageTable + 4, ResourceFormat::LanguageEnglishUs);
    // Both names of the language point at the first text, which is why the listing in the test
    // below prints that text twice as a name.
    Put32(block, languageTable + 8, offsets[0]);
    Put32(block, languageTable + 12, offsets[0]);
    Put32(block, stringTable, strings);
    for (std::uint32_t i = 0; i < strings; ++i)
    {
        Put32(block, stringTable + 4 + 8 * i, 0x1000 + i);
        // Every string gets the same offset; this is what makes the table shared.
        Put32(block, stringTable + 8 + 8 * i, translationTable);
    }
    Put32(block, translationTable, static_cast<std::uint32_t>(table.size()));
    for (std::size_t k = 0; k < table.size(); ++k)
    {
        Put32(block, translationTable + 4 + 8 * k, table[k].first);
        // The second member of a pair is an index into `texts`, so several translations can point
        // at one text.
        Put32(block, translationTable + 8 + 8 * k, offsets[table[k].second]);
    }
    for (std::size_t t = 0; t < texts.size(); ++t)
    {
        for (std::size_t u = 0; u < texts[t].size(); ++u)
        {
            Put16(block, offsets[t] + 2 * u, texts[t][u]);
        }
    }
    return block;
}

// Strings that share a translation table, and translations that share a text, are examined once:
// the examination grows with the size of the block, not with the records that share its parts.
TEST(Examine, SharedTablesAndTextsAreExaminedOnce)
{
    // 14 KB: 400 strings share one table of 400 translations that share one text of 4,000 units.
    const Bytes finding = RegressionInput("stringblock-shared-tables.bin");
    // The integer division rounds down to whole thousands, so sizes from 14000 to 14999 pass.
    ASSERT_EQ(14000u, finding.size() / 1000 * 1000);
    BlockContents contents;
    std::string error;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ExamineBlock(finding, contents, error, problems, &warnings)) << error;
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    EXPECT_TRUE(warnings.empty()) << Joined(warnings);
    ASSERT_EQ(400u, contents.strings.size());
    // One table for 400 strings and one text for 400 translations: examined per record, this would
    // be 400 * 400 * 4,000 = 640 million units.
    ASSERT_EQ(1u, contents.TableCount());
    EXPECT_EQ(400u, contents.TableUses(0));
    EXPECT_EQ(400u, contents.Table(0).size());
    EXPECT_EQ(1u, contents.TextCount());
    EXPECT_EQ(4000u, contents.Text(contents.Table(0)[399].text).size());
    std::ostringstream listing;
    PrintBlock(listing, contents, false);
    EXPECT_EQ("0 languages, 400 strings\n", listing.str());

    // A mismatch in a table that 30,000 strings share is one problem, not 30,000; the text of
    // 100,000 units that its English translations share is read once.
    const std::u16string longText = u"%1 files " + std::u16string(100000, u'x');
    std::vector<std::pair<std::uint32_t, std::size_t>> table;
    for (int k = 0; k < 3000; ++k)
    {
        // The first entry is the English text to compare with; the other 2,999 use another English
        // language id and the same text, so they cannot differ from it.
        table.push_back({k == 0 ? 0x0409u : 0x0C09u, 0});
    }
    // The text at index 1 lacks %1 and is the one mismatch in the table.
    table.push_back({0x0007, 1});
    const Bytes shared = SharedTableBlock(30000, table, {longText, u"Dateien"});
    ASSERT_TRUE(ExamineBlock(shared, contents, error, problems, &warnings)) << error;
    ASSERT_EQ(1u, problems.size()) << problems.size() << " problems, the first: " << problems[0];
    // The problem names the first string that uses the table, and the other 30000 - 1 strings are
    // given as a count.
    EXPECT_EQ("string 0x1000 language 0x0007: inserts differ from the English text (English: %1; here: none) "
              "(its translation table also serves 29999 other strings)",
              problems[0]);
    EXPECT_EQ(30000u, contents.strings.size());
    EXPECT_EQ(0x1000u + 29999, contents.strings.back().id);
    EXPECT_EQ(2u, contents.TextCount());
    // Empties the stream, as the second listing would otherwise be appended to the first.
    listing.str("");
    PrintBlock(listing, contents, false);
    // The texts are counted per string, 30000, although they are stored once. 0x0007 gets no line
    // because the language table of this block holds one language, 0x0409.
    EXPECT_EQ("1 languages, 30000 strings\n0x0409\t%1 files " + std::string(100000, 'x') + "\t%1 files " +
                  std::string(100000, 'x') + "\t30000 texts\n",
              listing.str());

    // The whole table, for writing sources, still holds every translation.
    const StringTable small = [&]
    {
        // EXPECT is needed inside the lambda: the ASSERT macros return without a value, which does
        // not compile in a function that returns a StringTable.
        EXPECT_TRUE(
            ExamineBlock(SharedTableBlock(3, {{0x0409, 0}, {0x0007, 1}}, {u"%1 files", u"%1 Dateien"}),
                         contents, error, problems))
            << error;
        return contents.ToStringTable();
    }();
    ASSERT_EQ(3u, small.strings.size());
    EXPECT_EQ(0x1002u, small.strings[2].id);
    ASSERT_EQ(2u, small.strings[2].translations.size());
    EXPECT_EQ(u"%1 Dateien", small.strings[2].translations[1].text);
    EXPECT_EQ(0x0007u, small.strings[2].translations[1].language);
}

// The windows act on links 0 to 16 only: a link with a larger number is clickable but does nothing,
// so the tool warns about it (in the sources and in a block) without refusing it.
TEST(Examine, WarnsAboutLinksNoWindowHandles)
{
    const struct
    {
        const char16_t* text;
        const char* unhandled; // empty: no warning
    } cases[] = {
        {u"{h0}zero{\\h} {h}none{\\h} {h16}Help{\\h} {h016}Help{\\h}", ""},
        {u"See {h17}the notes{\\h}.", "{h17}"},
        {u"{h127}x{\\h} and {h12}y{\\h}", "{h127}"},
        {u"{h4294901887}x{\\h}{h99999999999999999999}y{\\h}", "{h4294901887} {h99999999999999999999}"},
        {u"{h17 not a tag}", ""},
    };
    for (const auto& test : cases)
    {
        // The number is compared by value, so {h016} counts as 16, and {h} without a number gives
        // no warning. The twenty-digit number exceeds 64 bits and must not wrap round to a link
        // that is handled. Several links in one text are listed in one warning, in their order.
        const std::string warning = DescribeUnhandledLinks(ExtractTokens(test.text));
        if (*test.unhandled == 0)
        {
            EXPECT_EQ("", warning);
        }
        else
        {
            EXPECT_EQ(std::string("no window handles the link ") + test.unhandled +
                          " (a click on it does nothing; the windows handle links {h0} to {h16})",
                      warning);
        }
    }

    const std::string directory = TemporaryDirectory();
    WriteText(directory + "/languages.txt", "0x0409\tEnglish (United States)\tEnglish (United States)\n"
                                            "0x0007\tGerman\tDeutsch\n");
    WriteText(directory + "/0x0409.txt", "0x5005\tSee {h17}the notes{\\\\h}.\n0x100B\t{h16}Help{\\\\h}\n");
    WriteText(directory + "/0x0007.txt", "0x5005\tSiehe {h17}die Hinweise{\\\\h}.\n");
    StringTable table;
    Diagnostics diagnostics;
    ASSERT_TRUE(LoadStringSources(directory, table, diagnostics)) << Joined(diagnostics.errors);
    // The German text repeats the link of the English one, and the loader reports it once, for the
    // English file. The missing German 0x100B adds no warning either.
    ASSERT_EQ(1u, diagnostics.warnings.size()) << Joined(diagnostics.warnings);
    EXPECT_NE(std::string::npos,
              diagnostics.warnings[0].find("0x0409.txt: string 0x5005: no window handles the link {h17}"))
        << diagnostics.warnings[0];

    BlockContents contents;
    std::string error;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ExamineBlock(BuildStringBlock(table), contents, error, problems, &warnings)) << error;
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    ASSERT_EQ(2u, warnings.size()) << Joined(warnings); // the block's check sees every text
    // Position 0 means that the warning starts with this text, not just that it contains it.
    EXPECT_EQ(0u, warnings[0].find("string 0x5005 language 0x0409: no window handles the link {h17}"))
        << warnings[0];
    EXPECT_EQ(0u, warnings[1].find("string 0x5005 language 0x0007: no window handles the link {h17}"))
        << warnings[1];
}

TEST(Manifest, ParsesAndRejects)
{
    const std::string directory = TemporaryDirectory();
    // The fields are name, platform, language, storage method and file. Comment and blank lines
    // are skipped.
    WriteText(directory + "/a.txt",
              "# streams\nHelp.htm * 0x0409 zlib help.htm\n\nData x64 1033 stored data.bin\n");
    std::vector<ManifestEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseManifest(directory + "/a.txt", entries, error)) << error;
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(ResourceFormat::Wildcard, entries[0].platform);
    // The language may be hexadecimal or decimal: 0x0409 here and 1033 in the second entry are the
    // same value.
    EXPECT_EQ(0x409u, entries[0].language);
    EXPECT_TRUE(entries[0].compress);
    EXPECT_EQ(9u, entries[1].platform);
    EXPECT_FALSE(entries[1].compress);

    // In order: the file is missing, the method is unknown, the platform is not a known one, and a
    // manifest without any stream is refused too.
    for (const char* bad : {"Help.htm * 0x0409 zlib\n", "Help.htm * 0x0409 lzma f\n",
                            "Help.htm ** 0x0409 zlib f\n", "# nothing\n"})
    {
        WriteText(directory + "/b.txt", bad);
        EXPECT_FALSE(ParseManifest(directory + "/b.txt", entries, error)) << bad;
    }
}

TEST(Overlay, WriterRefusesDuplicateStreams)
{
    Bytes overlay;
    std::string error;
    // Name, platform and language together identify a stream; the two agree in all three, and
    // their different data does not make them distinct.
    EXPECT_FALSE(BuildOverlay({Stream(u"A", 9, 1, "x"), Stream(u"A", 9, 1, "y")}, overlay, error));
}

// The image of a linked executable: sections, then the COFF symbol and string tables.
Bytes ImageWithSymbolTable()
{
    Bytes image = WrapInImage(Bytes());
    // The pointer has to be set before the bytes are appended, while the size of the image is
    // still the offset at which the tables will start.
    Put32(image, kPeHeader + ResourceFormat::PeSymbolTablePointer, static_cast<std::uint32_t>(image.size()));
    // Two COFF symbols of 18 bytes and the 4-byte size field of the string table make the 40 bytes
    // appended below. Their values run from 0xA0 to 0xC7 without repeating, so a shifted or cut
    // tail is noticed.
    Put32(image, kPeHeader + ResourceFormat::PeSymbolCount, 2);
    for (int i = 0; i < 40; ++i)
    {
        image.push_back(static_cast<unsigned char>(0xA0 + i));
    }
    return image;
}

TEST(PlaceOverlay, KeepsTrailingDataBehindTheOverlayAndReplacesAnOldOverlay)
{
    Bytes file = ImageWithSymbolTable();
    const Bytes tail(file.begin() + kImageEnd, file.end());
    std::string error;
    // The second round starts from the file the first one left, so it replaces an existing
    // overlay, by one with a single stream.
    for (const auto& streams : {StandardStreams(), std::vector<OverlayStream>{Stream(u"Only", 9, 1, "one")}})
    {
        Bytes overlay;
        ASSERT_TRUE(BuildOverlay(streams, overlay, error)) << error;
        ASSERT_TRUE(PlaceOverlay(file, overlay, error)) << error;
        // The exact size proves that nothing of the old overlay remains between the new one and
        // the tail.
        ASSERT_EQ(kImageEnd + overlay.size() + tail.size(), file.size());
        EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), file.begin() + kImageEnd));
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.begin() + kImageEnd + overlay.size()));
        // The symbol table moves back by the size of the overlay, and the pointer in the header
        // must follow it.
        EXPECT_EQ(kImageEnd + overlay.size(), Get32(file, kPeHeader + ResourceFormat::PeSymbolTablePointer));
        std::vector<OverlayEntryInfo> entries;
        ASSERT_TRUE(ExamineOverlay(file, entries, nullptr, error)) << error;
        EXPECT_EQ(streams.size(), entries.size());
    }
}

TEST(PlaceOverlay, RefusesSignedExecutables)
{
    Bytes file = WrapInImage(Bytes());
    // Optional header of 224 bytes: 16 data directories, the security directory is entry 4.
    Put32(file, kPeHeader + 24 + 92, 16);
    // 24 bytes of signature and file header come before the optional header, whose directories
    // start at 96 with 8 bytes each. Entry 4 is thus at 24 + 96 + 32 = 152 from the PE header:
    // first the position, then the size.
    Put32(file, kPeHeader + 24 + 96 + 4 * 8, 0x400);
    Put32(file, kPeHeader + 24 + 96 + 4 * 8 + 4, 0x10);
    Bytes overlay;
    std::string error;
    ASSERT_TRUE(BuildOverlay(StandardStreams(), overlay, error));
    EXPECT_FALSE(PlaceOverlay(file, overlay, error));
    EXPECT_NE(std::string::npos, error.find("signed"));
}

// An image whose sections end before its own headers: cutting the file at the
// image end would cut the headers away, and the symbol-table pointer written
// afterwards would land past the end of the new file.
TEST(PlaceOverlay, RefusesAnImageWhoseSectionsEndBeforeItsHeaders)
{
    std::ifstream in(
        std::filesystem::u8path(std::string(TestPaths::kSourceDirectory) +
                                "/tests/resources/regressions/image-sections-end-before-header.bin"),
        std::ios::binary);
    ASSERT_TRUE(in.good());
    const Bytes finding((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guarantees the selector byte and at least one byte of image, which the copy from begin() + 1
    // relies on.
    ASSERT_GT(finding.size(), 1u);
    // A selector byte, then the image.
    const Bytes original(finding.begin() + 1, finding.end());
    Bytes file = original;
    Bytes overlay;
    std::string error;
    ASSERT_TRUE(BuildOverlay(StandardStreams(), overlay, error)) << error;
    EXPECT_FALSE(PlaceOverlay(file, overlay, error));
    EXPECT_EQ("the sections of the executable end before its headers", error);
    // A refusal must leave the caller's bytes as they were, so the check has to come before the
    // file is cut.
    EXPECT_EQ(original, file);
}

TEST(Examine, ChecksStreamsAndBlocksOfAnOverlay)
{
    // A .msg stream that is no string block makes the overlay fail verification.
    Bytes overlay;
    std::string error;
    // Building does not look into the data of a stream, so the junk is accepted here and found
    // when the overlay is examined.
    ASSERT_TRUE(
        BuildOverlay({Stream(u"Strings.msg", ResourceFormat::Wildcard, ResourceFormat::Wildcard, "junk")},
                     overlay, error));
    std::vector<OverlayEntryInfo> entries;
    EXPECT_FALSE(ExamineOverlay(overlay, entries, nullptr, error));
    EXPECT_NE(std::string::npos, error.find("invalid string block")) << error;

    const Bytes block = ShippedBlock();
    OverlayStream strings;
    strings.name = u"Strings.msg";
    strings.platform = strings.language = ResourceFormat::Wildcard;
    strings.data = block;
    ASSERT_TRUE(BuildOverlay({strings}, overlay, error));
    std::vector<Bytes> contents;
    ASSERT_TRUE(ExamineOverlay(overlay, entries, &contents, error)) << error;
    ASSERT_EQ(1u, contents.size());
    // The contents come back unpacked, one entry per stream, and equal to what was put in.
    EXPECT_EQ(block, contents[0]);
    EXPECT_LT(entries[0].storedSize, entries[0].size); // compressed
}

TEST(Examine, ShippedManifestBuildsAVerifiedOverlay)
{
    const std::string base = TestPaths::kSourceDirectory;
    std::vector<ManifestEntry> manifest;
    std::string error;
    ASSERT_TRUE(ParseManifest(base + "/res/overlay.txt", manifest, error)) << error;
    std::vector<OverlayStream> streams;
    for (const ManifestEntry& entry : manifest)
    {
        OverlayStream stream;
        std::vector<std::string> warnings;
        // Source paths in the manifest are resolved against `base`; an ASSERT here ends the test
        // at the first file that cannot be loaded.
        ASSERT_TRUE(LoadManifestSource(entry, base, stream.data, error, warnings)) << error;
        Utf8ToUtf16(entry.name, stream.name);
        stream.platform = entry.platform;
        stream.language = entry.language;
        stream.compress = entry.compress;
        streams.push_back(stream);
    }
    Bytes overlay;
    ASSERT_TRUE(BuildOverlay(streams, overlay, error)) << error;
    const Bytes image = WrapInImage(overlay);
    // Compares the finished image with the manifest and its source files again, independently of
    // the streams collected above.
    ASSERT_TRUE(CompareWithManifest(image, manifest, base, error)) << error;

    // The layout the executable expects: help pages in five languages, then the strings.
    const LPtrRef<OverlayContent> content = Parse(image);
    ASSERT_EQ(2u, content->GetNames().GetCount());
    const NameOverlay& help = *content->GetNames()[0];
    EXPECT_EQ(u"NeutralHelp.htm", U16(help.GetName()));
    ASSERT_EQ(1u, help.GetPlatforms().GetCount());
    EXPECT_EQ(ResourceFormat::Wildcard, help.GetPlatforms()[0]->GetPlatform());
    const PlatformOverlay::Languages& languages = help.GetPlatforms()[0]->GetLanguages();
    // The languages are expected in ascending order of their ids, which is not the order of their
    // names.
    const unsigned int expected[] = {0x12, 0x19, 0x1A, 0x50, 0x409};
    ASSERT_EQ(5u, languages.GetCount());
    for (unsigned int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(expected[k], languages[k]->GetLanguage());
    }
    MultilanguageStringBlockReader reader;
    // Asks for a concrete platform and language, as a running program would, and the stream found
    // has to be a block the reader accepts.
    reader.AddBlock(content->GetOverlay(ToLUnicode(u"Strings.msg"), ResourceFormat::PlatformX64, 0x409));
    EXPECT_EQ(u"OK", U16(reader.LoadStringW(0x409, 0x1000)));
}

} // namespace
