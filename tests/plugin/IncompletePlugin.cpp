// A "tavix.gui" that loads but exports only one of the two entry points a GUI
// plug-in must have: the executable refuses it.

#include "shell/sdk/ILogic.h"
#include "shell/sdk/IGui.h"

extern "C" __declspec(dllexport) void PSU_CreateObjects(ILogic** logic, IGui** gui)
{
    *logic = nullptr;
    *gui = nullptr;
}
