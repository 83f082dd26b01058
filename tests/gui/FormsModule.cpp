// A module without content: the GUI loads it in place of a ".forms" module.
extern "C" __declspec(dllexport) int GuiTestFormsModule()
{
    return 1;
}
