// A GUI plug-in "tavix.gui" for the soak's language session: it shows no windows, and each
// internal error the partner sends makes the next language of the process's list current, so
// that the string requests of one session are answered in every language.
//
//   SetLanguageInformation  keeps the language ids and writes their number to "languages.txt"
//                           beside the plug-in file, for the benchmark to check against.
//   ShowErrorWindow         asks the partner for its error information (a nested request, as the
//                           built-in error window does), loads the status text, writes the code
//                           to the no-GUI error block when it exists, and then switches to the next
//                           language with PSE_SetCurrentLanguage.
// Every other operation does nothing.

#include "sdk/Exports.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

std::wstring PluginDirectory()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&PluginDirectory), &module);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring directory(path);
    return directory.substr(0, directory.rfind(L'\\') + 1);
}

class SoakLogic final : public ILogic
{
public:
    void SetGui(IGui*) override {}
};

class SoakGui final : public IGui
{
public:
    void SetLogic(ILogic*) override {}
    void HidePage() override {}
    int IsWindowShown() override { return 0; }
    PseString FormatVersion() override { return PseString{nullptr}; }
    PseString FormatErrorCode(unsigned int) override { return PseString{nullptr}; }
    PseString FormatVersionAndErrorCode(unsigned int) override { return PseString{nullptr}; }
    unsigned int ShowErrorWindow(unsigned int status, unsigned int, unsigned int, unsigned int,
                                 const wchar_t*, bool) override
    {
        if (PSE_IsTransceiverValid())
        {
            unsigned int codes[16];
            unsigned __int64 codeCount = 16;
            char text[256];
            unsigned __int64 textSize = sizeof text;
            PSC_GetErrorInformation(codes, &codeCount, text, &textSize);
        }
        const unsigned int upper = status >> 16;
        if (upper == 0xA100 || upper == 0xE100)
        {
            PseStringHolder statusText(PSE_LoadString(status & 0xFFFF));
        }
        if (PSE_IsGuiAvailable() == 0)
        {
            PSE_NoGuiReportError(status);
        }
        if (!m_languages.empty())
        {
            m_next = (m_next + 1) % m_languages.size();
            PSE_SetCurrentLanguage(m_languages[m_next]);
        }
        return ResultExit;
    }
    unsigned int ShowErrorWindowSimple(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                       unsigned int, unsigned int, bool) override
    {
        return ResultExit;
    }
    bool IsProgressBarWindowShown() override { return false; }
    void ShowProgressBarWindow(unsigned int, unsigned int) override {}
    void FillProgressBarWindow(unsigned int) override {}
    void AnimateProgressBarWindow(unsigned int) override {}
    unsigned int ShowStartupWindow(unsigned int, unsigned int, unsigned int) override { return 1; }
    void ShowReportWindow(const wchar_t*, unsigned int, unsigned int) override {}
    void ShowReportWindow(unsigned int, unsigned int, unsigned int) override {}
    void ShowReportWindow(unsigned int, unsigned int) override {}
    void SetLanguageInformation(const LanguageInformation* languages, unsigned int count,
                                unsigned int selected) override
    {
        m_languages.clear();
        for (unsigned int i = 0; i < count; ++i)
        {
            m_languages.push_back(languages[i].m_languageId);
        }
        m_next = selected;
        FILE* file = _wfopen((PluginDirectory() + L"languages.txt").c_str(), L"wb");
        if (file != nullptr)
        {
            std::fprintf(file, "%u\n", count);
            std::fclose(file);
        }
    }

private:
    std::vector<unsigned int> m_languages;
    size_t m_next = 0;
};

} // namespace

KELVARN_PLUGIN_EXPORT void PSU_CreateObjects(ILogic** logic, IGui** gui)
{
    *logic = new SoakLogic();
    *gui = new SoakGui();
}

KELVARN_PLUGIN_EXPORT void PSU_DeleteObjects(ILogic* logic, IGui* gui)
{
    delete static_cast<SoakLogic*>(logic);
    delete static_cast<SoakGui*>(gui);
}
