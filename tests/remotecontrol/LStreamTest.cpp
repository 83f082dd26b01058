/*
 * Pins down the byte format and the bounds checks of LStream. Values are written to a stream and
 * compared byte by byte or read back through a second stream, and hand-made payloads check what
 * short, oversized or random input does to the result and the read position. Reading and writing
 * share one position, so several tests check where it stands after a call and that writing is
 * refused while unread bytes remain.
 */
#include "remotecontrol/portable/LStream.h"

#include "lcommon/core/LException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<unsigned char> Bytes(const LStream& stream)
{
    const LBuffer& buffer = stream.GetBuffer();
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.Size());
}

LBuffer Payload(const std::vector<unsigned char>& bytes)
{
    return LBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// Runs `body` and returns the message and location of the assertion it raised.
template <class F> std::pair<std::string, std::string> AssertionOf(F body)
{
    try
    {
        body();
    }
    catch (const LMessageException& e)
    {
        return {e.GetMessageText(), e.GetLocation() ? e.GetLocation() : ""};
    }
    // Two empty strings mean that nothing was raised, so a comparison with the expected assertion
    // text fails.
    return {"", ""};
}

TEST(LStream, EncodesEveryTypeLittleEndianWithoutPadding)
{
    LStream stream;
    stream.Put<unsigned int>(0xBC0);
    stream.Put<LUnicodeString>(LUnicodeString(LW("ab")));
    // The string's count is in 16-bit units and leaves out the terminator: 4 bytes of integer, 4
    // of count, 4 of text and 2 of terminator make 14.
    EXPECT_EQ(Bytes(stream), (std::vector<unsigned char>{0xC0, 0x0B, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x61,
                                                         0x00, 0x62, 0x00, 0x00, 0x00}));
    EXPECT_EQ(stream.GetPosition(), 14u);

    // An empty buffer is just its 4-byte count, while an empty string still carries its terminator
    // and takes 6 bytes. The whole stream is 8 + 7 + 4 + 6 = 25 bytes.
    LStream more;
    more.Put<uint64_t>(0x0102030405060708ULL);
    const unsigned char raw[3] = {0xAA, 0xBB, 0xCC};
    more.Put<LBuffer>(LBuffer(raw, 3));
    more.Put<LBuffer>(LBuffer());
    more.Put<LUnicodeString>(LUnicodeString());
    EXPECT_EQ(Bytes(more), (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC,
                                                       // empty buffer, then empty string
                                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(more.GetPosition(), more.Size());
}

TEST(LStream, ReadsBackWhatWasWritten)
{
    LStream writer;
    const unsigned char raw[5] = {1, 2, 0, 4, 5};
    writer.Put<unsigned int>(0xFFFFFFFFu);
    writer.Put<uint64_t>(0xFEDCBA9876543210ULL);
    // Before the first string come 4 + 8 + 4 + 5 = 21 bytes, so its count starts at offset 21 and
    // its text at 25. The zero inside the buffer must not end it early.
    writer.Put<LBuffer>(LBuffer(raw, 5));
    // Odd offsets: the string's units are not aligned in the payload.
    writer.Put<LUnicodeString>(LUnicodeString(LW("x\xE9y")));
    writer.Put<LUnicodeString>(LUnicodeString());

    LStream reader(writer.GetBuffer());
    unsigned int u32 = 0;
    uint64_t u64 = 0;
    LBuffer buffer;
    // Starts with text so that reading an empty string is seen to clear the old value.
    LUnicodeString text, empty(LW("not empty"));
    ASSERT_TRUE(reader.Get(u32));
    ASSERT_TRUE(reader.Get(u64));
    ASSERT_TRUE(reader.Get(buffer));
    ASSERT_TRUE(reader.Get(text));
    ASSERT_TRUE(reader.Get(empty));
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_EQ(u64, 0xFEDCBA9876543210ULL);
    EXPECT_EQ(buffer, LBuffer(raw, 5));
    EXPECT_TRUE(text == LW("x\xE9y"));
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_TRUE(reader.IsAtEnd());
    EXPECT_FALSE(reader.Get(u32));
}

TEST(LStream, EmptyStringReadAdvancesBySixBytes)
{
    // Four bytes of count and two of terminator are used up; the seventh byte must stay unread.
    LStream reader(Payload({0, 0, 0, 0, 0, 0, 0x11}));
    LUnicodeString text(LW("old"));
    ASSERT_TRUE(reader.Get(text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(reader.GetPosition(), 6u);
    EXPECT_FALSE(reader.IsAtEnd());
}

TEST(LStream, ShortReadsFailAndKeepTheirPosition)
{
    struct Case
    {
        const char* name;
        std::vector<unsigned char> payload;
        int type; // 0 u32, 1 u64, 2 buffer, 3 string
        // A failed read does not take back a count it has already read: the position is 4 when the
        // count was there but its data was not, and 0 when even the first field did not fit.
        unsigned int positionAfter;
    };
    // The large counts are picked so that 32-bit size arithmetic would wrap to something that
    // seems to fit: 0xFFFFFFFC + 4 gives 0, and so does 2 * 0x7FFFFFFF + 2. The string without
    // terminator needs 6 bytes after its count and has 4.
    const std::vector<Case> cases = {
        {"u32 from 3 bytes", {1, 2, 3}, 0, 0},
        {"u64 from 7 bytes", {1, 2, 3, 4, 5, 6, 7}, 1, 0},
        {"buffer count from 2 bytes", {1, 0}, 2, 0},
        {"buffer one byte short", {3, 0, 0, 0, 9, 9}, 2, 4},
        {"buffer count 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, 2, 4},
        {"buffer count 0xFFFFFFFC", {0xFC, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 2, 4},
        {"string without terminator", {2, 0, 0, 0, 'a', 0, 'b', 0}, 3, 4},
        {"string count 0xFFFFFFFF", std::vector<unsigned char>(100, 0xFF), 3, 4},
        // 2 * 0x80000000 + 2 wraps to 2 in 32 bits: it must still fail.
        {"string count 0x80000000", {0, 0, 0, 0x80, 0, 0, 0, 0}, 3, 4},
        {"string count 0x7FFFFFFF", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 3, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LStream reader(Payload(c.payload));
        unsigned int u32 = 7;
        uint64_t u64 = 7;
        LBuffer buffer;
        LUnicodeString text;
        bool read = c.type == 0   ? reader.Get(u32)
                    : c.type == 1 ? reader.Get(u64)
                    : c.type == 2 ? reader.Get(buffer)
                                  : reader.Get(text);
        EXPECT_FALSE(read);
        EXPECT_EQ(reader.GetPosition(), c.positionAfter);
    }
}

TEST(LStream, WritingAfterReadingIsAnAssertion)
{
    // One read leaves the position at 4 of 8, so each Put below must raise its assertion and leave
    // the size at 8.
    LStream reader(Payload({1, 0, 0, 0, 2, 0, 0, 0}));
    unsigned int value = 0;
    ASSERT_TRUE(reader.Get(value));
    auto u32 = AssertionOf([&] { reader.Put<unsigned int>(1); });
    EXPECT_EQ(u32.first, "Assertion failed, m_streamPointer == Size()");
    // The location is the full signature as MSVC spells it, so it differs for each type written.
    EXPECT_EQ(u32.second, "void __cdecl LStream::Put<unsigned int>(unsigned int)");
    EXPECT_EQ(AssertionOf([&] { reader.Put<uint64_t>(1); }).second,
              "void __cdecl LStream::Put<unsigned __int64>(unsigned __int64)");
    EXPECT_EQ(AssertionOf([&] { reader.Put<LBuffer>(LBuffer()); }).second,
              "void __cdecl LStream::Put<class LBuffer>(class LBuffer)");
    EXPECT_EQ(AssertionOf([&] { reader.Put<LUnicodeString>(LUnicodeString()); }).second,
              "void __cdecl LStream::Put<class LUnicodeString>(class LUnicodeString)");
    EXPECT_EQ(reader.Size(), 8u);

    // A fresh received payload cannot be written to either, until every byte is read.
    LStream unread(Payload({5, 0, 0, 0}));
    EXPECT_EQ(AssertionOf([&] { unread.Put<unsigned int>(1); }).first,
              "Assertion failed, m_streamPointer == Size()");
    // The second read brings the position to 8, equal to the size, and writing is allowed again:
    // the new value is appended and the size becomes 12.
    ASSERT_TRUE(reader.Get(value));
    reader.Put<unsigned int>(3);
    EXPECT_EQ(reader.Size(), 12u);
    EXPECT_TRUE(reader.IsAtEnd());
}

TEST(LStream, ReceivedPayloadIsSharedNotCopied)
{
    LBuffer payload = Payload({1, 2, 3, 4});
    LStream reader(payload);
    // Comparing the storage pointers proves the sharing; equal contents would also be found in a
    // copy.
    EXPECT_EQ(reader.GetBuffer().GetStorage(), payload.GetStorage());
}

// Arbitrary bytes never make a read pass its bounds (the sanitizers watch the copies).
TEST(LStream, RandomPayloadsNeverReadOutOfBounds)
{
    // The fixed seed gives the same payloads in each run, so a failure can be repeated. The low 8
    // bits are dropped because they repeat after short periods in this kind of generator.
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<unsigned char> bytes(next() % 40);
        for (auto& b : bytes)
        {
            // About a quarter of the bytes are 0xFF, which produces huge counts; the rest are 0 to
            // 7, so that a count can also be small enough to fit.
            b = static_cast<unsigned char>(next() % 4 == 0 ? 0xFF : next() % 8);
        }
        LStream reader(Payload(bytes));
        for (int step = 0; step < 8; ++step)
        {
            unsigned int before = reader.GetPosition();
            unsigned int u32;
            uint64_t u64;
            LBuffer buffer;
            LUnicodeString text;
            unsigned int kind = next() % 4;
            bool ok = kind == 0   ? reader.Get(u32)
                      : kind == 1 ? reader.Get(u64)
                      : kind == 2 ? reader.Get(buffer)
                                  : reader.Get(text);
            // Checked before looking at the result, because a failed read must not leave the
            // position past the end either.
            ASSERT_LE(reader.GetPosition(), reader.Size());
            if (ok)
            {
                // A successful read must use exactly its encoded size: a string of length 3, for
                // example, takes 4 + 2 * 4 = 12 bytes.
                unsigned int used = kind == 0   ? 4
                                    : kind == 1 ? 8
                                    : kind == 2 ? 4 + buffer.Size()
                                                : 4 + 2 * (text.Length() + 1);
                // A string with embedded zeros keeps them: its length is the count.
                ASSERT_EQ(reader.GetPosition() - before, used);
            }
            else
            {
                // After a failure the position may stand between a count and its data, so the
                // round ends here.
                break;
            }
        }
    }
}

} // namespace
