/*
 * Builds the inputs of the resource tests and converts between the byte vectors of the writers and
 * the buffers of the readers. Tables from MakeTable and Entry go through
 * ResTool::BuildStringBlock, streams go through MakeImage, and Parse opens the result with the
 * portable reader. Problems met while building are recorded as non-fatal test failures, so the
 * caller still gets a value back.
 */
#include "tests/resources/Fixtures.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Fixtures
{

Bytes MakeImage(const std::vector<ResTool::OverlayStream>& streams, bool compressDirectory)
{
    Bytes image;
    std::string error;
    if (!OverlayImages::MakeImage(streams, compressDirectory, image, error))
    {
        ADD_FAILURE() << "fixture overlay: " << error;
    }
    return image;
}

// Two streams share the name "Help" and differ only in language and content, so a lookup has to
// choose between them.
std::vector<ResTool::OverlayStream> StandardStreams()
{
    return {
        Stream(u"Help", ResourceFormat::Wildcard, 0x12, std::string(300, 'k')),
        Stream(u"Help", ResourceFormat::Wildcard, 0x409,
               "<html>English help, English help, English help</html>"),
        Stream(u"Data", 9, 0x409, "plain bytes", false),
    };
}

OverlayLayout LayoutOf(const Bytes& image)
{
    OverlayLayout layout;
    layout.header = kImageEnd;
    // The header stores the directory offset relative to itself: a stored 0x20 gives file offset
    // 0x420. Get32 checks no bounds, so the image must hold the whole overlay header.
    layout.directory = kImageEnd + Get32(image, kImageEnd + ResourceFormat::HeaderDirectoryOffset);
    layout.directorySize = Get32(image, kImageEnd + ResourceFormat::HeaderDirectorySize);
    return layout;
}

LBuffer ToBuffer(const Bytes& bytes)
{
    return LBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

Bytes ToBytes(const LBuffer& buffer)
{
    const unsigned char* data = buffer.Data();
    return data ? Bytes(data, data + buffer.Size()) : Bytes();
}

std::string ToString(const LBuffer& buffer)
{
    const unsigned char* data = buffer.Data();
    // The explicit size keeps zero bytes inside the data; a null pointer becomes an empty string.
    return data ? std::string(reinterpret_cast<const char*>(data), buffer.Size()) : std::string();
}

LPtrRef<OverlayContent> Parse(const Bytes& image)
{
    const LPtrRef<OverlayImage> source(new BufferOverlayImage(ToBuffer(image)));
    return LPtrRef<OverlayContent>(new OverlayContent(source));
}

ResTool::StringTable MakeTable(const std::vector<std::uint32_t>& languages,
                               const std::vector<ResTool::StringEntry>& strings)
{
    ResTool::StringTable table;
    for (const std::uint32_t id : languages)
    {
        ResTool::Language language;
        language.id = id;
        // The id is written in decimal, so 0x409 gives the native name "L1033" and the English
        // name "L1033 (English)".
        std::string name = "L" + std::to_string(id);
        language.englishName = std::u16string(name.begin(), name.end()) + u" (English)";
        language.nativeName = std::u16string(name.begin(), name.end());
        table.languages.push_back(language);
    }
    table.strings = strings;
    return table;
}

ResTool::StringEntry Entry(std::uint32_t id,
                           const std::vector<std::pair<std::uint32_t, std::u16string>>& texts)
{
    ResTool::StringEntry entry;
    entry.id = id;
    // Order and duplicates are kept as given; an empty list gives an entry without translations.
    for (const auto& text : texts)
    {
        ResTool::Translation translation;
        translation.language = text.first;
        translation.text = text.second;
        entry.translations.push_back(translation);
    }
    return entry;
}

Bytes ShippedBlock()
{
    ResTool::StringTable table;
    ResTool::Diagnostics diagnostics;
    const bool ok = ResTool::LoadStringSources(std::string(TestPaths::kSourceDirectory) + "/res/strings",
                                               table, diagnostics);
    for (const std::string& error : diagnostics.errors)
    {
        ADD_FAILURE() << error;
    }
    // An ASSERT macro would not compile here, because it returns without a value.
    EXPECT_TRUE(ok);
    return ResTool::BuildStringBlock(table);
}

std::string TemporaryDirectory()
{
    static std::atomic<unsigned> counter(0);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("kelvarn-res-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
    return path.u8string();
}

Bytes RegressionInput(const std::string& name)
{
    std::ifstream in(std::filesystem::u8path(std::string(TestPaths::kSourceDirectory) +
                                             "/tests/resources/regressions/" + name),
                     std::ios::binary);
    // Reads every byte unchanged, whitespace included; a file that cannot be opened gives an empty
    // vector.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace Fixtures
