/*
 * Brings the library's process-wide services up in a fixed order and takes the last two down in
 * reverse, so the manager is deleted while the memory manager still exists.
 */
#include "lcommon/system/LCommonInit.h"

#include "lcommon/core/LPlatform.h"
#include "lcommon/core/MemoryManager.h"
#include "lcommon/system/OsVersion.h"
#include "lcommon/system/SystemManager.h"
#include "lcommon/system/UApi.h"

namespace LCommon
{

void Initialize(unsigned int useNtVersionNumbers)
{
    InitializeOsVersion(useNtVersionNumbers);
    LPlatform::InitializeDebuggerLookup();
    LCreateMemoryManager();
    InitializeCharacterSet();
    System::Manager::CreateInstance();
}

void Uninitialize()
{
    System::Manager::DeleteInstance();
    LDestroyMemoryManager();
}

} // namespace LCommon
