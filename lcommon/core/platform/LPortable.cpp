/*
 * Converts text between UTF-8 and UTF-16 and expands format texts with numbered inserts into a
 * caller's buffer. Both converters decode one code point at a time, turn malformed input into
 * U+FFFD and can measure a result without writing it. FormatFromString walks its format twice: the
 * first pass finds the kind of each referenced argument, the arguments are then fetched in numeric
 * order, and the second pass writes the text. Both passes parse inserts with the same helpers, so
 * they agree on where an insert ends. Failures return 0 and set the last error code.
 */
#include "lcommon/core/platform/LPortable.h"

#include <cstring>

namespace
{

// ---- UTF-8 and UTF-16 -----------------------------------------------------------------------------------

const uint32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8 at s[*i] (n bytes in all); advances *i.
uint32_t DecodeUtf8(const unsigned char* s, int n, int* i)
{
    // The lead byte is consumed at once, so every call advances and the converting loop ends even
    // on malformed input. The caller guarantees *i < n.
    const unsigned char lead = s[(*i)++];
    if (lead < 0x80)
    {
        return lead;
    }
    int extra;
    uint32_t value;
    uint32_t minimum;
    // The lead byte gives the number of continuation bytes, its own payload bits and the smallest
    // value that needs this length. For E2 82 AC the payload 2 grows to 0x82 and then to 0x20AC,
    // which passes the minimum 0x800.
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        value = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    else
    {
        // A stray continuation byte or a lead from F8 up; only this one byte is consumed.
        return kReplacement;
    }
    int j = *i;
    for (int k = 0; k < extra; ++k, ++j)
    {
        // The offending byte itself is left for the next call, so a valid character after a broken
        // sequence survives: E2 41 gives U+FFFD and then A.
        if (j >= n || (s[j] & 0xC0) != 0x80)
        {
            // A truncated sequence counts as one invalid character.
            *i = j;
            return kReplacement;
        }
        value = (value << 6) | (s[j] & 0x3F);
    }
    // Rejects overlong forms, values beyond Unicode and encoded surrogates. *i still stands just
    // after the lead byte, so the continuation bytes are decoded again and each yields its own
    // replacement: C0 80 gives two.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    {
        return kReplacement;
    }
    *i = j;
    return value;
}

// Decodes one code point from UTF-16 at s[*i]; advances *i.
uint32_t DecodeUtf16(const LWChar* s, int n, int* i)
{
    const uint32_t unit = static_cast<uint16_t>(s[(*i)++]);
    if (unit >= 0xD800 && unit <= 0xDBFF)
    {
        if (*i < n)
        {
            const uint32_t low = static_cast<uint16_t>(s[*i]);
            // Only a matching low surrogate is consumed with the high one: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600. Any other unit is left for the next call, and the
            // lone high surrogate becomes U+FFFD.
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                ++*i;
                return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return kReplacement;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF)
    {
        return kReplacement;
    }
    return unit;
}

// Counts the terminator too, so a conversion with source length -1 also converts the closing 0 and
// includes it in its result.
int CountLength(const char* s)
{
    return static_cast<int>(std::strlen(s)) + 1;
}

int CountLength(const LWChar* s)
{
    int n = 0;
    while (s[n])
    {
        ++n;
    }
    return n + 1;
}

// ---- Formatting -----------------------------------------------------------------------------------------

enum ArgumentKind
{
    // Also marks a number that the format skips; FormatFromString still takes one pointer-sized
    // argument for it to reach those behind it.
    kUnreferenced,
    kInt32,
    kUInt32,
    kInt64,
    kUInt64,
    kWideString,
    kNarrowString,
    kWideChar,
    kNarrowChar,
    kPointer
};

// One parsed insert conversion. The defaults describe a plain insert such as %1: a wide string
// without width or precision.
struct Conversion
{
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = -1;
    // -1 means not given, which differs from 0: precision 0 empties a string and prints no digit
    // for the integer 0.
    int precision = -1;
    bool wide64 = false;
    bool narrowText = false;
    bool wideText = false;
    bool shortInt = false;
    char type = 's';
};

// One fetched argument; its ArgumentKind tells which member is valid. Integers of 32 bits and
// single characters are widened into integer and cut back in PutArgument.
union ArgumentValue
{
    uint64_t integer;
    const void* pointer;
};

// The largest number two digits can give, so a result of ReadNumber is a valid index into arrays
// of kMaximumArguments + 1 entries.
const int kMaximumArguments = 99;
// Low enough that the sum of prefix, zeros and digits in PutInteger stays within int. While
// parsing, 26843545 followed by 6 gives exactly this limit, 268435456, and is accepted; a 7 is
// refused because (268435456 - 7) / 10 is only 26843544.
const int kMaximumFieldWidth = 0x10000000;

bool IsDigit(LWChar c)
{
    return c >= '0' && c <= '9';
}

// Parses the conversion text between the exclamation marks.
bool ParseConversion(const LWChar* text, int length, Conversion* c)
{
    int i = 0;
    for (; i < length; ++i)
    {
        // Flags may repeat and come in any order. A 0 is a flag only ahead of the width, so 08
        // means zero padding to width 8.
        const LWChar f = text[i];
        if (f == '-')
            c->left = true;
        else if (f == '+')
            c->plus = true;
        else if (f == ' ')
            c->space = true;
        else if (f == '#')
            c->alternate = true;
        else if (f == '0')
            c->zero = true;
        else
            break;
    }
    if (i < length && IsDigit(text[i]))
    {
        int width = 0;
        while (i < length && IsDigit(text[i]))
        {
            // Refused before it could pass the limit, so that it never overflows.
            const int digit = text[i++] - '0';
            if (width > (kMaximumFieldWidth - digit) / 10)
            {
                return false;
            }
            width = width * 10 + digit;
        }
        c->width = width;
    }
    if (i < length && text[i] == '.')
    {
        // A dot without digits leaves the precision at 0.
        ++i;
        int precision = 0;
        while (i < length && IsDigit(text[i]))
        {
            // Refused before it could pass the limit, so that it never overflows.
            const int digit = text[i++] - '0';
            if (precision > (kMaximumFieldWidth - digit) / 10)
            {
                return false;
            }
            precision = precision * 10 + digit;
        }
        c->precision = precision;
    }
    // Size prefixes.
    if (i < length)
    {
        if (text[i] == 'h')
        {
            // The type letter is not known yet, so h records both of its meanings: a 16-bit
            // integer or narrow text.
            c->shortInt = true;
            c->narrowText = true;
            ++i;
        }
        else if (text[i] == 'l')
        {
            ++i;
            if (i < length && text[i] == 'l')
            {
                c->wide64 = true;
                ++i;
            }
            else
            {
                // A single l matters only for text; integers stay 32 bits wide, as long is on
                // Windows.
                c->wideText = true;
            }
        }
        else if (text[i] == 'w')
        {
            c->wideText = true;
            ++i;
        }
        else if (text[i] == 'I')
        {
            ++i;
            if (i + 1 < length && text[i] == '6' && text[i + 1] == '4')
            {
                c->wide64 = true;
                i += 2;
            }
            else if (i + 1 < length && text[i] == '3' && text[i + 1] == '2')
            {
                i += 2;
            }
            else
            {
                // Pointer-sized.
                c->wide64 = sizeof(void*) == 8;
            }
        }
    }
    // Exactly one character, the type letter, must remain. This refuses trailing text, a missing
    // type and a width or precision given as *, which nothing above consumes.
    if (i != length - 1)
    {
        return false;
    }
    switch (text[i])
    {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'c':
    case 'C':
    case 's':
    case 'S':
    case 'p':
        c->type = static_cast<char>(text[i]);
        return true;
    default:
        return false;
    }
}

// Decides how va_arg reads the argument, so it has to match what the caller passed. As in the wide
// printf functions on Windows, c and s are wide and C and S narrow unless a prefix says otherwise.
ArgumentKind KindOf(const Conversion& c)
{
    switch (c.type)
    {
    case 'd':
    case 'i':
        return c.wide64 ? kInt64 : kInt32;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return c.wide64 ? kUInt64 : kUInt32;
    case 'c':
        return c.narrowText ? kNarrowChar : kWideChar;
    case 'C':
        return c.wideText ? kWideChar : kNarrowChar;
    case 's':
        return c.narrowText ? kNarrowString : kWideString;
    case 'S':
        return c.wideText ? kWideString : kNarrowString;
    default:
        return kPointer;
    }
}

// Bounded writer over the caller's buffer. Once a code unit has been refused it stays full and
// ignores further writes, so the functions that put text need no error handling of their own.
class Output
{
public:
    Output(LWChar* buffer, uint32_t capacity)
        : m_buffer(buffer), m_capacity(capacity), m_length(0), m_full(false)
    {
    }

    void Put(LWChar c)
    {
        if (m_full)
        {
            return;
        }
        // One unit is kept back for Terminate: capacity 4 takes three units and only a fourth
        // marks the output full. A text that fits exactly is therefore no error.
        if (m_length + 1 >= m_capacity)
        {
            m_full = true;
            return;
        }
        m_buffer[m_length++] = c;
    }
    void Pad(int count, LWChar c)
    {
        // Stopping when full matters because a width may run to hundreds of millions.
        for (int i = 0; i < count && !m_full; ++i)
        {
            Put(c);
        }
    }
    bool Full() const { return m_full; }
    void Fail()
    {
        m_failed = true;
        // Marked full as well, so that the formatting loop stops at once.
        m_full = true;
    }
    bool Failed() const { return m_failed; }
    uint32_t Length() const { return m_length; }
    void Terminate() { m_buffer[m_length] = 0; }

private:
    LWChar* m_buffer;
    uint32_t m_capacity;
    uint32_t m_length;
    bool m_full;
    bool m_failed = false;
};

// Writes spaces, sign or prefix, zeros and digits in printf order. With 08d, -42 has a body of 3
// and gets five zeros after the sign: -0000042. With 8.4d, 42 becomes four spaces and 0042.
void PutInteger(Output& out, const Conversion& c, uint64_t magnitude, bool negative, bool isSigned)
{
    unsigned base = 10;
    const char* digitsOf = "0123456789abcdef";
    if (c.type == 'x')
    {
        base = 16;
    }
    else if (c.type == 'X' || c.type == 'p')
    {
        base = 16;
        digitsOf = "0123456789ABCDEF";
    }
    else if (c.type == 'o')
    {
        base = 8;
    }
    // Digits are collected lowest first and written backwards below. The longest case, 64 bits in
    // octal, needs 22.
    char digits[32];
    int count = 0;
    while (magnitude != 0)
    {
        digits[count++] = digitsOf[magnitude % base];
        magnitude /= base;
    }
    const bool isZero = count == 0;
    int precision = c.precision;
    if (c.type == 'p')
    {
        // A pointer is filled up to its full size, 8 or 16 digits, whatever precision was given.
        precision = static_cast<int>(sizeof(void*) * 2);
    }
    int zeros = 0;
    // The precision is a minimum number of digits. The value 0 has produced none so far, so it
    // gets a single 0 unless a precision was given.
    if (precision >= 0)
    {
        zeros = precision > count ? precision - count : 0;
    }
    else if (isZero)
    {
        zeros = 1;
    }
    char prefix[3] = {0, 0, 0};
    int prefixLength = 0;
    if (isSigned)
    {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (c.plus)
            prefix[prefixLength++] = '+';
        else if (c.space)
            prefix[prefixLength++] = ' ';
    }
    else if (c.alternate && !isZero)
    {
        if (base == 16)
        {
            prefix[prefixLength++] = '0';
            prefix[prefixLength++] = c.type == 'x' ? 'x' : 'X';
        }
        else if (base == 8 && zeros == 0)
        {
            // The alternate octal form needs a leading 0, added only when the precision has not
            // already supplied one.
            zeros = 1;
        }
    }
    const int body = prefixLength + zeros + count;
    const int padding = c.width > body ? c.width - body : 0;
    // The zero flag yields to left alignment and to an explicit precision, as in C.
    const bool zeroPad = c.zero && !c.left && c.precision < 0;
    if (!c.left && !zeroPad)
    {
        out.Pad(padding, ' ');
    }
    for (int i = 0; i < prefixLength; ++i)
    {
        out.Put(static_cast<LWChar>(prefix[i]));
    }
    if (zeroPad)
    {
        out.Pad(padding, '0');
    }
    out.Pad(zeros, '0');
    while (count > 0)
    {
        out.Put(static_cast<LWChar>(digits[--count]));
    }
    if (c.left)
    {
        out.Pad(padding, ' ');
    }
}

// Length up to the terminator or the limit; a negative limit means none. The limit is tested
// first, so text[limit] is not read and a wide string with a precision need not be terminated.
template <class Unit> int UnitCount(const Unit* text, int limit)
{
    int n = 0;
    while ((limit < 0 || n < limit) && text[n])
    {
        ++n;
    }
    return n;
}

// The length has already been cut to the precision by the caller; only the width is applied here.
void PutWideText(Output& out, const Conversion& c, const LWChar* text, int length)
{
    const int padding = c.width > length ? c.width - length : 0;
    if (!c.left)
    {
        out.Pad(padding, c.zero ? '0' : ' ');
    }
    for (int i = 0; i < length && !out.Full(); ++i)
    {
        out.Put(text[i]);
    }
    if (c.left)
    {
        out.Pad(padding, ' ');
    }
}

void PutArgument(Output& out, const Conversion& c, ArgumentKind kind, const ArgumentValue& value)
{
    static const LWChar nullText[] = LW("(null)");
    switch (kind)
    {
    case kInt32:
    case kInt64:
    {
        int64_t v = kind == kInt64 ? static_cast<int64_t>(value.integer)
                                   : static_cast<int64_t>(static_cast<int32_t>(value.integer));
        if (c.shortInt)
        {
            // Keeps the low 16 bits with their sign, so 65535 prints as -1 with hd.
            v = static_cast<int16_t>(v);
        }
        const bool negative = v < 0;
        // Negated in unsigned arithmetic because the magnitude of the smallest int64_t does not
        // fit the signed type.
        const uint64_t magnitude =
            negative ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        PutInteger(out, c, magnitude, negative, true);
        break;
    }
    case kUInt32:
    case kUInt64:
    {
        uint64_t v = kind == kUInt64 ? value.integer : static_cast<uint32_t>(value.integer);
        if (c.shortInt)
        {
            v = static_cast<uint16_t>(v);
        }
        PutInteger(out, c, v, false, false);
        break;
    }
    case kPointer:
        PutInteger(out, c, reinterpret_cast<uintptr_t>(value.pointer), false, false);
        break;
    case kWideChar:
    {
        const LWChar unit = static_cast<LWChar>(value.integer);
        PutWideText(out, c, &unit, 1);
        break;
    }
    case kNarrowChar:
    {
        const char byte = static_cast<char>(value.integer);
        LWChar units[2];
        // A byte from 0x80 up is no complete UTF-8 character by itself and comes out as U+FFFD.
        const int n = LPortable::Utf8ToUtf16(&byte, 1, units, 2);
        PutWideText(out, c, units, n > 0 ? n : 0);
        break;
    }
    case kWideString:
    {
        const LWChar* text = static_cast<const LWChar*>(value.pointer);
        if (!text)
        {
            text = nullText;
        }
        PutWideText(out, c, text, UnitCount(text, c.precision));
        break;
    }
    case kNarrowString:
    {
        const char* text = static_cast<const char*>(value.pointer);
        if (!text)
        {
            PutWideText(out, c, nullText, UnitCount(nullText, c.precision));
            break;
        }
        const int bytes = UnitCount(text, -1);
        // Utf8ToUtf16 refuses length 0, so an empty text is handled here; the call still writes
        // the padding for a width.
        if (bytes == 0)
        {
            PutWideText(out, c, nullText, 0);
            break;
        }
        // Measured first, then converted into a block of exactly that size. No terminator is
        // needed because PutWideText goes by the length.
        const int length = LPortable::Utf8ToUtf16(text, bytes, nullptr, 0);
        LWChar* units =
            static_cast<LWChar*>(LPlatform::HeapAllocate(sizeof(LWChar) * static_cast<size_t>(length)));
        if (!units)
        {
            out.Fail();
            break;
        }
        LPortable::Utf8ToUtf16(text, bytes, units, length);
        // The precision counts UTF-16 code units of the converted text, not UTF-8 bytes.
        PutWideText(out, c, units, c.precision >= 0 && c.precision < length ? c.precision : length);
        LPlatform::HeapFree(units);
        break;
    }
    case kUnreferenced:
        break;
    }
}

// Reads an insert number at format[*i] (one or two digits, the first 1-9).
int ReadNumber(const LWChar* format, int* i)
{
    // The caller has checked the first digit. At most two are taken, so %123 is insert 12 followed
    // by the text 3.
    int number = format[(*i)++] - '0';
    if (IsDigit(format[*i]))
    {
        number = number * 10 + (format[(*i)++] - '0');
    }
    return number;
}

// Finds the conversion after an insert number: sets *begin/*length to the
// text between the exclamation marks (none: the default s). False when the
// closing mark is missing or the conversion is not understood.
bool ReadConversion(const LWChar* format, int* i, Conversion* c)
{
    *c = Conversion();
    if (format[*i] != '!')
    {
        return true;
    }
    const int begin = *i + 1;
    int end = begin;
    while (format[end] && format[end] != '!')
    {
        ++end;
    }
    // Empty marks are refused too, so ParseConversion gets at least one character.
    if (!format[end] || end == begin)
    {
        return false;
    }
    *i = end + 1;
    return ParseConversion(format + begin, end - begin, c);
}

} // namespace

namespace LPortable
{

// Returns the number of code units, or 0 on failure. A null destination or capacity 0 only
// measures. With an explicit source length no terminator is added.
int Utf8ToUtf16(const char* source, int sourceLength, LWChar* destination, int capacity)
{
    if (!source || sourceLength == 0 || sourceLength < -1 || capacity < 0)
    {
        LPlatform::SetLastErrorCode(LPlatform::kErrorInvalidParameter);
        return 0;
    }
    const int n = sourceLength == -1 ? CountLength(source) : sourceLength;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    const bool measure = !destination || capacity == 0;
    int written = 0;
    for (int i = 0; i < n;)
    {
        uint32_t cp = DecodeUtf8(s, n, &i);
        LWChar units[2];
        int count = 1;
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            units[0] = static_cast<LWChar>(0xD800 + (cp >> 10));
            units[1] = static_cast<LWChar>(0xDC00 + (cp & 0x3FF));
            count = 2;
        }
        else
        {
            units[0] = static_cast<LWChar>(cp);
        }
        if (!measure)
        {
            // A surrogate pair is written whole or not at all. On failure the units already
            // written stay in the destination.
            if (written + count > capacity)
            {
                LPlatform::SetLastErrorCode(LPlatform::kErrorInsufficientBuffer);
                return 0;
            }
            for (int k = 0; k < count; ++k)
            {
                destination[written + k] = units[k];
            }
        }
        written += count;
    }
    return written;
}

int Utf16ToUtf8(const LWChar* source, int sourceLength, char* destination, int capacity)
{
    if (!source || sourceLength == 0 || sourceLength < -1 || capacity < 0)
    {
        LPlatform::SetLastErrorCode(LPlatform::kErrorInvalidParameter);
        return 0;
    }
    const int n = sourceLength == -1 ? CountLength(source) : sourceLength;
    const bool measure = !destination || capacity == 0;
    int written = 0;
    for (int i = 0; i < n;)
    {
        const uint32_t cp = DecodeUtf16(source, n, &i);
        unsigned char bytes[4];
        int count;
        // The shortest form for the value is chosen; 0x1F600 gives F0 9F 98 80. DecodeUtf16 has
        // already replaced lone surrogates, so none is encoded here.
        if (cp < 0x80)
        {
            bytes[0] = static_cast<unsigned char>(cp);
            count = 1;
        }
        else if (cp < 0x800)
        {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            count = 2;
        }
        else if (cp < 0x10000)
        {
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            count = 3;
        }
        else
        {
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            count = 4;
        }
        if (!measure)
        {
            if (written + count > capacity)
            {
                LPlatform::SetLastErrorCode(LPlatform::kErrorInsufficientBuffer);
                return 0;
            }
            std::memcpy(destination + written, bytes, static_cast<size_t>(count));
        }
        written += count;
    }
    return written;
}

uint32_t FormatFromString(const LWChar* format, LWChar* buffer, uint32_t capacity, va_list* arguments)
{
    if (!format || !buffer || capacity == 0)
    {
        LPlatform::SetLastErrorCode(LPlatform::kErrorInvalidParameter);
        return 0;
    }

    // First pass: which arguments are referenced, and as what.
    ArgumentKind kinds[kMaximumArguments + 1];
    for (ArgumentKind& kind : kinds)
    {
        kind = kUnreferenced;
    }
    int highest = 0;
    for (int i = 0; format[i];)
    {
        if (format[i] != '%')
        {
            ++i;
            continue;
        }
        ++i;
        if (!format[i])
        {
            // A lone % at the end.
            LPlatform::SetLastErrorCode(LPlatform::kErrorInvalidParameter);
            return 0;
        }
        if (format[i] == '0')
        {
            // %0 ends the text. The second pass stops at the same place, so inserts behind it are
            // neither checked nor fetched.
            break;
        }
        if (format[i] < '1' || format[i] > '9')
        {
            ++i;
            continue;
        }
        const int number = ReadNumber(format, &i);
        Conversion c;
        if (!ReadConversion(format, &i, &c))
        {
            LPlatform::SetLastErrorCode(LPlatform::kErrorInvalidParameter);
            return 0;
        }
        // The first reference fixes how the argument is read, as it is fetched only once. Later
        // inserts of the same number bring their own flags, width and type letter but no new kind,
        // so %1!d! followed by %1!s! does not use an integer as a pointer.
        if (kinds[number] == kUnreferenced)
        {
            kinds[number] = KindOf(c);
        }
        if (number > highest)
        {
            highest = number;
        }
    }
    // A null list is accepted as long as the format references no argument.
    if (highest > 0 && !arguments)
    {
        LPlatform::SetLastErrorCode(LPlatform::kErrorInvalidParameter);
        return 0;
    }

    // The arguments, fetched in order.
    ArgumentValue values[kMaximumArguments + 1];
    // va_arg only moves forward and needs the right type at each step, so the values are stored
    // here before any is printed. Inserts can then appear in any order and repeat. The caller's
    // list itself is advanced.
    for (int n = 1; n <= highest; ++n)
    {
        ArgumentValue& v = values[n];
        switch (kinds[n])
        {
        case kInt32:
        case kWideChar:
        case kNarrowChar:
            v.integer = static_cast<uint64_t>(static_cast<int64_t>(va_arg(*arguments, int)));
            break;
        case kUInt32:
            v.integer = va_arg(*arguments, unsigned int);
            break;
        case kInt64:
        case kUInt64:
            v.integer = va_arg(*arguments, unsigned long long);
            break;
        case kWideString:
        case kNarrowString:
        case kPointer:
        case kUnreferenced:
            v.pointer = va_arg(*arguments, const void*);
            break;
        }
    }

    // Second pass: the text.
    Output out(buffer, capacity);
    for (int i = 0; format[i] && !out.Full();)
    {
        const LWChar c = format[i];
        if (c == '\r' || c == '\n')
        {
            // Every line break of the text (CR LF, CR or LF) is written as CR LF.
            i += (c == '\r' && format[i + 1] == '\n') ? 2 : 1;
            out.Put('\r');
            out.Put('\n');
            continue;
        }
        if (c != '%')
        {
            out.Put(c);
            ++i;
            continue;
        }
        ++i;
        const LWChar next = format[i];
        if (!next || next == '0')
        {
            break;
        }
        if (next >= '1' && next <= '9')
        {
            const int number = ReadNumber(format, &i);
            Conversion conversion;
            // The result needs no check because the first pass has already accepted this same
            // insert.
            ReadConversion(format, &i, &conversion);
            PutArgument(out, conversion, kinds[number], values[number]);
            continue;
        }
        ++i;
        switch (next)
        {
        case 'n':
            out.Put('\r');
            out.Put('\n');
            break;
        case 'r':
            out.Put('\r');
            break;
        case 't':
            out.Put('\t');
            break;
        default:
            // Other characters stand for themselves: %% gives a percent sign, and %1%! prints the
            // insert followed by a plain exclamation mark.
            out.Put(next);
            break;
        }
    }
    // Tested before Full because Fail sets both states; the other order would report a lack of
    // memory as a buffer that is too small.
    if (out.Failed())
    {
        LPlatform::SetLastErrorCode(LPlatform::kErrorNotEnoughMemory);
        return 0;
    }
    // The buffer may hold part of the text at this point, without a terminator.
    if (out.Full())
    {
        LPlatform::SetLastErrorCode(LPlatform::kErrorInsufficientBuffer);
        return 0;
    }
    out.Terminate();
    // An empty text also returns 0, but then the buffer is terminated and no error code is set
    // here.
    return out.Length();
}

} // namespace LPortable
