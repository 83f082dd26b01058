// A "tavix.gui" that loads but cannot serve as the GUI: built as it is, it
// exports only one of the two entry points a GUI plug-in must have; built with
// KELVARN_TEST_WITH_DELETE it has both, but PSU_CreateObjects creates nothing.
// The executable refuses either.

#include "sdk/IGui.h"
#include "sdk/ILogic.h"

extern "C" __declspec(dllexport) void PSU_CreateObjects(ILogic** logic, IGui** gui)
{
    *logic = nullptr;
    *gui = nullptr;
}

#ifdef KELVARN_TEST_WITH_DELETE
extern "C" __declspec(dllexport) void PSU_DeleteObjects(ILogic*, IGui*) {}
#endif
