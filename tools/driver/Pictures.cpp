/*
 * Takes a picture of a window into a memory bitmap and writes it as a PNG through GDI+. Both
 * picture functions follow one path: size a Canvas from the window rectangle, fill its memory
 * context by a screen copy or PrintWindow, then hand the bitmap to SavePng. GDI+ must already be
 * running.
 */
#include "tools/driver/Pictures.h"

#include <objidl.h>

#include <gdiplus.h>

#include <vector>

namespace WindowDriver
{

namespace
{

namespace Flat = Gdiplus::DllExports;

// A bitmap of `width` x `height` compatible with the screen, selected into a memory context.
class Canvas
{
public:
    Canvas(int width, int height)
    {
        m_screen = GetDC(nullptr);
        // The bitmap is made from the screen context, because a new memory context holds a
        // monochrome bitmap and would yield another one.
        m_memory = CreateCompatibleDC(m_screen);
        m_bitmap = CreateCompatibleBitmap(m_screen, width, height);
        m_previous = SelectObject(m_memory, m_bitmap);
    }
    ~Canvas()
    {
        SelectObject(m_memory, m_previous);
        DeleteObject(m_bitmap);
        DeleteDC(m_memory);
        ReleaseDC(nullptr, m_screen);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Screen() const { return m_screen; }
    HDC Memory() const { return m_memory; }
    // Saves what was drawn (the bitmap is selected out for the moment).
    bool Save(const std::wstring& path)
    {
        // GDI+ must not be given a bitmap that is still selected into a device context. Selecting
        // it again afterwards keeps the destructor's order valid.
        SelectObject(m_memory, m_previous);
        const bool saved = SavePng(m_bitmap, path);
        SelectObject(m_memory, m_bitmap);
        return saved;
    }

private:
    HDC m_screen;
    HDC m_memory;
    HBITMAP m_bitmap;
    HGDIOBJ m_previous;
};

} // namespace

bool FindPngEncoder(CLSID& encoder)
{
    UINT count = 0;
    UINT size = 0;
    Flat::GdipGetImageEncodersSize(&count, &size);
    // The size exceeds count times the structure size: the strings the entries point to lie in the
    // same buffer, so only the class id is copied out.
    std::vector<unsigned char> buffer(size);
    Gdiplus::ImageCodecInfo* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Flat::GdipGetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i)
    {
        if (std::wstring(codecs[i].MimeType) == L"image/png")
        {
            encoder = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

bool SavePng(HBITMAP bitmap, const std::wstring& path)
{
    CLSID encoder = {};
    Gdiplus::GpBitmap* image = nullptr;
    if (!FindPngEncoder(encoder) || Flat::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) != Gdiplus::Ok)
    {
        return false;
    }
    const bool saved = Flat::GdipSaveImageToFile(image, path.c_str(), &encoder, nullptr) == Gdiplus::Ok;
    Flat::GdipDisposeImage(image);
    return saved;
}

bool SaveScreenPicture(HWND window, const std::wstring& path)
{
    RECT rectangle;
    GetWindowRect(window, &rectangle);
    const int margin = 6;
    // Clamped to the screen origin: with left 3 and right 203, x is 0 and the width 209; with 100
    // and 300, 94 and 212.
    const int x = rectangle.left - margin > 0 ? rectangle.left - margin : 0;
    const int y = rectangle.top - margin > 0 ? rectangle.top - margin : 0;
    const int width = rectangle.right + margin - x;
    const int height = rectangle.bottom + margin - y;
    Canvas canvas(width, height);
    BitBlt(canvas.Memory(), 0, 0, width, height, canvas.Screen(), x, y, SRCCOPY);
    return canvas.Save(path);
}

bool SaveWindowPicture(HWND window, const std::wstring& path)
{
    RECT rectangle;
    GetWindowRect(window, &rectangle);
    Canvas canvas(rectangle.right - rectangle.left, rectangle.bottom - rectangle.top);
    if (!PrintWindow(window, canvas.Memory(), 0))
    {
        return false;
    }
    return canvas.Save(path);
}

} // namespace WindowDriver
