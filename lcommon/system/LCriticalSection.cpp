/*
 * Ties the life of a heap-allocated CRITICAL_SECTION to its wrapper object.
 */
#include "lcommon/system/LCriticalSection.h"

#include "lcommon/core/LAssert.h"

#include <new>

// The nothrow form yields null instead of throwing std::bad_alloc, so the assertion can test it.
LCriticalSection::LCriticalSection() : m_section(new (std::nothrow) CRITICAL_SECTION)
{
    L_ASSERT_TEXT(m_section != nullptr, "m_section");
    InitializeCriticalSection(m_section);
}

LCriticalSection::~LCriticalSection() noexcept(false)
{
    if (m_section != nullptr)
    {
        DeleteCriticalSection(m_section);
        delete m_section;
        m_section = nullptr;
    }
}
