#include "gui/SimpleWindow.h"

namespace
{

using ControlLayout::Anchor;

// Without a picture, these widen leftwards into its place.
const std::initializer_list<unsigned int> kPictureControls = {IDC_TEXT};
// A text that does not fit: the window grows, the text box with it, and what
// stands below the text box moves down.
const std::initializer_list<ControlLayout::ControlAnchor> kOverflowLayout = {
    {IDC_HELP_LINK, Anchor::MoveY}, {IDC_LANGUAGE, Anchor::MoveY}, {IDC_TEXT, Anchor::ResizeY}};

} // namespace

SimpleWindow::SimpleWindow(DefaultGui& gui, const WindowOptions& options, const LUnicodeString& title,
                           const LUnicodeString& text, const LUnicodeString& button0,
                           const LUnicodeString& button1, const LUnicodeString& button2,
                           const LUnicodeString& button3)
    : TextAndButtonsWindow<SimpleWindow>(gui, options, title, text)
{
    SetButtonCaption(0, button0);
    SetButtonCaption(1, button1);
    SetButtonCaption(2, button2);
    SetButtonCaption(3, button3);
}

LRESULT SimpleWindow::OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    try
    {
        InitializeMessageControls(kPictureControls, kOverflowLayout);
        return BaseWindow<SimpleWindow>::OnInitDialog(message, wParam, lParam, handled);
    }
    L_CATCH_ADD_CALLER()
}
