/*
 * Keeps trivially copyable elements in one heap block, which Reallocate replaces and the
 * destructor frees. Add, RemoveAll and CopyFrom resize through Reallocate, so pointers and
 * references to elements must not be kept across a call that may do so. Copy construction and
 * assignment share CopyFrom.
 */
#pragma once

// A growable array of plain values (copied as raw bytes) on the C runtime heap.
// The capacity grows by exactly 16 whenever an Add exceeds it. Indexing checks
// "idx<Used".

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LPlatform.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T, class R = T&, unsigned int Step = 16> class LArray
{
    static_assert(std::is_trivially_copyable<T>::value, "LArray holds plain values; use LClassArray");

public:
    LArray() : m_pElements(nullptr), m_uUsed(0), m_uCapacity(0) {}
    LArray(const LArray& other) : m_pElements(nullptr), m_uUsed(0), m_uCapacity(0) { CopyFrom(other); }
    LArray& operator=(const LArray& other)
    {
        // Without this test, self-assignment would set the used count to 0 and then copy nothing
        // back.
        if (this != &other)
        {
            m_uUsed = 0;
            CopyFrom(other);
        }
        return *this;
    }
    ~LArray() { LPlatform::HeapFree(m_pElements); }

    // Appends a copy of `value`; returns its index.
    unsigned int Add(const T& value)
    {
        // With Step 16, the 17th Add finds 17 > 16 and grows the block to 32 elements.
        if (m_uUsed + 1 > m_uCapacity)
        {
            L_ASSERT_TEXT(m_uCapacity <= 0xFFFFFFFFu - Step, "capacity overflow");
            Reallocate(m_uCapacity + Step);
        }
        // Counted only once Reallocate has returned, so a failed growth throws with the old count
        // and capacity in place.
        ++m_uUsed;
        std::memcpy(static_cast<void*>(&m_pElements[m_uUsed - 1]), &value, sizeof(T));
        return m_uUsed - 1;
    }

    R operator[](unsigned int idx)
    {
        L_ASSERT_TEXT(idx < m_uUsed, "idx<Used");
        return m_pElements[idx];
    }
    const T& operator[](unsigned int idx) const
    {
        L_ASSERT_TEXT(idx < m_uUsed, "idx<Used");
        return m_pElements[idx];
    }

    // Used count 0, capacity 16 (the element array is reallocated to 16 elements).
    void RemoveAll()
    {
        m_uUsed = 0;
        // This allocates a block even for an array that never had one.
        Reallocate(Step);
    }

    unsigned int GetCount() const { return m_uUsed; }
    unsigned int GetCapacity() const { return m_uCapacity; }
    T* GetData() { return m_pElements; }
    const T* GetData() const { return m_pElements; }

private:
    void Reallocate(unsigned int capacity)
    {
        void* elements = LPlatform::HeapReallocate(m_pElements, static_cast<size_t>(capacity) * sizeof(T));
        L_ASSERT_TEXT(elements != nullptr, "elements");
        m_pElements = static_cast<T*>(elements);
        m_uCapacity = capacity;
    }
    void CopyFrom(const LArray& other)
    {
        // A growing target takes the source's capacity, not its count: 20 elements in a block of
        // 32 give an empty array a block of 32. A target with room for 48 keeps its own block.
        if (other.m_uUsed > m_uCapacity)
        {
            Reallocate(other.m_uCapacity);
        }
        // Either pointer may be null when the source has no elements.
        if (other.m_uUsed)
        {
            std::memcpy(static_cast<void*>(m_pElements), other.m_pElements, other.m_uUsed * sizeof(T));
        }
        m_uUsed = other.m_uUsed;
    }

    T* m_pElements;
    unsigned int m_uUsed;
    unsigned int m_uCapacity;
};
