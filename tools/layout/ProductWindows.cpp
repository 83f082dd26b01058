// kelvarn-layout-windows: shows one window of the built-in GUI, for the layout checker
// (kelvarn-layout) and for screenshots (built for them as kelvarn-shots-windows).
//
//   kelvarn-layout-windows message        the message window of a short text (with
//                                        the language selector)
//   kelvarn-layout-windows message-long   the message window of a text longer than
//                                        its box (it grows once, then scrolls), with
//                                        the help link
//   kelvarn-layout-windows progress       the progress-bar window, creeping towards full
//   kelvarn-layout-windows error          the error window of an internal error, with
//                                        "Exit" and "Error report"
//   kelvarn-layout-windows collection DIR the progress window of the system-information
//                                        collection, with the stand-in tool installed
//                                        below DIR (named as "CommonProgramW6432")
//                                        never ending: "Cancel" or Escape ends it
//   kelvarn-layout-windows support        the support window with the contacts of the
//                                        settings ("Protection.Gui.Support.*")
//   kelvarn-layout-windows report-failure the support window, whose "View Report"
//                                        cannot write the report (the temporary
//                                        folder does not exist): the failure message
//                                        over the support window
//
// The application object of the executable runs in this process, with the
// executable's dialog templates, icon and overlay, and with the settings of the
// current user: the language ("Protection.Gui.LanguageId") and the picture
// ("Protection.Gui.PictureFile") are chosen there, as for kelvarn.exe. The
// program ends when its window receives an input (the button, Enter or Escape),
// so that whoever takes the picture can close it like a user would ("Back" and
// Escape end the support window). Exit code 0, 1 when the window could not be
// shown, 2 for an unknown kind.
//
//   kelvarn-layout-windows /report FILE  stands in for the system-information tool
//                                        that the collection starts (installed as
//                                        the tool below the folder of `collection`):
//                                        does not end, until the collection stops it

#include "config/portable/PscStatus.h"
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

// The status of the error shots: an internal error without a text of its own,
// and the error stack a partner would report with it.
const unsigned int kErrorStatus = 0xC0000005u;
const uint32_t kErrorStack[] = {0x11, 0x22, 0};

// The short and the long error details, as the error window hands them on.
void ErrorDetails(DefaultGui& gui, LUnicodeString& details, LUnicodeString& reportDetails)
{
    details = TakePseString(gui.FormatVersionAndErrorCode(kErrorStatus));
    reportDetails = details;
    details += LW("; ");
    details += FormatInfoBufferShort(kErrorStack);
    reportDetails += LW("; ");
    reportDetails += FormatInfoBufferFull(kErrorStack);
}

int ShowKind(const std::string& kind, const char* argument)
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
    if (kind == "error")
    {
        gui.ShowErrorWindow(kErrorStatus, 0x1007u, 0u, IBaseWindow::FlagLanguageSelection, L"", false);
        return 0;
    }
    if (kind == "collection" && argument != nullptr)
    {
        // The tool is looked for below this folder first; the stand-in never ends
        // unless it is stopped.
        const LUnicodeString folder(argument);
        SetEnvironmentVariableW(L"CommonProgramW6432", folder.Str());
        SetEnvironmentVariableW(L"KELVARN_FAKE_MSINFO", L"hang");
        gui.CollectSystemInformation();
        return 0;
    }
    if (kind == "support" || kind == "report-failure")
    {
        if (kind == "report-failure")
        {
            // A temporary folder that does not exist: the report file cannot be made.
            SetEnvironmentVariableW(L"TMP", L"C:\\kelvarn-no-such-folder");
            SetEnvironmentVariableW(L"TEMP", L"C:\\kelvarn-no-such-folder");
        }
        gui.SetSystemInformation(LUnicodeString(LW("System Summary")));
        LUnicodeString details;
        LUnicodeString reportDetails;
        ErrorDetails(gui, details, reportDetails);
        gui.ShowSupportWindow(details, reportDetails, IBaseWindow::FlagLanguageSelection);
        return 0;
    }
    std::fprintf(stderr, "kelvarn-layout-windows: unknown window kind \"%s\"\n", kind.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "/report")
    {
        // The collection's tool that takes for ever: the collection's "Cancel" ends it (and
        // should nobody, it gives up after ten minutes).
        Sleep(600000);
        return 1;
    }
    if (argc != 2 && argc != 3)
    {
        std::fprintf(stderr, "usage: kelvarn-layout-windows message | message-long | progress | error |"
                             " collection DIR | support | report-failure\n");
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
        result = ShowKind(argv[1], argc == 3 ? argv[2] : nullptr);
        UserInterface::DeleteInstance();
    }
    catch (LBaseException& e)
    {
        std::fprintf(stderr, "kelvarn-layout-windows: exception at %s (%u)\n",
                     e.GetLocation() ? e.GetLocation() : "", e.GetLine());
        result = 1;
    }
    LCommon::Uninitialize();
    return result;
}
