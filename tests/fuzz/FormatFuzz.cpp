// Format texts with numbered inserts, as string blocks deliver them. The first byte chooses the
// encoding of the rest: with its high bit set 8-bit text (formatted through the narrow overload's
// conversion), otherwise UTF-16LE; the text ends at its first zero unit. Every argument is a pointer
// to a short wide text, which is valid for every conversion the grammar knows.
//
// Properties: the formatter allocates no more than the text can need (the literal text, what each
// insert can produce, and the widths and precisions up to the widest field allowed: a wider field
// is refused before anything is allocated for it); and a result, escaped back
// into a format text without inserts, formats to itself.
#include "tests/fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdarg>
#include <string>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace
{

// The widest field (and largest precision) the formatter builds, in code units.
const std::uint64_t kLargestField = 0x10000;

const LWChar kArgument[] = {LW('a'), LW('b'), 0};

size_t g_largestAllocation = 0;
// The allocation budget of the text being formatted (0: none); an allocation beyond it stops the
// process at once, before the memory is filled.
size_t g_budget = 0;

void OnMalloc(const volatile void*, size_t size)
{
    if (size > g_largestAllocation)
    {
        g_largestAllocation = size;
    }
    if (g_budget != 0 && size > g_budget)
    {
        // Nothing that allocates may run inside the allocator's hook.
        static const char message[] =
            "fuzz property violated: an allocation beyond what the format text can need\n";
        [[maybe_unused]] const ssize_t written = write(2, message, sizeof(message) - 1);
        std::abort();
    }
}

void OnFree(const volatile void*) {}

LUnicodeString FormatWithArguments(const LUnicodeString* format, ...)
{
    va_list args;
    va_start(args, format);
    try
    {
        LUnicodeString result = LUnicodeString::FormatVa(*format, args);
        va_end(args);
        return result;
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
}

#define FUZZ_ARGS10                                                                                          \
    kArgument, kArgument, kArgument, kArgument, kArgument, kArgument, kArgument, kArgument, kArgument,       \
        kArgument

LUnicodeString Format(const LUnicodeString& format)
{
    // 99 arguments, the most an insert number can name.
    return FormatWithArguments(&format, FUZZ_ARGS10, FUZZ_ARGS10, FUZZ_ARGS10, FUZZ_ARGS10, FUZZ_ARGS10,
                               FUZZ_ARGS10, FUZZ_ARGS10, FUZZ_ARGS10, FUZZ_ARGS10, kArgument, kArgument,
                               kArgument, kArgument, kArgument, kArgument, kArgument, kArgument, kArgument);
}

// What a text can need in code units: its own length twice over (every line break may grow to
// CR LF), a number's or a pointer's digits for every unit (each could start an insert), and every
// run of digits (each could be a width or a precision) up to the widest field allowed.
std::uint64_t NeededUnits(const LUnicodeString& format)
{
    const LWChar* text = format.Str();
    const unsigned int length = format.Length();
    std::uint64_t needed = 2 * static_cast<std::uint64_t>(length) + 24 * static_cast<std::uint64_t>(length);
    std::uint64_t run = 0;
    for (unsigned int i = 0; i <= length; ++i)
    {
        if (i < length && text[i] >= LW('0') && text[i] <= LW('9'))
        {
            run = run * 10 + static_cast<std::uint64_t>(text[i] - LW('0'));
            if (run > kLargestField)
            {
                run = kLargestField + 1;
            }
            continue;
        }
        if (run <= kLargestField)
        {
            needed += run;
        }
        run = 0;
    }
    return needed;
}

// A format text without inserts that formats to `text` (false when `text` holds a zero unit,
// which no format text can).
bool Escape(const LUnicodeString& text, LUnicodeString& format)
{
    const LWChar* units = text.Str();
    const unsigned int length = text.Length();
    for (unsigned int i = 0; i < length; ++i)
    {
        const LWChar c = units[i];
        if (c == 0)
        {
            return false;
        }
        if (c == LW('\r') && i + 1 < length && units[i + 1] == LW('\n'))
        {
            format.Append(LW('\r'));
            format.Append(LW('\n'));
            ++i;
        }
        else if (c == LW('\r'))
        {
            format.Append(LW("%r"));
        }
        else if (c == LW('\n'))
        {
            // A % before any other character stands for that character.
            format.Append(LW('%'));
            format.Append(LW('\n'));
        }
        else if (c == LW('%'))
        {
            format.Append(LW("%%"));
        }
        else
        {
            format.Append(c);
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
    {
        return 0;
    }
    LUnicodeString format;
    if (data[0] & 0x80)
    {
        std::string narrow;
        for (size_t i = 1; i < size && data[i] != 0; ++i)
        {
            narrow.push_back(static_cast<char>(data[i]));
        }
        format = LUnicodeString(narrow.c_str());
    }
    else
    {
        const std::vector<LWChar> units = FuzzSupport::Utf16Units(data + 1, size - 1);
        size_t end = 0;
        while (end < units.size() && units[end] != 0)
        {
            ++end;
        }
        format = FuzzSupport::TextOf(units, 0, end);
    }

    const std::uint64_t needed = NeededUnits(format);
    if (needed > 0x1000)
    {
        // Wide fields that a result can hold are correct and only slow the search down; fields wider
        // than any result count for nothing here, so the texts that hold them are still tried.
        return 0;
    }
    const std::uint64_t budget = 4 * (needed + 512) + 0x10000;
    g_largestAllocation = 0;
    g_budget = static_cast<size_t>(budget);
    LUnicodeString result;
    bool formatted = false;
    try
    {
        result = Format(format);
        formatted = true;
    }
    catch (LUnicodeString::Exception&)
    {
    }
    g_budget = 0;
    FUZZ_CHECK(g_largestAllocation <= budget);
    if (!formatted || result.Length() > 0x10000)
    {
        return 0;
    }

    LUnicodeString escaped;
    if (Escape(result, escaped))
    {
        FUZZ_CHECK(FuzzSupport::SameText(Format(escaped), result));
    }
    return 0;
}
