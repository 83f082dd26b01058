/*
 * Keeps the count behind intrusive references and deletes the object on its last release.
 */
#include "lcommon/core/LRefObject.h"

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LPlatform.h"

LRefObject::~LRefObject() noexcept(false)
{
    L_ASSERT_TEXT((m_uReferenceCount == 0) || (m_uReferenceCount == 1),
                  "( m_uReferenceCount == 0 ) || ( m_uReferenceCount == 1 )");
}

void LRefObject::Release()
{
    L_ASSERT_TEXT(m_uReferenceCount > 0, "m_uReferenceCount > 0");
    // Decides on the value the atomic decrement returned; reading the field again could see
    // another thread's change or an object already deleted.
    if (LPlatform::AtomicDecrement(&m_uReferenceCount) == 0)
    {
        delete this;
    }
}

uint32_t LRefObject::AddRef()
{
    L_ASSERT_TEXT(m_uReferenceCount > 0, "m_uReferenceCount > 0");
    return LPlatform::AtomicIncrement(&m_uReferenceCount);
}
