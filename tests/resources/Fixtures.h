// Fixture writers of the resource tests: overlays behind a small PE image (written as the fuzzing
// seeds are) and string blocks, laid out by the resource tool's writers, with helpers to damage
// single fields.
#pragma once

#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"
#include "tests/support/resources/OverlayImages.h"
#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/OverlayContent.h"
#include "resources/portable/OverlayManager.h"
#include "resources/portable/ResourceFormat.h"
#include "tools/res/ResWriter.h"
#include "tools/res/StringSource.h"

#include <string>
#include <vector>

namespace Fixtures
{

using TestSupport::MessageOf;
using TestSupport::ToLUnicode;
using TestSupport::U16;
using TestSupport::Utf8;

using ResTool::Bytes;

// File offset of the overlay in images made by ResTool::WrapInImage.
const std::uint32_t kImageEnd = 0x400;
// File offset of the PE header in those images.
const std::uint32_t kPeHeader = 0x40;

inline std::uint32_t Get32(const Bytes& bytes, std::size_t at)
{
    return ResourceFormat::ReadU32(bytes.data() + at);
}

inline void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    ResourceFormat::WriteU32(bytes.data() + at, value);
}

inline void Put16(Bytes& bytes, std::size_t at, std::uint16_t value)
{
    ResourceFormat::WriteU16(bytes.data() + at, value);
}

using OverlayImages::Stream;

// A PE image with an overlay of `streams` behind it; the directory is stored as it is unless
// `compressDirectory`, so that tests can find and damage its fields.
Bytes MakeImage(const std::vector<ResTool::OverlayStream>& streams, bool compressDirectory = false);

// The overlay of the standard fixture: "Help" (wildcard platform; languages 0x12 and 0x409),
// "Data" (platform 9, language 0x409, stored as it is).
std::vector<ResTool::OverlayStream> StandardStreams();

// Positions inside the overlay of an image made by MakeImage with a stored directory.
struct OverlayLayout
{
    std::size_t header;    // file offset of the overlay header
    std::size_t directory; // file offset of the directory
    std::uint32_t directorySize;

    // File offset of a directory field at directory offset `offset`.
    std::size_t At(std::uint32_t offset) const { return directory + offset; }
};
OverlayLayout LayoutOf(const Bytes& image);

LBuffer ToBuffer(const Bytes& bytes);
Bytes ToBytes(const LBuffer& buffer);
std::string ToString(const LBuffer& buffer);

LPtrRef<OverlayContent> Parse(const Bytes& image);

// The bytes of an input that once found a fault, from tests/resources/regressions.
Bytes RegressionInput(const std::string& name);

// A string table of the given languages (English name = native name = "L<id>") and strings.
ResTool::StringTable MakeTable(const std::vector<std::uint32_t>& languages,
                               const std::vector<ResTool::StringEntry>& strings);
ResTool::StringEntry Entry(std::uint32_t id,
                           const std::vector<std::pair<std::uint32_t, std::u16string>>& texts);

// The shipped string block, compiled from the sources in the repository.
Bytes ShippedBlock();

// A writable temporary directory of its own for this process.
std::string TemporaryDirectory();

} // namespace Fixtures
