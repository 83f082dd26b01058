/*
 * Keeps the caller trail of exceptions, raises assertion failures and error codes, and renders
 * trails and type names as text. A trail is a singly linked list owned by its exception: AddCaller
 * appends at the tail as handlers rethrow the object, so the records run from the innermost caller
 * outward, and FormatCalledFrom later walks them from the head. Copying an exception duplicates
 * the list, so each object frees its own records. Trail and assertion text is built in fixed-size
 * buffers, cut to fit and terminated.
 */
#include "lcommon/core/LException.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <new>

// ---- LBaseException ------------------------------------------------------------------------------------

LBaseException::LBaseException(const LBaseException& other)
    : m_firstCaller(nullptr), m_lastCaller(nullptr), m_location(other.m_location), m_line(other.m_line)
{
    // Relies on both list pointers being null already, since AddCaller appends behind m_lastCaller
    // when it is set.
    CopyTrail(other);
}

LBaseException& LBaseException::operator=(const LBaseException& other)
{
    // On self-assignment FreeTrail would destroy the very records that CopyTrail is about to read.
    if (this != &other)
    {
        FreeTrail();
        m_location = other.m_location;
        m_line = other.m_line;
        CopyTrail(other);
    }
    return *this;
}

LBaseException::~LBaseException()
{
    FreeTrail();
}

void LBaseException::AddCaller(const LCallerRecord& record)
{
    // Records are taken with nothrow: an exception on its way out must never
    // fail for want of memory; without memory the record is simply not kept.
    LCallerRecord* copy = new (std::nothrow) LCallerRecord(record.m_location, record.m_line);
    if (!copy)
    {
        return;
    }
    if (m_lastCaller)
    {
        m_lastCaller->m_next = copy;
    }
    else
    {
        m_firstCaller = copy;
    }
    // The tail pointer makes appending constant-time and keeps the order of the calls.
    m_lastCaller = copy;
}

unsigned int LBaseException::GetCallerCount() const
{
    unsigned int count = 0;
    for (const LCallerRecord* record = m_firstCaller; record; record = record->m_next)
    {
        ++count;
    }
    return count;
}

void LBaseException::CopyTrail(const LBaseException& other)
{
    for (const LCallerRecord* record = other.m_firstCaller; record; record = record->m_next)
    {
        AddCaller(*record);
    }
}

void LBaseException::FreeTrail()
{
    LCallerRecord* record = m_firstCaller;
    while (record)
    {
        // The link is read before the record that holds it is deleted.
        LCallerRecord* next = record->m_next;
        delete record;
        record = next;
    }
    // Both pointers are cleared because assignment goes on to refill the list, and a stale tail
    // would make AddCaller write into a freed record.
    m_firstCaller = nullptr;
    m_lastCaller = nullptr;
}

// ---- LMessageException ---------------------------------------------------------------------------------

LMessageException::LMessageException(const char* message, const char* location, unsigned int line)
    : LBaseException(location, line)
{
    size_t length = 0;
    if (message)
    {
        // One place is kept for the terminator, so longer messages are cut; a null message leaves
        // length at 0 and becomes an empty string.
        while (length < kMessageCapacity - 1 && message[length])
        {
            ++length;
        }
        std::memcpy(m_message, message, length);
    }
    m_message[length] = 0;
}

// ---- Assertions ----------------------------------------------------------------------------------------

void AssertFailed(const char* location, unsigned int line, const char* condition)
{
    static const char prefix[] = "Assertion failed, ";
    enum
    {
        kPrefixLength = sizeof(prefix) - 1,
        kConditionLimit = 236
    };
    // The prefix has 18 characters, so the longest text is 18 + 236 = 254 characters plus the
    // terminator, within the 255 that LMessageException keeps. The exception copies the text, so a
    // stack buffer is enough.
    char message[kPrefixLength + kConditionLimit + 1];
    std::memcpy(message, prefix, kPrefixLength);
    size_t length = 0;
    if (condition)
    {
        while (length < kConditionLimit && condition[length])
        {
            message[kPrefixLength + length] = condition[length];
            ++length;
        }
    }
    message[kPrefixLength + length] = 0;
    throw LMessageException(message, location, line);
}

void LDebugBreakIfAttached()
{
    if (LPlatform::IsDebuggerAttached())
    {
        LPlatform::BreakIntoDebugger();
    }
}

// ---- Rendering ------------------------------------------------------------------------------------------

namespace
{

// Appends `text` (`length` units) to buffer[*used], keeping room for the terminator.
void AppendUnits(LWChar* buffer, unsigned int capacity, unsigned int* used, const LWChar* text,
                 unsigned int length)
{
    // The capacity must be at least 1, because the terminator is written even when no unit fits.
    for (unsigned int i = 0; i < length && *used + 1 < capacity; ++i)
    {
        buffer[(*used)++] = text[i];
    }
    buffer[*used] = 0;
}

// "\r\n<location> (<line>)" into a record buffer of 256 units (cut to fit).
unsigned int FormatRecord(const LCallerRecord& record, LWChar* out, unsigned int capacity)
{
    unsigned int used = 0;
    auto put = [&](LWChar c)
    {
        // Units that no longer fit are dropped silently. With 256 units, a location of 250
        // characters leaves room for just one character after the opening parenthesis.
        if (used + 1 < capacity)
        {
            out[used++] = c;
        }
    };
    put(LWChar('\r'));
    put(LWChar('\n'));
    const LUnicodeString location(record.GetLocation());
    for (unsigned int i = 0; i < location.Length(); ++i)
    {
        put(location.Data()[i]);
    }
    put(LWChar(' '));
    put(LWChar('('));
    // The line as a signed decimal.
    long long value = static_cast<int>(record.GetLine());
    // The value was widened to 64 bits, so even the smallest 32-bit integer can be negated. A line
    // of 0xFFFFFFFF is shown as -1.
    bool negative = value < 0;
    if (negative)
    {
        value = -value;
    }
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are emitted backwards below: 305 is stored as 5, 0, 3.
    // Testing at the end gives a line of 0 its single digit.
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
    {
        put(LWChar('-'));
    }
    while (count > 0)
    {
        put(LWChar(digits[--count]));
    }
    put(LWChar(')'));
    out[used] = 0;
    return used;
}

} // namespace

bool FormatCalledFrom(const LBaseException& exception, LWChar* buffer, unsigned int capacity)
{
    const LCallerRecord* record = exception.GetFirstCaller();
    if (!record || !buffer || capacity == 0)
    {
        // The buffer is left untouched here, not even terminated, so callers must check the result
        // before reading it.
        return false;
    }
    static const LWChar header[] = LW("\r\n\r\nCalled from:");
    unsigned int used = 0;
    // The header goes in before any record is examined. If every record is then skipped, the
    // result is false although the buffer holds the header.
    AppendUnits(buffer, capacity, &used, header, sizeof(header) / sizeof(header[0]) - 1);
    bool rendered = false;
    for (int walked = 0; record && walked < 10; ++walked, record = record->GetNext())
    {
        const char* location = record->GetLocation();
        if (!location || std::strlen(location) >= 256)
        {
            continue;
        }
        LWChar line[256];
        const unsigned int length = FormatRecord(*record, line, 256);
        AppendUnits(buffer, capacity, &used, line, length);
        rendered = true;
    }
    return rendered;
}

LString LGetRunTimeClassName(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    // With a null buffer __cxa_demangle allocates the result with malloc, hence std::free below,
    // which also accepts the null returned on failure. In that case the mangled name is used
    // instead.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    LString name("class ");
    name.Append(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

void LThrowErrorCode(uint32_t error, const char* location, unsigned int line)
{
    // The insert reads a signed 32-bit value, so codes from 0x80000000 up appear negative:
    // 0xC0000001 is shown as -1073741823.
    throw LUnicodeStringException(LUnicodeString::Format(LW("Error code is %1!d!"), static_cast<int>(error)),
                                  location, line);
}
