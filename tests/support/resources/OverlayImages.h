// Overlays behind a small PE image, laid out by the resource tool's writers: the fixtures of the
// resource tests and the seeds of the fuzzing corpora. Without GoogleTest, so that programs outside
// the test runner link it too.
#pragma once

#include "tools/res/ResWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace OverlayImages
{

ResTool::OverlayStream Stream(const std::u16string& name, std::uint32_t platform, std::uint32_t language,
                              const std::string& text, bool compress = true);

// A PE image with an overlay of `streams` behind it; the directory is stored as it is unless
// `compressDirectory`. False with the writer's message in `error` when it refuses the streams
// (`image` then holds the image with whatever overlay the writer left).
bool MakeImage(const std::vector<ResTool::OverlayStream>& streams, bool compressDirectory,
               ResTool::Bytes& image, std::string& error);

} // namespace OverlayImages
