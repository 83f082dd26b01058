#include "lcommon/core/LUnicodeString.h"

#include "lcommon/core/LString.h"

#include <cstring>

namespace
{

const unsigned int kUnit = sizeof(LWChar);
// The largest length whose byte size (with terminator) fits 32 bits.
const unsigned int kMaximumLength = 0xFFFFFFFFu / sizeof(LWChar) - 2;
// Formatting gives up beyond this many code units.
const uint32_t kMaximumFormatRoom = 0x4000000u;
// The widest field and the largest precision an insert may ask for, in code units. No text of
// this system pads or cuts an insert to more than a line; a larger field would only make the
// formatter build (and then throw away) up to kMaximumFormatRoom units of padding.
const uint32_t kMaximumField = 0x10000u;

const char kFormatVaLocation[] =
    "class LUnicodeString __cdecl LUnicodeString::FormatVa(class LUnicodeString,char *)";

const LWChar kEmptyText[1] = {0};

// The system formatter answers a text that formats to nothing (such as "%1"
// with an empty insert) like a failure. Such a text followed by one plain
// character formats to exactly that character.
bool FormatsToNothing(const LUnicodeString& format, va_list args)
{
    LUnicodeString probe(format);
    probe.Append(LWChar('|'));
    LWChar units[2];
    va_list arguments;
    va_copy(arguments, args);
    const uint32_t length = LPlatform::FormatFromString(probe.Str(), units, 2, &arguments);
    va_end(arguments);
    return length == 1 && units[0] == LWChar('|');
}

bool IsDigit(LWChar unit)
{
    return unit >= LWChar('0') && unit <= LWChar('9');
}

// Reads the decimal number at `units[*index]`, moving `*index` past it; the
// value stops growing at `limit`.
uint32_t ReadNumber(const LWChar* units, unsigned int length, unsigned int* index, uint32_t limit)
{
    uint32_t value = 0;
    while (*index < length && IsDigit(units[*index]))
    {
        const uint32_t digit = static_cast<uint32_t>(units[*index] - LWChar('0'));
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
        ++*index;
    }
    return value;
}

// True when an insert asks for a field width or precision of more than `largest`
// code units. The formatter would build such a field in full before it could
// fail, so it is refused before anything is formatted.
bool AsksForOversizedField(const LUnicodeString& format, uint32_t largest)
{
    const uint32_t limit = largest + 1;
    const LWChar* units = format.Str();
    const unsigned int length = format.Length();
    for (unsigned int i = 0; i < length; ++i)
    {
        if (units[i] != LWChar('%'))
        {
            continue;
        }
        ++i;
        if (i >= length || units[i] < LWChar('1') || units[i] > LWChar('9'))
        {
            // An escape such as %% or %n: its character is not an insert.
            continue;
        }
        ++i;
        if (i < length && IsDigit(units[i]))
        {
            ++i;
        }
        if (i >= length || units[i] != LWChar('!'))
        {
            --i;
            continue;
        }
        ++i;
        while (i < length && (units[i] == LWChar('-') || units[i] == LWChar('+') || units[i] == LWChar(' ') ||
                              units[i] == LWChar('#') || units[i] == LWChar('0')))
        {
            ++i;
        }
        // A width or precision "*" would be taken from an argument: no limit could
        // be checked before it is built (and the portable formatter knows no "*").
        if ((i < length && units[i] == LWChar('*')) || ReadNumber(units, length, &i, limit) >= limit)
        {
            return true;
        }
        if (i < length && units[i] == LWChar('.'))
        {
            ++i;
            if ((i < length && units[i] == LWChar('*')) || ReadNumber(units, length, &i, limit) >= limit)
            {
                return true;
            }
        }
        // Skip the rest of the conversion up to its closing mark.
        while (i < length && units[i] != LWChar('!'))
        {
            ++i;
        }
    }
    return false;
}

} // namespace

unsigned int LWStrLen(const LWChar* text)
{
    unsigned int length = 0;
    if (text)
    {
        while (text[length])
        {
            ++length;
        }
    }
    return length;
}

LUnicodeString::LUnicodeString(const LWChar* text)
{
    Assign(text);
}

LUnicodeString::LUnicodeString(const LWChar* text, unsigned int count)
{
    Assign(text, count);
}

LUnicodeString::LUnicodeString(const char* text)
{
    Assign(LString(text));
}

LUnicodeString::LUnicodeString(const LString& text)
{
    Assign(text);
}

LUnicodeString& LUnicodeString::Assign(const LWChar* text)
{
    return Assign(text, LWStrLen(text));
}

LUnicodeString& LUnicodeString::Assign(const LWChar* text, unsigned int count)
{
    if (count == 0 || !text)
    {
        m_buffer.Assign(nullptr, 0);
        return *this;
    }
    L_ASSERT_TEXT(count <= kMaximumLength, "temp");
    const unsigned char* source = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* own = m_buffer.IsLocked() ? nullptr : m_buffer.Data();
    if (own && source >= own && source < own + m_buffer.GetCapacity())
    {
        // A part of this string itself.
        LUnicodeString copy(text, count);
        return Assign(copy);
    }
    m_buffer.Assign(text, count * kUnit);
    m_buffer.SetSize(static_cast<uint64_t>(count + 1) * kUnit);
    LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
    units[count] = 0;
    m_buffer.Unlock();
    return *this;
}

LUnicodeString& LUnicodeString::Assign(const LUnicodeString& other)
{
    m_buffer.Assign(other.m_buffer);
    return *this;
}

LUnicodeString& LUnicodeString::Assign(const LString& text)
{
    const int narrowLength = text.Length();
    if (narrowLength <= 0)
    {
        m_buffer.Assign(nullptr, 0);
        return *this;
    }
    const int length = LPlatform::AnsiToWide(text.Data(), narrowLength, nullptr, 0);
    if (length <= 0)
    {
        m_buffer.Assign(nullptr, 0);
        return *this;
    }
    LBuffer converted;
    converted.SetSize(static_cast<uint64_t>(length + 1) * kUnit);
    LWChar* units = reinterpret_cast<LWChar*>(converted.Lock());
    const int written = LPlatform::AnsiToWide(text.Data(), narrowLength, units, length);
    units[written == length ? length : 0] = 0;
    converted.Unlock();
    if (written != length)
    {
        converted.SetSize(kUnit);
    }
    m_buffer.Assign(converted);
    return *this;
}

LUnicodeString& LUnicodeString::Append(const LUnicodeString& other)
{
    const unsigned int addLength = other.Length();
    if (addLength == 0)
    {
        return *this;
    }
    // The copy keeps the source alive while this string is resized (appending a
    // string to itself doubles it).
    const LUnicodeString source(other);
    const unsigned int length = Length();
    L_ASSERT_TEXT(addLength <= kMaximumLength - length, "temp");
    m_buffer.SetSize(static_cast<uint64_t>(length + addLength + 1) * kUnit);
    LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
    std::memcpy(units + length, source.Data(), addLength * kUnit);
    units[length + addLength] = 0;
    m_buffer.Unlock();
    return *this;
}

LUnicodeString& LUnicodeString::Append(const LWChar* text)
{
    if (!text || !text[0])
    {
        return *this;
    }
    return Append(LUnicodeString(text));
}

LUnicodeString& LUnicodeString::Append(LWChar c)
{
    const unsigned int length = Length();
    L_ASSERT_TEXT(length < kMaximumLength, "temp");
    m_buffer.SetSize(static_cast<uint64_t>(length + 2) * kUnit);
    LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
    units[length] = c;
    units[length + 1] = 0;
    m_buffer.Unlock();
    return *this;
}

LUnicodeString& LUnicodeString::Delete(unsigned int index, unsigned int count)
{
    const unsigned int length = Length();
    if (index >= length || count == 0)
    {
        return *this;
    }
    if (count >= length - index)
    {
        m_buffer.SetSize(static_cast<uint64_t>(index + 1) * kUnit);
        LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
        units[index] = 0;
        m_buffer.Unlock();
        return *this;
    }
    LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
    // Moves the tail together with its terminator.
    std::memmove(units + index, units + index + count, (length + 1 - index - count) * kUnit);
    m_buffer.Unlock();
    m_buffer.SetSize(static_cast<uint64_t>(length - count + 1) * kUnit);
    return *this;
}

LUnicodeString LUnicodeString::Mid(unsigned int index, unsigned int count) const
{
    const unsigned int length = Length();
    if (index >= length)
    {
        return LUnicodeString();
    }
    const unsigned int available = length - index;
    return LUnicodeString(Data() + index, count < available ? count : available);
}

LUnicodeString LUnicodeString::Mid(unsigned int index) const
{
    return Mid(index, 0xFFFFFFFFu);
}

LWChar& LUnicodeString::operator[](const unsigned int index)
{
    L_ASSERT_TEXT((static_cast<uint64_t>(index) + 1) * sizeof(LWChar) <= m_buffer.Size(),
                  "( index + 1 ) * sizeof( wchar_t ) <= m_buffer.Size()");
    LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
    m_buffer.Unlock();
    return units[index];
}

LWChar& LUnicodeString::operator[](const int index)
{
    L_ASSERT_TEXT(index >= 0 && (static_cast<uint64_t>(index) + 1) * sizeof(LWChar) <= m_buffer.Size(),
                  "index >= 0 && ( index + 1 ) * sizeof( wchar_t ) <= m_buffer.Size()");
    return (*this)[static_cast<unsigned int>(index)];
}

unsigned int LUnicodeString::Length() const
{
    const unsigned int size = m_buffer.Size();
    return size >= kUnit ? size / kUnit - 1 : 0;
}

const LWChar* LUnicodeString::Data() const
{
    return reinterpret_cast<const LWChar*>(m_buffer.Data());
}

const LWChar* LUnicodeString::Str() const
{
    const LWChar* units = Data();
    return units ? units : kEmptyText;
}

LWChar* LUnicodeString::LockBuffer(unsigned int length)
{
    L_ASSERT_TEXT(length <= kMaximumLength, "temp");
    m_buffer.SetSize(static_cast<uint64_t>(length + 1) * kUnit);
    LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
    units[length] = 0;
    return units;
}

void LUnicodeString::UnlockBuffer(unsigned int length)
{
    m_buffer.Unlock();
    CutAt(length);
}

void LUnicodeString::UnlockBuffer()
{
    m_buffer.Unlock();
    const LWChar* units = Data();
    const unsigned int room = Length();
    unsigned int length = 0;
    while (length < room && units[length])
    {
        ++length;
    }
    CutAt(length);
}

void LUnicodeString::CutAt(unsigned int length)
{
    const unsigned int room = Length();
    if (length > room)
    {
        length = room;
    }
    if (length == 0)
    {
        m_buffer.Assign(nullptr, 0);
        return;
    }
    m_buffer.SetSize(static_cast<uint64_t>(length + 1) * kUnit);
    LWChar* units = reinterpret_cast<LWChar*>(m_buffer.Lock());
    units[length] = 0;
    m_buffer.Unlock();
}

bool LUnicodeString::operator==(const LWChar* text) const
{
    if (!text)
    {
        return IsEmpty();
    }
    const unsigned int length = Length();
    const LWChar* units = Str();
    for (unsigned int i = 0; i < length; ++i)
    {
        // A text may hold 0 units of its own; the literal ends at its first one.
        if (units[i] != text[i] || text[i] == 0)
        {
            return false;
        }
    }
    return text[length] == 0;
}

bool LUnicodeString::operator==(const LUnicodeString& other) const
{
    const unsigned int length = Length();
    return length == other.Length() && std::memcmp(Str(), other.Str(), length * kUnit) == 0;
}

bool LUnicodeString::EqualsNoCase(const LUnicodeString& other) const
{
    const unsigned int length = Length();
    if (length != other.Length())
    {
        return false;
    }
    const LWChar* left = Str();
    const LWChar* right = other.Str();
    for (unsigned int i = 0; i < length; ++i)
    {
        LWChar a = left[i];
        LWChar b = right[i];
        if (a >= 'a' && a <= 'z')
        {
            a = static_cast<LWChar>(a - 'a' + 'A');
        }
        if (b >= 'a' && b <= 'z')
        {
            b = static_cast<LWChar>(b - 'a' + 'A');
        }
        if (a != b)
        {
            return false;
        }
    }
    return true;
}

LUnicodeString LUnicodeString::FormatVa(const LUnicodeString& format, va_list args)
{
    if (format.IsEmpty())
    {
        return format;
    }
    if (AsksForOversizedField(format, kMaximumField))
    {
        // Refused before any room is taken for it; unlike the formatter's own
        // failures, this one says where it was raised.
        throw Exception(kFormatVaLocation, __LINE__);
    }
    for (uint32_t room = 256;; room *= 2)
    {
        LBuffer work;
        work.SetSize(static_cast<uint64_t>(room + 1) * kUnit);
        LWChar* units = reinterpret_cast<LWChar*>(work.Lock());
        va_list arguments;
        va_copy(arguments, args);
        // A stale last error must not be mistaken for the formatter's answer.
        LPlatform::SetLastErrorCode(LPlatform::kErrorSuccess);
        const uint32_t length = LPlatform::FormatFromString(format.Str(), units, room, &arguments);
        const uint32_t error = LPlatform::GetLastErrorCode();
        va_end(arguments);
        if (length != 0)
        {
            units[length < room ? length : room] = 0;
        }
        work.Unlock();
        if (length == 0)
        {
            if (error == LPlatform::kErrorSuccess)
            {
                // The text formats to nothing.
                return LUnicodeString();
            }
            if (error == LPlatform::kErrorInsufficientBuffer && room < kMaximumFormatRoom)
            {
                continue;
            }
            if (FormatsToNothing(format, args))
            {
                return LUnicodeString();
            }
            throw Exception();
        }
        if (length >= room)
        {
            L_ASSERT_FAIL("Unreachable point");
        }
        work.SetSize(static_cast<uint64_t>(length + 1) * kUnit);
        LUnicodeString result;
        result.m_buffer.Assign(work);
        return result;
    }
}

LUnicodeString LUnicodeString::Format(const LWChar* format, ...)
{
    va_list args;
    va_start(args, format);
    try
    {
        LUnicodeString result = FormatVa(LUnicodeString(format), args);
        va_end(args);
        return result;
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
}

LUnicodeString LUnicodeString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try
    {
        LUnicodeString result = FormatVa(LUnicodeString(format), args);
        va_end(args);
        return result;
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
}

LUnicodeString operator+(const LUnicodeString& left, const LUnicodeString& right)
{
    LUnicodeString result(left);
    result.Append(right);
    return result;
}

LUnicodeString operator+(const LUnicodeString& left, const LWChar* right)
{
    LUnicodeString result(left);
    result.Append(right);
    return result;
}
