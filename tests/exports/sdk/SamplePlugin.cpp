// A GUI plug-in built from the SDK alone (include/ and lib/ of dist/sdk): it
// implements every IGui operation and catches the executable's exceptions.

#include "Exports.h"
#include "lcommon/core/LException.h"

namespace
{

// Supplies a minimal pair of plug-in objects, mostly stubs, that compiles against the SDK headers
// and calls back into the executable's exports. PSU_CreateObjects hands out the pair and
// PSU_DeleteObjects takes it back. Each object merely stores the pointer to the other interface
// that its setter receives and does not own it. The window methods show nothing: they log, report
// or return a fixed answer.
class SampleLogic final : public ILogic
{
public:
    void SetGui(IGui* gui) override { m_gui = gui; }
    IGui* m_gui = nullptr;
};

class SampleGui final : public IGui
{
public:
    void SetLogic(ILogic* logic) override { m_logic = logic; }
    void HidePage() override {}
    int IsWindowShown() override { return 0; }
    PseString FormatVersion() override { return PSE_LoadString(0); }
    PseString FormatErrorCode(unsigned int) override { return PseString{nullptr}; }
    PseString FormatVersionAndErrorCode(unsigned int) override { return PseString{nullptr}; }
    unsigned int ShowErrorWindow(unsigned int status, unsigned int, unsigned int, unsigned int,
                                 const wchar_t*, bool) override
    {
        if (PSE_IsGuiAvailable() == 0)
        {
            // This call can raise, for example when the shared memory block cannot be opened; the
            // button result is then never returned.
            PSE_NoGuiReportError(status);
        }
        return ResultFirstButton;
    }
    unsigned int ShowErrorWindowSimple(const wchar_t* text, const wchar_t*, const wchar_t*, unsigned int,
                                       unsigned int, unsigned int, bool) override
    {
        PSE_LogErrorEvent(text);
        return ResultFirstButton;
    }
    bool IsProgressBarWindowShown() override { return false; }
    void ShowProgressBarWindow(unsigned int, unsigned int) override {}
    void FillProgressBarWindow(unsigned int) override {}
    void AnimateProgressBarWindow(unsigned int) override {}
    unsigned int ShowStartupWindow(unsigned int, unsigned int, unsigned int) override { return 1; }
    void ShowReportWindow(const wchar_t* text, unsigned int, unsigned int) override
    {
        try
        {
            // Thrown by the executable and caught here by type, so the exception has to cross the
            // module boundary; the logged text is the one it carried.
            PSE_ThrowStringException(text, "void __cdecl SampleGui::ShowReportWindow(void)", __LINE__);
        }
        catch (LUnicodeStringException& e)
        {
            PSE_LogInformationEvent(e.GetMessageText().Str());
        }
    }
    void ShowReportWindow(unsigned int textId, unsigned int, unsigned int) override
    {
        // The holder keeps the loaded text for the length of the log call.
        PseStringHolder text(PSE_LoadString(textId));
        PSE_LogInformationEvent(text.Get());
    }
    void ShowReportWindow(unsigned int textId, unsigned int helpTopic) override
    {
        // Three arguments with an integer first select the text-id overload, so this does not call
        // itself.
        ShowReportWindow(textId, helpTopic, 0);
    }
    void SetLanguageInformation(const LanguageInformation*, unsigned int, unsigned int) override {}

    ILogic* m_logic = nullptr;
};

} // namespace

KELVARN_PLUGIN_EXPORT void PSU_CreateObjects(ILogic** logic, IGui** gui)
{
    *logic = new SampleLogic();
    *gui = new SampleGui();
}

KELVARN_PLUGIN_EXPORT void PSU_DeleteObjects(ILogic* logic, IGui* gui)
{
    // The casts restore the concrete types made by PSU_CreateObjects, so only its objects may be
    // passed. Null is harmless, as delete ignores it.
    delete static_cast<SampleLogic*>(logic);
    delete static_cast<SampleGui*>(gui);
}
