// Help pages.

#include "gui/DefaultGui.h"
#include "gui/ShellFiles.h"

#include "sdk/Exports.h"

#include <memory>

namespace
{

// Every help topic of the windows opens the same page.
const wchar_t kHelpPage[] = L"NeutralHelp.htm";

struct OverlayDataFree
{
    void operator()(unsigned char* data) const { PSE_MemoryFree(data); }
};

} // namespace

void DefaultGui::DisplayHelp(unsigned int)
{
    const LUnicodeString path = m_helpFile.GetPath();
    if (path.IsEmpty())
    {
        return; // no temporary file: nothing to show
    }
    unsigned char* data = nullptr;
    unsigned __int64 size = 0;
    PSE_GetOverlay2(kHelpPage, 1, &data, &size);
    std::unique_ptr<unsigned char, OverlayDataFree> page(data);
    const DWORD written = WriteFileContents(path, page.get(), size);
    page.reset();
    if (written == 0)
    {
        OpenWithShell(path);
    }
}
