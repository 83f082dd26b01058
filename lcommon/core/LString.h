#pragma once

// 8-bit text in the system's ANSI code page, on a copy-on-write block whose
// size counts the terminating NUL. Copies share the block; a locked block is
// never shared (a copy of a locked string gets a private copy).

#include "lcommon/core/LDynamicStorage.h"

class LUnicodeString;

class LString
{
public:
    typedef LDynamicStorage<char, 16, 256, 0> Storage;

    LString() : m_string(nullptr) {}
    LString(const char* text);
    LString(const char* text, int length);
    explicit LString(const LUnicodeString& text);
    LString(const LString& other);
    LString& operator=(const LString& other);
    ~LString();

    // Replace without preserving; a null pointer or length 0 gives the empty string.
    LString& Assign(const char* text);
    LString& Assign(const char* text, int length);
    // Conversion to the ANSI code page.
    LString& Assign(const LUnicodeString& text);
    LString& Append(const char* text);
    LString& Append(const char* text, int length);
    LString& Append(const LString& other);

    // Length below 1 releases the block; otherwise resizes to length + 1 keeping
    // the content and writes the NUL at `length`.
    void SetLength(int length);

    // A writable pointer (null when empty); the block must be exclusive or locked.
    char* str();
    // Read access (null when empty) and a never-null form.
    const char* Data() const { return m_string; }
    const char* CStr() const { return m_string ? m_string : ""; }

    // A reference to the character at `index` ("index>=0&&index<Length()");
    // the block is made exclusive first.
    char& operator[](int index);

    int Length() const;
    bool IsEmpty() const { return Length() == 0; }

    // Locks the block for direct writing (null when empty); Unlock takes it back.
    char* Lock();
    void Unlock();
    bool IsLocked() const;

    // The block's m_refscount as a signed value (-1 when locked, 0 without block).
    int GetRefCount() const;
    unsigned int GetCapacity() const;

    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }

private:
    Storage* Block() const;
    void SetBlock(LStorageBlock* block);

    char* m_string;
};
