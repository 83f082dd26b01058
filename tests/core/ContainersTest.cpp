/*
 * Checks the growth, element lifetimes and bounds assertions of the array templates, and the
 * iterator behaviour of the linked list. Capacities are compared with exact numbers, so a change
 * of growth policy shows up here. Lifetimes are followed through a live-instance counter and
 * through the reference counts of smart pointer elements. The list tests move one iterator over
 * empty, single and longer lists and remove nodes through it, then look at what happens when a
 * list is destroyed.
 */
#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include "lcommon/core/LArray.h"
#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LClassArray.h"
#include "lcommon/core/LList.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using TestSupport::ThrownMessage;
using TestSupport::U16;

TEST(Array, GrowsBySixteenAndRemoveAllResets)
{
    LArray<unsigned int, unsigned int&, 16> array;
    EXPECT_EQ(nullptr, array.GetData());
    for (unsigned int i = 0; i < 17; ++i)
    {
        // Add returns the index of the new element. The first 16 fit one step of capacity and the
        // 17th takes it to 32; index 16 then holds 16 * 3 = 48.
        EXPECT_EQ(i, array.Add(i * 3));
        EXPECT_EQ(i < 16 ? 16u : 32u, array.GetCapacity());
    }
    EXPECT_EQ(17u, array.GetCount());
    EXPECT_EQ(48u, array[16]);
    array[0] = 99;
    EXPECT_EQ(99u, array[0]);
    EXPECT_EQ("Assertion failed, idx<Used", ThrownMessage<LMessageException>([&] { array[17]; }));

    array.RemoveAll();
    EXPECT_EQ(0u, array.GetCount());
    // RemoveAll drops the capacity from 32 back to a single step of 16, and index 0 is out of
    // range again.
    EXPECT_EQ(16u, array.GetCapacity());
    EXPECT_EQ("Assertion failed, idx<Used", ThrownMessage<LMessageException>([&] { array[0]; }));
    EXPECT_EQ(0u, array.Add(5));

    LArray<unsigned int, unsigned int&, 16> copy(array);
    // Writing to the copy must leave the source alone: the elements are duplicated, not shared.
    copy[0] = 6;
    EXPECT_EQ(5u, array[0]);
}

namespace
{

// Counts live instances, so that every construction has its destruction.
struct Tracked
{
    static int s_live;
    // The -1 tells default-made elements from those copied from a fill value.
    Tracked() : value(-1) { ++s_live; }
    Tracked(int v) : value(v) { ++s_live; }
    Tracked(const Tracked& other) : value(other.value) { ++s_live; }
    // Assignment creates no instance, so the counter stays as it is.
    Tracked& operator=(const Tracked& other) = default;
    ~Tracked() { --s_live; }
    int value;
};
int Tracked::s_live = 0;

} // namespace

TEST(ClassArray, CapacityRoundingAndElementLifetimes)
{
    Tracked::s_live = 0;
    {
        LClassArray<Tracked, Tracked&, 16> array;
        const struct
        {
            unsigned int count;
            unsigned int capacity;
        } steps[] = {{1, 32}, {16, 32}, {32, 32}, {33, 64}, {10, 64}, {0, 64}, {64, 64}, {65, 96}};
        const Tracked fill(7);
        for (const auto& step : steps)
        {
            array.SetSize(step.count, &fill);
            EXPECT_EQ(step.count, array.GetCount());
            EXPECT_EQ(step.capacity, array.GetCapacity()) << "count " << step.count;
            // The extra one is the fill object. Elements beyond the count must already be
            // destroyed, even though their memory is kept.
            EXPECT_EQ(static_cast<int>(step.count) + 1, Tracked::s_live);
        }
        // The first growth of a fresh array: the count rounded up to 16, plus 16.
        for (const auto& first :
             {std::make_pair(16u, 32u), std::make_pair(17u, 48u), std::make_pair(32u, 48u)})
        {
            LClassArray<Tracked, Tracked&, 16> fresh;
            fresh.SetSize(first.first, nullptr);
            EXPECT_EQ(first.second, fresh.GetCapacity());
        }
        // Emptying first destroys the elements filled with 7, so the two made next come from the
        // default constructor and hold -1.
        array.SetSize(0, nullptr);
        array.SetSize(2, nullptr);
        EXPECT_EQ(-1, array[0].value);
        array.Add(Tracked(5));
        EXPECT_EQ(5, array[2].value);
        EXPECT_EQ("Assertion failed, idx>=0&&idx<used", ThrownMessage<LMessageException>([&] { array[3]; }));
        const auto& constant = array;
        // Cut to 32 bits this index would be 0, a valid element, so the check has to be made on
        // the full 64-bit value.
        EXPECT_EQ("Assertion failed, idx>=0&&idx<used",
                  ThrownMessage<LMessageException>([&] { constant[uint64_t(1) << 32]; }));

        // Growing with a fill value that lives in the array itself.
        array.SetSize(100, &array[2]);
        // 100 exceeds the capacity of 96 reached above, so the array had to grow while its own
        // element served as the fill value. The value 5 must survive until the last new element is
        // built.
        EXPECT_EQ(5, array[99].value);
        EXPECT_EQ(-1, array[1].value);
    }
    // Both the array and the fill object have left their scope by now.
    EXPECT_EQ(0, Tracked::s_live);
}

TEST(ClassArray, StringsAndSmartPointers)
{
    LUnicodeStringArray strings;
    strings.Add(LW("one"));
    strings.Add(LW("two"));
    EXPECT_EQ(2u, strings.GetCount());
    EXPECT_EQ(u"two", U16(strings[1]));
    LUnicodeStringArray copy(strings);
    copy.SetSize(1, nullptr);
    EXPECT_EQ(2u, strings.GetCount());
    EXPECT_EQ(u"one", U16(copy[0]));

    LRefObject* object = new LRefObject;
    {
        LClassArray<LPtrRef<LRefObject>, LPtrRef<LRefObject>&, 16> pointers;
        const LPtrRef<LRefObject> pointer(object);
        for (int i = 0; i < 40; ++i)
        {
            pointers.Add(pointer);
        }
        // 40 elements plus the local pointer make 41; the raw pointer from new holds no reference
        // of its own.
        EXPECT_EQ(41u, object->GetReferenceCount());
        pointers.SetSize(1, nullptr);
        // Shrinking releases 39 references, leaving one element and the local pointer.
        EXPECT_EQ(2u, object->GetReferenceCount());
        // This reference keeps the object alive when the array and the pointer go out of scope;
        // the Release at the end gives it back.
        object->AddRef();
    }
    EXPECT_EQ(1u, object->GetReferenceCount());
    object->Release();
}

TEST(List, IteratorOnEmptyAndSingleElementLists)
{
    LList<LBuffer, LBuffer&, 0> list;
    LListIterator<LBuffer, LBuffer&, 0> iterator(list);
    EXPECT_FALSE(iterator.Valid());
    iterator.First();
    EXPECT_FALSE(iterator.Valid());
    iterator.Last();
    EXPECT_FALSE(iterator.Valid());
    // Moving an iterator that is not on a node is allowed and leaves it invalid, whereas Position
    // on the empty list asserts.
    iterator.Next();
    EXPECT_FALSE(iterator.Valid());
    EXPECT_EQ("Assertion failed, 0", ThrownMessage<LMessageException>([&] { iterator.Position(0); }));

    list.AddTail(LBuffer("only", 4));
    iterator.First();
    ASSERT_TRUE(iterator.Valid());
    EXPECT_EQ(4u, iterator.Current().Size());
    list.RemoveAt(iterator);
    // No node is left for the iterator to move to, so it becomes invalid.
    EXPECT_FALSE(iterator.Valid());
    EXPECT_EQ(0u, list.GetCount());
}

TEST(List, WalksBothWaysAndRemoves)
{
    LList<LBuffer, LBuffer&, 0> list;
    for (const char* text : {"a", "bb", "ccc"})
    {
        list.AddTail(LBuffer(text, static_cast<unsigned int>(std::string(text).size())));
    }
    EXPECT_EQ(3u, list.GetCount());
    LListIterator<LBuffer, LBuffer&, 0> iterator(list);
    std::string forward;
    for (iterator.First(); iterator.Valid(); iterator.Next())
    {
        // The elements have sizes 1, 2 and 3, so the joined digits spell out the order of the
        // walk.
        forward += std::to_string(iterator.Current().Size());
    }
    EXPECT_EQ("123", forward);
    std::string backward;
    for (iterator.Last(); iterator.Valid(); iterator.Prev())
    {
        backward += std::to_string(iterator.Current().Size());
    }
    EXPECT_EQ("321", backward);

    iterator.Last();
    iterator.Next(); // past the last node
    EXPECT_FALSE(iterator.Valid());

    iterator.First();
    list.RemoveAt(iterator); // the iterator moves to the last node
    ASSERT_TRUE(iterator.Valid());
    // Size 3 identifies "ccc", the last node, and not "bb", which followed the removed one.
    EXPECT_EQ(3u, iterator.Current().Size());
    EXPECT_EQ(2u, list.GetCount());
    iterator.Reset();
    EXPECT_FALSE(iterator.Valid());
    // Removal needs an iterator that stands on a node; after Reset it is refused although the list
    // still has two elements.
    EXPECT_EQ("Assertion failed, iterator.Valid()",
              ThrownMessage<LMessageException>([&] { list.RemoveAt(iterator); }));
}

TEST(List, DestructionRules)
{
    // Heap list released by its last reference, with elements still inside.
    auto* list = new LList<LBuffer, LBuffer&, 0>;
    list->AddTail(LBuffer("x", 1));
    list->AddTail(LBuffer("y", 1));
    list->Release();

    // A list whose reference was never given back.
    EXPECT_EQ("Assertion failed, m_uReferenceCount == 0", ThrownMessage<LMessageException>(
                                                              []
                                                              {
                                                                  LList<LBuffer, LBuffer&, 0> local;
                                                                  local.AddTail(LBuffer("z", 1));
                                                                  // The raised count is still there when local goes
                                                                  // out of scope, so the assertion comes from the
                                                                  // list's destruction at the end of the lambda.
                                                                  local.AddRef();
                                                              }));
}
