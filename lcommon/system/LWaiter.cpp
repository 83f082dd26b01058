/*
 * Keeps the added objects in insertion order and turns a wait on them into a single multi-handle
 * wait of the system. The position in m_objects is also the position in the handle array, so the
 * system's result maps straight back to an object. Adding and waiting both take m_lock first,
 * which keeps these positions stable during a wait.
 */
#include "lcommon/system/LWaiter.h"

#include "lcommon/core/LException.h"
#include "lcommon/system/WaitLoop.h"

namespace
{

const char kAddObjectLocation[] = "void __cdecl LWaiter::AddObject(class LPtrRef<class LWaitableObject>)";
const char kWaitInternalLocation[] = "class LPtrRef<class LWaitableObject> __cdecl "
                                     "LWaiter::WaitInternal(unsigned int,unsigned int,unsigned int)";

} // namespace

LWaiter::LWaiter() : m_lock(LCriticalSection::Create()) {}

void LWaiter::AddObject(LPtrRef<LWaitableObject> object)
{
    LCriticalSectionLocker locker(m_lock);
    const unsigned int used = m_objects.GetCount();
    // Objects are compared by address, not by handle value.
    for (unsigned int i = 0; i < used; ++i)
    {
        if (m_objects[i].Get() == object.Get())
        {
            L_DEBUG_BREAK_IF_ATTACHED();
            throw LStringException("Duplicate object", kAddObjectLocation, __LINE__);
        }
    }
    if (used >= kMaximumObjects)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LStringException("Too many objects", kAddObjectLocation, __LINE__);
    }
    m_objects.SetSize(used + 1, &object);
}

LPtrRef<LWaitableObject> LWaiter::Wait(unsigned int timeout, unsigned int alertable)
{
    return WaitInternal(timeout, 0, alertable);
}

LPtrRef<LWaitableObject> LWaiter::WaitInternal(unsigned int timeout, unsigned int waitAll,
                                               unsigned int alertable)
{
    LCriticalSectionLocker locker(m_lock);
    const unsigned int used = m_objects.GetCount();
    if (used == 0)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LStringException("Empty waiter", kWaitInternalLocation, __LINE__);
    }
    // The fixed size suffices because AddObject refuses a 65th object. The set keeps its
    // references, so the objects outlive the wait.
    HANDLE handles[kMaximumObjects];
    for (unsigned int i = 0; i < used; ++i)
    {
        handles[i] = m_objects[i]->GetHandle();
    }
    const BOOL all = waitAll ? TRUE : FALSE;
    DWORD result = LCommon::System::WaitLoop(
        timeout, alertable != 0,
        [&](DWORD time, BOOL alert) { return WaitForMultipleObjectsEx(used, handles, all, time, alert); });
    if (result == WAIT_TIMEOUT)
    {
        return LPtrRef<LWaitableObject>();
    }
    // With three objects, result 1 gives index 1, and so does 129, because WAIT_ABANDONED_0 is
    // 128. An abandoned mutex is thus returned like a signalled object.
    unsigned int index;
    if (result < WAIT_OBJECT_0 + used)
    {
        index = result - WAIT_OBJECT_0;
    }
    else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + used)
    {
        index = result - WAIT_ABANDONED_0;
    }
    else
    {
        // The error code is read first, before the debug break or the formatting can change it.
        // WAIT_FAILED appears in the text as -1.
        DWORD lastError = GetLastError();
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LUnicodeStringException(
            LUnicodeString::Format("Unexpected result while waiting (result: %1!d!, last error: %2!d!)",
                                   static_cast<int>(result), static_cast<int>(lastError)),
            kWaitInternalLocation, __LINE__);
    }
    return m_objects[index];
}
