// The windows' icon and picture: the settings that name them, where relative
// names are looked up, scaling to the picture control, colour-key and alpha
// transparency, and what an unusable file gives. Pixels are read back from
// the bitmaps that GetPicture hands out.

#include "gui/DefaultGui.h"
#include "gui/PictureImage.h"
#include "lcommon/core/LException.h"
#include "lcommon/system/HandleOwner.h"
#include "tests/gui/TestSettings.h"
#include "tests/support/Bitmaps.h"
#include "tools/driver/Pictures.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace Flat = Gdiplus::DllExports;
using LCommon::System::BitmapHandle;
using LCommon::System::WindowHandle;
using TestSupport::WriteBmp;

// The settings are shared by the whole process, so the fixtures clear them before and after each
// test.
const wchar_t kPictureFile[] = L"Protection.Gui.PictureFile";
const wchar_t kPictureTransparent[] = L"Protection.Gui.PictureTransparent";
const wchar_t kIconFile[] = L"Protection.Gui.IconFile";

// 0x00RRGGBB, the way the tests write and compare colours.
typedef uint32_t Rgb;

// Each channel must lie in 0 to 255: nothing is masked here, and a larger value would spill into
// the channel above. MakeRgb(200, 0, 0) gives 0xC80000.
Rgb MakeRgb(int r, int g, int b)
{
    return (static_cast<Rgb>(r) << 16) | (static_cast<Rgb>(g) << 8) | static_cast<Rgb>(b);
}

int Red(Rgb c)
{
    return (c >> 16) & 0xFF;
}
int Green(Rgb c)
{
    return (c >> 8) & 0xFF;
}
int Blue(Rgb c)
{
    return c & 0xFF;
}

Rgb FaceColour()
{
    // A COLORREF keeps red in its lowest byte, the reverse of Rgb, so the channels are taken out
    // and packed again.
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    return MakeRgb(GetRValue(face), GetGValue(face), GetBValue(face));
}

// Each channel within `tolerance` of the expected one.
::testing::AssertionResult Near(Rgb expected, Rgb actual, int tolerance)
{
    // The channels are compared one by one because the packed numbers mislead: 0x0000FF and
    // 0x000100 differ by 1 but are quite different colours.
    if (std::abs(Red(expected) - Red(actual)) <= tolerance &&
        std::abs(Green(expected) - Green(actual)) <= tolerance &&
        std::abs(Blue(expected) - Blue(actual)) <= tolerance)
    {
        return ::testing::AssertionSuccess();
    }
    char text[64];
    snprintf(text, sizeof(text), "expected %06X, got %06X", expected, actual);
    return ::testing::AssertionFailure() << text;
}

// The pixels of a GDI bitmap, top row first.
struct Pixels
{
    // Stays 0 x 0 with no values when reading failed; tests look at values.empty() before they ask
    // for a pixel.
    int width = 0;
    int height = 0;
    std::vector<Rgb> values;

    // Rows follow each other without gaps: at width 4, the pixel (1, 2) is value 9. The bounds are
    // not checked, so the caller must stay inside the picture.
    Rgb At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// Copies the pixels out and leaves the bitmap with its owner. GDI converts whatever format the
// bitmap has to 32 bits per pixel, so the tests need not know it.
Pixels ReadPixels(HBITMAP bitmap)
{
    Pixels pixels;
    BITMAP info;
    if (GetObjectW(bitmap, sizeof(info), &info) == 0)
    {
        ADD_FAILURE() << "not a bitmap";
        return pixels;
    }
    pixels.width = info.bmWidth;
    pixels.height = info.bmHeight;
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for the top row first, the order that At relies on; a positive one
    // would return the picture upside down.
    header.bmiHeader.biHeight = -info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    // At 32 bits per pixel the rows need no padding, so width times height values hold the whole
    // picture.
    std::vector<uint32_t> bits(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, bits.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(info.bmHeight, rows);
    for (uint32_t value : bits)
    {
        // The top byte carries no colour in this format; without the mask, leftover alpha would
        // make equal colours compare as different.
        pixels.values.push_back(value & 0x00FFFFFF);
    }
    return pixels;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    // An existing file is replaced, and an empty string leaves a file of 0 bytes, which the case
    // of the empty picture needs.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(handle);
}

// A 32-bit PNG with alpha, written by GDI+ itself: `colour(x, y)` gives 0xAARRGGBB.
void WritePng(const std::wstring& path, int width, int height,
              const std::function<uint32_t(int, int)>& colour)
{
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    // The flat GDI+ calls below work only between startup and shutdown, so the helper opens a
    // session of its own.
    ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&token, &input, nullptr));
    Gdiplus::GpBitmap* bitmap = nullptr;
    ASSERT_EQ(Gdiplus::Ok,
              Flat::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap));
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The colour is stored as given, not multiplied by its alpha: half-transparent blue is
            // 0x800000FF.
            Flat::GdipBitmapSetPixel(bitmap, x, y, colour(x, y));
        }
    }
    CLSID png = {};
    ASSERT_TRUE(WindowDriver::FindPngEncoder(png));
    EXPECT_EQ(Gdiplus::Ok, Flat::GdipSaveImageToFile(bitmap, path.c_str(), &png, nullptr));
    // The image has to be disposed of before the shutdown, while GDI+ can still free it.
    Flat::GdipDisposeImage(bitmap);
    Gdiplus::GdiplusShutdown(token);
}

// GDI objects the process holds, counted by probing every possible handle value.
int CountGdiObjects()
{
    // Tries 4 x 65536 values: the index fills the low 16 bits and the generation comes above it,
    // so index 5 of generation 2 is probed as 0x20005. Values that name no object give type 0. The
    // tests use only the equality of two counts.
    int count = 0;
    for (uintptr_t generation = 0; generation < 4; ++generation)
    {
        for (uintptr_t index = 0; index < 65536; ++index)
        {
            if (GetObjectType(reinterpret_cast<HGDIOBJ>(index | (generation << 16))) != 0)
            {
                ++count;
            }
        }
    }
    return count;
}

INT_PTR CALLBACK NoDialogProcedure(HWND, UINT, WPARAM, LPARAM)
{
    // FALSE leaves every message to the default dialog handling.
    return FALSE;
}

// A dialog in the windows' font with the picture control 2014 of 75 x 120 dialog units.
HWND CreatePictureDialog()
{
    // Builds the dialog template in memory as 16-bit words, in the exact order in which the system
    // reads them; a word left out or added shifts the meaning of all that follow.
    std::vector<WORD> t;
    auto put = [&t](const std::wstring& text)
    {
        t.insert(t.end(), text.begin(), text.end());
        t.push_back(0);
    };
    // Each control entry must start on a 4-byte boundary, which is an even number of words. Here
    // 33 words come before the control, so one zero word is added to make 34.
    auto align = [&t]()
    {
        if (t.size() % 2)
        {
            t.push_back(0);
        }
    };
    const DWORD style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION;
    t.push_back(LOWORD(style));
    t.push_back(HIWORD(style));
    t.push_back(0); // extended style
    t.push_back(0);
    t.push_back(1); // one control
    t.push_back(0); // x, y, cx, cy
    t.push_back(0);
    t.push_back(260);
    t.push_back(140);
    t.push_back(0); // no menu
    t.push_back(0); // the standard dialog class
    put(L"Picture");
    // The point size and the font name are read only because the style contains DS_SETFONT; the
    // two belong together.
    t.push_back(8);
    put(L"MS Shell Dlg");
    align();
    const DWORD controlStyle = WS_CHILD | WS_VISIBLE | SS_BITMAP;
    t.push_back(LOWORD(controlStyle));
    t.push_back(HIWORD(controlStyle));
    t.push_back(0);
    t.push_back(0);
    t.push_back(7); // x, y, cx, cy
    t.push_back(7);
    t.push_back(75);
    t.push_back(120);
    t.push_back(2014);
    // 0xFFFF says that the next word is the number of a system class and not the start of a class
    // name.
    t.push_back(0xFFFF); // the static class
    t.push_back(0x0082);
    t.push_back(0); // no text
    t.push_back(0); // no creation data
    // Without WS_VISIBLE the dialog never appears on the screen; it only gives the control a size
    // to measure. The caller owns the window.
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()),
                                      nullptr, NoDialogProcedure, 0);
}

// Windows form of a path of the build tree.
std::wstring WindowsPath(const std::string& path)
{
    // Turns /a/b.ico into Z:\a\b.ico and the relative a/b.ico into a\b.ico. Each byte is widened
    // as it is, so the path has to be plain ASCII.
    std::wstring result = !path.empty() && path[0] == '/' ? L"Z:" : L"";
    for (char c : path)
    {
        result += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    }
    return result;
}

// Gives each test cleared settings, a dialog whose control sets the size pictures must come out
// at, and a directory for its files.
class PictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSettings::Clear();
        m_dialog.reset(CreatePictureDialog());
        ASSERT_TRUE(m_dialog.valid());
        RECT rectangle;
        // The template gives dialog units, whose size in pixels depends on the font, so the
        // control is measured and the tests work with the result.
        GetWindowRect(GetDlgItem(m_dialog.get(), 2014), &rectangle);
        m_width = rectangle.right - rectangle.left;
        m_height = rectangle.bottom - rectangle.top;
        // The tests sample at fractions of the size and at the fixed point (5, 5); a tiny control
        // would put those points on the borders between colours.
        ASSERT_GT(m_width, 20);
        ASSERT_GT(m_height, 20);

        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        // The process id keeps test runs that go on at the same time out of each other's files.
        m_directory = std::wstring(temporary) + L"kelvarn-picture-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_directory.c_str(), nullptr);
    }

    void TearDown() override
    {
        TestSettings::Clear();
        // The files go first, because a directory can be removed only when it is empty. A name
        // that was never written, or is listed twice, merely fails to delete.
        for (const std::wstring& file : m_files)
        {
            DeleteFileW(file.c_str());
        }
        RemoveDirectoryW(m_directory.c_str());
    }

    // A file name in the test's directory, removed afterwards.
    std::wstring File(const std::wstring& name)
    {
        // Only records the name and returns it; the caller writes the file.
        m_files.push_back(m_directory + L"\\" + name);
        return m_files.back();
    }

    void ConfigurePicture(const std::wstring& path, bool transparent)
    {
        // A GUI object loads its picture once, so a change here shows only in one that has not yet
        // been asked for it.
        TestSettings::SetString(kPictureFile, path);
        TestSettings::SetInteger(kPictureTransparent, transparent ? 1 : 0);
    }

    // The picture of a fresh GUI (the cache is per GUI object), checked for the control's size.
    Pixels Picture()
    {
        DefaultGui gui;
        HBITMAP picture = gui.GetPicture(m_dialog.get());
        if (picture == nullptr)
        {
            ADD_FAILURE() << "no picture";
            return Pixels();
        }
        // The pixels are copied while the GUI object that handed out the bitmap still exists; the
        // tests never delete that handle themselves.
        Pixels pixels = ReadPixels(picture);
        EXPECT_EQ(m_width, pixels.width);
        EXPECT_EQ(m_height, pixels.height);
        return pixels;
    }

    WindowHandle m_dialog;
    int m_width = 0;
    int m_height = 0;
    std::wstring m_directory;
    std::vector<std::wstring> m_files;
};

TEST_F(PictureTest, WithoutAPictureSettingThereIsNone)
{
    DefaultGui gui;
    // This first call settles the matter: the absence of a picture is remembered just as a loaded
    // picture is.
    EXPECT_EQ(nullptr, gui.GetPicture(m_dialog.get()));
    // Loaded once: a picture configured later does not appear.
    const std::wstring path = File(L"late.bmp");
    WriteBmp(path, m_width, m_height, [](int, int) { return MakeRgb(10, 20, 30); });
    ConfigurePicture(path, false);
    EXPECT_EQ(nullptr, gui.GetPicture(m_dialog.get()));
}

TEST_F(PictureTest, APictureOfTheControlsSizeIsUsedUnscaledAndLoadedOnce)
{
    // Every pixel differs from its neighbours, so any resampling shows.
    auto pattern = [](int x, int y) { return MakeRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF); };
    const std::wstring path = File(L"exact.bmp");
    WriteBmp(path, m_width, m_height, pattern);
    ConfigurePicture(path, false);

    DefaultGui gui;
    HBITMAP picture = gui.GetPicture(m_dialog.get());
    ASSERT_NE(nullptr, picture);
    const Pixels pixels = ReadPixels(picture);
    ASSERT_EQ(m_width, pixels.width);
    ASSERT_EQ(m_height, pixels.height);
    // The differing pixels are counted, so that a scaled picture gives one failure and not one for
    // each pixel.
    int wrong = 0;
    for (int y = 0; y < m_height; ++y)
    {
        for (int x = 0; x < m_width; ++x)
        {
            wrong += pixels.At(x, y) != pattern(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(0, wrong);

    // The same handle for every later window, whatever the settings say by then.
    TestSettings::SetString(kPictureFile, L"");
    EXPECT_EQ(picture, gui.GetPicture(m_dialog.get()));
}

TEST_F(PictureTest, OtherSizesAreStretchedToTheControlWithoutKeepingTheAspectRatio)
{
    // Four quadrants of one colour each; after scaling, the quadrants meet at
    // the control's centre whatever the source's proportions.
    const Rgb topLeft = MakeRgb(200, 0, 0);
    const Rgb topRight = MakeRgb(0, 0, 200);
    const Rgb bottomLeft = MakeRgb(0, 160, 0);
    const Rgb bottomRight = MakeRgb(220, 200, 0);
    const struct
    {
        int width;
        int height;
    } sizes[] = {{8, 8}, {400, 90}, {30, 600}};
    // The sources are a small square that must grow both ways, a wide strip and a tall strip. All
    // their sides are even, so the four quadrants are of equal size.
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::wstring path = File(L"scaled" + std::to_wstring(size.width) + L".bmp");
        WriteBmp(path, size.width, size.height,
                 [&](int x, int y)
                 {
                     const bool left = x < size.width / 2;
                     const bool top = y < size.height / 2;
                     return top ? (left ? topLeft : topRight) : (left ? bottomLeft : bottomRight);
                 });
        ConfigurePicture(path, false);
        const Pixels pixels = Picture();
        if (pixels.values.empty())
        {
            // Picture has already reported the failure; reading pixels from the empty result would
            // go out of bounds.
            continue;
        }
        // The middle of each quadrant of the control: a picture that kept its
        // proportions would leave some of these points on the background.
        const int left = m_width / 4;
        // In a control 112 pixels wide, say, this is x = 84, which corresponds to column 300 of
        // the source 400 wide, far from the colour change at 200.
        const int right = m_width * 3 / 4;
        const int top = m_height / 4;
        const int bottom = m_height * 3 / 4;
        // The tolerance leaves room for the rounding of the scaling, yet is far smaller than the
        // distance between any two of the quadrant colours.
        EXPECT_TRUE(Near(topLeft, pixels.At(left, top), 8));
        EXPECT_TRUE(Near(topRight, pixels.At(right, top), 8));
        EXPECT_TRUE(Near(bottomLeft, pixels.At(left, bottom), 8));
        EXPECT_TRUE(Near(bottomRight, pixels.At(right, bottom), 8));
    }
}

TEST_F(PictureTest, TheFirstPixelsColourBecomesTheFaceColourWhenTransparent)
{
    const Rgb white = MakeRgb(255, 255, 255);
    // One step of red away from the key colour: it must survive, which shows that the key is
    // matched exactly and not roughly.
    const Rgb nearWhite = MakeRgb(254, 255, 255);
    const Rgb ink = MakeRgb(40, 80, 120);
    // On a system whose face colour is white the replacement could not be seen, and the test would
    // prove nothing.
    ASSERT_NE(white, FaceColour());
    // Columns: white, near-white, ink, white, each a quarter of the width.
    const struct
    {
        const wchar_t* name;
        bool exactSize;
        bool transparent;
    } cases[] = {
        {L"exact, transparent", true, true},
        {L"scaled, transparent", false, true},
        {L"exact, opaque", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        const int width = c.exactSize ? m_width : 40;
        const int height = c.exactSize ? m_height : 50;
        // Both cases of exact size use the same file name; the later one writes the file anew.
        const std::wstring path = File(std::wstring(L"key") + (c.exactSize ? L"1" : L"2") + L".bmp");
        WriteBmp(path, width, height,
                 [&](int x, int)
                 {
                     // At width 40, columns 0 to 9 give 0, 10 to 19 give 1, 20 to 29 give 2 and 30
                     // to 39 give 3. Quarter 0 holds the first pixel, so white is the key colour.
                     const int quarter = x * 4 / width;
                     return quarter == 0 || quarter == 3 ? white : quarter == 1 ? nearWhite : ink;
                 });
        ConfigurePicture(path, c.transparent);
        const Pixels pixels = Picture();
        if (pixels.values.empty())
        {
            continue;
        }
        // Without the transparent setting the key colour has no special role and white stays
        // white.
        const Rgb shownWhite = c.transparent ? FaceColour() : white;
        const int y = m_height / 2;
        // Samples well inside each column; scaling blends only at their borders.
        EXPECT_EQ(shownWhite, pixels.At(m_width / 8, y));
        EXPECT_EQ(shownWhite, pixels.At(m_width * 7 / 8, y));
        EXPECT_EQ(shownWhite, pixels.At(0, 0));
        // Compared without tolerance even when scaled: inside a column all neighbours are equal,
        // so blending must not change the colour, nor may near-white be taken for the key.
        EXPECT_EQ(nearWhite, pixels.At(m_width * 3 / 8, y));
        EXPECT_EQ(ink, pixels.At(m_width * 5 / 8, y));
    }
}

TEST_F(PictureTest, APictureWithAlphaIsBlendedOntoTheFaceColour)
{
    const Rgb red = MakeRgb(220, 30, 30);
    const Rgb blue = MakeRgb(0, 0, 255);
    // Rows: fully transparent, opaque red, half-transparent blue.
    const std::wstring path = File(L"alpha.png");
    WritePng(path, m_width, m_height,
             [&](int, int y) -> uint32_t
             {
                 // The integer division gives 0, 1 or 2 for the upper, middle and lower third of
                 // the rows.
                 const int third = y * 3 / m_height;
                 // The transparent rows are white underneath, so a picture whose alpha was ignored
                 // would show white there and not the face colour.
                 return third == 0 ? 0x00FFFFFFu : third == 1 ? 0xFF000000u | red : 0x80000000u | blue;
             });
    ConfigurePicture(path, true);
    const Pixels pixels = Picture();
    ASSERT_FALSE(pixels.values.empty());
    const Rgb face = FaceColour();
    const int x = m_width / 2;
    // One sixth, one half and five sixths of the height are the middles of the three bands.
    EXPECT_TRUE(Near(face, pixels.At(x, m_height / 6), 1));
    EXPECT_TRUE(Near(red, pixels.At(x, m_height / 2), 1));
    // Alpha 0x80 is 128 of 255, so the face colour keeps 127/255 of each channel and the full blue
    // adds 128. A face channel of 192 gives 95, and 223 for blue. The tolerance of 3 covers
    // different ways of rounding.
    const Rgb half = MakeRgb(Red(face) * 127 / 255, Green(face) * 127 / 255, Blue(face) * 127 / 255 + 128);
    EXPECT_TRUE(Near(half, pixels.At(x, m_height * 5 / 6), 3));
}

// The bytes of a 24-bit bitmap file whose header gives `width` x `height` pixels,
// followed by `pixelBytes` bytes of pixels (whatever the header says).
std::string BitmapFile(int width, int height, size_t pixelBytes)
{
    std::string bytes;
    auto u16 = [&bytes](unsigned int v)
    {
        // The low byte comes first, as the file format demands; u32 builds on this and writes its
        // low half first.
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&u16](unsigned int v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Each row is padded to a multiple of 4 bytes: a width of 10 needs 30 bytes and takes 32. For
    // 100 x 100 the result is 30000, which with the headers makes the 30054 bytes of the expected
    // message.
    const unsigned int image = static_cast<unsigned int>((width * 3 + 3) / 4 * 4 * height);
    bytes += "BM";
    u32(54 + image);
    u32(0);
    // The pixels start after the 14 bytes of the file header and the 40 bytes of the header that
    // follows it.
    u32(54);
    u32(40);
    u32(static_cast<unsigned int>(width));
    u32(static_cast<unsigned int>(height));
    u16(1);
    u16(24);
    u32(0);
    u32(image);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // The count of pixel bytes is independent of the header, so a file can promise more than it
    // holds: 3000 bytes here give a file of 3054.
    return bytes + std::string(pixelBytes, '\x40');
}

TEST_F(PictureTest, AnUnusablePictureEndsWithAMessageNamingTheFileAndWhatIsWrongWithIt)
{
    // This one is a folder, which TearDown's DeleteFileW cannot remove, so it is not registered
    // with File and is removed at the end of the test.
    const std::wstring folder = m_directory + L"\\folder.bmp";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    struct Case
    {
        const wchar_t* name;
        std::string bytes; // none: the file is not made
        bool make;
        // Only the beginning of the problem text: the GDI+ status number that follows in the
        // garbage case is left open.
        const wchar_t* problem;
    };
    const Case cases[] = {
        {L"missing.bmp", "", false, L"the file does not exist"},
        {L"folder.bmp", "", false, L"it is a folder, not a file"},
        {L"empty.bmp", "", true, L"the file is empty"},
        {L"garbage.bmp", "this is no picture at all", true, L"GDI+ cannot read it as a picture (status "},
        {L"truncated.bmp", BitmapFile(100, 100, 3000), true,
         L"the file ends early: the bitmap's header gives 100 x 100 pixels, which need 30054 bytes, and the "
         L"file has 3054"},
        {L"no-pixels.bmp", BitmapFile(0, 0, 0), true, L"the bitmap has no pixels (0 x 0 in its header)"},
        {L"huge.bmp", BitmapFile(20000, 20000, 100), true,
         L"the file ends early: the bitmap's header gives 20000 x 20000 pixels, which need 1200000054 bytes, "
         L"and the file has 154"},
        // A name outside the ANSI code page comes out whole.
        {L"\x0431\x0438\x0442\x043C\x0430\x043F \x56FE.bmp", "", false, L"the file does not exist"},
    };
    for (const Case& c : cases)
    {
        const std::wstring path = c.make ? File(c.name) : m_directory + L"\\" + c.name;
        SCOPED_TRACE(testing::PrintToString(path));
        if (c.make)
        {
            WriteBytes(path, c.bytes);
        }
        ConfigurePicture(path, false);
        // Each case needs a new GUI object, since one object loads its picture only once.
        DefaultGui gui;
        bool raised = false;
        try
        {
            gui.GetPicture(m_dialog.get());
        }
        catch (LUnicodeStringException& e)
        {
            raised = true;
            const std::wstring message = e.GetMessageText().Str();
            const std::wstring expected = L"Unable to load the picture \"" + path + L"\": " + c.problem;
            // The message is cut to the expected length before comparing, so text after the
            // expected part is allowed.
            EXPECT_EQ(expected, message.substr(0, expected.size()));
            // Checked first because strstr must not be given a null pointer.
            ASSERT_NE(nullptr, e.GetLocation());
            EXPECT_NE(nullptr, strstr(e.GetLocation(), "GetPicture")) << e.GetLocation();
            EXPECT_GT(e.GetLine(), 0u);
        }
        // Without this flag a call that returned normally would skip all the checks in the handler
        // and pass.
        EXPECT_TRUE(raised);
    }
    RemoveDirectoryW(folder.c_str());
}

TEST_F(PictureTest, ANameWithoutBackslashIsLookedUpBesideTheExecutable)
{
    // Makes the test's own directory count as the executable's, so that the bare file name below
    // is found there.
    TestSettings::SetModulePath(m_directory + L"\\kelvarn.exe");
    WriteBmp(File(L"beside.bmp"), m_width, m_height, [](int, int) { return MakeRgb(1, 2, 3); });
    ConfigurePicture(L"beside.bmp", false);
    const Pixels pixels = Picture();
    ASSERT_FALSE(pixels.values.empty());
    EXPECT_EQ(MakeRgb(1, 2, 3), pixels.At(5, 5));
}

TEST_F(PictureTest, PreparingPicturesLeavesNoGdiObjectsBehind)
{
    const std::wstring opaque = File(L"leak.bmp");
    // The first pixel is white, so the transparent bitmap made from this file has a key colour to
    // replace, while the PNG below takes the alpha route.
    WriteBmp(opaque, 30, 40, [](int x, int) { return x < 15 ? MakeRgb(255, 255, 255) : MakeRgb(9, 9, 9); });
    const std::wstring alpha = File(L"leak.png");
    WritePng(alpha, 30, 40, [](int x, int) { return x < 15 ? 0x00000000u : 0xFF102030u; });
    auto cycle = [&]()
    {
        for (const std::wstring& path : {opaque, alpha})
        {
            PictureImage image(path.c_str());
            // A failed ASSERT here ends only this cycle, not the test.
            ASSERT_TRUE(image.IsValid());
            image.FitToSize(static_cast<unsigned int>(m_width), static_cast<unsigned int>(m_height));
            // Both bitmaps belong to the caller and are freed by their owners at the end of each
            // pass, so any object left over stems from PictureImage itself.
            BitmapHandle first(image.CreateTransparentBitmap(0xFFC0C0C0u));
            BitmapHandle second(image.CreateOpaqueBitmap(0xFFC0C0C0u));
            EXPECT_TRUE(first.valid());
            EXPECT_TRUE(second.valid());
        }
    };
    // A first cycle runs before the count, so that objects created once and kept from then on are
    // not taken for a leak.
    cycle();
    const int before = CountGdiObjects();
    // Forty pictures are prepared in all, two in each cycle, so even one lost object per picture
    // shows clearly.
    for (int i = 0; i < 20; ++i)
    {
        cycle();
    }
    EXPECT_EQ(before, CountGdiObjects());
}

TEST(PictureImageTest, ProblemsAreRecordedAsTexts)
{
    // The constructor does not throw on a missing file; it leaves an invalid image that carries
    // the reason as text.
    PictureImage missing(L"Z:\\no\\such\\picture.bmp");
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(
        std::wstring(L"Unable to load the picture \"Z:\\no\\such\\picture.bmp\": the file does not exist"),
        missing.GetErrorText().Str());
    // Using the invalid image replaces the recorded reason with a general one, so a caller who
    // wants the first text must read it before going on.
    missing.FitToSize(10, 10);
    EXPECT_EQ(std::wstring(L"GDI+: Unable to use invalid image"), missing.GetErrorText().Str());
    // The bitmap calls give null for an invalid image, and the recorded text stays the same.
    EXPECT_EQ(nullptr, missing.CreateTransparentBitmap(0xFF000000u));
    EXPECT_EQ(nullptr, missing.CreateOpaqueBitmap(0xFF000000u));
    EXPECT_EQ(std::wstring(L"GDI+: Unable to use invalid image"), missing.GetErrorText().Str());
}

class IconTest : public ::testing::Test
{
protected:
    // Cleared on both sides, so that neither an earlier test's icon setting nor this test's own
    // reaches another one.
    void SetUp() override { TestSettings::Clear(); }
    void TearDown() override { TestSettings::Clear(); }
};

TEST_F(IconTest, WithoutASettingTheBuiltInIconIsUsed)
{
    DefaultGui gui;
    HICON icon = gui.GetIcon();
    ASSERT_NE(nullptr, icon);
    ICONINFO info;
    // The call hands out new copies of the icon's two bitmaps, which the caller has to delete; the
    // two owners below see to that.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BitmapHandle colour(info.hbmColor);
    BitmapHandle mask(info.hbmMask);
    BITMAP bitmap;
    ASSERT_NE(0, GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap));
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), bitmap.bmWidth);
    // Loaded once.
    TestSettings::SetString(kIconFile, L"Z:\\no\\such\\icon.ico");
    // A GUI that read the setting again would find no such file and return null, so the same
    // handle proves that nothing was reloaded.
    EXPECT_EQ(icon, gui.GetIcon());
}

TEST_F(IconTest, AConfiguredIconFileIsLoadedAbsoluteOrBesideTheExecutable)
{
    const std::wstring icon = WindowsPath(GUI_TEST_PRODUCT_ICON);
    // Splits the path for the second case: Z:\a\x.ico becomes the bare setting x.ico with a module
    // path in Z:\a. The path must contain a backslash.
    const size_t slash = icon.rfind(L'\\');
    const struct
    {
        std::wstring setting;
        std::wstring modulePath;
    } cases[] = {
        {icon, L""},
        {icon.substr(slash + 1), icon.substr(0, slash) + L"\\kelvarn.exe"},
    };
    for (const auto& c : cases)
    {
        TestSettings::SetString(kIconFile, c.setting);
        TestSettings::SetModulePath(c.modulePath);
        // The icon too is loaded once for each GUI object, so every case gets its own.
        DefaultGui gui;
        EXPECT_NE(nullptr, gui.GetIcon());
    }
}

TEST_F(IconTest, AnIconFileThatCannotBeLoadedGivesNoIcon)
{
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring garbage =
        std::wstring(temporary) + L"kelvarn-icon-" + std::to_wstring(GetCurrentProcessId()) + L".ico";
    WriteBytes(garbage, "no icon here");
    // The three failures are a file that is no icon, a full path to nothing, and a bare name that
    // is not found beside the executable.
    for (const std::wstring& path :
         {garbage, std::wstring(L"Z:\\no\\such\\icon.ico"), std::wstring(L"absent.ico")})
    {
        TestSettings::SetString(kIconFile, path);
        DefaultGui gui;
        EXPECT_EQ(nullptr, gui.GetIcon());
        // The second call must give null as well. Unlike an unusable picture, an unusable icon
        // raises no exception.
        EXPECT_EQ(nullptr, gui.GetIcon());
    }
    DeleteFileW(garbage.c_str());
}

} // namespace
