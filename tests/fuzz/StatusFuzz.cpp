// Status codes and the partner's error-information buffer: the first four bytes are a status, the
// rest up to 64 entries of the buffer (little-endian 32-bit; missing entries are 0).
//
// Properties: a status has a string id exactly in the two classes, and the id is its lower half;
// the full rendering lists every entry before the first 0 from the last to the first; the short
// rendering lists a subsequence of them, in the same order.
#include "tests/fuzz/FuzzSupport.h"

#include "config/portable/PscStatus.h"

#include <cstdio>
#include <vector>

namespace
{

uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The entries of a rendering "ES: X, Y, ..., 0"; false when it does not have that shape.
bool Entries(const LUnicodeString& text, std::vector<LUnicodeString>& entries)
{
    const LUnicodeString head = FuzzSupport::Ascii("ES: ");
    if (text.Length() < 5 || !FuzzSupport::SameText(text.Mid(0, 4), head) ||
        text.Str()[text.Length() - 1] != LW('0'))
    {
        return false;
    }
    const LWChar* units = text.Str();
    unsigned int start = 4;
    for (unsigned int i = 4; i + 1 < text.Length(); ++i)
    {
        if (units[i] == LW(',') && units[i + 1] == LW(' '))
        {
            entries.push_back(text.Mid(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    return start == text.Length() - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
    {
        return 0;
    }
    const uint32_t status = Read32(data);
    const uint32_t upper = status >> 16;
    const bool classed = upper == 0xA100 || upper == 0xE100;
    FUZZ_CHECK(PscStatus::HasStringId(status) == classed);
    bool raised = false;
    try
    {
        FUZZ_CHECK(PscStatus::GetStringId(status) == (status & 0xFFFF));
    }
    catch (LBaseException&)
    {
        raised = true;
    }
    FUZZ_CHECK(raised == !classed);

    uint32_t buffer[kInfoBufferEntries] = {};
    unsigned int count = 0;
    for (size_t at = 4; at + 4 <= size && count < kInfoBufferEntries; at += 4)
    {
        buffer[count++] = Read32(data + at);
    }
    unsigned int used = 0;
    while (used < kInfoBufferEntries && buffer[used] != 0)
    {
        ++used;
    }

    std::vector<LUnicodeString> full;
    FUZZ_CHECK(Entries(FormatInfoBufferFull(buffer), full));
    FUZZ_CHECK(full.size() == used);
    for (unsigned int i = 0; i < used; ++i)
    {
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%X", buffer[used - 1 - i]);
        FUZZ_CHECK(FuzzSupport::SameText(full[i], FuzzSupport::Ascii(hex)));
    }

    std::vector<LUnicodeString> shortForm;
    FUZZ_CHECK(Entries(FormatInfoBufferShort(buffer), shortForm));
    size_t next = 0;
    for (const LUnicodeString& entry : shortForm)
    {
        while (next < full.size() && !FuzzSupport::SameText(full[next], entry))
        {
            ++next;
        }
        FUZZ_CHECK(next < full.size());
        ++next;
    }
    FUZZ_CHECK(FormatInfoBufferFull(nullptr).IsEmpty());
    return 0;
}
