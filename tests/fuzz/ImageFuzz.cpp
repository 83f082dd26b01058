// Executable files as the resource tool receives them to place an overlay behind their image.
//
// Properties: when the tool accepts a file, the result holds the bytes before the image end
// unchanged, then the overlay exactly as it was built (so the reader of executables finds it),
// then what followed the old overlay; nothing is written anywhere else.
#include "tests/fuzz/FuzzSupport.h"

#include "resources/portable/OverlayContent.h"
#include "resources/portable/ResourceFormat.h"
#include "tools/res/ResWriter.h"

#include <string>

using ResTool::Bytes;

namespace
{

Bytes g_overlay;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ResTool::OverlayStream stream;
    stream.name = u"Strings.msg";
    stream.platform = ResourceFormat::Wildcard;
    stream.language = ResourceFormat::Wildcard;
    stream.data.assign(64, 's');
    std::string error;
    FUZZ_CHECK(ResTool::BuildOverlay({stream}, g_overlay, error));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x20000)
    {
        return 0;
    }
    Bytes file(data, data + size);
    std::string error;
    ResourceFormat::ImageLayout layout;
    const bool readable =
        ResourceFormat::ReadImageLayout(data, size, layout) == ResourceFormat::ImageStatus::Ok;
    if (!ResTool::PlaceOverlay(file, g_overlay, error))
    {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(readable && layout.imageEnd <= size);
    const size_t end = static_cast<size_t>(layout.imageEnd);
    FUZZ_CHECK(file.size() >= end + g_overlay.size());
    for (size_t i = 0; i < end; ++i)
    {
        // Only the symbol-table pointer of the file header may change, and only when the symbol
        // table lies behind the image.
        const size_t pointer = layout.peHeader + ResourceFormat::PeSymbolTablePointer;
        if (i >= pointer && i < pointer + 4 && layout.symbolTablePointer >= layout.imageEnd)
        {
            continue;
        }
        FUZZ_CHECK(file[i] == data[i]);
    }
    for (size_t i = 0; i < g_overlay.size(); ++i)
    {
        FUZZ_CHECK(file[end + i] == g_overlay[i]);
    }

    // The reader of executables finds the overlay where the tool placed it.
    LBuffer bytes;
    bytes.Assign(file.data(), static_cast<unsigned int>(file.size()));
    bool found = false;
    try
    {
        const LPtrRef<OverlayImage> image(new BufferOverlayImage(bytes));
        const LPtrRef<OverlayContent> content(new OverlayContent(image));
        found = content->GetImageEnd() == layout.imageEnd && content->GetNames().GetCount() == 1;
    }
    catch (LUnicodeStringException&)
    {
    }
    FUZZ_CHECK(found);
    return 0;
}
