#pragma once

// UTF-16 text on a copy-on-write LBuffer: the code units followed by one
// terminating 0 code unit. Copies share the buffer; every change makes it
// exclusive first. An empty string is either a buffer without block or one
// holding only the terminator; both have Length() 0.
//
// Formatting uses numbered inserts as FormatMessage does: %1 .. %99, each
// optionally followed by a printf conversion between exclamation marks, for
// example LUnicodeString::Format(LW("Process %1!d!: %2!s!"), id, name) where a
// %s argument is a const LWChar*. Narrow format texts are converted first. A
// field width or precision of more than 65,536 code units, or one taken from an
// argument ("*"), is refused (the formatting exception) before anything is
// formatted.

#include "lcommon/core/LBaseException.h"
#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LPlatform.h"

#include <cstdarg>

class LString;

class LUnicodeString
{
public:
    // Thrown when formatting fails for another reason than a too-small buffer.
    class Exception : public LBaseException
    {
    public:
        Exception() = default;
        Exception(const char* location, unsigned int line) : LBaseException(location, line) {}
    };

    LUnicodeString() = default;
    LUnicodeString(const LWChar* text);
    LUnicodeString(const LWChar* text, unsigned int count);
    // Converted from the ANSI code page.
    LUnicodeString(const char* text);
    explicit LUnicodeString(const LString& text);
    LUnicodeString(const LUnicodeString& other) = default;
    LUnicodeString& operator=(const LUnicodeString& other) = default;
    LUnicodeString& operator=(const LWChar* text) { return Assign(text); }

    LUnicodeString& Assign(const LWChar* text);
    // `count` code units, then the terminator; count 0 gives the empty string.
    LUnicodeString& Assign(const LWChar* text, unsigned int count);
    LUnicodeString& Assign(const LUnicodeString& other);
    // Conversion from the ANSI code page.
    LUnicodeString& Assign(const LString& text);

    LUnicodeString& Append(const LUnicodeString& other);
    LUnicodeString& Append(const LWChar* text);
    LUnicodeString& Append(LWChar c);
    LUnicodeString& operator+=(const LUnicodeString& other) { return Append(other); }
    LUnicodeString& operator+=(const LWChar* text) { return Append(text); }
    LUnicodeString& operator+=(LWChar c) { return Append(c); }

    // Removes up to `count` code units from `index`; an index at or beyond
    // Length() does nothing.
    LUnicodeString& Delete(unsigned int index, unsigned int count = 1);
    // At most `count` code units from `index` (empty when index >= Length()).
    LUnicodeString Mid(unsigned int index, unsigned int count) const;
    LUnicodeString Mid(unsigned int index) const;

    // A reference to the code unit at `index` (the terminator may be addressed);
    // the block is made exclusive first.
    LWChar& operator[](const unsigned int index);
    LWChar& operator[](const int index);

    unsigned int Length() const;
    bool IsEmpty() const { return Length() == 0; }
    // The code units with their terminator; null for a string without block.
    const LWChar* Data() const;
    // As Data(), but never null (an empty text for a string without block).
    const LWChar* Str() const;

    // Direct writing: LockBuffer sizes the string to `length` code units plus
    // the terminator and returns a writable pointer to them; UnlockBuffer cuts
    // the text at `length` code units (or, without argument, at the first 0
    // code unit) and unlocks. Nothing else may be done to the string between.
    LWChar* LockBuffer(unsigned int length);
    void UnlockBuffer(unsigned int length);
    void UnlockBuffer();

    const LBuffer& GetBuffer() const { return m_buffer; }

    // Exact comparison of the code units (a null pointer equals the empty string).
    bool operator==(const LWChar* text) const;
    bool operator!=(const LWChar* text) const { return !(*this == text); }
    bool operator==(const LUnicodeString& other) const;
    bool operator!=(const LUnicodeString& other) const { return !(*this == other); }
    // Equal lengths and equal texts, with A-Z compared without regard to case.
    bool EqualsNoCase(const LUnicodeString& other) const;

    static LUnicodeString FormatVa(const LUnicodeString& format, va_list args);
    static LUnicodeString Format(const LWChar* format, ...);
    static LUnicodeString Format(const char* format, ...);

private:
    // Cuts the text at `length` code units (at most its length) and terminates it.
    void CutAt(unsigned int length);

    LBuffer m_buffer;
};

LUnicodeString operator+(const LUnicodeString& left, const LUnicodeString& right);
LUnicodeString operator+(const LUnicodeString& left, const LWChar* right);

// Length of a 0-terminated UTF-16 text (the core library uses no C library
// wide-string functions).
unsigned int LWStrLen(const LWChar* text);
