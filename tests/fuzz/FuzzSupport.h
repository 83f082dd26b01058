// Shared helpers of the fuzzing harnesses: the property check and the ways the harnesses turn
// input bytes into text.
#pragma once

#include "lcommon/core/LUnicodeString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// A violated property is a finding: the harness stops the process the way a sanitizer does, so that
// the fuzzer keeps the input and the replay fails.
#define FUZZ_CHECK(condition)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "fuzz property violated: %s (%s:%d)\n", #condition, __FILE__, __LINE__);    \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace FuzzSupport
{

// The bytes as UTF-16LE code units (an odd last byte is dropped).
inline std::vector<LWChar> Utf16Units(const uint8_t* data, size_t size)
{
    std::vector<LWChar> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
    {
        units[i] = static_cast<LWChar>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return units;
}

// A string of exactly these code units (0 units included).
inline LUnicodeString TextOf(const std::vector<LWChar>& units, size_t begin = 0, size_t end = SIZE_MAX)
{
    if (end > units.size())
    {
        end = units.size();
    }
    LUnicodeString text;
    if (begin < end)
    {
        text.Assign(units.data() + begin, static_cast<unsigned int>(end - begin));
    }
    return text;
}

// Unit-by-unit equality that looks at lengths, not at terminators.
inline bool SameUnits(const LUnicodeString& text, const LWChar* units, size_t count)
{
    if (text.Length() != count)
    {
        return false;
    }
    const LWChar* data = text.Str();
    for (size_t i = 0; i < count; ++i)
    {
        if (data[i] != units[i])
        {
            return false;
        }
    }
    return true;
}

inline bool SameText(const LUnicodeString& left, const LUnicodeString& right)
{
    return SameUnits(left, right.Str(), right.Length());
}

inline LUnicodeString Ascii(const char* text)
{
    LUnicodeString result;
    for (; *text; ++text)
    {
        result.Append(static_cast<LWChar>(static_cast<unsigned char>(*text)));
    }
    return result;
}

} // namespace FuzzSupport
