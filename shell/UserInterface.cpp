// The application object: construction in its fixed order, the accessors, the
// language switch, the logging forwards and the helper program.

#include "shell/UserInterface.h"

#include "config/EventLog.h"
#include "config/SystemManager.h"
#include "gui/DefaultGui.h"
#include "gui/DefaultLogic.h"
#include "gui/TemporaryFile.h"
#include "lcommon/system/File.h"
#include "lcommon/system/SystemManager.h"
#include "lcommon/system/UApi.h"
#include "remotecontrol/RequestProcessorForUserInterface.h"
#include "shell/HelperLaunch.h"
#include "shell/ModeFlags.h"
#include "shell/StartupTrace.h"

#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

// Builds the application object step by step, serves the rest of the process from it and takes it
// down again. CreateInstance runs the constructor, which publishes the instance and lets Construct
// load the GUI, the overlay, the settings, the strings and the language, later steps using the
// results of earlier ones. With a plug-in, m_gui is a PluginBoundary whose calls go through
// CallPlugin, which gives foreign exceptions a reportable form. ReleaseGui undoes LoadGui, on
// destruction as well as after a failed construction, and may park the plug-in's module in
// g_moduleKeptForReport.
UserInterface* UserInterface::g_instance = nullptr;
// Static because it has to outlive the instance: ReleaseGui fills it while the instance is being
// destroyed or its construction is failing.
LCommon::System::ModuleHandle UserInterface::g_moduleKeptForReport;

namespace
{

const wchar_t kRichEditModuleName[] = L"Riched20.dll";
const wchar_t kPluginFileName[] = L"tavix.gui";
const wchar_t kCoreModuleFileName[] = L"yrdalume.x64";
const wchar_t kStringBlockFileName[] = L"tavix.msg";
const wchar_t kOverlayStringBlockName[] = L"Strings.msg";
const wchar_t kLanguageSettingName[] = L"Protection.Gui.LanguageId";
// In force until SetLanguage gives the overlay the chosen language. The overlay needs a language
// earlier than that, because it is initialised before the string blocks from which the default is
// selected.
const unsigned int kOverlayDefaultLanguage = 0x409;

// What the default-language choice asks of the process.
struct LanguageEnvironment
{
    static bool IsGuiAvailable() { return g_guiAvailable != 0; }
    static unsigned int GetUserDefaultLanguage() { return GetUserDefaultLangID(); }
    static unsigned int GetSystemDefaultLanguage() { return GetSystemDefaultLangID(); }
};

// Loads a library of the system from the system directory only, so that a file
// of the same name beside the executable or in the current directory is never
// taken instead. Systems that do not know the search flag get the full path.
HMODULE LoadSystemLibrary(const wchar_t* name)
{
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // This error is how LoadLibraryExW rejects a flag it does not know. After any other failure
    // the null result stands and no second attempt is made.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
    {
        wchar_t directory[MAX_PATH];
        const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
        // GetSystemDirectoryW returns 0 on failure and the required size when the buffer is too
        // small; in both cases module stays null, which Construct turns into an exception.
        if (length > 0 && length < MAX_PATH)
        {
            LUnicodeString path = LCommon::System::File::MakeDirectoryPath(LUnicodeString(directory)) + name;
            module = LoadLibraryW(path.Str());
        }
    }
    return module;
}

// FindFirstFileW looks the name up in its directory without opening the file, so a file that this
// process may not read is still found. LoadGui uses this to tell an absent plug-in from one that
// is there but fails to load.
bool FileExists(const LUnicodeString& path)
{
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(path.Str(), &data);
    if (h == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    L_ASSERT_TEXT(FindClose(h), "FindClose( h )");
    return true;
}

// The longest part of a foreign exception's own text that its report keeps (the
// report drops messages of 1,024 characters or more).
const size_t kForeignTextLimit = 512;

// An exception that is not an LBaseException, caught where it left the plug-in,
// as the LBaseException that is reported in its place: it names the module, the
// operation and, for a standard exception, its class and its text.
LUnicodeStringException ForeignException(const LUnicodeString& module, const char* operation,
                                         const std::exception* exception)
{
    LUnicodeString message = LUnicodeString::Format(LW("Module %1!s! raised an exception that is not an "
                                                       "LBaseException in %2!s!"),
                                                    module.Str(), LUnicodeString(operation).Str());
    if (exception != nullptr)
    {
        // typeid on the dereferenced pointer yields the class that was actually thrown, not
        // std::exception, because that class is polymorphic.
        const LUnicodeString type(LGetRunTimeClassName(typeid(*exception)));
        // A std::string must not be built from a null pointer, so a null text becomes an empty
        // one, and an empty one adds nothing after the class name.
        const std::string what = exception->what() != nullptr ? exception->what() : "";
        message += LUnicodeString(LW(": ")) + type;
        if (!what.empty())
        {
            message += LUnicodeString(LW(": ")) + LUnicodeString(what.substr(0, kForeignTextLimit).c_str());
        }
    }
    // The operation name stands where other throws give their function, and the line is 0 because
    // the place inside the plug-in is not known.
    return LUnicodeStringException(message, operation, 0);
}

// Runs a call into the plug-in. Its LBaseExceptions pass unchanged (the two
// modules share them); anything else it throws would end the process through
// std::terminate, with no report, and leaves as the exception above.
template <class Call>
auto CallPlugin(const LUnicodeString& module, const char* operation, Call&& call) -> decltype(call())
{
    try
    {
        // Returning the call's result also compiles when the call returns void, so one template
        // serves operations with and without a result.
        return call();
    }
    catch (LBaseException&)
    {
        // A bare throw passes on the original object, so its derived class is still there for
        // handlers further out that catch by type.
        throw;
    }
    catch (const std::exception& e)
    {
        throw ForeignException(module, operation, &e);
    }
    catch (...)
    {
        // A thrown value that is no std::exception, an int for example, offers neither class name
        // nor text; the message then ends with the operation.
        throw ForeignException(module, operation, nullptr);
    }
}

// The executable's side of the plug-in's GUI object: each operation is passed on
// through CallPlugin.
class PluginBoundary final : public IGui
{
public:
    PluginBoundary(IGui& gui, const LUnicodeString& module) : m_gui(gui), m_module(module) {}

    void SetLogic(ILogic* logic) override
    {
        // The logic pointer is handed through without a wrapper of its own: it comes from the same
        // PSU_CreateObjects call as the GUI object that receives it.
        CallPlugin(m_module, "IGui::SetLogic", [&] { m_gui.SetLogic(logic); });
    }
    void HidePage() override
    {
        CallPlugin(m_module, "IGui::HidePage", [&] { m_gui.HidePage(); });
    }
    int IsWindowShown() override
    {
        return CallPlugin(m_module, "IGui::IsWindowShown", [&] { return m_gui.IsWindowShown(); });
    }
    PseString FormatVersion() override
    {
        return CallPlugin(m_module, "IGui::FormatVersion", [&] { return m_gui.FormatVersion(); });
    }
    PseString FormatErrorCode(unsigned int status) override
    {
        return CallPlugin(m_module, "IGui::FormatErrorCode", [&] { return m_gui.FormatErrorCode(status); });
    }
    PseString FormatVersionAndErrorCode(unsigned int status) override
    {
        return CallPlugin(m_module, "IGui::FormatVersionAndErrorCode",
                          [&] { return m_gui.FormatVersionAndErrorCode(status); });
    }
    unsigned int ShowErrorWindow(unsigned int status, unsigned int button1, unsigned int button2,
                                 unsigned int flags, const wchar_t* extra, bool reserved) override
    {
        return CallPlugin(
            m_module, "IGui::ShowErrorWindow",
            [&] { return m_gui.ShowErrorWindow(status, button1, button2, flags, extra, reserved); });
    }
    unsigned int ShowErrorWindowSimple(const wchar_t* text, const wchar_t* details,
                                       const wchar_t* reportDetails, unsigned int button1,
                                       unsigned int button2, unsigned int flags, bool reserved) override
    {
        return CallPlugin(m_module, "IGui::ShowErrorWindowSimple",
                          [&] {
                              return m_gui.ShowErrorWindowSimple(text, details, reportDetails, button1,
                                                                 button2, flags, reserved);
                          });
    }
    bool IsProgressBarWindowShown() override
    {
        return CallPlugin(m_module, "IGui::IsProgressBarWindowShown",
                          [&] { return m_gui.IsProgressBarWindowShown(); });
    }
    void ShowProgressBarWindow(unsigned int titleId, unsigned int textId) override
    {
        CallPlugin(m_module, "IGui::ShowProgressBarWindow",
                   [&] { m_gui.ShowProgressBarWindow(titleId, textId); });
    }
    void FillProgressBarWindow(unsigned int milliseconds) override
    {
        CallPlugin(m_module, "IGui::FillProgressBarWindow",
                   [&] { m_gui.FillProgressBarWindow(milliseconds); });
    }
    void AnimateProgressBarWindow(unsigned int milliseconds) override
    {
        CallPlugin(m_module, "IGui::AnimateProgressBarWindow",
                   [&] { m_gui.AnimateProgressBarWindow(milliseconds); });
    }
    unsigned int ShowStartupWindow(unsigned int options, unsigned int reserved1,
                                   unsigned int reserved2) override
    {
        return CallPlugin(m_module, "IGui::ShowStartupWindow",
                          [&] { return m_gui.ShowStartupWindow(options, reserved1, reserved2); });
    }
    // The three ShowReportWindow overloads give CallPlugin the same operation name, so a report
    // does not show which of them failed.
    void ShowReportWindow(const wchar_t* text, unsigned int helpTopic, unsigned int flags) override
    {
        CallPlugin(m_module, "IGui::ShowReportWindow",
                   [&] { m_gui.ShowReportWindow(text, helpTopic, flags); });
    }
    void ShowReportWindow(unsigned int textId, unsigned int helpTopic, unsigned int flags) override
    {
        CallPlugin(m_module, "IGui::ShowReportWindow",
                   [&] { m_gui.ShowReportWindow(textId, helpTopic, flags); });
    }
    void ShowReportWindow(unsigned int textId, unsigned int helpTopic) override
    {
        CallPlugin(m_module, "IGui::ShowReportWindow", [&] { m_gui.ShowReportWindow(textId, helpTopic); });
    }
    void SetLanguageInformation(const LanguageInformation* languages, unsigned int count,
                                unsigned int selected) override
    {
        CallPlugin(m_module, "IGui::SetLanguageInformation",
                   [&] { m_gui.SetLanguageInformation(languages, count, selected); });
    }

private:
    // Not owned: ReleaseGui deletes this wrapper first and then gives the object itself back to
    // the plug-in through PSU_DeleteObjects.
    IGui& m_gui;
    const LUnicodeString m_module;
};

// The context has to be the address of a MultilanguageStringBlockReader, as PassLanguageList
// supplies it; the cast cannot check that.
LUnicodeString LanguageNameFromBlocks(unsigned int language, void* context)
{
    return static_cast<MultilanguageStringBlockReader*>(context)->GetLanguageName(language);
}

// Shown when the shell ran the helper without creating a process.
void ShowHelperNotice(void* context)
{
    // The context is the instance that RunHelperInternal passes along. Without GUI the notice is
    // dropped, not logged.
    if (g_guiAvailable != 0)
    {
        static_cast<UserInterface*>(context)->GetGui().ShowReportWindow(0x32B6u, 1u);
    }
}

} // namespace

// ---- Singleton -------------------------------------------------------------------

void UserInterface::CreateInstance()
{
    L_ASSERT_TEXT(!g_instance, "!g_instance");
    // The constructor publishes the instance itself, and withdraws it again
    // when the construction fails.
    new UserInterface();
    // Not reached when the constructor throws, so remotecontrol/ is handed a completely
    // constructed instance or none.
    RemoteControl::SetUserInterfaceProcess(g_instance);
}

void UserInterface::DeleteInstance()
{
    L_ASSERT_TEXT(g_instance, "g_instance");
    // Withdrawn ahead of the deletion, so that remotecontrol/ is no longer pointed at an instance
    // whose members are being destroyed.
    RemoteControl::SetUserInterfaceProcess(nullptr);
    // The destructor withdraws the instance once the GUI objects are gone, also
    // when their deletion throws.
    delete g_instance;
}

// The instance may still be under construction when this returns it. GetGui and GetLogic, for
// example, assert until LoadGui has set their pointers.
UserInterface& UserInterface::Instance()
{
    L_ASSERT_TEXT(g_instance, "g_instance");
    return *g_instance;
}

// True from before Construct runs, so it does not tell whether the settings, the strings or the
// language are ready.
bool UserInterface::HasInstance()
{
    return g_instance != nullptr;
}

// ---- Construction and destruction --------------------------------------------------

UserInterface::UserInterface()
    : m_currentLanguage(0), m_gui(nullptr), m_pluginGui(nullptr), m_logic(nullptr), m_createObjects(nullptr),
      m_deleteObjects(nullptr)
{
    // The plug-in's objects call the exports while they are created and
    // connected: the instance is theirs from now on.
    g_instance = this;
    // An object whose constructor throws gets no destructor call, so the pointer published above
    // has to be withdrawn here; otherwise it would refer to freed storage.
    try
    {
        Construct();
    }
    catch (LBaseException& e)
    {
        g_instance = nullptr;
        // The exception is caught by reference and rethrown bare, so the caller record added here
        // travels on with it.
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
    catch (...)
    {
        g_instance = nullptr;
        throw;
    }
}

// The order of the steps carries dependencies: LoadStringBlocks may fall back on the overlay, the
// default language is selected from the loaded blocks, and the language list marks the language
// that SetLanguage has just made current. Moving a step means checking what it reads from the
// earlier ones.
void UserInterface::Construct()
{
    try
    {
        // Loading the library registers the rich-edit window classes, so it has to come before any
        // GUI object that may create such a control.
        m_richEditModule.reset(LoadSystemLibrary(kRichEditModuleName));
        if (!m_richEditModule)
        {
            throw LUnicodeStringException(
                LUnicodeString::Format(LW("Unable to load module %1!s!"), kRichEditModuleName),
                __PRETTY_FUNCTION__, __LINE__);
        }
        StartupTrace::Mark("rich edit");

        // MakeDirectoryPath supplies the trailing backslash, so file names are appended to this
        // directly, here and in LoadGui.
        const LUnicodeString programDirectory =
            LCommon::System::File::MakeDirectoryPath(LCommon::System::File::GetDirectory(
                LCommon::System::Manager::Instance().GetProgramModulePathName()));
        LoadGui(programDirectory);
        StartupTrace::Mark("gui objects");
        // LoadGui leaves m_pluginGui null when it falls back to the built-in objects, which makes
        // the pointer the test for a plug-in.
        if (m_pluginGui != nullptr)
        {
            // The plug-in's logic gets the plug-in's own GUI object.
            CallPlugin(m_pluginModulePath, "ILogic::SetGui", [this] { m_logic->SetGui(m_pluginGui); });
        }
        else
        {
            m_logic->SetGui(m_gui);
        }
        // In this direction a plug-in is called through the boundary object, which does its own
        // exception translation, so no CallPlugin is needed here.
        m_gui->SetLogic(m_logic);

        // Has to be known before the overlay is initialised and before LoadStringBlocks, which
        // both use this path.
        m_modulePathName = SystemManager::GetModulePathName(nullptr);

        m_coreModulePathName = programDirectory + kCoreModuleFileName;
        try
        {
            // The assignment takes place only if the resolution succeeds, so after a denied access
            // the member keeps the path set above. Other exceptions are not tolerated and fail the
            // construction.
            m_coreModulePathName = LCommon::System::File::ResolveSubstDriveInFullPath(m_coreModulePathName);
        }
        catch (LCommon::System::File::AccessDeniedException&)
        {
            // The unresolved path still names the file.
        }
        // Derived from the path after its resolution, so that the working directory and the module
        // handed to the helper call agree even if the program was started from a substituted
        // drive.
        m_helperDirectory = LCommon::System::File::MakeDirectoryPath(
            LCommon::System::File::GetDirectory(m_coreModulePathName));
        StartupTrace::Mark("module paths");

        m_overlayManager.Initialize(m_modulePathName, SystemManager::GetNativePlatformId(),
                                    kOverlayDefaultLanguage);
        StartupTrace::Mark("overlay");
        // A first snapshot, built while no string block is loaded and the language is still 0. It
        // gives SelectDefaultLanguage settings to work with; SetLanguage builds it again once
        // localized texts can be found.
        m_settings.InitializeSettingsWith([this](unsigned int id) { return LoadString(id); });
        StartupTrace::Mark("settings");

        LoadStringBlocks();
        StartupTrace::Mark("string blocks");
        m_stringBlocks.SelectDefaultLanguage<LanguageEnvironment>(m_settings);
        SetLanguage(m_stringBlocks.GetDefaultLanguage());
        StartupTrace::Mark("language");
        PassLanguageList();
        StartupTrace::Mark("language list");

        if (g_partnerMode)
        {
            // Kept as the last step because it blocks until the partner has connected: by then the
            // GUI, the strings and the language are in place for its requests.
            m_transceiver =
                RemoteControl::Transceiver::CreateSecondaryTransceiverAndWaitForConnection(g_hostProcessId);
            // Installed before RunPartnerSession enables incoming requests, so that a processor is
            // there when the first one is handled.
            m_transceiver->SetRequestProcessor(
                RemoteControl::RequestProcessorForUserInterface::ProcessRequest);
            // A terminate request ends the process without the clean-up of its other ends: the
            // temporary files that would go with the GUI go before it.
            m_transceiver->SetTerminateHook(&TemporaryFile::RemoveFilesOfProcess);
        }
    }
    catch (...)
    {
        // Nothing of the GUI may outlive a failed construction. (When the release
        // itself throws, the rich-edit library goes with the members.)
        ReleaseGui(true);
        // Comes after ReleaseGui, since GUI objects may hold rich-edit windows until they are
        // deleted, and those need the library's code.
        m_richEditModule.reset();
        throw;
    }
}

UserInterface::~UserInterface()
{
    try
    {
        try
        {
            // No exception is pending on this path, so a plug-in that deletes its objects without
            // throwing is unloaded at once.
            ReleaseGui(false);
        }
        catch (...)
        {
            m_richEditModule.reset();
            g_instance = nullptr;
            throw;
        }
        m_richEditModule.reset();
        // The strings, the string blocks, the overlay reader, the transceiver (the last
        // reference closes the pipe) and the settings go in the reverse order of their
        // declaration; nothing calls the exports any more.
        g_instance = nullptr;
    }
    L_CATCH_ADD_CALLER()
}

// Freeing the module unmaps its code and data, so no exception that came from the plug-in may
// still be alive, not even in an enclosing handler.
void UserInterface::ReleaseModulesKeptForReport()
{
    g_moduleKeptForReport.reset();
}

// There are three outcomes. A plug-in with both entry points and both objects is used; an absent
// one is replaced by the built-in objects; anything else throws. Members are filled as soon as
// their values are known, so that after a throw ReleaseGui, called by Construct, can undo a load
// that got only halfway.
void UserInterface::LoadGui(const LUnicodeString& programDirectory)
{
    const LUnicodeString path = programDirectory + kPluginFileName;
    m_pluginModule.reset(LoadLibraryU(path.Str()));
    if (m_pluginModule)
    {
        // GetProcAddress knows nothing of the signature, so the typedefs in the header must match
        // what the plug-in exports; a mismatch shows neither at compile time nor here.
        m_createObjects = reinterpret_cast<CreateObjectsFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_pluginModule.get(), "PSU_CreateObjects")));
        m_deleteObjects = reinterpret_cast<DeleteObjectsFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_pluginModule.get(), "PSU_DeleteObjects")));
        // Both are required before anything is created: without the delete function the plug-in's
        // objects could not be given back.
        if (m_createObjects == nullptr || m_deleteObjects == nullptr)
        {
            throw LUnicodeStringException(
                LUnicodeString::Format(LW("Unable to locate required exports in module %1!s!"), path.Str()),
                __PRETTY_FUNCTION__, __LINE__);
        }
        // Set ahead of the first call into the plug-in, because ReleaseGui names this path if
        // PSU_DeleteObjects raises a foreign exception.
        m_pluginModulePath = path;
        // The plug-in writes straight into the members. If it throws after storing one object,
        // ReleaseGui still finds that one and hands it back.
        CallPlugin(path, "PSU_CreateObjects", [this] { m_createObjects(&m_logic, &m_pluginGui); });
        // One object without the other counts as a failure too; ReleaseGui then passes the
        // existing one to PSU_DeleteObjects with null for its counterpart.
        if (m_logic == nullptr || m_pluginGui == nullptr)
        {
            throw LUnicodeStringException(
                LUnicodeString::Format(LW("Module %1!s! did not create its objects"), path.Str()),
                __PRETTY_FUNCTION__, __LINE__);
        }
        m_gui = new PluginBoundary(*m_pluginGui, path);
        return;
    }

    // Has to be read before FileExists runs, whose own system calls may overwrite the thread's
    // last error.
    const DWORD error = GetLastError();
    // Windows also reports ERROR_MOD_NOT_FOUND when the plug-in is present but a library it
    // depends on is missing, so that case ends in the built-in GUI as well. A file that is there
    // and fails with another code, such as one built for a different processor, is an error.
    if (FileExists(path) && error != ERROR_MOD_NOT_FOUND)
    {
        throw LUnicodeStringException(
            LUnicodeString::Format(LW("Unable to load module %1!s!, error code %2!d!"), path.Str(),
                                   static_cast<int>(error)),
            __PRETTY_FUNCTION__, __LINE__);
    }
    // Stored before DefaultGui is constructed, so that ReleaseGui deletes the logic if that
    // constructor throws.
    m_logic = new DefaultLogic();
    m_gui = new DefaultGui();
}

void UserInterface::ReleaseGui(bool exceptionPending)
{
    // The members are emptied before anything is deleted. A call that comes in through GetGui or
    // GetLogic meanwhile meets their assertion, not a half-destroyed object.
    ILogic* logic = m_logic;
    IGui* gui = m_gui;
    m_logic = nullptr;
    m_gui = nullptr;
    if (m_pluginModule)
    {
        // Only the wrapper is deleted here, through the class it was created as; from the next
        // line on, gui is the plug-in's own object, which PSU_DeleteObjects expects. After a load
        // that failed early the wrapper is null and the deletion does nothing.
        delete static_cast<PluginBoundary*>(gui);
        gui = m_pluginGui;
        m_pluginGui = nullptr;
        // This local owner decides what becomes of the plug-in: it unloads the module when the
        // block is left, unless one of the paths below has moved it to g_moduleKeptForReport.
        LCommon::System::ModuleHandle module(std::move(m_pluginModule));
        DeleteObjectsFunction deleteObjects = m_deleteObjects;
        m_createObjects = nullptr;
        m_deleteObjects = nullptr;
        try
        {
            // The function is null when the exports were not found, and both objects are null when
            // PSU_CreateObjects stored nothing; either way there is nothing to hand back.
            if (deleteObjects != nullptr && (logic != nullptr || gui != nullptr))
            {
                CallPlugin(m_pluginModulePath, "PSU_DeleteObjects", [&] { deleteObjects(logic, gui); });
            }
        }
        catch (...)
        {
            // CallPlugin lets the plug-in's LBaseExceptions through unchanged, so unloading now
            // could take away code and data that the passing exception still needs.
            g_moduleKeptForReport = std::move(module);
            throw;
        }
        // The objects are gone, but Construct is still handling the exception that made it fail,
        // and that one may have come from the plug-in.
        if (exceptionPending)
        {
            g_moduleKeptForReport = std::move(module);
        }
        return;
    }
    // Reached without a plug-in. If construction failed before LoadGui created anything, both
    // pointers are null and the deletions do nothing.
    delete static_cast<DefaultLogic*>(logic);
    // Its destructor ends the GUI thread before the object's storage is freed.
    delete static_cast<DefaultGui*>(gui);
}

// The file beside the executable takes precedence and the overlay's block is the reserve. An
// exception raised while fetching or adding the reserve is not caught here and makes the whole
// construction fail.
void UserInterface::LoadStringBlocks()
{
    try
    {
        const LUnicodeString path =
            LCommon::System::File::MakeDirectoryPath(LCommon::System::File::GetDirectory(m_modulePathName)) +
            kStringBlockFileName;
        m_stringBlocks.AddBlock(SystemManager::ReadEntireFile(path));
    }
    catch (LBaseException&)
    {
        // A missing, unreadable or damaged file: the overlay's block serves.
        m_stringBlocks.AddBlock(m_overlayManager.GetOverlay(LUnicodeString(kOverlayStringBlockName)));
    }
}

// Entries are appended to whatever the list already holds; PassLanguageList hands in an empty one.
void UserInterface::BuildLanguageList(const LArray<unsigned int, unsigned int&, 16>& languages,
                                      unsigned int currentLanguage, LanguageNameFunction names, void* context,
                                      LanguageList& list, unsigned int& selected)
{
    // Remains 0 when the current language is not among the ids, so the first entry then counts as
    // the selected one.
    selected = 0;
    for (unsigned int i = 0; i < languages.GetCount(); ++i)
    {
        const unsigned int language = languages[i];
        if (language == currentLanguage)
        {
            // The index is taken from the list, not from i, because skipped ids shift the two
            // apart. With the ids 0x409, 0xFC09, 0x407 and 0x407 as the current language, the list
            // holds 0x409 and 0x407, and selected becomes 1 although i is 2.
            selected = list.GetCount();
        }
        else if (language == kNoGuiLanguage)
        {
            continue;
        }
        LanguageListEntry entry;
        entry.m_name = names(language, context);
        entry.m_languageId = language;
        list.Add(entry);
    }
}

void UserInterface::PassLanguageList()
{
    LArray<unsigned int, unsigned int&, 16> languages;
    m_stringBlocks.GetLanguageSet(languages);
    LanguageList list;
    unsigned int selected = 0;
    BuildLanguageList(languages, m_currentLanguage, LanguageNameFromBlocks, &m_stringBlocks, list, selected);

    LClassArray<IGui::LanguageInformation> information;
    for (unsigned int i = 0; i < list.GetCount(); ++i)
    {
        IGui::LanguageInformation entry;
        // Str() refers to characters held by the list's entry, so the list must stay alive and
        // unchanged until SetLanguageInformation has returned.
        entry.m_name = list[i].m_name.Str();
        entry.m_languageId = list[i].m_languageId;
        information.Add(entry);
    }
    // Taking the address of element 0 needs at least one element; an empty list is passed as null
    // with a count of 0.
    m_gui->SetLanguageInformation(information.GetCount() ? &information[0] : nullptr, information.GetCount(),
                                  selected);
}

// ---- Accessors -----------------------------------------------------------------------

IGui& UserInterface::GetGui()
{
    L_ASSERT_TEXT(m_gui != nullptr, "m_gui != NULL");
    return *m_gui;
}

ILogic& UserInterface::GetLogic()
{
    L_ASSERT_TEXT(m_logic != nullptr, "m_logic != NULL");
    return *m_logic;
}

// The language is read at each call, so a text fetched after SetLanguage is in the new language,
// while strings fetched earlier stay as they are.
LUnicodeString UserInterface::LoadString(unsigned int id) const
{
    return m_stringBlocks.LoadStringW(m_currentLanguage, id);
}

unsigned int UserInterface::GetHostProcessId() const
{
    return g_hostProcessId;
}

// The order matters: rebuilding the settings calls LoadString, which reads m_currentLanguage, so
// that is assigned first. The language id is stored after the rebuild, which could otherwise
// replace it. If a step throws, the earlier ones are not undone.
void UserInterface::SetLanguage(unsigned int language)
{
    try
    {
        m_currentLanguage = language;
        m_overlayManager.SetLanguage(language);
        m_settings.InitializeSettingsWith([this](unsigned int id) { return LoadString(id); });
        m_settings.SetInteger(LUnicodeString(kLanguageSettingName), language);
    }
    L_CATCH_ADD_CALLER()
}

// ---- Logging -------------------------------------------------------------------------

void UserInterface::LogError(const LUnicodeString& text)
{
    // With a GUI there is normally no event log and the text is lost, which is why Run chooses
    // between a window and this call by g_guiAvailable.
    if (EventLog::HasInstance())
    {
        EventLog::Instance().LogError(text.Str());
    }
}

void UserInterface::LogInformation(const LUnicodeString& text)
{
    if (EventLog::HasInstance())
    {
        EventLog::Instance().LogInformation(text.Str());
    }
}

void UserInterface::LogWarning(const LUnicodeString& text)
{
    if (EventLog::HasInstance())
    {
        EventLog::Instance().LogWarning(text.Str());
    }
}

// ---- The helper program ----------------------------------------------------------------

unsigned int UserInterface::RunHelper(LUnicodeString parameters, unsigned int cancelAllowed)
{
    // The empty application name selects the core module. For the event-log registration, Run
    // passes "/eventlog:register" and 1, so a refused elevation prompt comes back as 0xE2000014
    // and becomes the exit code of this process.
    return RunHelperInternal(LUnicodeString(), parameters, cancelAllowed, 0);
}

unsigned int UserInterface::RunHelperInternal(LUnicodeString application, LUnicodeString parameters,
                                              unsigned int cancelAllowed, unsigned int)
{
    // The caller record of this function is added by RunHelperProgram.
    if (application.IsEmpty())
    {
        // The parameter is passed by value, so filling it in does not touch the caller's string.
        application = m_coreModulePathName;
    }
    // The helper directory is the core module's, even if another application was named. The last
    // argument is the context that ShowHelperNotice casts back to UserInterface, so the two have
    // to be changed together.
    return RunHelperProgram(application, parameters, m_helperDirectory, cancelAllowed, ShowHelperNotice,
                            this);
}
