// What a protected application's host library does with kelvarn.exe, step by step, with the
// session library of the Kelvarn package (KelvarnPartner.h):
//
//   1. choose the language of the texts: the setting "Protection.Gui.LanguageId", a REG_DWORD
//      language id under HKCU\SOFTWARE\Ostravel\Brenwick\Keys\Settings\Protection\Gui, which
//      kelvarn.exe reads when it starts (an installer would write it once; this program writes
//      it for each session and puts the previous value back at the end);
//   2. start kelvarn.exe for this process ("/run:pr <pid>") and connect to its pipe;
//   3. ask for texts, once with a buffer that is too small (status 0xC0000023 and the size that
//      is needed), then with that size;
//   4. report internal error 0xC0000005 (request 3007): kelvarn.exe shows its error window and
//      asks back for the error information (request 2100), which the session answers with the
//      codes and the text set before; the request returns when the user has left the window;
//   5. end the session (request 3008) and wait for kelvarn.exe to exit with 0.
//
// Steps 2, 3 and 5 run in English (1033) and in German (1031); step 4 in the English session.
// Every message of the session and every step is printed.
//
//   kelvarn-host-example KELVARN_EXE
//
// Exit code 0 when every step went as described, 1 when one did not, 2 for a wrong command line.

#include "KelvarnPartner.h"

#include <cstdio>
#include <string>

namespace
{

const wchar_t kSettingsKey[] = L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings\\Protection\\Gui";
const wchar_t kLanguageValue[] = L"LanguageId";

const uint32_t kExitText = 0x1007;          // the button "Exit"
const uint32_t kInternalErrorText = 0x3050; // the error window's text for an internal error
const uint32_t kAccessViolation = 0xC0000005;

// The setting "Protection.Gui.LanguageId" of the current user: read, written, put back.
class LanguageSetting
{
public:
    LanguageSetting()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS)
        {
            DWORD size = sizeof(m_previous);
            DWORD type = 0;
            m_hadValue = RegQueryValueExW(key, kLanguageValue, nullptr, &type,
                                          reinterpret_cast<BYTE*>(&m_previous), &size) == ERROR_SUCCESS &&
                         type == REG_DWORD;
            RegCloseKey(key);
        }
    }
    ~LanguageSetting()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        {
            return;
        }
        if (m_hadValue)
        {
            RegSetValueExW(key, kLanguageValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_previous),
                           sizeof(m_previous));
        }
        else
        {
            RegDeleteValueW(key, kLanguageValue);
        }
        RegCloseKey(key);
    }
    LanguageSetting(const LanguageSetting&) = delete;
    LanguageSetting& operator=(const LanguageSetting&) = delete;

    bool Set(DWORD language)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
        {
            return false;
        }
        const bool written =
            RegSetValueExW(key, kLanguageValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&language),
                           sizeof(language)) == ERROR_SUCCESS;
        RegCloseKey(key);
        return written;
    }

private:
    DWORD m_previous = 0;
    bool m_hadValue = false;
};

// Checks one outcome and prints it; false when it is not what was expected.
bool Expect(bool condition, const char* what)
{
    std::printf("host: %s: %s\n", what, condition ? "as expected" : "NOT AS EXPECTED");
    return condition;
}

// One session in `language`; with `reportError`, also the internal error and its window.
bool RunSession(const std::wstring& executable, DWORD language, bool reportError)
{
    bool ok = true;
    std::printf("host: session in language %lu\n", language);

    KelvarnPartner::Session::ConnectOptions options;
    options.observer = [](const std::string& line) { std::printf("  %s\n", line.c_str()); };
    std::unique_ptr<KelvarnPartner::Session> session =
        KelvarnPartner::Session::Launch(executable, std::wstring(), options);
    std::printf("host: kelvarn.exe runs as process %lu\n", session->UiProcessId());

    // A text, in the language of the session.
    const KelvarnPartner::LoadStringReply exitText = session->LoadText(kExitText, 256);
    ok &= Expect(exitText.status == KelvarnPartner::kStatusSuccess, "load-string 0x1007 succeeded");
    std::printf("host: text 0x1007 in language %lu: \"%s\"\n", language,
                KelvarnPartner::Utf8(exitText.Text()).c_str());

    // Too small a buffer: nothing is written, and the reply tells the capacity needed.
    const KelvarnPartner::LoadStringReply small = session->LoadText(kInternalErrorText, 8);
    ok &= Expect(small.status == KelvarnPartner::kStatusBufferTooSmall,
                 "load-string 0x3050 into 8 units returned 0xC0000023");
    std::printf("host: text 0x3050 needs %llu units\n", static_cast<unsigned long long>(small.NeededUnits()));
    const KelvarnPartner::LoadStringReply text = session->LoadText(kInternalErrorText, small.NeededUnits());
    ok &= Expect(text.status == KelvarnPartner::kStatusSuccess,
                 "load-string 0x3050 with that capacity succeeded");
    std::printf("host: text 0x3050 in language %lu: \"%s\"\n", language,
                KelvarnPartner::Utf8(text.Text()).c_str());

    if (reportError)
    {
        // What kelvarn.exe's request for the error information (2100) is answered with.
        session->SetErrorInformation({0, {0x11, 0x22}, "disk full"});
        std::printf("host: reporting internal error 0x%08lX; the call returns when the user leaves the error "
                    "window\n",
                    static_cast<unsigned long>(kAccessViolation));
        const uint32_t status = session->DisplayInternalError(kAccessViolation);
        ok &= Expect(status == KelvarnPartner::kStatusSuccess, "the error window was answered with status 0");
    }

    const uint32_t endStatus = session->EndSession(L"", L"", 0);
    ok &= Expect(endStatus == KelvarnPartner::kStatusSuccess, "end of session answered with status 0");
    DWORD exitCode = 1;
    const bool exited = session->WaitForUiExit(30000, &exitCode);
    std::printf("host: kelvarn.exe exit code 0x%08lX\n", exitCode);
    ok &= Expect(exited && exitCode == 0, "kelvarn.exe ended with exit code 0");
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: kelvarn-host-example KELVARN_EXE\n");
        return 2;
    }
    // Output goes to a pipe when a test reads it: every line at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring executable = argv[1];

    bool ok = true;
    try
    {
        LanguageSetting setting;
        const DWORD languages[] = {1033, 1031};
        for (DWORD language : languages)
        {
            if (!setting.Set(language))
            {
                std::fprintf(stderr, "host: the language setting could not be written\n");
                return 1;
            }
            ok &= RunSession(executable, language, language == 1033);
        }
    }
    catch (const KelvarnPartner::Error& e)
    {
        std::printf("host: the session failed: %s (error %lu)\n", e.what(), e.Code());
        return 1;
    }
    std::printf("host: %s\n", ok ? "every step went as expected" : "a step did not go as expected");
    return ok ? 0 : 1;
}
