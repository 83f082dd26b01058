// Compiled with nothing but the SDK folder on the include path and without
// KELVARN_BUILDING_EXE, as an integrator's plug-in is: the public headers must
// stand on their own and import the exported functions.

#include "Exports.h"
#include "IBaseWindow.h"
#include "IGui.h"
#include "ILogic.h"
#include "IReferenceCounter.h"
#include "PseString.h"

static_assert(sizeof(PseString) == sizeof(void*), "PseString travels as one pointer");

namespace
{

// An integrator's view: the plug-in entry points have the declared types.
void CreateObjects(ILogic**, IGui**) {}
void DeleteObjects(ILogic*, IGui*) {}

} // namespace

PSU_CreateObjectsFunction SdkHeaderCheckCreate()
{
    return &CreateObjects;
}

PSU_DeleteObjectsFunction SdkHeaderCheckDelete()
{
    return &DeleteObjects;
}

int SdkHeaderCheckUse()
{
    PseStringHolder path(PSE_GetUserInterfaceModulePathName());
    return (path.IsEmpty() ? 0 : 1) + ProtectSdkVersion[0];
}
