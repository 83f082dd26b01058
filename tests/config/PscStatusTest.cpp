#include "config/portable/PscStatus.h"

#include "lcommon/core/LException.h"

#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::U16;

TEST(PscStatus, StringIdOfTheTwoClasses)
{
    struct Case
    {
        uint32_t status;
        bool has;
        uint32_t id;
    } cases[] = {
        {0xE1003070u, true, 0x3070}, {0xA1001234u, true, 0x1234}, {0xE1000000u, true, 0},
        {0x61003070u, false, 0},     {0xC0000001u, false, 0},     {0xE1013070u, false, 0},
        {0x21003070u, false, 0},     {0xA0003070u, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(PscStatus::HasStringId(c.status), c.has);
        if (c.has)
        {
            EXPECT_EQ(PscStatus::GetStringId(c.status), c.id);
        }
        else
        {
            EXPECT_THROW(PscStatus::GetStringId(c.status), LBaseException);
        }
    }
}

TEST(PscStatus, InfoBufferRenderings)
{
    struct Case
    {
        std::vector<uint32_t> entries; // padded with zeros to 64
        const char16_t* full;
        const char16_t* shortForm;
    } cases[] = {
        {{}, u"ES: 0", u"ES: 0"},
        {{0x11, 0x22, 0x33}, u"ES: 33, 22, 11, 0", u"ES: 33, 22, 11, 0"},
        // The third entry has group length 2: it takes 0x22 with it.
        {{0x11, 0x22, 0x20000}, u"ES: 20000, 22, 11, 0", u"ES: 11, 0"},
        // A group longer than what is left ends the walk.
        {{0x11, 0x50000}, u"ES: 50000, 11, 0", u"ES: 0"},
        // Group length 1 omits only the entry itself; upper bits beyond the low 4 do not count.
        {{0xABC, 0x10000, 0xE1000005}, u"ES: E1000005, 10000, ABC, 0", u"ES: E1000005, ABC, 0"},
        // Entries after the first zero are not part of the buffer.
        {{0x1, 0x0, 0x7}, u"ES: 1, 0", u"ES: 1, 0"},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> buffer(c.entries);
        buffer.resize(kInfoBufferEntries, 0);
        EXPECT_EQ(U16(FormatInfoBufferFull(buffer.data())), c.full);
        EXPECT_EQ(U16(FormatInfoBufferShort(buffer.data())), c.shortForm);
    }
}

TEST(PscStatus, SixtyFourEntriesAreAllRenderedAndNoMore)
{
    // 65 slots: the 65th is non-zero and must not be read into the text.
    std::vector<uint32_t> buffer(kInfoBufferEntries + 1, 0);
    std::u16string expected = u"ES: ";
    for (unsigned int i = 0; i < kInfoBufferEntries; ++i)
    {
        buffer[i] = 0x100 + i;
    }
    buffer[kInfoBufferEntries] = 0xDEAD;
    for (unsigned int i = kInfoBufferEntries; i > 0; --i)
    {
        char hex[16];
        snprintf(hex, sizeof hex, "%X, ", 0x100 + i - 1);
        for (const char* p = hex; *p; ++p)
        {
            expected.push_back(static_cast<char16_t>(*p));
        }
    }
    expected += u"0";
    EXPECT_EQ(U16(FormatInfoBufferFull(buffer.data())), expected);
    EXPECT_EQ(U16(FormatInfoBufferShort(buffer.data())), expected);
}

TEST(PscStatus, NullBufferGivesEmptyText)
{
    EXPECT_EQ(FormatInfoBufferFull(nullptr).Length(), 0u);
    EXPECT_EQ(FormatInfoBufferShort(nullptr).Length(), 0u);
}
