#pragma once

// Pictures of real windows, saved as PNG files (through GDI+, which the
// caller starts with GdiplusStartup).

#include <windows.h>

#include <string>

namespace WindowDriver
{

// The class id of GDI+'s PNG encoder; false when GDI+ has none.
bool FindPngEncoder(CLSID& encoder);
// Saves `bitmap` as a PNG file; false when it could not be written.
bool SavePng(HBITMAP bitmap, const std::wstring& path);
// The window with its frame and a small margin, as the screen shows it.
bool SaveScreenPicture(HWND window, const std::wstring& path);
// The window with its frame, drawn by the window itself (PrintWindow): also
// for a window that lies outside the screen.
bool SaveWindowPicture(HWND window, const std::wstring& path);

} // namespace WindowDriver
