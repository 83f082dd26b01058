#pragma once

// A doubly linked list of copies, circular through a sentinel link pair, with
// its iterator. The list is an LRefObject; it may also live as a plain member
// or local. Destruction removes the elements from the last one backward.

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LPlatform.h"
#include "lcommon/core/LRefObject.h"

#include <new>

template <class T, class R, unsigned int Unused> class LListIterator;

template <class T, class R = T&, unsigned int Unused = 0> class LList : public LRefObject
{
public:
    struct Link
    {
        Link* m_next;
        Link* m_prev;
    };
    struct Node : Link
    {
        explicit Node(const T& value) : m_value(value) {}
        T m_value;
    };

    LList() : m_uCount(0)
    {
        m_sentinel.m_next = &m_sentinel;
        m_sentinel.m_prev = &m_sentinel;
    }
    LList(const LList&) = delete;
    LList& operator=(const LList&) = delete;

    ~LList() noexcept(false) override
    {
        LListIterator<T, R, Unused> iterator(*this);
        while (m_uCount != 0)
        {
            iterator.Last();
            RemoveAt(iterator);
        }
        // A list that lived as a member or local still holds its creator's
        // reference; anything more is a leaked reference.
        const uint32_t count = m_uReferenceCount;
        m_uReferenceCount = 0;
        L_ASSERT_TEXT(count == 0 || count == 1, "m_uReferenceCount == 0");
    }

    // Appends a copy of `value` after the last node.
    void AddTail(const T& value)
    {
        void* memory = LPlatform::HeapAllocate(sizeof(Node));
        L_ASSERT_TEXT(memory != nullptr, "node");
        Node* node;
        try
        {
            node = new (memory) Node(value);
        }
        catch (...)
        {
            LPlatform::HeapFree(memory);
            throw;
        }
        node->m_next = &m_sentinel;
        node->m_prev = m_sentinel.m_prev;
        m_sentinel.m_prev->m_next = node;
        m_sentinel.m_prev = node;
        ++m_uCount;
    }

    // Unlinks and destroys the iterator's current node; the iterator moves to
    // the (new) last node, or to no node when the list became empty.
    void RemoveAt(LListIterator<T, R, Unused>& iterator)
    {
        L_ASSERT_TEXT(iterator.m_list == this && iterator.Valid(), "iterator.Valid()");
        Node* node = static_cast<Node*>(iterator.m_current);
        node->m_prev->m_next = node->m_next;
        node->m_next->m_prev = node->m_prev;
        --m_uCount;
        iterator.Last();
        node->~Node();
        LPlatform::HeapFree(node);
    }

    unsigned int GetCount() const { return m_uCount; }

private:
    friend class LListIterator<T, R, Unused>;

    Link m_sentinel;
    unsigned int m_uCount;
};

template <class T, class R = T&, unsigned int Unused = 0> class LListIterator
{
public:
    typedef LList<T, R, Unused> List;

    explicit LListIterator(List& list) : m_list(&list), m_current(nullptr) {}
    virtual ~LListIterator() = default;

    // True when the iterator stands on an element.
    virtual bool Valid() const { return m_current != nullptr && m_list->m_uCount != 0; }
    // Not supported.
    virtual void Position(unsigned int) { L_ASSERT_FAIL("0"); }
    virtual void Last() { m_current = m_list->m_uCount ? m_list->m_sentinel.m_prev : nullptr; }
    virtual void First() { m_current = m_list->m_uCount ? m_list->m_sentinel.m_next : nullptr; }
    virtual void Reset() { m_current = nullptr; }
    virtual void Prev()
    {
        if (Valid())
        {
            m_current = m_current->m_prev;
            if (m_current == &m_list->m_sentinel)
            {
                m_current = nullptr;
            }
        }
    }
    virtual void Next()
    {
        if (Valid())
        {
            m_current = m_current->m_next;
            if (m_current == &m_list->m_sentinel)
            {
                m_current = nullptr;
            }
        }
    }

    // The current element ("Valid()" must hold).
    R Current() const
    {
        L_ASSERT(Valid());
        return static_cast<typename List::Node*>(m_current)->m_value;
    }

private:
    friend class LList<T, R, Unused>;

    List* m_list;
    typename List::Link* m_current;
};
