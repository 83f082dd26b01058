/*
 * Makes overlay fixtures from plain text: Stream describes one stream, and MakeImage has the
 * writer lay out a list of them and wraps the result in an image.
 */
#include "tests/support/resources/OverlayImages.h"

namespace OverlayImages
{

ResTool::OverlayStream Stream(const std::u16string& name, std::uint32_t platform, std::uint32_t language,
                              const std::string& text, bool compress)
{
    ResTool::OverlayStream stream;
    stream.name = name;
    stream.platform = platform;
    stream.language = language;
    // Takes the bytes of the text without a terminating zero.
    stream.data.assign(text.begin(), text.end());
    stream.compress = compress;
    return stream;
}

bool MakeImage(const std::vector<ResTool::OverlayStream>& streams, bool compressDirectory,
               ResTool::Bytes& image, std::string& error)
{
    ResTool::Bytes overlay;
    const bool built = ResTool::BuildOverlay(streams, overlay, error, compressDirectory);
    // Wraps after a refusal too, so callers must go by the returned value.
    image = ResTool::WrapInImage(overlay);
    return built;
}

} // namespace OverlayImages
