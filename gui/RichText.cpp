// Rich-edit text boxes.
//
// Placeholder until the markup lands: the text is shown as it is, without
// formatting and without links.

#include "gui/RichText.h"

#include "lcommon/core/LException.h"

void BaseWindowCommon::InitializeRichEditTextBox(HWND control, unsigned int, const LUnicodeString& text, HWND,
                                                 HyperlinkList&)
{
    L_CHECK_NZ(SetWindowTextW(control, text.Str()));
}

unsigned int BaseWindowCommon::FindHyperlinkInput(const HyperlinkList&, unsigned int, long, long)
{
    return 0;
}

LRESULT CALLBACK BaseWindowCommon::RichEditWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                           LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}
