#include "gui/SimpleWindow.h"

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
        InitializeMessageControls({IDC_TEXT}, {IDC_HELP_LINK, IDC_LANGUAGE});
        return BaseWindow<SimpleWindow>::OnInitDialog(message, wParam, lParam, handled);
    }
    L_CATCH_ADD_CALLER()
}
