#pragma once

#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"

#include <windows.h>

namespace LCommon
{
namespace System
{

// A Win32 critical section held inside the object (re-entrant for its owner).
class CriticalSection : public LRefObject
{
public:
    CriticalSection() { InitializeCriticalSection(&m_section); }
    ~CriticalSection() noexcept(false) override { DeleteCriticalSection(&m_section); }

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    static LPtrRef<CriticalSection> Create() { return LPtrRef<CriticalSection>(new CriticalSection()); }

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

} // namespace System
} // namespace LCommon
