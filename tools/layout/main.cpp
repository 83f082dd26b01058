// kelvarn-layout: checks that the texts of a string block fit the windows of kelvarn.exe.
//
//   kelvarn-layout KELVARN_EXE [STRING_BLOCK] [--settings FILE.reg] [--png DIR]
//                  [--languages ID,...] [--dpi 96,144]
//
// Shows every window kind (message, long message, progress, option, usage, error, collection,
// support, report failure; each without and with the configured picture) in every language of
// the block, at 96 and at 144 dots per inch, moves each window off the screen as soon as it is
// there, and prints every control whose text does not fit (clipped, cut, overlapping, outside the
// window) and every title that its title bar cuts, with the language, the window, the control
// and the size needed. The measuring is the window driver's (tools/driver/Layout.h), the one the
// project's clipping tests use.
//
// STRING_BLOCK is a block as kelvarn.exe reads it from "tavix.msg" beside itself; without it the
// block inside KELVARN_EXE is checked. FILE.reg holds settings (product and company names,
// support contacts, the picture) as "reg import" takes them; they are imported for the run and
// put back afterwards, like every setting the run changes. The option and usage windows come from
// a copy of KELVARN_EXE; the windows that no command line shows come from kelvarn-layout-windows
// (beside this program), the built-in GUI of the same version, with the same block and settings.
// --png DIR saves a picture of each window there (KIND-LANGUAGE-DPIdpi.png). --languages and
// --dpi pick fewer.
//
// The resolution is the one a new process takes from the user's "LogPixels" setting: set for the
// windows' processes and put back afterwards (under Wine a new process takes it at once; on
// Windows only after the user signs in again, so there the check runs at the screen's own
// resolution, whatever --dpi says).
//
// Exit code 0 when everything fits, 1 when anything does not, 2 when the check could not be made
// (wrong arguments, an unreadable block, a window that did not come).

#include "config/SystemManager.h"
#include "lcommon/system/LCommonInit.h"
#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/OverlayManager.h"
#include "tools/layout/Checker.h"

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

const wchar_t kUsage[] = L"usage: kelvarn-layout KELVARN_EXE [STRING_BLOCK] [--settings FILE.reg] [--png DIR]"
                         L" [--languages ID,...] [--dpi 96,144]\n";

std::vector<unsigned int> ParseList(const std::wstring& text)
{
    std::vector<unsigned int> values;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(L',', start);
        if (end == std::wstring::npos)
        {
            end = text.size();
        }
        const std::wstring item = text.substr(start, end - start);
        wchar_t* stop = nullptr;
        const unsigned long value = wcstoul(item.c_str(), &stop, 0);
        if (item.empty() || stop == nullptr || *stop != 0)
        {
            return {};
        }
        values.push_back(static_cast<unsigned int>(value));
        start = end + 1;
    }
    return values;
}

// The block to check: the file, or the stream inside the executable.
bool ReadBlock(const Layout::Options& options, LBuffer& block)
{
    try
    {
        if (!options.stringBlock.empty())
        {
            block = SystemManager::ReadEntireFile(LUnicodeString(options.stringBlock.c_str()));
        }
        else
        {
            OverlayManager overlay;
            overlay.Initialize(LUnicodeString(options.executable.c_str()),
                               SystemManager::GetNativePlatformId(), 0x409);
            block = overlay.GetOverlay(LUnicodeString(L"Strings.msg"));
        }
        MultilanguageStringBlockReader reader;
        reader.AddBlock(block);
        return true;
    }
    catch (LBaseException&)
    {
        fwprintf(stderr, L"kelvarn-layout: %ls holds no valid string block\n",
                 (options.stringBlock.empty() ? options.executable : options.stringBlock).c_str());
        return false;
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Layout::Options options;
    std::vector<std::wstring> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::wstring argument = argv[i];
        if (argument == L"--settings" && i + 1 < argc)
        {
            options.settingsFile = argv[++i];
        }
        else if (argument == L"--png" && i + 1 < argc)
        {
            options.pictureFolder = argv[++i];
        }
        else if (argument == L"--languages" && i + 1 < argc)
        {
            options.languages = ParseList(argv[++i]);
            if (options.languages.empty())
            {
                fwprintf(stderr, L"%ls", kUsage);
                return 2;
            }
        }
        else if (argument == L"--dpi" && i + 1 < argc)
        {
            options.resolutions = ParseList(argv[++i]);
            if (options.resolutions.empty())
            {
                fwprintf(stderr, L"%ls", kUsage);
                return 2;
            }
        }
        else if (argument.compare(0, 2, L"--") == 0)
        {
            fwprintf(stderr, L"%ls", kUsage);
            return 2;
        }
        else
        {
            positional.push_back(argument);
        }
    }
    if (positional.empty() || positional.size() > 2)
    {
        fwprintf(stderr, L"%ls", kUsage);
        return 2;
    }
    options.executable = positional[0];
    if (positional.size() == 2)
    {
        options.stringBlock = positional[1];
    }

    LCommon::Initialize(1);
    int result = 2;
    {
        LBuffer block;
        if (ReadBlock(options, block))
        {
            ULONG_PTR token = 0;
            Gdiplus::GdiplusStartupInput input;
            Gdiplus::GdiplusStartup(&token, &input, nullptr);
            MultilanguageStringBlockReader reader;
            reader.AddBlock(block);
            result = Layout::Run(options, reader, block);
            Gdiplus::GdiplusShutdown(token);
        }
    }
    LCommon::Uninitialize();
    return result;
}
