// The collection flow: the progress window while the system information is
// collected for the report, with "Cancel".

#include "gui/DefaultGui.h"
#include "gui/ProgressBarWindow.h"

#include "lcommon/core/LException.h"
#include "sdk/Exports.h"
#include "sdk/PseStrings.h"
#include "res/strings/StringIds.h"

namespace
{

// The progress bar creeps towards full, halving the remaining distance this often.
const unsigned int kCollectionAnimation = 60000;
// And fills within this time when the collection has ended.
const unsigned int kCollectionFill = 1000;

// The cancel callback of the collection: whether the user pressed "Cancel" (or
// Escape) in the progress window.
int IsCollectionCancelled(void* context)
{
    DefaultGui* gui = static_cast<DefaultGui*>(context);
    LPtrRefMt<IBaseWindow> page = gui->GetCurrentPage();
    return page.Valid() && dynamic_cast<ProgressBarWindow*>(page.Get()) != nullptr &&
                   page->GetInput() == IBaseWindow::InputButton0
               ? 1
               : 0;
}

} // namespace

void DefaultGui::CollectSystemInformation()
{
    try
    {
        LPtrRef<ProgressBarWindow> window(new ProgressBarWindow(
            *this, WindowOptions().CancelResult(IBaseWindow::InputButton0).Flags(IBaseWindow::FlagNoClose),
            LoadStringW(StringId::kInformationTitle), LoadStringW(StringId::kCollecting),
            LoadStringW(StringId::kCancel)));
        ShowPage(LPtrRef<IBaseWindow>(window));
        window->Animate(kCollectionAnimation);
        m_systemInformation = TakePseString(PSE_CollectSystemInformation(&IsCollectionCancelled, this));
        if (window->GetInput() != IBaseWindow::InputButton0)
        {
            window->Fill(kCollectionFill);
        }
        // The window stays the current page until the support window replaces it.
    }
    L_CATCH_ADD_CALLER()
}
