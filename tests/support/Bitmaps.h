#pragma once

// Picture files that tests write themselves.

#include <cstdint>
#include <functional>
#include <string>

namespace TestSupport
{

// A 24-bit BMP file of `width` x `height` pixels with the colours `colour(x, y)`
// (0x00RRGGBB); a file that cannot be written fails the test.
void WriteBmp(const std::wstring& path, int width, int height,
              const std::function<uint32_t(int, int)>& colour);

} // namespace TestSupport
