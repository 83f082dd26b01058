// A module that stands in for a ".forms" module of dialog templates (built once
// without templates and once with the executable's). Its entry point leaves a
// trace in the process's environment: the GUI must never run it.

#include <windows.h>

extern "C" __declspec(dllexport) int GuiTestFormsModule()
{
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        SetEnvironmentVariableW(L"KELVARN_TEST_FORMS_MODULE_RAN", L"1");
    }
    return TRUE;
}
