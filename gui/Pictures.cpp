// The windows' icon and picture, loaded once per process from the files the
// settings name, or the built-in icon of the executable.

#include "gui/DefaultGui.h"
#include "gui/PictureImage.h"
#include "lcommon/core/LException.h"
#include "res/forms/resource.h"
#include "sdk/Exports.h"

namespace
{

// A configured file name: used as it is when it contains a backslash, else
// taken as a name in the directory of the user-interface executable.
LUnicodeString ResolveFileName(const LUnicodeString& name)
{
    const LWChar* text = name.Str();
    for (unsigned int i = 0; i < name.Length(); ++i)
    {
        if (text[i] == LW('\\'))
        {
            return name;
        }
    }
    PseStringHolder module(PSE_GetUserInterfaceModulePathName());
    const LUnicodeString modulePath(module.Get());
    const LWChar* path = modulePath.Str();
    // The directory is the text before the last backslash, searched from the end down to index 1.
    unsigned int cut = modulePath.Length() > 0 ? modulePath.Length() - 1 : 0;
    while (cut > 1 && path[cut] != LW('\\'))
    {
        --cut;
    }
    if (path[cut] != LW('\\'))
    {
        cut = 0;
    }
    return modulePath.Mid(0, cut) + LW("\\") + name;
}

} // namespace

HICON DefaultGui::GetIcon()
{
    try
    {
        if (!m_iconLoaded)
        {
            PseStringHolder file(PSE_GetString(L"Protection.Gui.IconFile"));
            if (file.IsEmpty())
            {
                m_icon.reset(static_cast<HICON>(
                    L_CHECK_NZ(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PRODUCT),
                                          IMAGE_ICON, 0, 0, LR_DEFAULTSIZE))));
            }
            else
            {
                // A file that cannot be loaded leaves the windows without a custom icon.
                const LUnicodeString path = ResolveFileName(LUnicodeString(file.Get()));
                m_icon.reset(static_cast<HICON>(
                    LoadImageW(nullptr, path.Str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE)));
            }
            m_iconLoaded = 1;
        }
        return m_icon.get();
    }
    L_CATCH_ADD_CALLER()
}

HBITMAP DefaultGui::GetPicture(HWND dialog)
{
    try
    {
        if (m_pictureLoaded)
        {
            return m_picture.get();
        }
        const HWND control = L_CHECK_NZ(GetDlgItem(dialog, IDC_PICTURE));
        RECT rectangle;
        L_CHECK_NZ(GetWindowRect(control, &rectangle));
        const unsigned int width = static_cast<unsigned int>(rectangle.right - rectangle.left);
        const unsigned int height = static_cast<unsigned int>(rectangle.bottom - rectangle.top);

        PseStringHolder file(PSE_GetString(L"Protection.Gui.PictureFile"));
        if (file.IsEmpty())
        {
            m_picture.reset();
            m_pictureLoaded = 1;
            return m_picture.get();
        }
        const LUnicodeString path = ResolveFileName(LUnicodeString(file.Get()));
        const bool transparent = PSE_GetInteger(L"Protection.Gui.PictureTransparent") != 0;

        PictureImage image(path);
        if (!image.IsValid())
        {
            // The text names the file, which may hold any character.
            throw LUnicodeStringException(image.GetErrorText(), __PRETTY_FUNCTION__, __LINE__);
        }
        image.FitToSize(width, height);
        const COLORREF face = GetSysColor(COLOR_3DFACE);
        const Gdiplus::ARGB background = 0xFF000000u | (static_cast<Gdiplus::ARGB>(GetRValue(face)) << 16) |
                                         (static_cast<Gdiplus::ARGB>(GetGValue(face)) << 8) |
                                         static_cast<Gdiplus::ARGB>(GetBValue(face));
        m_picture.reset(transparent ? image.CreateTransparentBitmap(background)
                                    : image.CreateOpaqueBitmap(background));
        m_pictureLoaded = 1;
        return m_picture.get();
    }
    L_CATCH_ADD_CALLER()
}
