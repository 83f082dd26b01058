#pragma once

// A growable array of objects with constructors and destructors (strings,
// smart pointers) on the C runtime heap. SetSize grows the capacity to the
// count rounded up to a multiple of 16, plus 16 (1 -> 32, 16 -> 32, 17 -> 48);
// the capacity never shrinks. Indexing checks "idx>=0&&idx<used".

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LPlatform.h"
#include "lcommon/core/LUnicodeString.h"

#include <cstdint>
#include <new>
#include <utility>

template <class T, class R = T&, unsigned int Step = 16> class LClassArray
{
public:
    LClassArray() : m_pElements(nullptr), m_uUsed(0), m_uCapacity(0) {}
    LClassArray(const LClassArray& other) : m_pElements(nullptr), m_uUsed(0), m_uCapacity(0)
    {
        CopyFrom(other);
    }
    LClassArray(LClassArray&& other) noexcept
        : m_pElements(other.m_pElements), m_uUsed(other.m_uUsed), m_uCapacity(other.m_uCapacity)
    {
        other.m_pElements = nullptr;
        other.m_uUsed = 0;
        other.m_uCapacity = 0;
    }
    LClassArray& operator=(const LClassArray& other)
    {
        if (this != &other)
        {
            SetSize(0, nullptr);
            CopyFrom(other);
        }
        return *this;
    }
    LClassArray& operator=(LClassArray&& other) noexcept(false)
    {
        if (this != &other)
        {
            SetSize(0, nullptr);
            LPlatform::HeapFree(m_pElements);
            m_pElements = other.m_pElements;
            m_uUsed = other.m_uUsed;
            m_uCapacity = other.m_uCapacity;
            other.m_pElements = nullptr;
            other.m_uUsed = 0;
            other.m_uCapacity = 0;
        }
        return *this;
    }
    ~LClassArray() noexcept(false)
    {
        SetSize(0, nullptr);
        LPlatform::HeapFree(m_pElements);
    }

    // Resizes to `count` elements; new elements are copies of *fill, or
    // default-constructed when `fill` is null.
    void SetSize(unsigned int count, const T* fill)
    {
        const unsigned int oldUsed = m_uUsed;
        const unsigned int keep = count < oldUsed ? count : oldUsed;
        T* oldElements = m_pElements;
        T* elements = m_pElements;
        if (count > m_uCapacity)
        {
            L_ASSERT_TEXT(count <= 0xFFFFFFFFu - 2 * Step, "capacity overflow");
            const unsigned int capacity = (count + Step - 1) / Step * Step + Step;
            elements = static_cast<T*>(LPlatform::HeapAllocate(static_cast<size_t>(capacity) * sizeof(T)));
            L_ASSERT_TEXT(elements != nullptr, "elements");
            // A fill value that lives in the old array stays valid: the old
            // elements are destroyed only after the new ones are made.
            for (unsigned int i = 0; i < keep; ++i)
            {
                new (&elements[i]) T(oldElements[i]);
            }
            m_uCapacity = capacity;
        }
        if (count <= oldUsed)
        {
            for (unsigned int i = count; i < oldUsed; ++i)
            {
                elements[i].~T();
            }
        }
        else
        {
            for (unsigned int i = keep; i < count; ++i)
            {
                if (fill)
                {
                    new (&elements[i]) T(*fill);
                }
                else
                {
                    new (&elements[i]) T();
                }
            }
        }
        if (elements != oldElements)
        {
            for (unsigned int i = 0; i < keep; ++i)
            {
                oldElements[i].~T();
            }
            LPlatform::HeapFree(oldElements);
            m_pElements = elements;
        }
        m_uUsed = count;
    }

    // Appends a copy of `value`; returns its index.
    unsigned int Add(const T& value)
    {
        SetSize(m_uUsed + 1, &value);
        return m_uUsed - 1;
    }

    R operator[](uint64_t idx)
    {
        L_ASSERT_TEXT(idx < m_uUsed, "idx>=0&&idx<used");
        return m_pElements[idx];
    }
    const T& operator[](uint64_t idx) const
    {
        L_ASSERT_TEXT(idx < m_uUsed, "idx>=0&&idx<used");
        return m_pElements[idx];
    }

    unsigned int GetCount() const { return m_uUsed; }
    unsigned int GetCapacity() const { return m_uCapacity; }

private:
    void CopyFrom(const LClassArray& other)
    {
        if (other.m_uUsed == 0)
        {
            return;
        }
        SetSize(other.m_uUsed, nullptr);
        for (unsigned int i = 0; i < other.m_uUsed; ++i)
        {
            m_pElements[i] = other.m_pElements[i];
        }
    }

    T* m_pElements;
    unsigned int m_uUsed;
    unsigned int m_uCapacity;
};

// The array of strings that registry enumeration returns.
typedef LClassArray<LUnicodeString, LUnicodeString, 16> LUnicodeStringArray;
