// The GUI library is part of kelvarn.exe, which defines the exported functions.
#ifndef KELVARN_BUILDING_EXE
#define KELVARN_BUILDING_EXE
#endif

// The GUI's lifetime (GDI+, the ".forms" module), the settings it is given,
// its texts and languages, and the progress-bar, option and message windows.
// The GUI thread is in GuiThread.cpp, the pages in PageStack.cpp and the flows
// in *Flow.cpp.

#include "gui/DefaultGui.h"

#include "gui/FlowPage.h"
#include "gui/ProgressBarWindow.h"
#include "gui/SimpleWindow.h"
#include "gui/StartupWindow.h"

#include "lcommon/core/LException.h"
#include "lcommon/system/SystemManager.h"
#include "lcommon/system/UApi.h"
#include "sdk/Exports.h"
#include "res/strings/StringIds.h"

#include <objidl.h>
// objidl.h must come first.
#include <gdiplus.h>

DefaultGui::DefaultGui()
    : m_guiThreadId(0), m_requestHead(nullptr), m_requestTail(nullptr), m_requestWindow(nullptr),
      m_runningRequest(false), m_minimized(0), m_windowCenterX(0), m_windowCenterY(0), m_logic(nullptr),
      m_reportFile(LW("txt"), TemporaryFile::kKeptAfterProcess), m_currentLanguage(0), m_iconLoaded(0),
      m_pictureLoaded(0), m_windowShown(0), m_helpFile(LW("htm")), m_gdiplusToken(0)
{
    try
    {
        // Version 1, no debug callback, GDI+'s background thread and the
        // external codecs allowed.
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok)
        {
            m_gdiplusToken = 0;
            throw LMessageException("Unable to initialize GDI+ library", __PRETTY_FUNCTION__, __LINE__);
        }
        try
        {
            m_stopEvent = LSyncronizationEvent::Create();
            m_requestEvent = LSyncronizationEvent::Create();
            m_requestMutex = LMutex::Create();
            m_pageMutex = LMutex::Create();
            m_currentPage.Reset(nullptr, m_pageMutex->GetHandle());

            StartGuiThread();

            LoadFormsModule();
        }
        catch (...)
        {
            ReleaseResources();
            throw;
        }
    }
    L_CATCH_ADD_CALLER()
}

DefaultGui::~DefaultGui()
{
    try
    {
        // The current page's dialog is destroyed while the GUI thread still runs.
        try
        {
            HidePage();
        }
        catch (...)
        {
            ReleaseResources();
            throw;
        }
        ReleaseResources();
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ReleaseResources()
{
    StopGuiThread();
    // No page may outlive its mutex; with the GUI thread gone nothing copies them any more.
    ClearPreservedPages();
    if (m_pageMutex.Valid())
    {
        m_currentPage.Reset(nullptr, m_pageMutex->GetHandle());
    }
    // No window shows the icon or the picture any more.
    m_icon.reset();
    m_picture.reset();
    m_formsModule.reset();
    if (m_gdiplusToken)
    {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
}

void DefaultGui::LoadFormsModule()
{
    const LUnicodeString path = MakeFormsModulePath(LCommon::System::GetModulePathName(nullptr));
    if (path.IsEmpty())
    {
        return;
    }
    // A missing file is no error: the dialog templates then come from the executable.
    // Only the module's dialog templates are used, so it is mapped as an image
    // resource: no code of a file beside the executable runs in this process.
    m_formsModule.reset(
        LoadLibraryExW(path.Str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

LUnicodeString DefaultGui::MakeFormsModulePath(const LUnicodeString& executablePath)
{
    const LWChar* text = executablePath.Str();
    for (unsigned int i = executablePath.Length(); i-- > 1;)
    {
        if (text[i] == LW('\\'))
        {
            break;
        }
        if (text[i] == LW('.'))
        {
            return executablePath.Mid(0, i) + LW(".forms");
        }
    }
    return LUnicodeString();
}

HINSTANCE DefaultGui::GetResourceModule() const
{
    return m_formsModule ? m_formsModule.get() : GetModuleHandleU(nullptr);
}

// ---- IGui ----------------------------------------------------------------------

void DefaultGui::SetLogic(ILogic* logic)
{
    L_ASSERT_TEXT(logic != nullptr, "m_logic != NULL");
    m_logic = logic;
}

int DefaultGui::IsWindowShown()
{
    return m_windowShown;
}

void DefaultGui::SetLanguageInformation(const LanguageInformation* languages, unsigned int count,
                                        unsigned int selected)
{
    L_ASSERT(count == 0 || languages != nullptr);
    L_ASSERT(count == 0 || selected < count);
    LanguageList list;
    for (unsigned int i = 0; i < count; ++i)
    {
        LanguageEntry entry;
        if (languages[i].m_name)
        {
            entry.m_name = LUnicodeString(languages[i].m_name);
        }
        entry.m_languageId = languages[i].m_languageId;
        list.Add(entry);
    }
    m_languages = list;
    m_currentLanguage = selected;
}

// ---- Progress-bar, option and message windows ----------------------------------

namespace
{

// The help topic of the option window.
const unsigned int kStartupHelpTopic = 1;

ProgressBarWindow* AsProgressBarWindow(const LPtrRefMt<IBaseWindow>& page)
{
    return page.Valid() ? dynamic_cast<ProgressBarWindow*>(page.Get()) : nullptr;
}

// The progress-bar window of the current page, which `page` keeps alive; a
// missing page or a page of another kind is a fatal assertion.
ProgressBarWindow& CurrentProgressBarWindow(const LPtrRefMt<IBaseWindow>& page)
{
    L_ASSERT_TEXT(page.Valid(), "m_currentPage.Valid()");
    ProgressBarWindow* progressBarWindow = AsProgressBarWindow(page);
    L_ASSERT_TEXT(progressBarWindow != nullptr, "progressBarWindow.Valid()");
    return *progressBarWindow;
}

} // namespace

bool DefaultGui::IsProgressBarWindowShown()
{
    return AsProgressBarWindow(GetCurrentPage()) != nullptr;
}

void DefaultGui::ShowProgressBarWindow(unsigned int titleId, unsigned int textId)
{
    try
    {
        // Enter does nothing, Escape and "Cancel" register 2000; no close command, no help.
        LPtrRef<ProgressBarWindow> window(new ProgressBarWindow(
            *this, WindowOptions().CancelResult(IBaseWindow::InputButton0).Flags(IBaseWindow::FlagNoClose),
            LoadStringW(titleId), LoadStringW(textId), LoadStringW(StringId::kCancel)));
        ShowPage(LPtrRef<IBaseWindow>(window));
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::FillProgressBarWindow(unsigned int milliseconds)
{
    try
    {
        const LPtrRefMt<IBaseWindow> page = GetCurrentPage();
        CurrentProgressBarWindow(page).Fill(milliseconds);
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::AnimateProgressBarWindow(unsigned int milliseconds)
{
    try
    {
        const LPtrRefMt<IBaseWindow> page = GetCurrentPage();
        CurrentProgressBarWindow(page).Animate(milliseconds);
    }
    L_CATCH_ADD_CALLER()
}

unsigned int DefaultGui::ShowStartupWindow(unsigned int options, unsigned int, unsigned int)
{
    try
    {
        // The selection survives a change of language: the next window shows it again.
        unsigned int selected = 0;
        auto build = [this, options, &selected]
        {
            LPtrRef<StartupWindow> window(new StartupWindow(*this,
                                                            WindowOptions()
                                                                .OkResult(StartupWindow::InputCancel)
                                                                .CancelResult(StartupWindow::InputCancel)
                                                                .Flags(IBaseWindow::FlagLanguageSelection)
                                                                .HelpTopic(kStartupHelpTopic),
                                                            options));
            window->SetSelectedOption(selected);
            return window;
        };
        // The window offers no link of its own: a click on one does nothing. After
        // every input, a change of language included, the selection is kept and
        // the window hidden.
        auto wait = [this, &selected](StartupWindow& window)
        {
            const unsigned int input = HandledInput{0}(window);
            selected = window.GetSelectedOption();
            HidePage();
            return input;
        };
        const char* const where = __PRETTY_FUNCTION__;
        auto handle = [&selected, where](StartupWindow&, unsigned int input)
        {
            switch (input)
            {
            case StartupWindow::InputNext:
                return FlowStep::Result(selected);
            case StartupWindow::InputCancel:
            case IBaseWindow::InputClose:
                return FlowStep::Result(1);
            default:
                L_THROW_FORMATTED_AT(LUnicodeStringException, where,
                                     LW("Unexpected input 0x%1!X! of the option window"), input);
            }
        };
        return RunFlowPage(*this, PageShowing::Replace, build, wait, handle);
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowMessageWindow(const LUnicodeString* text, unsigned int textId, unsigned int helpTopic,
                                   unsigned int flags)
{
    auto build = [this, text, textId, helpTopic, flags]
    {
        return LPtrRef<SimpleWindow>(new SimpleWindow(*this,
                                                      WindowOptions()
                                                          .OkResult(IBaseWindow::InputButton0)
                                                          .CancelResult(IBaseWindow::InputButton0)
                                                          .Flags(flags)
                                                          .HelpTopic(helpTopic),
                                                      LUnicodeString(), text ? *text : LoadStringW(textId),
                                                      LoadStringW(StringId::kOk)));
    };
    // Every input other than a change of language ends the call, a link's too. The
    // window stays the current page, refusing input, until the next page change.
    RunFlowPage(
        *this, PageShowing::Replace, build, [](SimpleWindow& window) { return window.WaitForInput(); },
        [](SimpleWindow&, unsigned int) { return FlowStep::Result(0); });
}

void DefaultGui::ShowReportWindow(const wchar_t* text, unsigned int helpTopic, unsigned int flags)
{
    try
    {
        // A given text cannot be translated: no language selector.
        const LUnicodeString given(text ? text : L"");
        ShowMessageWindow(&given, 0, helpTopic,
                          flags & ~static_cast<unsigned int>(IBaseWindow::FlagLanguageSelection));
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowReportWindow(unsigned int textId, unsigned int helpTopic, unsigned int flags)
{
    try
    {
        ShowMessageWindow(nullptr, textId, helpTopic, flags);
    }
    L_CATCH_ADD_CALLER()
}

void DefaultGui::ShowReportWindow(unsigned int textId, unsigned int helpTopic)
{
    try
    {
        ShowMessageWindow(nullptr, textId, helpTopic,
                          IBaseWindow::FlagLanguageSelection | IBaseWindow::FlagNoClose);
    }
    L_CATCH_ADD_CALLER()
}

// ---- Pages ---------------------------------------------------------------------

// ---- Texts and languages -------------------------------------------------------

LUnicodeString DefaultGui::LoadStringW(unsigned int id)
{
    PseStringHolder text(PSE_LoadString(id));
    return LUnicodeString(text.Get());
}

LUnicodeString DefaultGui::ExitCaption(unsigned int flags)
{
    return (flags & IBaseWindow::FlagNoClose) != 0 ? LUnicodeString() : LoadStringW(StringId::kExit);
}

void DefaultGui::SelectLanguage(unsigned int index)
{
    try
    {
        L_ASSERT_TEXT(index < m_languages.GetCount(), "index < m_languages.GetCount()");
        m_currentLanguage = index;
        PSE_SetCurrentLanguage(m_languages[index].m_languageId);
    }
    L_CATCH_ADD_CALLER()
}
