/*
 * Extracts string ids from status codes and renders the error-information buffer as text, last
 * entry first. Both renderings find the end of the buffer through CountEntries; the short one also
 * skips whole groups of entries.
 */
#include "config/portable/PscStatus.h"

#include "lcommon/core/LException.h"

bool PscStatus::HasStringId(uint32_t status)
{
    // 0xA1004003 has the upper half 0xA1000000, so its string id is 0x4003.
    const uint32_t upper = status & 0xFFFF0000u;
    return upper == 0xA1000000u || upper == 0xE1000000u;
}

uint32_t PscStatus::GetStringId(uint32_t status)
{
    if (!HasStringId(status))
    {
        throw LBaseException("static unsigned int __cdecl PscStatus::GetStringId(unsigned int)", __LINE__);
    }
    return status & 0xFFFFu;
}

namespace
{

unsigned int CountEntries(const uint32_t* buffer)
{
    unsigned int count = 0;
    // The bound is tested before the entry is read, so a full buffer needs no terminating zero.
    while (count < kInfoBufferEntries && buffer[count] != 0)
    {
        ++count;
    }
    return count;
}

void AppendEntry(LUnicodeString& text, uint32_t entry)
{
    text.Append(LUnicodeString::Format(LW("%1!X!, "), entry));
}

unsigned int GroupLength(uint32_t entry)
{
    return (entry >> 16) & 0xFu;
}

} // namespace

LUnicodeString FormatInfoBufferFull(const uint32_t* buffer)
{
    LUnicodeString text;
    if (buffer == nullptr)
    {
        return text;
    }
    text.Assign(LW("ES: "));
    // Entries 5 and 0x1A give "ES: 1A, 5, 0".
    for (unsigned int i = CountEntries(buffer); i > 0; --i)
    {
        AppendEntry(text, buffer[i - 1]);
    }
    text.Append(LW("0"));
    return text;
}

LUnicodeString FormatInfoBufferShort(const uint32_t* buffer)
{
    LUnicodeString text;
    if (buffer == nullptr)
    {
        return text;
    }
    text.Assign(LW("ES: "));
    // `remaining` entries are still to be walked, from index remaining - 1 down.
    unsigned int remaining = CountEntries(buffer);
    while (remaining > 0)
    {
        const uint32_t entry = buffer[remaining - 1];
        const unsigned int group = GroupLength(entry);
        if (group == 0)
        {
            AppendEntry(text, entry);
            --remaining;
        }
        else if (group > remaining)
        {
            // The group claims more entries than are left, so the walk stops and the text keeps
            // what was gathered so far.
            break;
        }
        else
        {
            // With entries 5, 6 and 0x20007, the last has group length 2: it and 6 are skipped,
            // giving "ES: 5, 0".
            remaining -= group;
        }
    }
    text.Append(LW("0"));
    return text;
}
