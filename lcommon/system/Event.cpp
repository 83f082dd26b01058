/*
 * Creates or opens kernel events and signals them. Initialize builds the final name through
 * PlaceName, asks the system for the event and stores the handle only after the checks have
 * passed, so a refused creation leaves the earlier handle in place. Set and Reset act on whichever
 * handle is held at that moment.
 */
#include "lcommon/system/Event.h"

#include "lcommon/system/HandleOwner.h"
#include "lcommon/system/OsSeams.h"
#include "lcommon/system/SystemManager.h"
#include "lcommon/system/UApi.h"

namespace LCommon
{
namespace System
{

namespace
{

const char kInitializeLocation[] =
    "void __cdecl LCommon::System::Event::Initialize(unsigned int,unsigned int,unsigned int,class "
    "LUnicodeString,enum LCommon::System::Event::NsType,unsigned int,class "
    "LPtrRef<class LCommon::System::SecurityDescriptor>)";

} // namespace

Event::Event(unsigned int manualReset, unsigned int initialState, unsigned int failIfExists,
             LUnicodeString name, NsType nsType)
{
    Initialize(manualReset, initialState, failIfExists, name, nsType, 0, LPtrRef<SecurityDescriptor>());
}

LUnicodeString Event::PlaceName(const LUnicodeString& name, NsType nsType, bool supportsNamespaces)
{
    // An empty name gets no prefix, since a bare prefix would no longer count as unnamed in
    // Initialize.
    if (name.IsEmpty() || !supportsNamespaces)
    {
        return name;
    }
    // For example, "Ready" with kNsGlobal becomes "Global\Ready".
    switch (nsType)
    {
    case kNsLocal:
        return LUnicodeString(L"Local\\") + name;
    case kNsGlobal:
        return LUnicodeString(L"Global\\") + name;
    default:
        return name;
    }
}

void Event::Initialize(unsigned int manualReset, unsigned int initialState, unsigned int failIfExists,
                       LUnicodeString name, NsType nsType, unsigned int inheritHandle,
                       LPtrRef<SecurityDescriptor> descriptor)
{
    LUnicodeString placed = PlaceName(name, nsType, Manager::Instance().SupportsNamespaces());

    SECURITY_ATTRIBUTES attributes;
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = descriptor.Valid() ? descriptor->GetDescriptor() : nullptr;
    attributes.bInheritHandle = inheritHandle ? TRUE : FALSE;

    // Creation also succeeds when the name is taken and tells so only through the last error;
    // clearing it first keeps a stale value from being mistaken for that.
    SetLastError(ERROR_SUCCESS);
    KernelHandle handle(Os().CreateEventU(&attributes, manualReset ? TRUE : FALSE,
                                          initialState ? TRUE : FALSE,
                                          placed.IsEmpty() ? nullptr : placed.Str()));
    if (!handle)
    {
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED)
        {
            throw AccessDeniedException(error, kInitializeLocation, __LINE__);
        }
        throw Exception(error, kInitializeLocation, __LINE__);
    }
    // Without failIfExists the existing event is shared, and the system ignores manualReset and
    // initialState. When this throws, the local owner closes the handle just opened.
    if (failIfExists && GetLastError() == ERROR_ALREADY_EXISTS)
    {
        throw AlreadyExistsException(ERROR_ALREADY_EXISTS, kInitializeLocation, __LINE__);
    }
    // release() hands over ownership, so the local owner does not close the handle as well.
    SetHandle(LPtrRef<Handle>(new Handle(handle.release())));
}

void Event::Set()
{
    if (!SetEvent(GetHandle()))
    {
        throw Exception(GetLastError(), "void __cdecl LCommon::System::Event::Set(void)", __LINE__);
    }
}

void Event::Reset()
{
    if (!ResetEvent(GetHandle()))
    {
        throw Exception(GetLastError(), "void __cdecl LCommon::System::Event::Reset(void)", __LINE__);
    }
}

} // namespace System
} // namespace LCommon
