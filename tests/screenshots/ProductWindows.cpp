// kelvarn-shots-windows: shows one window of the built-in GUI for a screenshot.
//
//   kelvarn-shots-windows message        the message window of a short text (with
//                                        the language selector)
//   kelvarn-shots-windows message-long   the message window of a text longer than
//                                        its box (it grows once, then scrolls), with
//                                        the help link
//   kelvarn-shots-windows progress       the progress-bar window, creeping towards full
//
// The application object of the executable runs in this process, with the
// executable's dialog templates, icon and overlay, and with the settings of the
// current user: the language ("Protection.Gui.LanguageId") and the picture
// ("Protection.Gui.PictureFile") are chosen there, as for kelvarn.exe. The
// program ends when its window receives an input (the button, Enter or Escape),
// so that whoever takes the picture can close it like a user would. Exit code 0,
// 1 when the window could not be shown, 2 for an unknown kind.

#include "gui/DefaultGui.h"
#include "lcommon/system/LCommonInit.h"
#include "sdk/Exports.h"
#include "sdk/PseStrings.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace
{

std::wstring Text(unsigned int id)
{
    const LUnicodeString text = TakePseString(PSE_LoadString(id));
    return std::wstring(text.Str(), text.Length());
}

// Several long texts of the string block, in the current language: more than the
// text box holds even after it has grown.
std::wstring LongText()
{
    const unsigned int ids[] = {0x32B6, 0x3017, 0x3015};
    std::wstring text;
    for (unsigned int id : ids)
    {
        if (!text.empty())
        {
            text += L"\r\n\r\n";
        }
        text += Text(id);
    }
    return text;
}

int ShowKind(const std::string& kind)
{
    DefaultGui& gui = dynamic_cast<DefaultGui&>(UserInterface::Instance().GetGui());
    if (kind == "message")
    {
        // "Unable to display the report.", with the language selector and no close box.
        gui.ShowReportWindow(0x3016u, 0u);
        return 0;
    }
    if (kind == "message-long")
    {
        const std::wstring text = LongText();
        gui.ShowReportWindow(text.c_str(), 1u, 0u);
        return 0;
    }
    if (kind == "progress")
    {
        // "Information" / "Collecting information ...", the bar half-way after a second or two.
        gui.ShowProgressBarWindow(0x2002u, 0x3015u);
        gui.AnimateProgressBarWindow(2000u);
        LPtrRefMt<IBaseWindow> page = gui.GetCurrentPage();
        if (!page.Valid())
        {
            return 1;
        }
        page->WaitForInput();
        return 0;
    }
    std::fprintf(stderr, "kelvarn-shots-windows: unknown window kind \"%s\"\n", kind.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: kelvarn-shots-windows message | message-long | progress\n");
        return 2;
    }
    LCommon::Initialize(1);
    int result = 1;
    try
    {
        g_guiAvailable = 1;
        g_partnerMode = false;
        g_hostProcessId = 0;
        UserInterface::CreateInstance();
        result = ShowKind(argv[1]);
        UserInterface::DeleteInstance();
    }
    catch (LBaseException& e)
    {
        std::fprintf(stderr, "kelvarn-shots-windows: exception at %s (%u)\n",
                     e.GetLocation() ? e.GetLocation() : "", e.GetLine());
        result = 1;
    }
    LCommon::Uninitialize();
    return result;
}
