#pragma once

// The process's application object.
//
// One instance exists strictly between UserInterface::CreateInstance and
// UserInterface::DeleteInstance (both called by WinMain on the first thread).
// It gathers what the rest of the process reaches through it: the settings
// snapshot, the resource overlay of the executable, the string blocks and the
// current language, the GUI (from the plug-in "tavix.gui" beside the
// executable, or the built-in one), the paths of this executable and of the
// core module, and, in partner mode, the transceiver connected to the partner.
//
// The start-up helpers InitializeGlobalModeFlags and InitializeEventLog run
// before the instance exists: they derive the process-wide mode flags (see
// ModeFlags.h) from the command line and create the event log when the process
// runs without GUI.
//
// The accessors may be called from any thread once the instance exists.

// windows.h first: it turns LoadString into LoadStringW for every includer alike.
#include <windows.h>

#include "config/Config.h"
#include "lcommon/core/LArray.h"
#include "lcommon/core/LClassArray.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LObject.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/HandleOwner.h"
#include "remotecontrol/Transceiver.h"
#include "remotecontrol/UserInterfaceProcess.h"
#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/OverlayManager.h"
#include "sdk/IGui.h"
#include "sdk/ILogic.h"

class UserInterface : public LObject, public RemoteControl::IUserInterfaceProcess
{
public:
    // The entry points of a GUI plug-in.
    typedef void (*CreateObjectsFunction)(ILogic** logic, IGui** gui);
    typedef void (*DeleteObjectsFunction)(ILogic* logic, IGui* gui);

    // The exit code of a failure of this process.
    static const unsigned int kFailureExitCode = 0xC0000001u;
    // The language used when no GUI is available.
    static const unsigned int kNoGuiLanguage = 0xFC09;

    // ---- Start-up, before the instance exists ------------------------------------

    // Sets g_partnerMode and g_hostProcessId from the arguments (argv[0] is the
    // program path) and g_guiAvailable from the existence of the no-GUI event.
    // An unexpected error while looking for the event throws
    // LUnicodeStringException "OpenEvent failed with unexpected error code N".
    static void InitializeGlobalModeFlags(unsigned int argc, const wchar_t* argv[]);

    // Creates the EventLog with the source "Brenwick" when no GUI is available.
    // When that fails, g_guiAvailable is set back to 1 so that the failure can be
    // reported in a message box.
    static void InitializeEventLog();

    // ---- The instance ------------------------------------------------------------

    // An existing instance is the fatal assertion "!g_instance". In partner mode
    // this blocks until the partner has connected and identified itself. The
    // instance is reachable (Instance) from the start of its construction, so
    // that the GUI objects can use the exports while they are being created; once
    // constructed it is also handed to remotecontrol/ (SetUserInterfaceProcess).
    static void CreateInstance();
    // No instance is the fatal assertion "g_instance". The instance stays
    // reachable until the GUI objects are gone.
    static void DeleteInstance();
    static UserInterface& Instance();
    static bool HasInstance();

    // Carries out the command of the command line; the result is the exit code.
    unsigned int Run(unsigned int argc, const wchar_t* argv[]);

    // ---- Accessors ---------------------------------------------------------------

    IGui& GetGui() override;
    ILogic& GetLogic();
    // Null unless the process runs in partner mode.
    LPtrRef<RemoteControl::Transceiver> GetTransceiver() const override { return m_transceiver; }
    bool IsTransceiverValid() const { return m_transceiver.Valid(); }
    Config& GetSettings() { return m_settings; }
    OverlayManager& GetOverlayManager() { return m_overlayManager; }
    MultilanguageStringBlockReader& GetStringBlocks() { return m_stringBlocks; }
    unsigned int GetCurrentLanguage() const { return m_currentLanguage; }
    // The text of `id` in the current language; empty when no block holds it.
    LUnicodeString LoadString(unsigned int id) const;
    LUnicodeString LoadText(unsigned int id) const override { return LoadString(id); }
    // The full path of this executable.
    const LUnicodeString& GetModulePathName() const { return m_modulePathName; }
    // The full path of the core module "yrdalume.x64" beside the executable.
    const LUnicodeString& GetCoreModulePathName() const { return m_coreModulePathName; }
    // The core module's directory with a trailing backslash.
    const LUnicodeString& GetHelperDirectory() const { return m_helperDirectory; }
    // The host process id of the command line; 0 outside partner mode.
    unsigned int GetHostProcessId() const;
    // Whether the GUI comes from the plug-in "tavix.gui".
    bool IsPluginLoaded() const { return m_pluginModule.valid(); }

    // An exception that left the plug-in's objects may live in the plug-in's
    // memory (its class, its location text), so a plug-in released while such
    // an exception passes stays loaded until the exception has been reported:
    // WinMain calls this once the report is out and the exception is gone.
    static void ReleaseModulesKeptForReport();

    // Makes `language` the current language: the overlay's default language,
    // the settings snapshot rebuilt (its localized defaults) and
    // "Protection.Gui.LanguageId" set in the snapshot (the registry is not written).
    void SetLanguage(unsigned int language);

    // ---- Logging (only without GUI: nothing happens unless the EventLog exists) ----

    static void LogError(const LUnicodeString& text);
    static void LogInformation(const LUnicodeString& text);
    static void LogWarning(const LUnicodeString& text);

    // ---- The helper program ------------------------------------------------------

    // Runs the core module with `parameters` and returns its exit code.
    unsigned int RunHelper(LUnicodeString parameters, unsigned int cancelAllowed);
    // Runs `application` (the core module when empty) with `parameters` in the
    // helper directory, waits for it and returns its exit code, or 0xE2000014
    // when no process came into existence (the user cancelled the elevation
    // prompt while `cancelAllowed` was not 0, or the shell started nothing that
    // could be waited for). The last argument is not used (pass 0).
    unsigned int RunHelperInternal(LUnicodeString application, LUnicodeString parameters,
                                   unsigned int cancelAllowed, unsigned int reserved);

    // ---- The unhandled-exception report -------------------------------------------

    // Shows the report for `e`: with GUI a message box "Fatal Error (...)",
    // without GUI an error record (LogError). Works with or without instance.
    static void DisplayExceptionMessage(const LBaseException& e);
    // The text of the report, for the calling thread's id.
    static LUnicodeString FormatExceptionReport(const LBaseException& e, unsigned int threadId);

    // ---- The language list -------------------------------------------------------

    struct LanguageListEntry
    {
        LUnicodeString m_name;
        unsigned int m_languageId;
    };
    typedef LClassArray<LanguageListEntry> LanguageList;

    // The languages offered to the user, from the language ids of the string
    // blocks in their order: an id equal to `currentLanguage` is listed and
    // makes its index the selected one (the later one when it occurs twice);
    // 0xFC09 is skipped otherwise; every other id is listed. Names come from
    // `names` (the native name of the language).
    typedef LUnicodeString (*LanguageNameFunction)(unsigned int language, void* context);
    static void BuildLanguageList(const LArray<unsigned int, unsigned int&, 16>& languages,
                                  unsigned int currentLanguage, LanguageNameFunction names, void* context,
                                  LanguageList& list, unsigned int& selected);

    ~UserInterface() override;

private:
    UserInterface();
    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;

    // The construction steps after the fields are initialised.
    void Construct();
    void LoadGui(const LUnicodeString& programDirectory);
    // Deletes the logic and GUI objects and unloads the plug-in (also after a
    // failed construction). With `exceptionPending`, or when deleting the
    // objects throws, the plug-in is kept loaded for the report.
    void ReleaseGui(bool exceptionPending);
    void LoadStringBlocks();
    void PassLanguageList();
    unsigned int RunPartnerSession();

    // The fields, in the order of their construction.
    Config m_settings;
    LPtrRef<RemoteControl::Transceiver> m_transceiver;
    OverlayManager m_overlayManager;
    MultilanguageStringBlockReader m_stringBlocks;
    volatile unsigned int m_currentLanguage;
    LCommon::System::ModuleHandle m_richEditModule;
    LCommon::System::ModuleHandle m_pluginModule;
    // With a plug-in, m_gui is the executable's boundary object in front of the
    // plug-in's own GUI object m_pluginGui (null without plug-in): every call
    // into the plug-in passes it, and an exception that is not an LBaseException
    // leaves it as one.
    IGui* m_gui;
    IGui* m_pluginGui;
    LUnicodeString m_pluginModulePath;
    ILogic* m_logic;
    CreateObjectsFunction m_createObjects;
    DeleteObjectsFunction m_deleteObjects;
    LUnicodeString m_coreModulePathName;
    LUnicodeString m_helperDirectory;
    LUnicodeString m_modulePathName;

    static UserInterface* g_instance;
    static LCommon::System::ModuleHandle g_moduleKeptForReport;
};

// The hidden window that refuses the end of the Windows session while a partner
// runs without GUI.
class EndSessionProcessing
{
public:
    // The thread procedure (CreateThread): registers the window class
    // "Protected application", creates the window, gives it a shutdown-block
    // reason where the system has one, and pumps its messages until WM_QUIT.
    // When the class or the window cannot be created the thread returns 1 and
    // the process simply is not protected against the end of the session.
    static unsigned long __stdcall ThreadEntry(void* parameter);
    // The window procedure: WM_QUERYENDSESSION returns 0.
    static LRESULT __stdcall WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    static const wchar_t kWindowName[];
    static const wchar_t kBlockReason[];
};
