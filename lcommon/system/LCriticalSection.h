#pragma once

// A Win32 critical section on the heap (re-entrant for the owning thread) and
// its scoped locker.

#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"

#include <windows.h>

class LCriticalSection : public LRefObject
{
public:
    LCriticalSection();
    ~LCriticalSection() noexcept(false) override;

    LCriticalSection(const LCriticalSection&) = delete;
    LCriticalSection& operator=(const LCriticalSection&) = delete;

    static LPtrRef<LCriticalSection> Create() { return LPtrRef<LCriticalSection>(new LCriticalSection()); }

    void Enter() { EnterCriticalSection(m_section); }
    void Leave() { LeaveCriticalSection(m_section); }

private:
    CRITICAL_SECTION* m_section;
};

// Enters the critical section on construction and leaves it on destruction.
class LCriticalSectionLocker : public LObject
{
public:
    explicit LCriticalSectionLocker(const LPtrRef<LCriticalSection>& section) : m_section(section)
    {
        m_section->Enter();
    }
    ~LCriticalSectionLocker() noexcept(false) override { m_section->Leave(); }

    LCriticalSectionLocker(const LCriticalSectionLocker&) = delete;
    LCriticalSectionLocker& operator=(const LCriticalSectionLocker&) = delete;

private:
    LPtrRef<LCriticalSection> m_section;
};
