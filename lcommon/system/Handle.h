#pragma once

// The kernel-object family of the LCommon::System namespace: a shared handle
// owner and a waitable object that holds one.

#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/system/HandleOwner.h"

#include <windows.h>

namespace LCommon
{
namespace System
{

// Owns one handle and closes it with the last reference (unless it is null or
// INVALID_HANDLE_VALUE).
class Handle : public LRefObject
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() noexcept(false) override;

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE GetHandle() const { return m_handle.get(); }

private:
    KernelHandle m_handle;
};

class WaitableObject : public LRefObject
{
public:
    WaitableObject() = default;

    // The handle (null while the object holds none).
    HANDLE GetHandle() const { return m_handle.Valid() ? m_handle->GetHandle() : nullptr; }

    // As LWaitableObject::Wait: 1 signalled or abandoned, 0 on timeout;
    // alertable waits resume with the remaining time.
    unsigned int Wait(unsigned int timeout, unsigned int alertable);

protected:
    // Replaces the held handle object (the previous one is released).
    void SetHandle(const LPtrRef<Handle>& handle) { m_handle = handle; }

    LPtrRef<Handle> m_handle;
};

} // namespace System
} // namespace LCommon
