// The application object of the executable, with GUI and without partner,
// for the window tests. The persisted language is restored afterwards.

#include "lcommon/system/LCommonInit.h"
#include "shell/ModeFlags.h"
#include "shell/UserInterface.h"
#include "tests/gui/windows/WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

namespace
{

const wchar_t kGuiKey[] = L"SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings\\Protection\\Gui";

// The user's persisted language id, put back as it was when the tests end.
class PersistedLanguage
{
public:
    PersistedLanguage()
    {
        DWORD size = sizeof(m_value);
        m_present = RegGetValueW(HKEY_CURRENT_USER, kGuiKey, L"LanguageId", RRF_RT_REG_DWORD, nullptr,
                                 &m_value, &size) == ERROR_SUCCESS;
    }
    ~PersistedLanguage()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kGuiKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        {
            return;
        }
        if (m_present)
        {
            RegSetValueExW(key, L"LanguageId", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_value),
                           sizeof(m_value));
        }
        else
        {
            RegDeleteValueW(key, L"LanguageId");
        }
        RegCloseKey(key);
    }

private:
    bool m_present = false;
    DWORD m_value = 0;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    WindowsTestSupport::RegisterLastTests();
    // As the executable's manifest asks, so that the windows are laid out and measured at the
    // prefix's resolution.
    SetProcessDPIAware();
    LCommon::Initialize(1);
    int result = 1;
    {
        PersistedLanguage language;
        try
        {
            g_guiAvailable = 1;
            g_partnerMode = false;
            g_hostProcessId = 0;
            UserInterface::CreateInstance();
            result = RUN_ALL_TESTS();
            UserInterface::DeleteInstance();
        }
        catch (LBaseException& e)
        {
            std::fprintf(stderr, "exception %s (%u) escaped the tests\n",
                         e.GetLocation() ? e.GetLocation() : "", e.GetLine());
            result = 1;
        }
    }
    LCommon::Uninitialize();
    return result;
}
