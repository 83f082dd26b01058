/*
 * Checks how an overlay appended to a PE image is parsed and looked up, first on byte buffers and
 * then through a manager that opens a file by path. Tests build an image from the standard
 * streams, usually change a few bytes of it, and then parse it or write it to disk. Format errors
 * and missing entries are different exceptions, and the tests keep the two apart. A lookup goes
 * from name to platform to language and ends at one stream, which may be stored compressed or as
 * it is. The manager tests depend on call order: Initialize comes before GetOverlay, and content
 * exists only after a lookup has opened the file successfully.
 */
#include "tests/resources/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#ifdef _WIN32
#include "lcommon/system/LFileMapping.h"

#include <windows.h>
#endif

using namespace Fixtures;
using ResourceFormat::Wildcard;

namespace
{

// These strings are compared character by character with the location an exception carries, so
// changing a constructor's signature means changing its string here too.
const char* const kContent = "__cdecl OverlayContent::OverlayContent(class LUnicodeString)";
const char* const kName =
    "__cdecl NameOverlay::NameOverlay(class LBuffer,unsigned int,unsigned int,unsigned int,unsigned int)";
const char* const kPlatform = "__cdecl PlatformOverlay::PlatformOverlay(class LBuffer,unsigned int,unsigned "
                              "int,unsigned int,unsigned int)";
const char* const kLanguage = "__cdecl LanguageOverlay::LanguageOverlay(class LBuffer,unsigned int,unsigned "
                              "int,unsigned int,unsigned int)";

// Directory offsets of the standard fixture's tables, read from the directory itself.
std::uint32_t NameRecord(const Bytes& image, const OverlayLayout& layout, unsigned i)
{
    // The directory starts with a 4-byte count, followed by 8 bytes per name: the offset of the
    // name record, then the offset of the platform table. For name 1 the first field is at 4 + 8 =
    // 12.
    return Get32(image, layout.At(4 + 8 * i));
}
std::uint32_t PlatformTable(const Bytes& image, const OverlayLayout& layout, unsigned i)
{
    // Second field of the same 8-byte entry, so for name 1 it is read at 16.
    return Get32(image, layout.At(4 + 8 * i + 4));
}
std::uint32_t LanguageTable(const Bytes& image, const OverlayLayout& layout, unsigned i)
{
    // Follows only the first platform of the name. The 8 skips the table's count and that
    // platform's number, 4 bytes each.
    return Get32(image, layout.At(PlatformTable(image, layout, i) + 8));
}
// File offset of the first language descriptor of name i.
std::size_t FirstLanguage(const Bytes& image, const OverlayLayout& layout, unsigned i)
{
    // The 4 skips the language count. The descriptor found there is four 32-bit fields: language
    // at 0, stream offset at 4, full size at 8 and stored size at 12.
    return layout.At(LanguageTable(image, layout, i) + 4);
}

void Truncate(Bytes& image, std::size_t size)
{
    // Also grows the buffer with zero bytes if the size is larger than the image, so callers must
    // pass a smaller one to cut it.
    image.resize(size);
}

// One way to break a good image and the error it must lead to. The message and the location are
// checked together, because messages such as "Invalid decompressed size" are raised at more than
// one level.
struct RejectionCase
{
    const char* title;
    // Receives the layout of the undamaged image. A case that replaces the whole image must not
    // use that layout afterwards.
    std::function<void(Bytes& image, const OverlayLayout& layout)> damage;
    const char* message;
    const char* location;
};

// Fields are addressed relative to this: version at 4, overlay size at 8, directory offset at 12,
// unpacked directory size at 16 and stored directory size at 20. Stream and directory offsets
// count from here as well, so the smallest valid one is 24, right behind the header.
const std::size_t H = kImageEnd; // overlay header

// Ordered from the outside in: DOS and PE headers, overlay header, directory, then names,
// platforms, languages and streams. A new case has to leave the checks before its own satisfied,
// or an earlier message appears instead. Many values sit right at a limit: a PE header placed 248
// bytes before the file end (4 signature, 20 file header, 224 optional header) ends exactly there
// and is still refused.
const RejectionCase kRejections[] = {
    {"empty file", [](Bytes& i, const OverlayLayout&) { i.clear(); }, "Invalid DOS signature", kContent},
    {"one byte", [](Bytes& i, const OverlayLayout&) { Truncate(i, 1); }, "Invalid DOS signature", kContent},
    {"no MZ", [](Bytes& i, const OverlayLayout&) { i[1] = 'X'; }, "Invalid DOS signature", kContent},
    {"MZ only, shorter than the DOS header", [](Bytes& i, const OverlayLayout&) { Truncate(i, 2); },
     "Invalid pointer to PE header", kContent},
    {"63 bytes", [](Bytes& i, const OverlayLayout&) { Truncate(i, 63); }, "Invalid pointer to PE header",
     kContent},
    {"PE pointer below 0x40", [](Bytes& i, const OverlayLayout&) { Put32(i, 0x3C, 0x3F); },
     "Invalid pointer to PE header", kContent},
    {"PE headers reach the file end",
     [](Bytes& i, const OverlayLayout&) { Put32(i, 0x3C, static_cast<std::uint32_t>(i.size() - 248)); },
     "Invalid pointer to PE header", kContent},
    {"PE pointer far outside", [](Bytes& i, const OverlayLayout&) { Put32(i, 0x3C, 0xFFFFFFF0u); },
     "Invalid pointer to PE header", kContent},
    {"PE signature", [](Bytes& i, const OverlayLayout&) { i[kPeHeader + 2] = 1; }, "Invalid PE signature",
     kContent},
    {"optional header magic", [](Bytes& i, const OverlayLayout&) { Put16(i, kPeHeader + 24, 0x10C); },
     "Invalid image type", kContent},
    {"section table past the file end",
     [](Bytes& i, const OverlayLayout&) { Put16(i, kPeHeader + 6, 0xFFFF); }, "Invalid section table",
     kContent},
    {"optional header size past the file end",
     [](Bytes& i, const OverlayLayout&) { Put16(i, kPeHeader + 20, 0xFFFF); }, "Invalid section table",
     kContent},
    {"image ends at the file end", [](Bytes& i, const OverlayLayout&) { Truncate(i, kImageEnd); },
     "File size is too small", kContent},
    {"section beyond the file end",
     [](Bytes& i, const OverlayLayout&) { Put32(i, kPeHeader + 24 + 224 + 16, 0x7FFFFFFF); },
     "File size is too small", kContent},
    {"24 bytes behind the image", [](Bytes& i, const OverlayLayout&) { Truncate(i, kImageEnd + 24); },
     "Overlay size is too small", kContent},
    {"signature", [](Bytes& i, const OverlayLayout&) { i[H + 3] = 'X'; }, "Signature does not match",
     kContent},
    {"version", [](Bytes& i, const OverlayLayout&) { Put32(i, H + 4, 3); }, "Version does not match",
     kContent},
    {"directory offset below 24", [](Bytes& i, const OverlayLayout&) { Put32(i, H + 12, 23); },
     "Header information is incorrect", kContent},
    {"directory offset at the overlay end",
     [](Bytes& i, const OverlayLayout&) { Put32(i, H + 12, Get32(i, H + 8)); },
     "Header information is incorrect", kContent},
    {"directory does not end at the overlay end",
     [](Bytes& i, const OverlayLayout&) { Put32(i, H + 20, Get32(i, H + 20) - 1); },
     "Header information is incorrect", kContent},
    {"declared size beyond the file",
     [](Bytes& i, const OverlayLayout&)
     {
         // Raising all three fields by 4 keeps the header consistent with itself: directory offset
         // plus stored size still equals the overlay size. Only the comparison with the real file
         // length can then fail.
         Put32(i, H + 8, Get32(i, H + 8) + 4);
         Put32(i, H + 20, Get32(i, H + 20) + 4);
         Put32(i, H + 16, Get32(i, H + 16) + 4);
     },
     "Overlay size is incorrect", kContent},
    {"directory size below stored size",
     [](Bytes& i, const OverlayLayout&) { Put32(i, H + 16, Get32(i, H + 20) - 1); },
     "Invalid decompressed size", kContent},
    {"directory of 3 bytes stored as it is",
     [](Bytes& i, const OverlayLayout&)
     {
         // The directory becomes the last 3 bytes of the overlay, so it still ends where it must
         // and both sizes agree. It is refused because 3 bytes cannot hold even the 4-byte name
         // count.
         Put32(i, H + 12, Get32(i, H + 8) - 3);
         Put32(i, H + 16, 3);
         Put32(i, H + 20, 3);
     },
     "Invalid decompressed size", kContent},
    {"compressed directory with a wrong size",
     [](Bytes& i, const OverlayLayout&)
     {
         // Replaces the uncompressed image, so the layout argument no longer applies and only
         // header fields are used from here on.
         i = MakeImage(StandardStreams(), true);
         // The data itself is intact but unpacks to one byte less than declared, which must count
         // as an error rather than a short result.
         Put32(i, H + 16, Get32(i, H + 16) + 1);
     },
     "Uncompression error", kContent},
    {"compressed directory damaged",
     [](Bytes& i, const OverlayLayout&)
     {
         i = MakeImage(StandardStreams(), true);
         // Header start plus directory offset gives the first compressed byte, and the fifth one
         // is changed. XOR with a nonzero value alters the byte whatever it held before.
         i[H + Get32(i, H + 12) + 4] ^= 0x55;
     },
     "Uncompression error", kContent},
    {"compressed directory claiming 4 GB",
     [](Bytes& i, const OverlayLayout&)
     {
         i = MakeImage(StandardStreams(), true);
         // The largest 32-bit size must end in the ordinary error, not in a failed allocation.
         Put32(i, H + 16, 0xFFFFFFFF);
     },
     "Uncompression error", kContent},
    {"name count", [](Bytes& i, const OverlayLayout& l) { Put32(i, l.At(0), 1000); },
     "Not enough space for name descriptors", kContent},
    {"name count near 2^32", [](Bytes& i, const OverlayLayout& l) { Put32(i, l.At(0), 0xFFFFFFFF); },
     "Not enough space for name descriptors", kContent},
    {"name record offset", [](Bytes& i, const OverlayLayout& l) { Put32(i, l.At(4), l.directorySize - 3); },
     "Invalid offsets in name descriptor", kName},
    {"name record offset near 2^32", [](Bytes& i, const OverlayLayout& l) { Put32(i, l.At(4), 0xFFFFFFFE); },
     "Invalid offsets in name descriptor", kName},
    {"name length", [](Bytes& i, const OverlayLayout& l) { Put16(i, l.At(NameRecord(i, l, 1)), 0xFFFF); },
     "Invalid name size", kName},
    {"name record ending 2 bytes past the directory (the length field counts)",
     [](Bytes& i, const OverlayLayout& l)
     {
         // The record starts 4 bytes before the directory's end and declares 2 UTF-16 units. Those
         // take 4 bytes and would just fit on their own, but the 2-byte length field makes it 6,
         // so the record ends 2 bytes too far.
         Put32(i, l.At(4), l.directorySize - 4);
         Put16(i, l.At(l.directorySize - 4), 2);
     },
     "Invalid name size", kName},
    {"platform table offset",
     [](Bytes& i, const OverlayLayout& l) { Put32(i, l.At(8), l.directorySize - 3); },
     "Invalid platforms offset", kName},
    {"platform count", [](Bytes& i, const OverlayLayout& l) { Put32(i, l.At(PlatformTable(i, l, 0)), 1000); },
     "Not enough space for platform descriptors", kName},
    {"language table offset",
     [](Bytes& i, const OverlayLayout& l)
     { Put32(i, l.At(PlatformTable(i, l, 0) + 8), l.directorySize - 3); },
     "Invalid languages offset", kPlatform},
    {"language count",
     [](Bytes& i, const OverlayLayout& l) { Put32(i, l.At(LanguageTable(i, l, 1)), 0x10000000); },
     "Not enough space for languages descriptors", kPlatform},
    {"stream offset below 24",
     [](Bytes& i, const OverlayLayout& l) { Put32(i, FirstLanguage(i, l, 0) + 4, 23); },
     "Invalid stream offset", kLanguage},
    {"stream offset inside the directory",
     [](Bytes& i, const OverlayLayout& l) { Put32(i, FirstLanguage(i, l, 1) + 4, Get32(i, H + 12) + 1); },
     "Invalid stream offset", kLanguage},
    {"stream reaching into the directory",
     [](Bytes& i, const OverlayLayout& l)
     {
         const std::size_t entry = FirstLanguage(i, l, 1);
         // Makes the stream's last byte the directory's first. With a directory at 400 and 11
         // stored bytes, the stream would start at 390 and end at 401.
         Put32(i, entry + 4, Get32(i, H + 12) - Get32(i, entry + 12) + 1);
     },
     "Invalid stream offset", kLanguage},
    {"stream size wrapping around",
     [](Bytes& i, const OverlayLayout& l)
     {
         const std::size_t entry = FirstLanguage(i, l, 1);
         // In 32-bit arithmetic, an offset of 100 plus this size gives 99, which would look like a
         // stream ending well before the directory.
         Put32(i, entry + 12, 0xFFFFFFFF);
         // The full size is raised too, so that it does not fall below the stored size and trigger
         // that check instead.
         Put32(i, entry + 8, 0xFFFFFFFF);
     },
     "Invalid stream offset", kLanguage},
    {"stream size below stored size",
     [](Bytes& i, const OverlayLayout& l)
     {
         const std::size_t entry = FirstLanguage(i, l, 1);
         // One less than the stored size is the smallest violation; equal sizes are valid and mean
         // the stream is not compressed.
         Put32(i, entry + 8, Get32(i, entry + 12) - 1);
     },
     "Invalid decompressed size", kLanguage},
};

class OverlayRejection : public ::testing::TestWithParam<RejectionCase>
{
};

// Runs once per table entry, each time on a freshly built image, so damage from one case cannot
// reach another.
TEST_P(OverlayRejection, RaisesItsMessage)
{
    const RejectionCase& test = GetParam();
    Bytes image = MakeImage(StandardStreams());
    // Must be taken before the damage, since the offsets are read from the image itself.
    const OverlayLayout layout = LayoutOf(image);
    test.damage(image, layout);
    try
    {
        Parse(image);
        FAIL() << test.title << ": accepted";
    }
    catch (OverlayManager::NotFound&)
    {
        // This handler stands before the general one so that a missing entry cannot be accepted as
        // a format error.
        FAIL() << test.title << ": a format error must not look like a missing entry";
    }
    catch (LUnicodeStringException& e)
    {
        EXPECT_EQ(test.message, MessageOf(e)) << test.title;
        EXPECT_STREQ(test.location, e.GetLocation()) << test.title;
        // The constructor of the content adds itself to the trail of every error.
        ASSERT_NE(nullptr, e.GetLastCaller()) << test.title;
        // Holds even when that constructor raised the error itself; location and last caller are
        // then the same text.
        EXPECT_STREQ(kContent, e.GetLastCaller()->GetLocation()) << test.title;
    }
}

// Instances are numbered by table position, so the title printed with a failure is what identifies
// the case.
INSTANTIATE_TEST_SUITE_P(Overlay, OverlayRejection, ::testing::ValuesIn(kRejections));

// Shared tables are followed, but a directory that reaches more entries than it
// could hold without sharing is refused before its tree is built.
TEST(Overlay, SharedTablesAreBoundedByTheDirectorySize)
{
    // Both names share the first name's platform table: within what the size holds.
    Bytes image = MakeImage(StandardStreams());
    const OverlayLayout layout = LayoutOf(image);
    // 4 + 8 + 4 = 16 is the platform table field of the second name. "Data" now leads to the
    // entries of "Help", which is why the lookup below returns the English help text.
    Put32(image, layout.At(4 + 8 + 4), PlatformTable(image, layout, 0));
    const LPtrRef<OverlayContent> content = Parse(image);
    EXPECT_EQ("<html>English help, English help, English help</html>",
              ToString(content->GetOverlay(ToLUnicode(u"Data"), 9, 0x409)));

    // 1,124 bytes whose shared tables reach millions of entries.
    const Bytes finding = RegressionInput("overlay-shared-tables.bin");
    // Stops the test if the stored input was changed or not read in full, as a different input
    // could be refused for another reason.
    ASSERT_EQ(1124u, finding.size());
    try
    {
        Parse(finding);
        FAIL() << "accepted";
    }
    catch (LUnicodeStringException& e)
    {
        EXPECT_EQ("Directory entries exceed the directory size", MessageOf(e));
        EXPECT_STREQ(kContent, e.GetLocation());
    }
}

TEST(Overlay, ParsesTreeInDirectoryOrder)
{
    // The same expectations hold for both forms, so compressing the directory must not affect the
    // resulting tree.
    for (const bool compressed : {false, true})
    {
        const LPtrRef<OverlayContent> content = Parse(MakeImage(StandardStreams(), compressed));
        EXPECT_EQ(kImageEnd, content->GetImageEnd());
        // Counted from the overlay header, unlike the absolute stream offsets checked further
        // down.
        EXPECT_EQ(24u, content->GetDataStart());
        const OverlayContent::Names& names = content->GetNames();
        ASSERT_EQ(2u, names.GetCount());
        // Names keep the order of the directory and are not sorted: "Help" comes before "Data".
        EXPECT_EQ(u"Help", U16(names[0]->GetName()));
        EXPECT_EQ(u"Data", U16(names[1]->GetName()));
        const PlatformOverlay& help = *names[0]->GetPlatforms()[0];
        EXPECT_EQ(Wildcard, help.GetPlatform());
        ASSERT_EQ(2u, help.GetLanguages().GetCount());
        EXPECT_EQ(0x12u, help.GetLanguages()[0]->GetLanguage());
        EXPECT_EQ(0x409u, help.GetLanguages()[1]->GetLanguage());
        // Absolute file offsets: the first stream lies right behind the header.
        EXPECT_EQ(kImageEnd + 24, help.GetLanguages()[0]->GetFileOffset());
        EXPECT_GT(300u, help.GetLanguages()[0]->GetStoredSize()); // compressed
    }
}

TEST(Overlay, LooksUpStreams)
{
    const LPtrRef<OverlayContent> content = Parse(MakeImage(StandardStreams()));
    // "Help" is stored under the wildcard platform, so 9 here and 0xFFFF below both reach it.
    EXPECT_EQ(std::string(300, 'k'), ToString(content->GetOverlay(ToLUnicode(u"Help"), 9, 0x12)));
    EXPECT_EQ("<html>English help, English help, English help</html>",
              ToString(content->GetOverlay(ToLUnicode(u"Help"), 0xFFFF, 0x409)));
    // Stored as it is: copied without inflating.
    EXPECT_EQ("plain bytes", ToString(content->GetOverlay(ToLUnicode(u"Data"), 9, 0x409)));
}

TEST(Overlay, MissingEntriesRaiseNotFound)
{
    const LPtrRef<OverlayContent> content = Parse(MakeImage(StandardStreams()));
    const struct
    {
        // The message names the first level at which the search fails. "Hel" shows that a prefix
        // is no match, and "Data" with 0xFFFF fails at the platform before its language is
        // considered.
        std::u16string name;
        unsigned platform;
        unsigned language;
        const char* message;
    } cases[] = {
        {u"help", 9, 0x409, "Overlay name not found"}, // names compare case-sensitively
        {u"Hel", 9, 0x409, "Overlay name not found"},
        {u"", 9, 0x409, "Overlay name not found"},
        {u"Data", 0xFFFF, 0x409, "Overlay platform not found"},
        {u"Data", 9, 0x407, "Overlay language not found"},
        {u"Help", 9, 0x19, "Overlay language not found"},
    };
    for (const auto& test : cases)
    {
        try
        {
            content->GetOverlay(ToLUnicode(test.name), test.platform, test.language);
            // Does not leave the test, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << test.message << ": found";
        }
        catch (OverlayManager::NotFound& e)
        {
            EXPECT_EQ(test.message, MessageOf(e));
        }
    }
}

TEST(Overlay, FirstMatchingEntryWinsAndWildcardMatchesAny)
{
    // The order of the list matters here. For "T", language 0x19 meets its exact entry first,
    // while 0x409 is stopped by the wildcard entry before reaching its own.
    const LPtrRef<OverlayContent> content = Parse(MakeImage({
        Stream(u"S", Wildcard, 0x409, "wildcard platform"),
        Stream(u"S", 9, 0x409, "x64 platform"),
        Stream(u"T", 9, 0x19, "Russian"),
        Stream(u"T", 9, Wildcard, "any language"),
        Stream(u"T", 9, 0x409, "never reached"),
    }));
    EXPECT_EQ("wildcard platform", ToString(content->GetOverlay(ToLUnicode(u"S"), 9, 0x409)));
    EXPECT_EQ("Russian", ToString(content->GetOverlay(ToLUnicode(u"T"), 9, 0x19)));
    EXPECT_EQ("any language", ToString(content->GetOverlay(ToLUnicode(u"T"), 9, 0x409)));
    // 0x7 has no entry of its own, so only the wildcard can match.
    EXPECT_EQ("any language", ToString(content->GetOverlay(ToLUnicode(u"T"), 9, 0x7)));
}

TEST(Overlay, ZeroLengthStreamGivesEmptyBuffer)
{
    const LPtrRef<OverlayContent> content = Parse(MakeImage({Stream(u"Empty", 9, 0x409, "")}));
    // An empty stream is a successful lookup with an empty result and must not raise NotFound.
    EXPECT_EQ(0u, content->GetOverlay(ToLUnicode(u"Empty"), 9, 0x409).Size());
}

TEST(Overlay, DamagedStreamFailsOnlyItsOwnLookup)
{
    Bytes image = MakeImage(StandardStreams());
    const OverlayLayout layout = LayoutOf(image);
    // The Korean help stream inflates to 300 bytes; declare 301.
    const std::size_t entry = FirstLanguage(image, layout, 0);
    // Offset 8 in the descriptor is the full size. 301 is still above the stored size, so parsing
    // accepts it and the mismatch shows up only when the stream is inflated.
    Put32(image, entry + 8, Get32(image, entry + 8) + 1);
    const LPtrRef<OverlayContent> content = Parse(image);
    try
    {
        content->GetOverlay(ToLUnicode(u"Help"), 9, 0x12);
        FAIL() << "damaged stream read";
    }
    catch (OverlayManager::NotFound&)
    {
        FAIL() << "a damaged stream is not a missing one";
    }
    catch (LUnicodeStringException& e)
    {
        EXPECT_EQ("Uncompression error", MessageOf(e));
        // The message is the same as for a damaged directory; the location tells the two apart.
        EXPECT_STREQ("class LBuffer __cdecl LanguageOverlay::GetOverlay(unsigned char *)", e.GetLocation());
    }
    EXPECT_EQ("plain bytes", ToString(content->GetOverlay(ToLUnicode(u"Data"), 9, 0x409)));
    // Even the other language under the same name and platform stays readable.
    EXPECT_FALSE(content->GetOverlay(ToLUnicode(u"Help"), 9, 0x409).IsEmpty());
}

TEST(Overlay, IgnoresBytesBehindTheOverlay)
{
    // The overlay's end has to come from its own size field, since the file now goes on behind it.
    Bytes image = MakeImage(StandardStreams(), true);
    image.insert(image.end(), 4096, 0xCC); // a certificate table, for example
    EXPECT_EQ("plain bytes", ToString(Parse(image)->GetOverlay(ToLUnicode(u"Data"), 9, 0x409)));
}

TEST(Overlay, AcceptsPe32PlusImages)
{
    Bytes image = MakeImage(StandardStreams());
    // Only the magic changes. A usual PE32+ optional header has 240 bytes, but this image keeps
    // its 224, so the section table must not be located by assuming a size from the magic.
    Put16(image, kPeHeader + 24, 0x20B);
    EXPECT_EQ("plain bytes", ToString(Parse(image)->GetOverlay(ToLUnicode(u"Data"), 9, 0x409)));
}

TEST(Overlay, ImageEndIsTheLargestSectionEndWithBothSizes)
{
    // A second section whose virtual size is 0 does not count, whatever its raw extent.
    Bytes image = MakeImage(StandardStreams());
    Put16(image, kPeHeader + 6, 2);
    // Skips signature and file header (24), optional header (224) and the first section header
    // (40).
    const std::size_t second = kPeHeader + 24 + 224 + 40;
    Put32(image, second + 8, 0);         // virtual size
    // If this section counted, the image would end at 0x200 + 0x100000 = 0x100200 and the overlay
    // would be missed.
    Put32(image, second + 16, 0x100000); // raw size
    Put32(image, second + 20, 0x200);    // raw pointer
    EXPECT_EQ(kImageEnd, Parse(image)->GetImageEnd());
}

// --- OverlayManager --------------------------------------------------------------------------------

LUnicodeString PathOf(const std::filesystem::path& path)
{
    return ToLUnicode(path.u16string());
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    // Binary mode keeps Windows from turning 0x0A bytes into two. The stream closes when the
    // function returns, so the file is complete before a manager opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(OverlayManager, CreatesContentLazilyAndRetriesAfterFailure)
{
    // The first lookup relies on this file not existing yet.
    const std::filesystem::path path = std::filesystem::u8path(TemporaryDirectory()) / "kelvarn.exe";
    OverlayManager manager;
    // Only records the settings: it raises nothing although the file is absent, and no content is
    // created.
    manager.Initialize(PathOf(path), 9, 0x409);
    EXPECT_FALSE(manager.HasContent());

    // The file does not exist yet: the mapping's error comes through and nothing is kept.
#ifdef _WIN32
    EXPECT_THROW(manager.GetOverlay(ToLUnicode(u"Data")), LFileMapping::Exception);
#else
    EXPECT_THROW(manager.GetOverlay(ToLUnicode(u"Data")), LBaseException);
#endif
    EXPECT_FALSE(manager.HasContent());

    // A damaged overlay: a format error, still nothing kept.
    Bytes damaged = MakeImage(StandardStreams());
    // Changes the first signature byte; the PE part stays valid, so parsing gets as far as the
    // overlay header.
    damaged[kImageEnd] = 'X';
    WriteBytes(path, damaged);
    try
    {
        manager.GetOverlay(ToLUnicode(u"Data"));
        FAIL() << "damaged overlay accepted";
    }
    catch (LUnicodeStringException& e)
    {
        EXPECT_EQ("Signature does not match", MessageOf(e));
    }
    EXPECT_FALSE(manager.HasContent());

    // Windows refuses to truncate a file that is still mapped, so this rewrite also needs the
    // failed attempt to have released its mapping.
    WriteBytes(path, MakeImage(StandardStreams()));
    EXPECT_EQ("plain bytes", ToString(manager.GetOverlay(ToLUnicode(u"Data"))));
    EXPECT_TRUE(manager.HasContent());
}

TEST(OverlayManager, UsesConfiguredPlatformAndLanguage)
{
    const std::filesystem::path path = std::filesystem::u8path(TemporaryDirectory()) / "kelvarn.exe";
    WriteBytes(path, MakeImage(StandardStreams()));
    OverlayManager manager;
    manager.Initialize(PathOf(path), 9, 0x12);
    EXPECT_EQ(std::string(300, 'k'), ToString(manager.GetOverlay(ToLUnicode(u"Help"))));
    // The manager does not fall back to another language on its own; that is left to the caller.
    EXPECT_THROW(manager.GetOverlay(ToLUnicode(u"Data")), OverlayManager::NotFound); // no Korean data

    manager.SetLanguage(0x409);
    EXPECT_TRUE(manager.HasContent()); // a language switch keeps the content
    EXPECT_EQ("plain bytes", ToString(manager.GetOverlay(ToLUnicode(u"Data"))));
    // A language passed with the call takes precedence over the configured 0x409.
    EXPECT_EQ(std::string(300, 'k'), ToString(manager.GetOverlay(ToLUnicode(u"Help"), 0x12)));

    // The fallback callers use: ask again with 0x409 after NotFound.
    EXPECT_THROW(manager.GetOverlay(ToLUnicode(u"Help"), 0x19), OverlayManager::NotFound);

    // Initializing again discards the content, even though the path is the same.
    manager.Initialize(PathOf(path), 0xFFFF, 0x409);
    EXPECT_FALSE(manager.HasContent());
    EXPECT_THROW(manager.GetOverlay(ToLUnicode(u"Data")), OverlayManager::NotFound); // platform 9 only
    // Found under 0xFFFF because "Help" has the wildcard platform.
    EXPECT_FALSE(manager.GetOverlay(ToLUnicode(u"Help")).IsEmpty());
}

#ifdef _WIN32
// A real executable: a copy of this test program, which the linker wrote with a COFF symbol table
// behind its sections, with an overlay placed by the tool and read back through the file mapping.
TEST(OverlayManager, ReadsOverlayOfRealExecutable)
{
    wchar_t self[MAX_PATH];
    // A null module means the running program; zero is returned on failure.
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    Bytes file;
    ASSERT_TRUE(ResTool::ReadFile(std::filesystem::path(self).u8string(), file));
    Bytes overlay;
    std::string error;
    ASSERT_TRUE(ResTool::BuildOverlay(StandardStreams(), overlay, error)) << error;
    // Works on the bytes in memory. The result goes to a separate file, as Windows does not allow
    // a running executable to be overwritten.
    ASSERT_TRUE(ResTool::PlaceOverlay(file, overlay, error)) << error;
    const std::filesystem::path path = std::filesystem::u8path(TemporaryDirectory()) / "copy.exe";
    WriteBytes(path, file);

    OverlayManager manager;
    manager.Initialize(PathOf(path), 9, 0x409);
    EXPECT_EQ("plain bytes", ToString(manager.GetOverlay(ToLUnicode(u"Data"))));
    EXPECT_EQ(std::string(300, 'k'), ToString(manager.GetOverlay(ToLUnicode(u"Help"), 0x12)));
}
#endif

} // namespace
