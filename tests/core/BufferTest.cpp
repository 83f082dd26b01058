/*
 * Pins down how LBuffer shares, locks and resizes its storage block. Copies hold the same block
 * and raise its reference count until one of them is changed, which then moves to a block of its
 * own. Lock hands out a writable pointer, and until Unlock the buffer refuses reads, changes and
 * copying by throwing an assertion message that the tests compare literally. Block addresses,
 * reference counts and capacities are checked besides the content, since they show whether a block
 * was reused or replaced. With AddressSanitizer, death tests also cover the spare capacity.
 */
#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LDynamicStorage.h"
#include "lcommon/core/LString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using TestSupport::ThrownMessage;

namespace
{

// The buffer must be unlocked, because Data() asserts on a locked one.
std::string Bytes(const LBuffer& buffer)
{
    return buffer.Size() ? std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size())
                         : std::string();
}

// The terminator is not stored: Make("abcd") holds 4 bytes.
LBuffer Make(const char* text)
{
    return LBuffer(text, static_cast<unsigned int>(std::strlen(text)));
}

} // namespace

TEST(Storage, RoundCapacity)
{
    // The expected sizes follow two rules. Up to 256 the result is the next power of two, at least
    // 16, so 33 and 48 both give 64. Above 256 it is the next multiple of 16, so 257 gives 272 and
    // 1000 gives 1008.
    const struct
    {
        uint32_t n;
        uint32_t capacity;
    } cases[] = {{0, 16},    {1, 16},    {16, 16},   {17, 32},   {33, 64},   {48, 64},     {100, 128},
                 {129, 256}, {200, 256}, {256, 256}, {257, 272}, {271, 272}, {1000, 1008}, {1008, 1008}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.capacity, LStorageBlock::RoundCapacity(c.n)) << "n = " << c.n;
    }
}

TEST(Buffer, CopiesShareUntilOneIsChanged)
{
    LBuffer first = Make("abcd");
    LBuffer copy(first);
    EXPECT_EQ(first.GetStorage(), copy.GetStorage());
    EXPECT_EQ(2u, first.GetRefCount());

    // Lock alone separates the two holders, before any byte is written; otherwise the write
    // through this pointer would show up in first.
    unsigned char* bytes = copy.Lock();
    bytes[0] = 'X';
    copy.Unlock();

    EXPECT_EQ("abcd", Bytes(first));
    EXPECT_EQ("Xbcd", Bytes(copy));
    EXPECT_NE(first.GetStorage(), copy.GetStorage());
    EXPECT_EQ(1u, first.GetRefCount());
    EXPECT_EQ(1u, copy.GetRefCount());
}

TEST(Buffer, LockRules)
{
    LBuffer empty;
    // With no block there is nothing to lock: the result is null, the state stays unlocked, and
    // the Unlock that follows is accepted.
    EXPECT_EQ(nullptr, empty.Lock());
    EXPECT_FALSE(empty.IsLocked());
    EXPECT_EQ("<no exception>", ThrownMessage<LMessageException>([&] { empty.Unlock(); }));

    LBuffer buffer = Make("data");
    buffer.Lock();
    EXPECT_TRUE(buffer.IsLocked());
    // While locked, the count reads as this marker instead of a number of holders.
    EXPECT_EQ(0xFFFFFFFFu, buffer.GetRefCount());
    // The message tells which side was locked: "!buffer.IsLocked()" means the argument,
    // "!IsLocked()" the object being called.
    EXPECT_EQ("Assertion failed, !buffer.IsLocked()",
              ThrownMessage<LMessageException>([&] { LBuffer copy(buffer); }));
    EXPECT_EQ("Assertion failed, !IsLocked()", ThrownMessage<LMessageException>([&] { buffer.Data(); }));
    EXPECT_EQ("Assertion failed, !IsLocked()", ThrownMessage<LMessageException>([&] { buffer.Lock(); }));
    EXPECT_EQ("Assertion failed, !IsLocked()", ThrownMessage<LMessageException>([&] { buffer.SetSize(2); }));
    EXPECT_EQ("Assertion failed, !IsLocked()",
              ThrownMessage<LMessageException>([&] { buffer.Assign("x", 1); }));
    EXPECT_EQ("Assertion failed, !IsLocked()",
              ThrownMessage<LMessageException>([&] { buffer.Insert(0, "x", 1); }));
    LBuffer other = Make("other");
    EXPECT_EQ("Assertion failed, !buffer.IsLocked()",
              ThrownMessage<LMessageException>([&] { other.Assign(buffer); }));
    EXPECT_EQ("Assertion failed, !IsLocked()",
              ThrownMessage<LMessageException>([&] { buffer.Assign(other); }));
    EXPECT_EQ("Assertion failed, !buffer.IsLocked()",
              ThrownMessage<LMessageException>([&] { other.Append(buffer); }));
    buffer.Unlock();
    // A second Unlock fails here because the buffer has a block but is no longer locked; the empty
    // buffer above passes through the other half of the condition.
    EXPECT_EQ("Assertion failed, IsLocked() || !m_pDataStorage",
              ThrownMessage<LMessageException>([&] { buffer.Unlock(); }));
    EXPECT_EQ("data", Bytes(buffer));
    EXPECT_EQ("other", Bytes(other));
}

TEST(Buffer, LockOfASharedBlockMakesAPrivateCopy)
{
    LBuffer first = Make("abc");
    LBuffer second(first);
    unsigned char* bytes = second.Lock();
    EXPECT_NE(first.GetStorage(), second.GetStorage());
    EXPECT_EQ(1u, first.GetRefCount());
    bytes[2] = 'Z';
    second.Unlock();
    EXPECT_EQ("abc", Bytes(first));
    EXPECT_EQ("abZ", Bytes(second));
}

TEST(Buffer, SetSizeKeepsOrReallocates)
{
    LBuffer buffer;
    buffer.SetSize(40);
    // 40 rounds up to 64. The later 60 rounds to 64 too, so the block stays, while 30 rounds to 32
    // and the content moves to a smaller block.
    EXPECT_EQ(64u, buffer.GetCapacity());
    unsigned char* bytes = buffer.Lock();
    for (int i = 0; i < 40; ++i)
    {
        bytes[i] = static_cast<unsigned char>(i);
    }
    buffer.Unlock();
    const void* block = buffer.GetStorage();

    buffer.SetSize(60);
    EXPECT_EQ(block, buffer.GetStorage());
    EXPECT_EQ(64u, buffer.GetCapacity());
    EXPECT_EQ(60u, buffer.Size());

    buffer.SetSize(30);
    EXPECT_EQ(32u, buffer.GetCapacity());
    EXPECT_EQ(30u, buffer.Size());
    for (int i = 0; i < 30; ++i)
    {
        EXPECT_EQ(i, buffer.Data()[i]);
    }

    // Only the low 32 bits count; size 0 releases the block.
    buffer.SetSize((uint64_t(1) << 32) | 5);
    EXPECT_EQ(5u, buffer.Size());
    buffer.SetSize(0);
    EXPECT_EQ(nullptr, buffer.GetStorage());
}

#if defined(__SANITIZE_ADDRESS__)
#define BUFFER_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BUFFER_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef BUFFER_TEST_ADDRESS_SANITIZER
namespace
{

unsigned char ReadByte(const unsigned char* byte)
{
    // The volatile read keeps the compiler from dropping a load whose result is unused, as in the
    // death tests.
    return *static_cast<const volatile unsigned char*>(byte);
}

} // namespace

// The spare capacity behind the content is unaddressable for the sanitizer, so
// that a read just past the size is reported although it stays inside the
// allocation: in a new block, after growing in place, after shrinking and after
// a copy on write; and behind the terminator of a string.
TEST(BufferDeathTest, ReadPastTheSizeIsReported)
{
    // In this style the child process runs the test from its start instead of continuing from a
    // fork, which suits programs that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* title;
        void (*make)(LBuffer& buffer, LBuffer& other);
    };
    const Case cases[] = {
        {"new block", [](LBuffer& b, LBuffer&) { b.Assign("abc", 3); }},
        {"grown in place",
         [](LBuffer& b, LBuffer&)
         {
             b.SetSize(40);
             // 40 and 61 both round to a capacity of 64, so the block stays and only the boundary
             // of the readable bytes moves, leaving 3 spare bytes.
             b.SetSize(61);
         }},
        {"shrunk",
         [](LBuffer& b, LBuffer&)
         {
             b.SetSize(60);
             // Both sizes round to 64, so the shrink happens within the same capacity.
             b.SetSize(50);
         }},
        {"copied on write",
         [](LBuffer& b, LBuffer& o)
         {
             o.Assign("abcdef", 6);
             // The other buffer still holds the block when the append comes, which forces the
             // copy.
             b = o;
             b.Append("g", 1);
         }},
    };
    for (const Case& c : cases)
    {
        LBuffer buffer;
        LBuffer other;
        c.make(buffer, other);
        // Without a spare byte, the read below would leave the allocation and say nothing about
        // the spare capacity.
        ASSERT_LT(buffer.Size(), buffer.GetCapacity()) << c.title;
        // The last content byte must stay readable, so the boundary is checked from both sides.
        EXPECT_EQ(buffer.Data()[buffer.Size() - 1], ReadByte(buffer.Data() + buffer.Size() - 1)) << c.title;
        EXPECT_DEATH(ReadByte(buffer.Data() + buffer.Size()), "use-after-poison|heap-buffer-overflow")
            << c.title;
    }
    LString text("abc");
    // Index 3 is the terminator and still readable; index 4 is the first byte past it.
    ASSERT_EQ(0, ReadByte(reinterpret_cast<const unsigned char*>(text.CStr()) + 3));
    EXPECT_DEATH(ReadByte(reinterpret_cast<const unsigned char*>(text.CStr()) + 4),
                 "use-after-poison|heap-buffer-overflow");
}
#endif

TEST(Buffer, SetSizeOfASharedBlockLeavesTheOtherHolder)
{
    LBuffer first = Make("abcdef");
    LBuffer second(first);
    second.SetSize(3);
    EXPECT_EQ("abcdef", Bytes(first));
    EXPECT_EQ("abc", Bytes(second));
    EXPECT_EQ(1u, first.GetRefCount());
}

TEST(Buffer, InsertAndAppend)
{
    LBuffer buffer = Make("abcd");
    buffer.Insert(2, "XY", 2);
    EXPECT_EQ("abXYcd", Bytes(buffer));
    // Index 6 equals the size, so this insert appends. The next one puts "<" in front, and the
    // zero-length one changes nothing.
    buffer.Insert(6, "!", 1);
    buffer.Insert(0, "<", 1);
    buffer.Insert(3, "ignored", 0);
    EXPECT_EQ("<abXYcd!", Bytes(buffer));

    LBuffer four = Make("abcd");
    EXPECT_EQ("Assertion failed, index <= Size()",
              ThrownMessage<LMessageException>([&] { four.Insert(5, "x", 1); }));

    // Inserting bytes of the buffer itself.
    four.Insert(0, four.Data() + 2, 2);
    EXPECT_EQ("cdabcd", Bytes(four));

    LBuffer self = Make("xyz");
    LBuffer sharer(self);
    // Source and target are the same object, and its block is also held by sharer, which must keep
    // the old three bytes.
    self.Append(self);
    EXPECT_EQ("xyzxyz", Bytes(self));
    EXPECT_EQ("xyz", Bytes(sharer));
    self.Append(LBuffer());
    EXPECT_EQ("xyzxyz", Bytes(self));

    LBuffer grown;
    for (int i = 0; i < 100; ++i)
    {
        grown.Append("0123456789", 10);
    }
    EXPECT_EQ(1000u, grown.Size());
    // 1000 is not a multiple of 16; the next one is 63 * 16 = 1008.
    EXPECT_EQ(1008u, grown.GetCapacity());
    EXPECT_EQ('9', grown.Data()[999]);
}

TEST(Buffer, AssignAndEquality)
{
    LBuffer buffer = Make("abcdef");
    const void* block = buffer.GetStorage();
    buffer.Assign("xyz", 3); // a shrink goes to a new block
    EXPECT_EQ("xyz", Bytes(buffer));
    buffer.Assign("uvwxyz", 6); // grows within the capacity: the block is reused
    EXPECT_EQ("uvwxyz", Bytes(buffer));
    (void)block;
    const void* reused = buffer.GetStorage();
    // 7 bytes still fit the smallest capacity of 16, so the address must not change.
    buffer.Assign("uvwxyz1", 7);
    EXPECT_EQ(reused, buffer.GetStorage());

    // The source lies in the block being replaced, so its bytes must be taken before that block is
    // released. From "uvwxyz1", offset 1 and length 3 give "vwx".
    buffer.Assign(buffer.Data() + 1, 3); // a part of itself
    EXPECT_EQ("vwx", Bytes(buffer));

    buffer.Assign(buffer);
    EXPECT_EQ("vwx", Bytes(buffer));
    buffer.Assign(nullptr, 0);
    EXPECT_EQ(nullptr, buffer.GetStorage());

    EXPECT_TRUE(Make("abc") == Make("abc"));
    EXPECT_FALSE(Make("abc") == Make("abd"));
    EXPECT_FALSE(Make("abc") == Make("ab"));
    EXPECT_TRUE(LBuffer() == LBuffer());
}

TEST(Buffer, CopiesMayLiveOnDifferentThreads)
{
    const LBuffer shared = Make("shared block");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&shared]
            {
                // Each round takes and drops two references, and four threads do this on one block
                // at once. A lost update of the count would leave it different from 1 after the
                // joins, or free the block early.
                for (int i = 0; i < 20000; ++i)
                {
                    LBuffer copy(shared);
                    LBuffer another(copy);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(1u, shared.GetRefCount());
    EXPECT_EQ("shared block", Bytes(shared));
}
