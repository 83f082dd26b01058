#pragma once

// A message window: a title, a formatted text and up to four buttons; used for
// errors, reports and notices.

#include "gui/TextAndButtonsWindow.h"

class SimpleWindow : public TextAndButtonsWindow<SimpleWindow>
{
public:
    enum
    {
        IDD = IDD_SIMPLE_WINDOW
    };

    SimpleWindow(DefaultGui& gui, const WindowOptions& options, const LUnicodeString& title,
                 const LUnicodeString& text, const LUnicodeString& button0,
                 const LUnicodeString& button1 = LUnicodeString(),
                 const LUnicodeString& button2 = LUnicodeString(),
                 const LUnicodeString& button3 = LUnicodeString());
    ~SimpleWindow() noexcept override {}

protected:
    LRESULT OnInitDialog(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    L_BEGIN_MESSAGE_MAP()
    L_MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    L_CHAIN_MESSAGE_MAP(TextAndButtonsWindow<SimpleWindow>)
    L_END_MESSAGE_MAP()
};
