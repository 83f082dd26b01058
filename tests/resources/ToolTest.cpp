#include "tests/resources/Fixtures.h"
#include "tests/support/TestPaths.h"

#include "tools/res/Examine.h"
#include "tools/res/Manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Fixtures;
using namespace ResTool;

namespace
{

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << text;
}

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
        const std::string problem = CompareTokens(test.language, test.english, test.translation);
        EXPECT_EQ(test.agrees, problem.empty()) << Utf16ToUtf8(test.translation) << ": " << problem;
    }
}

TEST(StringSources, EscapesAndIds)
{
    std::u16string text;
    std::string error;
    EXPECT_TRUE(Unescape(u"a\\r\\n\\tb\\\\{\\\\h}", text, error));
    EXPECT_EQ(u"a\r\n\tb\\{\\h}", text);
    EXPECT_EQ(u"a\\r\\n\\tb\\\\{\\\\h}", Escape(text));
    EXPECT_FALSE(Unescape(u"{\\h}", text, error)); // an end tag needs a doubled backslash
    EXPECT_FALSE(Unescape(u"trailing\\", text, error));

    std::uint32_t id = 0;
    EXPECT_TRUE(ParseId("0xFC09", id));
    EXPECT_EQ(0xFC09u, id);
    EXPECT_TRUE(ParseId("1033", id));
    EXPECT_EQ(1033u, id);
    EXPECT_FALSE(ParseId("0x", id));
    EXPECT_FALSE(ParseId("0x123456789", id));
    EXPECT_FALSE(ParseId("12a", id));
    EXPECT_FALSE(ParseId("4294967296", id));

    std::u16string wide;
    EXPECT_TRUE(Utf8ToUtf16("\xE4\xB8\xAD\xF0\x9F\x98\x80", wide));
    EXPECT_EQ(u"\u4E2D\U0001F600", wide);
    EXPECT_FALSE(Utf8ToUtf16("\xC0\x80", wide));     // overlong
    EXPECT_FALSE(Utf8ToUtf16("\xED\xA0\x80", wide)); // a surrogate
    EXPECT_FALSE(Utf8ToUtf16("\xE4\xB8", wide));     // cut short
}

TEST(StringSources, RefusesBadTranslations)
{
    const std::string directory = TemporaryDirectory();
    WriteText(directory + "/languages.txt",
              "# comment\n0x0409\tEnglish (United States)\tEnglish (United States)\n"
              "0x0007\tGerman\tDeutsch\n\n0x000C\tFrench\tfran\xC3\xA7"
              "ais\n");
    WriteText(directory + "/0x0409.txt", "0x1000\tOK\n0x3050\tError 0x%1!X!. {h16}Help{\\\\h}\n0x4002\t\n");
    WriteText(directory + "/0x0007.txt", "0x1000\tOK\n0x3050\tFehler 0x%1!X!. Hilfe\n0x2000\tWhat\n");
    StringTable table;
    Diagnostics diagnostics;
    EXPECT_FALSE(LoadStringSources(directory, table, diagnostics));
    const std::string errors = Joined(diagnostics.errors);
    EXPECT_NE(std::string::npos, errors.find("0x0007.txt: string 0x3050: markup differs")) << errors;
    EXPECT_NE(std::string::npos, errors.find("0x0007.txt: string 0x2000 has no English text")) << errors;
    EXPECT_EQ(2u, diagnostics.errors.size()) << errors;
    // A language without a file falls back to English: only a warning.
    EXPECT_NE(std::string::npos, Joined(diagnostics.warnings).find("0x000C.txt: missing"));

    WriteText(directory + "/0x0007.txt", "0x1000\tOK\n0x1000\tzweimal\n0x3050\tbad \\q escape\nnot an id\n");
    diagnostics = Diagnostics();
    EXPECT_FALSE(LoadStringSources(directory, table, diagnostics));
    EXPECT_EQ(3u, diagnostics.errors.size()) << Joined(diagnostics.errors);

    WriteText(directory + "/0x0007.txt", "0x3050\tFehler 0x%1!X!. {h16}Hilfe{\\\\h}\n");
    diagnostics = Diagnostics();
    ASSERT_TRUE(LoadStringSources(directory, table, diagnostics)) << Joined(diagnostics.errors);
    ASSERT_EQ(3u, table.strings.size());
    EXPECT_EQ(u"", table.strings[2].translations[0].text); // 0x4002: an id, a tab and nothing
    MultilanguageStringBlockReader reader;
    reader.AddBlock(ToBuffer(BuildStringBlock(table)));
    EXPECT_EQ(u"Fehler 0x%1!X!. {h16}Hilfe{\\h}", U16(reader.LoadStringW(0x0007, 0x3050)));
    EXPECT_EQ(u"OK", U16(reader.LoadStringW(0x0007, 0x1000)));
    EXPECT_EQ(u"fran\u00E7ais", U16(reader.GetLanguageName(0x000C)));
}

TEST(StringSources, ShippedSourcesRoundTrip)
{
    const Bytes block = ShippedBlock();
    StringTable table;
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(ExamineBlock(block, table, error, problems)) << error;
    EXPECT_TRUE(problems.empty()) << Joined(problems);
    EXPECT_EQ(8u, Get32(block, 0));
    EXPECT_EQ(1032u, Get32(block, 4));
    const std::string directory = TemporaryDirectory();
    ASSERT_TRUE(WriteStringSources(directory, table, error)) << error;
    StringTable again;
    Diagnostics diagnostics;
    ASSERT_TRUE(LoadStringSources(directory, again, diagnostics)) << Joined(diagnostics.errors);
    EXPECT_EQ(block, BuildStringBlock(again));
}

TEST(StringSources, ExamineReportsMismatchedTranslationsInABlock)
{
    const Bytes block = BuildStringBlock(
        MakeTable({0x0409, 0x0007}, {Entry(0x1000, {{0x0409, u"%1 files"}, {0x0007, u"Dateien"}}),
                                     Entry(0x1001, {{0x0007, u"nur Deutsch"}})}));
    StringTable table;
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(ExamineBlock(block, table, error, problems)) << error;
    EXPECT_EQ(2u, problems.size()) << Joined(problems);
}

TEST(Manifest, ParsesAndRejects)
{
    const std::string directory = TemporaryDirectory();
    WriteText(directory + "/a.txt",
              "# streams\nHelp.htm * 0x0409 zlib help.htm\n\nData x64 1033 stored data.bin\n");
    std::vector<ManifestEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseManifest(directory + "/a.txt", entries, error)) << error;
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(ResourceFormat::Wildcard, entries[0].platform);
    EXPECT_EQ(0x409u, entries[0].language);
    EXPECT_TRUE(entries[0].compress);
    EXPECT_EQ(9u, entries[1].platform);
    EXPECT_FALSE(entries[1].compress);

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
    EXPECT_FALSE(BuildOverlay({Stream(u"A", 9, 1, "x"), Stream(u"A", 9, 1, "y")}, overlay, error));
}

// The image of a linked executable: sections, then the COFF symbol and string tables.
Bytes ImageWithSymbolTable()
{
    Bytes image = WrapInImage(Bytes());
    Put32(image, kPeHeader + ResourceFormat::PeSymbolTablePointer, static_cast<std::uint32_t>(image.size()));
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
    for (const auto& streams : {StandardStreams(), std::vector<OverlayStream>{Stream(u"Only", 9, 1, "one")}})
    {
        Bytes overlay;
        ASSERT_TRUE(BuildOverlay(streams, overlay, error)) << error;
        ASSERT_TRUE(PlaceOverlay(file, overlay, error)) << error;
        ASSERT_EQ(kImageEnd + overlay.size() + tail.size(), file.size());
        EXPECT_TRUE(std::equal(overlay.begin(), overlay.end(), file.begin() + kImageEnd));
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), file.begin() + kImageEnd + overlay.size()));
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
    ASSERT_GT(finding.size(), 1u);
    // A selector byte, then the image.
    const Bytes original(finding.begin() + 1, finding.end());
    Bytes file = original;
    Bytes overlay;
    std::string error;
    ASSERT_TRUE(BuildOverlay(StandardStreams(), overlay, error)) << error;
    EXPECT_FALSE(PlaceOverlay(file, overlay, error));
    EXPECT_EQ("the sections of the executable end before its headers", error);
    EXPECT_EQ(original, file);
}

TEST(Examine, ChecksStreamsAndBlocksOfAnOverlay)
{
    // A .msg stream that is no string block makes the overlay fail verification.
    Bytes overlay;
    std::string error;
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
    ASSERT_TRUE(CompareWithManifest(image, manifest, base, error)) << error;

    // The layout the executable expects: help pages in five languages, then the strings.
    const LPtrRef<OverlayContent> content = Parse(image);
    ASSERT_EQ(2u, content->GetNames().GetCount());
    const NameOverlay& help = *content->GetNames()[0];
    EXPECT_EQ(u"NeutralHelp.htm", U16(help.GetName()));
    ASSERT_EQ(1u, help.GetPlatforms().GetCount());
    EXPECT_EQ(ResourceFormat::Wildcard, help.GetPlatforms()[0]->GetPlatform());
    const PlatformOverlay::Languages& languages = help.GetPlatforms()[0]->GetLanguages();
    const unsigned int expected[] = {0x12, 0x19, 0x1A, 0x50, 0x409};
    ASSERT_EQ(5u, languages.GetCount());
    for (unsigned int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(expected[k], languages[k]->GetLanguage());
    }
    MultilanguageStringBlockReader reader;
    reader.AddBlock(content->GetOverlay(ToLUnicode(u"Strings.msg"), ResourceFormat::PlatformX64, 0x409));
    EXPECT_EQ(u"OK", U16(reader.LoadStringW(0x409, 0x1000)));
}

} // namespace
