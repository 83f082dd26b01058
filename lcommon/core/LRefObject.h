#pragma once

#include "lcommon/core/LObject.h"

#include <cstdint>

// Intrusive, atomically reference-counted base. A new object has count 1 (the
// creator holds the first reference); the Release that drops the count to 0
// deletes the object. Reference-counted objects are created with new and
// usually handed straight to an LPtrRef, which adopts the creator's reference.
//
// Misuse is an assertion failure: AddRef or Release on a count of 0
// ("m_uReferenceCount > 0"), and destroying the object while references other
// than the creator's remain ("( m_uReferenceCount == 0 ) || ( m_uReferenceCount == 1 )").
// An object with count 1 may be destroyed directly (a member or a local).
class LRefObject : public LObject
{
public:
    LRefObject() : m_uReferenceCount(1) {}
    LRefObject(const LRefObject&) : LObject(), m_uReferenceCount(1) {}
    LRefObject& operator=(const LRefObject&) { return *this; }
    ~LRefObject() noexcept(false) override;

    void Release() override;
    virtual uint32_t AddRef();

    // The current count (for diagnostics and tests).
    uint32_t GetReferenceCount() const { return m_uReferenceCount; }

protected:
    volatile uint32_t m_uReferenceCount;
};
