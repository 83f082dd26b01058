// The windows' icon and picture.
//
// Placeholder until the icon and picture loading lands: no custom icon, no picture.

#include "gui/DefaultGui.h"

HICON DefaultGui::GetIcon()
{
    m_iconLoaded = 1;
    return m_icon;
}

HBITMAP DefaultGui::GetPicture(HWND)
{
    m_pictureLoaded = 1;
    return m_picture;
}
