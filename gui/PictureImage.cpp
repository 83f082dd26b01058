/*
 * Loads a picture file through the flat GDI+ functions and turns it into HBITMAPs for a window,
 * either opaque or with its transparent parts filled with a background colour. The constructor
 * starts GDI+ and loads the file, FitToSize may then swap the bitmap for a scaled one, and the
 * Create methods make a native bitmap that the caller owns. Failures come back as a null result or
 * a cleared m_valid with a text in m_errorText, and m_valid guards the later steps. One bitmap is
 * shared by all methods, and the colour key path changes it in place.
 */
#include "gui/PictureImage.h"

#include "lcommon/system/HandleOwner.h"

#include <string>

namespace
{

namespace Flat = Gdiplus::DllExports;
using LCommon::System::BitmapHandle;
using LCommon::System::HandleOwner;
using LCommon::System::KernelHandle;

// A GpBitmap is a GpImage, so this owner serves bitmaps and thumbnails alike. It disposes of them
// on every early return unless release() has handed them on.
struct GdiplusImageTraits
{
    using Type = Gdiplus::GpImage*;
    static Type Null() { return nullptr; }
    static bool IsValid(Type image) { return image != nullptr; }
    static void Close(Type image) { Flat::GdipDisposeImage(image); }
};
using GdiplusImage = HandleOwner<GdiplusImageTraits>;

struct GdiplusGraphicsTraits
{
    using Type = Gdiplus::GpGraphics*;
    static Type Null() { return nullptr; }
    static bool IsValid(Type graphics) { return graphics != nullptr; }
    static void Close(Type graphics) { Flat::GdipDeleteGraphics(graphics); }
};
using GdiplusGraphics = HandleOwner<GdiplusGraphicsTraits>;

struct GdiplusBrushTraits
{
    using Type = Gdiplus::GpBrush*;
    static Type Null() { return nullptr; }
    static bool IsValid(Type brush) { return brush != nullptr; }
    static void Close(Type brush) { Flat::GdipDeleteBrush(brush); }
};
using GdiplusBrush = HandleOwner<GdiplusBrushTraits>;

const wchar_t kInvalidImage[] = L"GDI+: Unable to use invalid image";

// Clears the alpha byte and keeps the colour: 0xFF336699 becomes 0x00336699. The result serves
// both for comparing colours without their alpha and as a fully transparent pixel.
const Gdiplus::ARGB kColourMask = 0x00FFFFFF;

// The HBITMAP of `bitmap` composed onto `background`; null on failure.
HBITMAP ToNativeBitmap(Gdiplus::GpBitmap* bitmap, Gdiplus::ARGB background)
{
    HBITMAP native = nullptr;
    const Gdiplus::GpStatus status = Flat::GdipCreateHBITMAPFromBitmap(bitmap, &native, background);
    // The owner takes the handle before the status is looked at, so a handle that came with a
    // failure is still deleted.
    BitmapHandle result(native);
    if (status != Gdiplus::Ok)
    {
        return nullptr;
    }
    return result.release();
}

LUnicodeString CannotRead(DWORD error)
{
    return LUnicodeString::Format(LW("the file cannot be read (error %1!u!)"),
                                  static_cast<unsigned int>(error));
}

// What is wrong with the pixels of `file` (of `fileSize` bytes) when it is a
// bitmap file whose headers say how many pixels it holds and where they start:
// none, or more than the file holds. Empty when nothing is found wrong there.
LUnicodeString DescribeBitmapHeader(HANDLE file, long long fileSize)
{
    // The 14 bytes of the file header and the first 20 of the info header, which reach just past
    // the compression field at offset 30.
    unsigned char header[34] = {};
    DWORD read = 0;
    // A file that is shorter or lacks the BM mark is not judged here; the empty answer sends the
    // caller on to its general message.
    if (!ReadFile(file, header, sizeof(header), &read, nullptr) || read != sizeof(header) ||
        header[0] != 'B' || header[1] != 'M')
    {
        return LUnicodeString();
    }
    // The fields are little-endian and are put together byte by byte, which needs no alignment:
    // 0x36 0x04 gives 0x0436, or 1078.
    auto u16 = [&header](unsigned int at)
    { return static_cast<unsigned int>(header[at]) | (static_cast<unsigned int>(header[at + 1]) << 8); };
    auto u32 = [&u16](unsigned int at) { return u16(at) | (u16(at + 2) << 16); };
    const unsigned int headerSize = u32(14);
    // The cast to int restores the sign, as a top-down bitmap has a negative height. Widening to
    // long long lets even the lowest int be negated below.
    const long long width = static_cast<int>(u32(18));
    const long long height = static_cast<int>(u32(22));
    // Headers under 40 bytes lay out their sizes differently, so these offsets mean nothing for
    // them.
    if (headerSize >= 40 && (width == 0 || height == 0))
    {
        return LUnicodeString::Format(LW("the bitmap has no pixels (%1!s! x %2!s! in its header)"),
                                      std::to_wstring(width).c_str(), std::to_wstring(height).c_str());
    }
    const unsigned int bitsPerPixel = u16(28);
    const unsigned int compression = u32(30);
    // Only uncompressed pixels have a size that follows from width, height and depth. For the rest
    // no shortage can be worked out.
    if (headerSize < 40 || (compression != BI_RGB && compression != BI_BITFIELDS) || bitsPerPixel == 0 ||
        bitsPerPixel > 32)
    {
        return LUnicodeString();
    }
    // Uncompressed rows are whole 32-bit words.
    const unsigned long long rows = static_cast<unsigned long long>(height < 0 ? -height : height);
    const unsigned long long columns = static_cast<unsigned long long>(width < 0 ? -width : width);
    // The offset of the pixels plus the padded rows. For 10 x -5 pixels at 24 bits a row has 240
    // bits, (240 + 31) / 32 gives 8 words or 32 bytes, and 5 rows from offset 54 need 214 bytes.
    const unsigned long long needed = u32(10) + rows * ((columns * bitsPerPixel + 31) / 32 * 4);
    // Only a shortage counts; bytes after the pixels are no fault.
    if (needed <= static_cast<unsigned long long>(fileSize))
    {
        return LUnicodeString();
    }
    return LUnicodeString::Format(
        LW("the file ends early: the bitmap's header gives %1!s! x %2!s! pixels, which "
           "need %3!s! bytes, and the file has %4!s!"),
        std::to_wstring(width).c_str(), std::to_wstring(height).c_str(), std::to_wstring(needed).c_str(),
        std::to_wstring(fileSize).c_str());
}

// Why GDI+ could not load the picture file `path` (its status `status`), as a
// sentence for the report that ends the process.
LUnicodeString DescribeUnloadableFile(const LUnicodeString& path, Gdiplus::GpStatus status)
{
    // The causes are tried from the plainest to the most particular, and the bare GDI+ status is
    // given only when none of them fits.
    const DWORD attributes = GetFileAttributesW(path.Str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
        {
            return LW("the file does not exist");
        }
        return CannotRead(error);
    }
    // Must come before the open: CreateFileW without backup semantics refuses a folder, which
    // would read as an access error.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        return LW("it is a folder, not a file");
    }
    // Sharing everything lets the open succeed beside other programs that are reading or writing
    // the file.
    KernelHandle file(CreateFileW(path.Str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size = {};
    if (!file.valid() || !GetFileSizeEx(file.get(), &size))
    {
        return CannotRead(GetLastError());
    }
    if (size.QuadPart == 0)
    {
        return LW("the file is empty");
    }
    // Only the size has been asked for so far, so the file position is still at the start, where
    // the header is read.
    const LUnicodeString bitmapProblem = DescribeBitmapHeader(file.get(), size.QuadPart);
    if (!bitmapProblem.IsEmpty())
    {
        return bitmapProblem;
    }
    return LUnicodeString::Format(LW("GDI+ cannot read it as a picture (status %1!d!)"),
                                  static_cast<int>(status));
}

} // namespace

// A failure does not throw: the object exists with m_valid false and the reason in m_errorText.
PictureImage::PictureImage(const LUnicodeString& path)
    : m_gdiplusToken(0), m_memory(nullptr), m_bitmap(nullptr), m_status(Gdiplus::GenericError),
      m_valid(false), m_hasAlpha(false)
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok)
    {
        // A zero token tells the destructor that there is nothing to shut down.
        m_gdiplusToken = 0;
        m_errorText = "Unable to initialize GDI+";
        return;
    }
    Gdiplus::GpBitmap* bitmap = nullptr;
    m_status = Flat::GdipCreateBitmapFromFile(path.Str(), &bitmap);
    if (m_status != Gdiplus::Ok)
    {
        if (bitmap != nullptr)
        {
            Flat::GdipDisposeImage(bitmap);
        }
        m_errorText = LUnicodeString::Format(LW("Unable to load the picture \"%1!s!\": %2!s!"), path.Str(),
                                             DescribeUnloadableFile(path, m_status).Str());
        return;
    }
    m_bitmap = bitmap;
    m_valid = true;
    Gdiplus::PixelFormat format = 0;
    if (Flat::GdipGetImagePixelFormat(m_bitmap, &format) == Gdiplus::Ok)
    {
        // Describes the file as loaded. ReplaceBitmap does not update it, so the choice in
        // CreateTransparentBitmap stays the same after scaling or conversion. If the format cannot
        // be read it stays false, which leads to the colour key.
        m_hasAlpha = (format & PixelFormatAlpha) != 0;
    }
}

PictureImage::~PictureImage()
{
    // GDI+ objects must be gone before GDI+ is shut down.
    FreeBitmap();
    if (m_gdiplusToken)
    {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
    }
}

// Both pointers are cleared, so calling this again does nothing.
void PictureImage::FreeBitmap()
{
    if (m_bitmap != nullptr)
    {
        Flat::GdipDisposeImage(m_bitmap);
        m_bitmap = nullptr;
    }
    // The memory stays until the bitmap made from it is gone.
    if (m_memory != nullptr)
    {
        GlobalFree(m_memory);
        m_memory = nullptr;
    }
}

// Takes ownership of `bitmap`, which must not be the current one, as that is disposed of first.
void PictureImage::ReplaceBitmap(Gdiplus::GpBitmap* bitmap)
{
    FreeBitmap();
    m_bitmap = bitmap;
    m_status = Gdiplus::Ok;
    m_valid = true;
}

// Zero stands for no bitmap as well as for a failed query.
unsigned int PictureImage::GetWidth() const
{
    UINT width = 0;
    if (m_bitmap == nullptr || Flat::GdipGetImageWidth(m_bitmap, &width) != Gdiplus::Ok)
    {
        return 0;
    }
    return width;
}

unsigned int PictureImage::GetHeight() const
{
    UINT height = 0;
    if (m_bitmap == nullptr || Flat::GdipGetImageHeight(m_bitmap, &height) != Gdiplus::Ok)
    {
        return 0;
    }
    return height;
}

void PictureImage::FitToSize(unsigned int width, unsigned int height)
{
    if (!m_valid || m_status != Gdiplus::Ok)
    {
        m_errorText = kInvalidImage;
        return;
    }
    // A picture that already fits keeps its own pixel format and leaves m_errorText untouched.
    if (GetWidth() == width && GetHeight() == height)
    {
        return;
    }
    // Set before the attempt and kept after a successful resize, so a text here does not by itself
    // mean failure; m_valid tells that.
    m_errorText = "GDI+ warning: bitmap file does not meet size requirements;\nImage will be resized";
    Gdiplus::GpImage* thumbnail = nullptr;
    // Width and height are scaled separately: a 200 x 100 picture asked for at 50 x 50 comes out
    // squeezed.
    const Gdiplus::GpStatus status =
        Flat::GdipGetImageThumbnail(m_bitmap, width, height, &thumbnail, nullptr, nullptr);
    GdiplusImage owner(thumbnail);
    if (status != Gdiplus::Ok || thumbnail == nullptr)
    {
        // The old bitmap has the wrong size: nothing may be made of it any more.
        m_status = status != Gdiplus::Ok ? status : Gdiplus::GenericError;
        m_valid = false;
        return;
    }
    // release() gives the thumbnail up, so that it is not disposed of twice.
    ReplaceBitmap(static_cast<Gdiplus::GpBitmap*>(owner.release()));
}

HBITMAP PictureImage::CreateOpaqueBitmap(Gdiplus::ARGB background)
{
    if (!m_valid)
    {
        m_errorText = kInvalidImage;
        return nullptr;
    }
    HBITMAP result = ToNativeBitmap(m_bitmap, background);
    if (result == nullptr)
    {
        m_errorText = "GDI+: Unable to get the native bitmap handle from the image";
    }
    return result;
}

// The file's own alpha decides: a picture with an alpha channel is blended, while one without,
// such as a 24-bit bitmap, has the colour of its first pixel made transparent.
HBITMAP PictureImage::CreateTransparentBitmap(Gdiplus::ARGB background)
{
    if (!m_valid)
    {
        m_errorText = kInvalidImage;
        return nullptr;
    }
    return m_hasAlpha ? CreateBlendedBitmap(background) : CreateColourKeyBitmap(background);
}

// Fills a bitmap without alpha with the background and draws the picture over it, so partly
// transparent pixels mix: black at alpha 128 over white gives a grey of about 127. m_bitmap is not
// changed.
HBITMAP PictureImage::CreateBlendedBitmap(Gdiplus::ARGB background)
{
    const INT width = static_cast<INT>(GetWidth());
    const INT height = static_cast<INT>(GetHeight());
    HBITMAP result = nullptr;
    {
        Gdiplus::GpBitmap* target = nullptr;
        // The status is carried from step to step and each step runs only after the last
        // succeeded, while the owners clean up whatever was made until then.
        Gdiplus::GpStatus status =
            Flat::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppRGB, nullptr, &target);
        GdiplusImage targetOwner(target);
        if (status == Gdiplus::Ok)
        {
            Gdiplus::GpGraphics* graphics = nullptr;
            status = Flat::GdipGetImageGraphicsContext(target, &graphics);
            GdiplusGraphics graphicsOwner(graphics);
            Gdiplus::GpSolidFill* brush = nullptr;
            if (status == Gdiplus::Ok)
            {
                status = Flat::GdipCreateSolidFill(background, &brush);
            }
            GdiplusBrush brushOwner(brush);
            if (status == Gdiplus::Ok)
            {
                status = Flat::GdipFillRectangleI(graphics, brush, 0, 0, width, height);
            }
            if (status == Gdiplus::Ok)
            {
                status = Flat::GdipDrawImageRectI(graphics, m_bitmap, 0, 0, width, height);
            }
            // Drawing is complete once the graphics are gone.
            graphicsOwner.reset();
            if (status == Gdiplus::Ok)
            {
                // The target has no alpha, so the background passed here has nothing left to show
                // through.
                result = ToNativeBitmap(target, background);
            }
        }
    }
    if (result == nullptr)
    {
        m_errorText = "GDI+: Unable to get the native bitmap handle from transparent image";
    }
    return result;
}

// Makes each pixel of the top-left pixel's colour transparent and lets the conversion put the
// background there. This is written into m_bitmap itself, so an opaque bitmap made afterwards
// shows the background in those places too.
HBITMAP PictureImage::CreateColourKeyBitmap(Gdiplus::ARGB background)
{
    // Transparent pixels need a format that keeps their alpha: a picture of the
    // control's size comes straight from its file, often without alpha or with a palette.
    Gdiplus::PixelFormat format = 0;
    // Asks the current bitmap rather than m_hasAlpha, since scaling or an earlier call may have
    // given it a format with alpha.
    if (Flat::GdipGetImagePixelFormat(m_bitmap, &format) != Gdiplus::Ok || (format & PixelFormatAlpha) == 0)
    {
        Gdiplus::GpBitmap* converted = nullptr;
        const Gdiplus::GpStatus status =
            Flat::GdipCloneBitmapAreaI(0, 0, static_cast<INT>(GetWidth()), static_cast<INT>(GetHeight()),
                                       PixelFormat32bppARGB, m_bitmap, &converted);
        GdiplusImage owner(converted);
        if (status != Gdiplus::Ok || converted == nullptr)
        {
            m_errorText = "GDI+: Unable to convert the image to a format with transparency";
            return nullptr;
        }
        ReplaceBitmap(static_cast<Gdiplus::GpBitmap*>(owner.release()));
    }

    Gdiplus::ARGB key = 0;
    if (Flat::GdipBitmapGetPixel(m_bitmap, 0, 0, &key) != Gdiplus::Ok)
    {
        m_errorText = "GDI+: Unable to read the first image pixel";
        return nullptr;
    }
    // From here on the key has zero alpha: 0xFFFF00FF becomes 0x00FF00FF, which is both the value
    // compared with and the transparent pixel written.
    key &= kColourMask;
    const INT width = static_cast<INT>(GetWidth());
    const INT height = static_cast<INT>(GetHeight());
    for (INT x = 0; x < width; ++x)
    {
        for (INT y = 0; y < height; ++y)
        {
            Gdiplus::ARGB pixel = 0;
            if (Flat::GdipBitmapGetPixel(m_bitmap, x, y, &pixel) != Gdiplus::Ok)
            {
                m_errorText = "GDI+: Unable to get the image pixel";
                return nullptr;
            }
            // Only an exact match counts: with the key 0x00FF00FF, a pixel 0xFFFF00FE stays as it
            // is. The write is tried for matching pixels only, so the error below always means a
            // failed write.
            if ((pixel & kColourMask) == key && Flat::GdipBitmapSetPixel(m_bitmap, x, y, key) != Gdiplus::Ok)
            {
                m_errorText = "GDI+: Unable to set the updated image pixel";
                return nullptr;
            }
        }
    }
    HBITMAP result = ToNativeBitmap(m_bitmap, background);
    if (result == nullptr)
    {
        m_errorText = "GDI+: Unable to get the native bitmap handle from opaque image";
    }
    return result;
}
