#pragma once

// Intrusive smart pointer holding one reference. T must offer AddRef() and
// Release() (LRefObject descendants, or any class with the two operations).
//
//   LPtrRef<Foo> foo(new Foo);   // adopts the creator's reference (no AddRef)
//   LPtrRef<Foo> other(foo);     // AddRef
//
// A single LPtrRef is not safe for concurrent modification; each thread uses
// its own copy (the count itself is atomic).

template <class T> class LPtrRef
{
public:
    LPtrRef() : m_pointer(nullptr) {}
    explicit LPtrRef(T* pointer) : m_pointer(pointer) {}
    LPtrRef(const LPtrRef& other) : m_pointer(other.m_pointer)
    {
        if (m_pointer)
        {
            m_pointer->AddRef();
        }
    }
    template <class U> LPtrRef(const LPtrRef<U>& other) : m_pointer(other.Get())
    {
        if (m_pointer)
        {
            m_pointer->AddRef();
        }
    }
    virtual ~LPtrRef() noexcept(false)
    {
        if (m_pointer)
        {
            T* pointer = m_pointer;
            m_pointer = nullptr;
            pointer->Release();
        }
    }

    // The new pointee gains a reference before the previous one loses one, so
    // self-assignment leaves the count unchanged.
    LPtrRef& operator=(const LPtrRef& other)
    {
        T* previous = m_pointer;
        if (other.m_pointer)
        {
            other.m_pointer->AddRef();
        }
        m_pointer = other.m_pointer;
        if (previous)
        {
            previous->Release();
        }
        return *this;
    }

    // Adopts `pointer` (no AddRef) and releases the previous pointee.
    void Reset(T* pointer = nullptr)
    {
        T* previous = m_pointer;
        m_pointer = pointer;
        if (previous)
        {
            previous->Release();
        }
    }
    // Gives up the reference without releasing it.
    T* Detach()
    {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    T* Get() const { return m_pointer; }
    bool Valid() const { return m_pointer != nullptr; }

    bool operator==(const LPtrRef& other) const { return m_pointer == other.m_pointer; }
    bool operator!=(const LPtrRef& other) const { return m_pointer != other.m_pointer; }

private:
    T* m_pointer;
};
