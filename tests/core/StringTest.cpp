/*
 * Covers the wide and the narrow string class and the conversions between them. Copies share one
 * buffer until a side is changed, so changing operations first have to give that string its own
 * storage, and several cases keep a second string to show it is untouched. The wide class stores
 * its length, so a text may contain zero units. The narrow class exposes its reference count, with
 * -1 for a locked string, and direct access through str() depends on it.
 */
#include "tests/support/Exceptions.h"
#include "tests/support/Text.h"

#include "lcommon/core/LString.h"
#include "lcommon/core/LUnicodeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using TestSupport::ThrownMessage;
using TestSupport::U16;

TEST(UnicodeString, ConstructionAndLength)
{
    EXPECT_EQ(0u, LUnicodeString().Length());
    // An empty string has no storage, so Data() is null, while Str() still gives a readable empty
    // text.
    EXPECT_EQ(nullptr, LUnicodeString().Data());
    EXPECT_EQ(u"", U16(LUnicodeString().Str()));
    EXPECT_EQ(0u, LUnicodeString(static_cast<const LWChar*>(nullptr)).Length());
    EXPECT_EQ(0u, LUnicodeString(LW("")).Length());
    EXPECT_EQ(3u, LUnicodeString(LW("abc")).Length());
    // Size() is in bytes: 4 units of 2 bytes.
    EXPECT_EQ(8u, LUnicodeString(LW("abc")).GetBuffer().Size()); // code units and terminator
    EXPECT_EQ(u"ab", U16(LUnicodeString(LW("abc"), 2)));
    EXPECT_EQ(0u, LUnicodeString(LW("abc"), 0).Length());
    EXPECT_EQ(u"narrow", U16(LUnicodeString("narrow")));
    EXPECT_TRUE(LUnicodeString(LW("abc")) == LW("abc"));
    EXPECT_FALSE(LUnicodeString(LW("abc")) == LW("abcd"));
    EXPECT_FALSE(LUnicodeString(LW("abc")) == LW("ab"));
    EXPECT_TRUE(LUnicodeString() == LW(""));
    EXPECT_TRUE(LUnicodeString() == static_cast<const LWChar*>(nullptr));
}

TEST(UnicodeString, EqualityWithALiteralStopsAtItsTerminator)
{
    // A text holding a 0 unit, as the payload reader accepts it from the partner.
    const LUnicodeString text(LW("a\0b"), 3);
    // Units after the literal's terminator that would match if they were read.
    const LWChar followedByMore[] = {LW('a'), 0, LW('b'), 0};
    // The text has 3 units and the literal 1; comparing three units of the array would wrongly
    // match.
    EXPECT_FALSE(text == followedByMore);
    // A literal allocated to its exact size: reading past it is caught by the
    // address checker of the host build.
    std::unique_ptr<LWChar[]> exact(new LWChar[2]{LW('a'), 0});
    EXPECT_FALSE(text == exact.get());
    EXPECT_TRUE(text != exact.get());
    // A trailing zero unit counts, so length 2 does not equal length 1.
    EXPECT_FALSE(LUnicodeString(LW("a\0"), 2) == LW("a"));
    EXPECT_TRUE(LUnicodeString(LW("a\0b"), 1) == LW("a"));
}

TEST(UnicodeString, AppendLeavesSharersUnchanged)
{
    LUnicodeString first(LW("abc"));
    LUnicodeString second(first);
    EXPECT_EQ(first.GetBuffer().GetStorage(), second.GetBuffer().GetStorage());
    second.Append(LWChar('d'));
    EXPECT_EQ(u"abc", U16(first));
    EXPECT_EQ(u"abcd", U16(second));

    // Source and target are the same buffer, which has to stay readable while the string grows.
    first.Append(first);
    EXPECT_EQ(u"abcabc", U16(first));
    first += LW("!");
    EXPECT_EQ(u"abcabc!", U16(first));
    EXPECT_EQ(u"abcd-x", U16(second + LW("-") + LUnicodeString(LW("x"))));
    EXPECT_EQ(u"abcd", U16(second));

    LUnicodeString empty;
    empty.Append(LWChar('z'));
    EXPECT_EQ(u"z", U16(empty));
    empty.Append(LUnicodeString());
    EXPECT_EQ(u"z", U16(empty));
}

TEST(UnicodeString, DeleteAndMid)
{
    const LUnicodeString abcd(LW("abcd"));
    // A count past the end is clipped: {1, 10} leaves only the first unit. An index at or past the
    // end, as in {4, 1} and {9, 1}, changes nothing.
    const struct
    {
        unsigned int index;
        unsigned int count;
        const char16_t* expected;
    } deletes[] = {{1, 10, u"a"},   {1, 1, u"acd"},  {0, 4, u""},  {4, 1, u"abcd"},
                   {9, 1, u"abcd"}, {2, 0, u"abcd"}, {1, 2, u"ad"}};
    for (const auto& c : deletes)
    {
        LUnicodeString text(abcd);
        text.Delete(c.index, c.count);
        EXPECT_EQ(c.expected, U16(text)) << c.index << "," << c.count;
        EXPECT_EQ(u"abcd", U16(abcd));
    }
    LUnicodeString defaulted(abcd);
    defaulted.Delete(0);
    EXPECT_EQ(u"bcd", U16(defaulted));

    EXPECT_EQ(u"cd", U16(abcd.Mid(2)));
    EXPECT_EQ(u"", U16(abcd.Mid(4, 1)));
    EXPECT_EQ(u"bc", U16(abcd.Mid(1, 2)));
    // Mid clips in the same way: only 3 units follow from index 1, not 100.
    EXPECT_EQ(u"bcd", U16(abcd.Mid(1, 100)));
    EXPECT_EQ(u"", U16(abcd.Mid(7)));
}

TEST(UnicodeString, IndexingChecksAndUnshares)
{
    LUnicodeString text(LW("abc"));
    LUnicodeString copy(text);
    // Indexing a non-const string gives a writable unit, so the shared buffer has to be split
    // first.
    text[0u] = LWChar('X');
    EXPECT_EQ(u"Xbc", U16(text));
    EXPECT_EQ(u"abc", U16(copy));
    // Index 3 needs (3 + 1) * 2 = 8 bytes and the buffer has 8; index 4 needs 10 and asserts.
    EXPECT_EQ(LWChar(0), text[3u]); // the terminator may be addressed
    EXPECT_EQ(LWChar('c'), text[2]);
    EXPECT_EQ("Assertion failed, ( index + 1 ) * sizeof( wchar_t ) <= m_buffer.Size()",
              ThrownMessage<LMessageException>([&] { text[4u]; }));
    EXPECT_EQ("Assertion failed, index >= 0 && ( index + 1 ) * sizeof( wchar_t ) <= m_buffer.Size()",
              ThrownMessage<LMessageException>([&] { text[-1]; }));
    LUnicodeString empty;
    // Without storage even index 0 asserts, since 2 bytes are needed and 0 are there.
    EXPECT_EQ("Assertion failed, ( index + 1 ) * sizeof( wchar_t ) <= m_buffer.Size()",
              ThrownMessage<LMessageException>([&] { empty[0u]; }));
}

TEST(UnicodeString, EqualsNoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(LUnicodeString(LW("Hello World")).EqualsNoCase(LW("hELLO wORLD")));
    EXPECT_FALSE(LUnicodeString(LW("Hello")).EqualsNoCase(LW("Hell")));
    // These two also differ by 0x20, as ASCII case pairs do, so ignoring that bit for every unit
    // would make them equal.
    EXPECT_FALSE(LUnicodeString(LW("\u00e9")).EqualsNoCase(LW("\u00c9")));
    EXPECT_FALSE(LUnicodeString(LW("[")).EqualsNoCase(LW("{"))); // 0x5B vs 0x7B: not letters
    EXPECT_TRUE(LUnicodeString().EqualsNoCase(LW("")));
}

TEST(UnicodeString, LockBufferForDirectWriting)
{
    LUnicodeString text(LW("keep"));
    LUnicodeString sharer(text);
    LWChar* units = text.LockBuffer(10);
    units[0] = 'o';
    units[1] = 'k';
    units[2] = 0;
    // Without an argument the length is taken from the terminator written above, so that unit is
    // needed.
    text.UnlockBuffer();
    EXPECT_EQ(u"ok", U16(text));
    EXPECT_EQ(u"keep", U16(sharer));

    units = text.LockBuffer(5);
    units[0] = 'a';
    units[1] = 'b';
    units[2] = 'c';
    // The given length decides: the third unit is dropped, and no terminator had to be written.
    text.UnlockBuffer(2);
    EXPECT_EQ(u"ab", U16(text));
}

TEST(String, SharingLockingAndChecks)
{
    LString first("text");
    EXPECT_EQ(4, first.Length());
    LString second(first);
    EXPECT_EQ(2, first.GetRefCount());
    EXPECT_EQ("Assertion failed, string->GetRefCount()==1||string->GetRefCount()==-1",
              ThrownMessage<LMessageException>([&] { first.str(); }));

    // The write moves second to its own buffer, so first falls back to one reference and str() is
    // allowed again.
    second[0] = 'n';
    EXPECT_STREQ("text", first.CStr());
    EXPECT_STREQ("next", second.CStr());
    EXPECT_EQ(1, first.GetRefCount());
    EXPECT_NE(nullptr, first.str());
    // Stricter than the wide class: the terminator at index 4 is out of range.
    EXPECT_EQ("Assertion failed, index>=0&&index<Length()",
              ThrownMessage<LMessageException>([&] { first[4]; }));
    EXPECT_EQ("Assertion failed, index>=0&&index<Length()",
              ThrownMessage<LMessageException>([&] { first[-1]; }));

    // A locked string is never shared: its copy is private.
    char* locked = first.Lock();
    EXPECT_EQ(-1, first.GetRefCount());
    // The count is -1 here, so the copy takes the characters at once and the later write through
    // the locked pointer does not reach it.
    LString copy(first);
    locked[0] = 'T';
    first.Unlock();
    EXPECT_EQ(1, copy.GetRefCount());
    EXPECT_STREQ("text", copy.CStr());
    EXPECT_STREQ("Text", first.CStr());

    EXPECT_EQ(nullptr, LString().str());
    EXPECT_EQ(0, LString(nullptr).Length());
    EXPECT_EQ(0, LString("abc", 0).Length());
}

TEST(String, AssignAppendSetLength)
{
    LString text("ab");
    text.Append("cd");
    EXPECT_STREQ("abcd", text.CStr());
    text.Append("xyz", 1);
    EXPECT_STREQ("abcdx", text.CStr());
    // The source points into the buffer being extended; freeing that buffer before the copy would
    // read released memory.
    text.Append(text.Data(), 2); // a part of itself
    EXPECT_STREQ("abcdxab", text.CStr());
    text.Append(text);
    EXPECT_STREQ("abcdxababcdxab", text.CStr());

    LString empty;
    empty.Append("new");
    EXPECT_STREQ("new", empty.CStr());

    text.SetLength(3);
    EXPECT_STREQ("abc", text.CStr());
    EXPECT_EQ(3, text.Length());
    text.SetLength(0);
    // Length 0 gives up the storage, so Data() is null again.
    EXPECT_EQ(nullptr, text.Data());
    text.Assign("abcdef", 3);
    EXPECT_TRUE(text == "abc");
    text.Assign(nullptr);
    EXPECT_EQ(0, text.Length());
}

TEST(String, ConversionBothWays)
{
    const LUnicodeString wide(LString("plain ASCII text"));
    EXPECT_EQ(u"plain ASCII text", U16(wide));
    const LString narrow(wide);
    EXPECT_STREQ("plain ASCII text", narrow.CStr());

    // An empty wide string gives an empty narrow string.
    EXPECT_EQ(0, LString(LUnicodeString()).Length());
    EXPECT_EQ(0, LString(LUnicodeString(LW(""))).Length());
    EXPECT_EQ(0u, LUnicodeString(LString()).Length());
}

#ifndef _WIN32
TEST(String, HostCodePageIsUtf8)
{
    const char utf8[] = "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80";
    // The last character takes four bytes in UTF-8 and a surrogate pair in UTF-16; the way back
    // must join the pair again.
    const LUnicodeString wide(utf8);
    EXPECT_EQ(u"gr\u00fc\u00df \u20ac \U0001F600", U16(wide));
    EXPECT_STREQ(utf8, LString(wide).CStr());

    // Invalid input is replaced, never dropped silently.
    EXPECT_EQ(u"a\uFFFDb", U16(LUnicodeString("a\xff"
                                              "b")));
    // Two bytes of an unfinished three-byte sequence give one replacement character, not two.
    EXPECT_EQ(u"\uFFFD", U16(LUnicodeString("\xe2\x82")));
    const LWChar lone[] = {LWChar(0xD800), LWChar('x'), 0};
    // A high surrogate without its partner has no UTF-8 form, so U+FFFD, the bytes EF BF BD, takes
    // its place.
    EXPECT_STREQ("\xef\xbf\xbdx", LString(LUnicodeString(lone)).CStr());
}
#endif
