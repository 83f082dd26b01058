#pragma once

// A picture being prepared for a window: loaded from a file with GDI+, scaled
// to the picture control and turned into a GDI bitmap, either drawn onto a
// background colour or made transparent.
//
// Each instance starts and ends its own use of GDI+, independent of the GUI's.
// Problems are recorded as an error text (GetErrorText) instead of being
// raised: the caller decides what an invalid image or a null bitmap means.
// The bitmaps returned belong to the caller.

#include "lcommon/core/LUnicodeString.h"

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

class PictureImage
{
public:
    // Starts GDI+ and loads the bitmap of `path`. An image that GDI+ cannot
    // open is invalid; its error text names the file and what is wrong with it.
    explicit PictureImage(const LUnicodeString& path);
    // Frees the bitmap and the memory handle and ends this instance's GDI+ use.
    ~PictureImage();

    PictureImage(const PictureImage&) = delete;
    PictureImage& operator=(const PictureImage&) = delete;

    bool IsValid() const { return m_valid; }
    bool HasAlpha() const { return m_hasAlpha; }
    // The last problem recorded (empty when none).
    const LUnicodeString& GetErrorText() const { return m_errorText; }
    // The bitmap's size in pixels (0 for an invalid image).
    unsigned int GetWidth() const;
    unsigned int GetHeight() const;

    // Scales the image to exactly `width` x `height` pixels (the aspect ratio is
    // not kept). An image of that size already is left as it is.
    void FitToSize(unsigned int width, unsigned int height);
    // The image composed onto `background` (an ARGB value); null on failure.
    HBITMAP CreateOpaqueBitmap(Gdiplus::ARGB background);
    // The image with its transparent parts showing `background`: an image with
    // an alpha channel is blended onto it; any other image takes the colour of
    // its first pixel (0, 0) as transparent. Null on failure.
    HBITMAP CreateTransparentBitmap(Gdiplus::ARGB background);

private:
    // Replaces the bitmap by `bitmap` (owned), freeing the old one and the memory handle.
    void ReplaceBitmap(Gdiplus::GpBitmap* bitmap);
    void FreeBitmap();
    HBITMAP CreateBlendedBitmap(Gdiplus::ARGB background);
    HBITMAP CreateColourKeyBitmap(Gdiplus::ARGB background);

    ULONG_PTR m_gdiplusToken;
    LUnicodeString m_errorText;
    // Image data held in memory for the bitmap (null for images loaded from files).
    HGLOBAL m_memory;
    Gdiplus::GpBitmap* m_bitmap;
    Gdiplus::GpStatus m_status;
    bool m_valid;
    bool m_hasAlpha;
};
