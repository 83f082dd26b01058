// A GUI plug-in "tavix.gui" for the tests: it replaces the built-in GUI, calls
// back into the executable's exports and shares its exceptions.
//
//   ShowStartupWindow     returns 1 (the user cancelled): the process ends with 0.
//   ShowReportWindow(text) (the usage text of "/help") calls the exports, catches
//                         the exception that PSE_ThrowStringException raises in
//                         the executable, and then raises an LMessageException
//                         of its own that tells what it saw; the executable's
//                         handler shows it in the unhandled-exception report.
//   PSU_DeleteObjects     writes "deleted.txt" beside the plug-in file, so that a
//                         test can see that the objects were destroyed.
//
// While the objects are created, connected, given the language list and deleted,
// the plug-in asks the executable for the current language and appends what it
// got to "exports.txt" beside the plug-in file ("<step> <language>", or
// "<step> failed" when the export raised an exception).
//
// Files that a test puts beside the plug-in make it fail on purpose, with
// exceptions that live in the plug-in's own memory:
//   "throw-in-language-information"  SetLanguageInformation raises, through
//                                    PSE_ThrowStringException, an exception whose
//                                    location text belongs to the plug-in;
//   "throw-in-delete"                PSU_DeleteObjects raises an exception of the
//                                    plug-in's own class;
//   "throw-runtime-error"            ShowReportWindow(text) raises a std::runtime_error
//                                    instead of its LMessageException;
//   "throw-int"                      ShowReportWindow(text) raises an int;
//   "throw-in-create"                PSU_CreateObjects raises a std::invalid_argument.

#include "lcommon/core/LException.h"
#include "sdk/Exports.h"
#include "tests/support/Text.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>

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

bool Requested(const wchar_t* name)
{
    return GetFileAttributesW((PluginDirectory() + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Appends "<step> <current language>" to exports.txt.
void RecordCurrentLanguage(const char* step)
{
    std::string line = step;
    try
    {
        line += " " + std::to_string(PSE_GetCurrentLanguage());
    }
    catch (LBaseException&)
    {
        line += " failed";
    }
    line += "\r\n";
    const std::wstring path = PluginDirectory() + L"exports.txt";
    HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }
}

// Location texts of the plug-in's own exceptions: they live in the plug-in's image.
const char kLanguageInformationLocation[] = "void TestGui::SetLanguageInformation(const struct "
                                            "IGui::LanguageInformation *,unsigned int,unsigned int)";
const char kDeleteObjectsLocation[] = "void __cdecl PSU_DeleteObjects(class ILogic *,class IGui *)";

// An exception class of the plug-in: its virtual table and its type information
// are the plug-in's.
class PluginException : public LUnicodeStringException
{
public:
    PluginException(const wchar_t* message, const char* location, unsigned int line)
        : LUnicodeStringException(LUnicodeString(message), location, line)
    {
    }
};

class TestLogic final : public ILogic
{
public:
    void SetGui(IGui* gui) override { m_gui = gui; }
    IGui* m_gui = nullptr;
};

class TestGui final : public IGui
{
public:
    void SetLogic(ILogic* logic) override
    {
        m_logic = logic;
        RecordCurrentLanguage("SetLogic");
    }
    void HidePage() override {}
    int IsWindowShown() override { return 0; }
    PseString FormatVersion() override { return PseString{nullptr}; }
    PseString FormatErrorCode(unsigned int) override { return PseString{nullptr}; }
    PseString FormatVersionAndErrorCode(unsigned int) override { return PseString{nullptr}; }
    unsigned int ShowErrorWindow(unsigned int, unsigned int, unsigned int, unsigned int, const wchar_t*,
                                 bool) override
    {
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

    void ShowReportWindow(const wchar_t* text, unsigned int, unsigned int) override
    {
        if (Requested(L"throw-runtime-error"))
        {
            throw std::runtime_error("the plug-in's report window failed");
        }
        if (Requested(L"throw-int"))
        {
            throw 42;
        }
        // An exception raised in the executable, caught here.
        std::string caught = "nothing";
        try
        {
            PSE_ThrowStringException(L"thrown by the executable", "PluginLocation", 31);
        }
        catch (LUnicodeStringException& e)
        {
            const LUnicodeString& message = e.GetMessageText();
            caught =
                TestSupport::Utf8(message) + " at " + e.GetLocation() + ":" + std::to_string(e.GetLine());
        }

        PseStringHolder module(PSE_GetUserInterfaceModulePathName());
        const std::wstring modulePath(module.Get());
        const std::string moduleName = TestSupport::Narrow(modulePath.substr(modulePath.rfind(L'\\') + 1));
        const bool usage = text != nullptr && wcsncmp(text, L"Usage:", 6) == 0;

        char message[256];
        std::snprintf(message, sizeof(message),
                      "plug-in caught [%s]; module %s; gui %u; languages %u; usage %d", caught.c_str(),
                      moduleName.c_str(), PSE_IsGuiAvailable(), m_languageCount, usage ? 1 : 0);
        // An exception raised here, for the executable's handler.
        throw LMessageException(
            message, "void TestGui::ShowReportWindow(const wchar_t *,unsigned int,unsigned int)", __LINE__);
    }
    void ShowReportWindow(unsigned int, unsigned int, unsigned int) override {}
    void ShowReportWindow(unsigned int, unsigned int) override {}
    void SetLanguageInformation(const LanguageInformation*, unsigned int count, unsigned int) override
    {
        m_languageCount = count;
        RecordCurrentLanguage("SetLanguageInformation");
        if (Requested(L"throw-in-language-information"))
        {
            PSE_ThrowStringException(L"thrown while the languages were passed", kLanguageInformationLocation,
                                     77);
        }
    }

    ILogic* m_logic = nullptr;
    unsigned int m_languageCount = 0;
};

} // namespace

KELVARN_PLUGIN_EXPORT void PSU_CreateObjects(ILogic** logic, IGui** gui)
{
    RecordCurrentLanguage("PSU_CreateObjects");
    if (Requested(L"throw-in-create"))
    {
        throw std::invalid_argument("no objects today");
    }
    *logic = new TestLogic();
    *gui = new TestGui();
}

KELVARN_PLUGIN_EXPORT void PSU_DeleteObjects(ILogic* logic, IGui* gui)
{
    RecordCurrentLanguage("PSU_DeleteObjects");
    delete static_cast<TestLogic*>(logic);
    delete static_cast<TestGui*>(gui);
    const std::wstring marker = PluginDirectory() + L"deleted.txt";
    HANDLE file =
        CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        CloseHandle(file);
    }
    if (Requested(L"throw-in-delete"))
    {
        throw PluginException(L"thrown by PSU_DeleteObjects", kDeleteObjectsLocation, 99);
    }
}
