// The plug-in "tavix.gui" beside the executable, seen from outside: each case runs
// a copy of the packaged kelvarn.exe in a fresh temporary folder beside the
// plug-in file of the case, with GUI. A failing start-up is reported in a real
// message box, which the test reads and confirms with its OK button.

#include <windows.h>

#include "tests/support/Files.h"
#include "tests/support/Processes.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace TestSupport;

namespace
{

const DWORD kFailure = 0xC0000001u;
const wchar_t kFatalErrorCaption[] = L"Fatal Error (3.12.4407.052, 09.11.19)";

// A folder of its own in the temporary directory with a copy of the executable
// and, when given, a file "tavix.gui"; removed with everything in it.
class Installation
{
public:
    explicit Installation(const std::wstring& name)
        : m_folder((L"kelvarn-app-" + name).c_str()),
          m_copied(CopyFileW(TestPaths::kDistExecutable, Executable().c_str(), FALSE) != 0)
    {
    }

    bool IsReady() const { return m_copied; }
    std::wstring Executable() const { return m_folder.File(L"kelvarn.exe"); }
    std::wstring Plugin() const { return m_folder.File(L"tavix.gui"); }

    bool CopyPlugin(const wchar_t* source) { return CopyFileW(source, Plugin().c_str(), FALSE) != 0; }
    bool WritePlugin(const char* bytes) { return WriteFileBytes(Plugin(), bytes); }
    bool Exists(const wchar_t* name) const { return FileExists(m_folder.File(name)); }
    // A file beside the executable and the plug-in.
    bool Put(const wchar_t* name, const char* bytes) { return WriteFileBytes(m_folder.File(name), bytes); }
    std::string Read(const wchar_t* name) const { return ReadFileBytes(m_folder.File(name), "<missing>"); }

    // Runs the copy in its folder; every window it shows is read and confirmed with its OK button.
    ConfirmedRun Run(const std::wstring& arguments)
    {
        return RunConfirmingWindows(Executable(), arguments, m_folder.Path());
    }

private:
    TempFolder m_folder;
    bool m_copied;
};

// The value after `label` up to the end of its line.
std::wstring Field(const std::wstring& text, const std::wstring& label)
{
    const size_t start = text.find(L"\r\n" + label);
    if (start == std::wstring::npos)
    {
        return L"<missing>";
    }
    const size_t value = start + 2 + label.size();
    const size_t end = text.find(L"\r\n", value);
    return text.substr(value, end == std::wstring::npos ? std::wstring::npos : end - value);
}

} // namespace

TEST(Plugin, FileThatIsNoModuleIsReportedInTheFatalErrorBox)
{
    Installation installation(L"nomodule");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.WritePlugin("This is a text file, not a module.\r\n"));

    ConfirmedRun outcome = installation.Run(L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    ASSERT_EQ(1u, outcome.windows.size());
    const ShownWindow& box = outcome.windows[0];
    std::printf("%s\n", Narrow(box.text).c_str());
    EXPECT_EQ(kFatalErrorCaption, box.caption);
    EXPECT_EQ(0u, box.text.find(L"Unhandled exception in the User Interface Application (thread "))
        << Narrow(box.text);
    EXPECT_EQ(L"class LUnicodeStringException", Field(box.text, L"Type: "));
    const std::wstring message = Field(box.text, L"Message: ");
    const std::wstring expected = L"Unable to load module " + installation.Plugin() + L", error code ";
    ASSERT_EQ(0u, message.find(expected)) << Narrow(message);
    const std::wstring code = message.substr(expected.size());
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(std::wstring::npos, code.find_first_not_of(L"0123456789")) << Narrow(code);
    EXPECT_NE(L"126", code);
    EXPECT_NE(L"0", code);
    // The trail names the constructor the exception left.
    EXPECT_NE(std::wstring::npos, box.text.find(L"\r\n\r\nCalled from:\r\n")) << Narrow(box.text);
    EXPECT_NE(std::wstring::npos, box.text.find(L"UserInterface::UserInterface()")) << Narrow(box.text);
}

TEST(Plugin, ModulesThatCannotServeAreRefused)
{
    struct Case
    {
        const wchar_t* name;
        const wchar_t* plugin;
        const wchar_t* messageStart;
        const wchar_t* messageEnd;
    };
    const Case cases[] = {
        // PSU_DeleteObjects is missing.
        {L"incomplete", TestPaths::kTestPluginIncomplete, L"Unable to locate required exports in module ",
         L""},
        // PSU_CreateObjects leaves both objects null.
        {L"empty", TestPaths::kTestPluginEmpty, L"Module ", L" did not create its objects"},
    };
    for (const Case& c : cases)
    {
        Installation installation(c.name);
        ASSERT_TRUE(installation.IsReady());
        ASSERT_TRUE(installation.CopyPlugin(c.plugin));

        ConfirmedRun outcome = installation.Run(L"");
        EXPECT_EQ(kFailure, outcome.exitCode);
        ASSERT_EQ(1u, outcome.windows.size());
        EXPECT_EQ(kFatalErrorCaption, outcome.windows[0].caption);
        EXPECT_EQ(c.messageStart + installation.Plugin() + c.messageEnd,
                  Field(outcome.windows[0].text, L"Message: "))
            << Narrow(outcome.windows[0].text);
    }
}

TEST(Plugin, ReplacesTheBuiltInGui)
{
    Installation installation(L"complete");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.CopyPlugin(TestPaths::kTestPlugin));

    // No argument: the plug-in's option window answers "cancelled"; the built-in GUI
    // of this build would have failed instead. Nothing is shown, the objects are deleted.
    ConfirmedRun cancelled = installation.Run(L"");
    EXPECT_EQ(0u, cancelled.exitCode);
    EXPECT_TRUE(cancelled.windows.empty());
    EXPECT_TRUE(installation.Exists(L"deleted.txt"));
}

TEST(Plugin, ExceptionsCrossBetweenPluginAndExecutable)
{
    Installation installation(L"exceptions");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.CopyPlugin(TestPaths::kTestPlugin));

    // "/help" hands the usage text to the plug-in, which catches what the executable
    // raises and raises an exception of its own that reaches the executable's handler.
    ConfirmedRun outcome = installation.Run(L"/help");
    EXPECT_EQ(kFailure, outcome.exitCode);
    ASSERT_EQ(1u, outcome.windows.size());
    const ShownWindow& box = outcome.windows[0];
    std::printf("%s\n", Narrow(box.text).c_str());
    EXPECT_EQ(kFatalErrorCaption, box.caption);
    EXPECT_EQ(L"class LMessageException", Field(box.text, L"Type: "));
    EXPECT_EQ(L"void TestGui::ShowReportWindow(const wchar_t *,unsigned int,unsigned int)",
              Field(box.text, L"Location: "));
    const std::wstring message = Field(box.text, L"Message: ");
    const std::wstring seen = L"plug-in caught [thrown by the executable at PluginLocation:31]; module "
                              L"kelvarn.exe; gui 1; languages ";
    ASSERT_EQ(0u, message.find(seen)) << Narrow(box.text);
    // The language list reached the plug-in, and so did the usage text.
    EXPECT_NE(L'0', message[seen.size()]) << Narrow(message);
    EXPECT_EQ(message.size() - 9, message.rfind(L"; usage 1")) << Narrow(message);
    // On its way out the exception passed through the executable's functions.
    EXPECT_NE(std::wstring::npos, box.text.find(L"UserInterface::Run(")) << Narrow(box.text);
    // The tear-down still ran after the report.
    EXPECT_TRUE(installation.Exists(L"deleted.txt"));
}

// The plug-in's objects reach the exports from their creation to their deletion.
TEST(Plugin, ExportsServeTheObjectsFromCreationToDeletion)
{
    Installation installation(L"lifetime");
    ASSERT_TRUE(installation.IsReady());
    ASSERT_TRUE(installation.CopyPlugin(TestPaths::kTestPlugin));

    ConfirmedRun outcome = installation.Run(L"");
    EXPECT_EQ(0u, outcome.exitCode);
    EXPECT_TRUE(outcome.windows.empty());
    const std::string calls = installation.Read(L"exports.txt");
    // Before the language is chosen it is 0; afterwards the chosen one, also while
    // the objects are deleted.
    const size_t passed = calls.find("SetLanguageInformation ");
    ASSERT_NE(std::string::npos, passed) << calls;
    const std::string chosen = calls.substr(passed + 23, calls.find("\r\n", passed) - passed - 23);
    EXPECT_NE("0", chosen);
    EXPECT_EQ("PSU_CreateObjects 0\r\nSetLogic 0\r\nSetLanguageInformation " + chosen +
                  "\r\nPSU_DeleteObjects " + chosen + "\r\n",
              calls);
}

// An exception that lives in the plug-in (its location text, its class) is
// reported after the objects are deleted, and the plug-in stays loaded until then.
TEST(Plugin, ExceptionsOfThePluginAreReportedAfterItsObjectsAreGone)
{
    struct Case
    {
        const wchar_t* name;
        const wchar_t* trigger;
        DWORD exitCode;
        const wchar_t* location;
        const wchar_t* message;
    };
    const Case cases[] = {
        // Construction fails while the language list is passed: the start-up failure's code.
        {L"languages", L"throw-in-language-information", kFailure,
         L"void TestGui::SetLanguageInformation(const struct IGui::LanguageInformation *,unsigned "
         L"int,unsigned "
         L"int)",
         L"thrown while the languages were passed"},
        // The tear-down fails after Run returned 0: the exit code stays.
        {L"delete", L"throw-in-delete", 0, L"void __cdecl PSU_DeleteObjects(class ILogic *,class IGui *)",
         L"thrown by PSU_DeleteObjects"},
    };
    for (const Case& c : cases)
    {
        Installation installation(c.name);
        ASSERT_TRUE(installation.IsReady());
        ASSERT_TRUE(installation.CopyPlugin(TestPaths::kTestPlugin));
        ASSERT_TRUE(installation.Put(c.trigger, ""));

        ConfirmedRun outcome = installation.Run(L"");
        EXPECT_EQ(c.exitCode, outcome.exitCode) << Narrow(c.name);
        ASSERT_EQ(1u, outcome.windows.size()) << Narrow(c.name);
        const ShownWindow& box = outcome.windows[0];
        EXPECT_EQ(kFatalErrorCaption, box.caption);
        EXPECT_EQ(c.location, Field(box.text, L"Location: ")) << Narrow(box.text);
        EXPECT_EQ(c.message, Field(box.text, L"Message: ")) << Narrow(box.text);
        EXPECT_TRUE(installation.Exists(L"deleted.txt")) << Narrow(c.name);
    }
}

// A plug-in that throws something other than an LBaseException (a standard exception, or
// anything at all) gets the same report and exit code as one that throws an LBaseException,
// naming the plug-in and the exception's text; before, std::terminate ended the process with 3.
TEST(Plugin, ForeignExceptionsOfThePluginAreReported)
{
    struct Case
    {
        const wchar_t* name;
        const wchar_t* trigger;
        const wchar_t* arguments;
        const wchar_t* operation;
        const wchar_t* what; // after the module and the operation
        bool deleted;        // the objects existed, and were deleted
    };
    const Case cases[] = {
        {L"runtime", L"throw-runtime-error", L"/help", L"IGui::ShowReportWindow",
         L": class std::runtime_error: the plug-in's report window failed", true},
        {L"int", L"throw-int", L"/help", L"IGui::ShowReportWindow", L"", true},
        {L"create", L"throw-in-create", L"", L"PSU_CreateObjects",
         L": class std::invalid_argument: no objects today", false},
    };
    for (const Case& c : cases)
    {
        Installation installation(c.name);
        ASSERT_TRUE(installation.IsReady());
        ASSERT_TRUE(installation.CopyPlugin(TestPaths::kTestPlugin));
        ASSERT_TRUE(installation.Put(c.trigger, ""));

        ConfirmedRun outcome = installation.Run(c.arguments);
        EXPECT_EQ(kFailure, outcome.exitCode) << Narrow(c.name);
        ASSERT_EQ(1u, outcome.windows.size()) << Narrow(c.name);
        const ShownWindow& box = outcome.windows[0];
        EXPECT_EQ(kFatalErrorCaption, box.caption);
        EXPECT_EQ(0u, box.text.find(L"Unhandled exception in the User Interface Application (thread "))
            << Narrow(box.text);
        EXPECT_EQ(L"class LUnicodeStringException", Field(box.text, L"Type: ")) << Narrow(box.text);
        EXPECT_EQ(c.operation, Field(box.text, L"Location: ")) << Narrow(box.text);
        EXPECT_EQ(L"Module " + installation.Plugin() +
                      L" raised an exception that is not an LBaseException in " + c.operation + c.what,
                  Field(box.text, L"Message: "))
            << Narrow(box.text);
        EXPECT_EQ(c.deleted, installation.Exists(L"deleted.txt")) << Narrow(c.name);
    }
}
