#pragma once

// The smart pointer for objects whose reference operations must be serialised
// externally: it carries, besides the pointer, a mutex handle (supplied with
// the pointer, copied into every copy, never closed by the smart pointer), and
// every AddRef and Release it performs on the pointee happens while that mutex
// is held (through LLocker).

#include "lcommon/core/LLocker.h"
#include "lcommon/core/LPlatform.h"

template <class T> class LPtrRefMt
{
public:
    LPtrRefMt() : m_pointer(nullptr), m_mutex(nullptr) {}
    // Adopts the pointee's reference (no AddRef).
    LPtrRefMt(T* pointer, LHandle mutex) : m_pointer(pointer), m_mutex(mutex) {}
    LPtrRefMt(const LPtrRefMt& other) : m_pointer(nullptr), m_mutex(nullptr)
    {
        if (other.m_mutex)
        {
            LLocker locker(other.m_mutex);
            m_pointer = other.m_pointer;
            m_mutex = other.m_mutex;
            if (m_pointer)
            {
                m_pointer->AddRef();
            }
        }
        else
        {
            m_pointer = other.m_pointer;
            if (m_pointer)
            {
                m_pointer->AddRef();
            }
        }
    }
    LPtrRefMt& operator=(const LPtrRefMt& other)
    {
        if (this != &other)
        {
            LPtrRefMt copy(other);
            Reset(copy.m_pointer, copy.m_mutex);
            copy.m_pointer = nullptr;
            copy.m_mutex = nullptr;
        }
        return *this;
    }
    virtual ~LPtrRefMt() noexcept(false) { ReleasePointee(); }

    // Releases the current pointee (under the current mutex) and takes the new
    // pair; the new pointee's reference is adopted.
    void Reset(T* pointer, LHandle mutex)
    {
        if (m_pointer || m_mutex)
        {
            ReleasePointee();
        }
        m_pointer = pointer;
        m_mutex = mutex;
    }

    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    T* Get() const { return m_pointer; }
    LHandle GetMutex() const { return m_mutex; }
    bool Valid() const { return m_pointer != nullptr; }

private:
    void ReleasePointee()
    {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        if (!pointer)
        {
            return;
        }
        if (m_mutex)
        {
            LLocker locker(m_mutex);
            pointer->Release();
        }
        else
        {
            pointer->Release();
        }
    }

    T* m_pointer;
    LHandle m_mutex;
};
