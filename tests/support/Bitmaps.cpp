/*
 * Builds an uncompressed 24-bit BMP in memory from a colour callback, then writes the file header,
 * the info header and the pixel rows in that order.
 */
#include "tests/support/Bitmaps.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace TestSupport
{

void WriteBmp(const std::wstring& path, int width, int height,
              const std::function<uint32_t(int, int)>& colour)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> data(static_cast<size_t>(stride) * height);
    for (int y = 0; y < height; ++y)
    {
        // A positive biHeight means that the bottom row is stored first, so y = 0 goes into the
        // last row of the buffer.
        unsigned char* row = &data[static_cast<size_t>(height - 1 - y) * stride];
        for (int x = 0; x < width; ++x)
        {
            const uint32_t c = colour(x, y);
            // The format stores each pixel as blue, green, red.
            row[x * 3] = static_cast<unsigned char>(c & 0xFF);
            row[x * 3 + 1] = static_cast<unsigned char>((c >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<unsigned char>((c >> 16) & 0xFF);
        }
    }
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;
    // The pixels follow both headers directly, at 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(data.size());
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    DWORD written = 0;
    const bool ok = WriteFile(handle, &file, sizeof(file), &written, nullptr) && written == sizeof(file) &&
                    WriteFile(handle, &info, sizeof(info), &written, nullptr) && written == sizeof(info) &&
                    WriteFile(handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
                    written == data.size();
    // Closed before the assertion, which would otherwise return from the function with the handle
    // still open.
    CloseHandle(handle);
    ASSERT_TRUE(ok) << "the picture file could not be written";
}

} // namespace TestSupport
