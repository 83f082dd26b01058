/*
 * Implements narrow strings as a single pointer to the characters of a reference-counted block,
 * with null standing for the empty string. Copying and assignment share blocks, while the
 * modifying methods obtain a suitable block from LStorageBlock, store it through SetBlock and then
 * write the characters. The text overloads of Assign and Append end in their pointer-and-length
 * forms, which detour through a temporary copy when the source lies inside the string's own block.
 */
#include "lcommon/core/LString.h"

#include "lcommon/core/LPlatform.h"
#include "lcommon/core/LUnicodeString.h"

#include <cstring>

LString::Storage* LString::Block() const
{
    // The block header sits directly before the characters, so stepping back one Storage from
    // m_string reaches it.
    return m_string ? reinterpret_cast<Storage*>(m_string) - 1 : nullptr;
}

void LString::SetBlock(LStorageBlock* block)
{
    m_string = block ? static_cast<Storage*>(block)->Elements() : nullptr;
}

LString::LString(const char* text) : m_string(nullptr)
{
    Assign(text);
}

LString::LString(const char* text, int length) : m_string(nullptr)
{
    Assign(text, length);
}

LString::LString(const LUnicodeString& text) : m_string(nullptr)
{
    Assign(text);
}

LString::LString(const LString& other) : m_string(nullptr)
{
    SetBlock(LStorageBlock::Share(other.Block()));
}

LString& LString::operator=(const LString& other)
{
    if (other.m_string != m_string)
    {
        // The new block is taken before the old one is released, so an exception from Share leaves
        // this string as it was.
        LStorageBlock* shared = LStorageBlock::Share(other.Block());
        LStorageBlock::ReleaseStorage(Block());
        SetBlock(shared);
    }
    return *this;
}

LString::~LString()
{
    LStorageBlock::ReleaseStorage(Block());
}

LString& LString::Assign(const char* text)
{
    return Assign(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

LString& LString::Assign(const char* text, int length)
{
    if (!text || length <= 0)
    {
        LStorageBlock::ReleaseStorage(Block());
        m_string = nullptr;
        return *this;
    }
    L_ASSERT_TEXT(!IsLocked(), "string->GetRefCount()!=-1");
    // Resizing below does not preserve the old content, so a source inside this block must be
    // copied out first. With "abcdef", assigning 3 characters from offset 2 goes through a copy
    // holding "cde".
    if (m_string && text >= m_string && text < m_string + Block()->m_capacity)
    {
        // A part of this string itself.
        const LString copy(text, length);
        return *this = copy;
    }
    SetBlock(LStorageBlock::ResizeReplacing(Block(), static_cast<uint32_t>(length) + 1));
    std::memcpy(m_string, text, static_cast<size_t>(length));
    m_string[length] = 0;
    return *this;
}

LString& LString::Append(const char* text)
{
    return Append(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

LString& LString::Append(const char* text, int length)
{
    if (!text || length <= 0)
    {
        return *this;
    }
    if (!m_string)
    {
        return Assign(text, length);
    }
    if (text >= m_string && text < m_string + Block()->m_capacity)
    {
        // The copy has its own block, so the nested Append finds its source outside this string
        // and does not come back here.
        const LString copy(text, length);
        return Append(copy);
    }
    const int oldLength = Length();
    // Written as a subtraction so that the sum of the two lengths cannot overflow int.
    L_ASSERT_TEXT(length < 0x7FFFFFFE - oldLength, "temp");
    // The resize may move the characters, so m_string is read again only afterwards.
    SetLength(oldLength + length);
    std::memcpy(m_string + oldLength, text, static_cast<size_t>(length));
    return *this;
}

LString& LString::Append(const LString& other)
{
    // Holds a reference to the source while this string changes. Appending "ab" to itself lands in
    // the overlap branch of the next call, which copies it and yields "abab".
    const LString source(other);
    return Append(source.Data(), source.Length());
}

void LString::SetLength(int length)
{
    L_ASSERT_TEXT(!IsLocked(), "string->GetRefCount()!=-1");
    if (length < 1)
    {
        LStorageBlock::ReleaseStorage(Block());
        m_string = nullptr;
        return;
    }
    L_ASSERT_TEXT(length < 0x7FFFFFFE, "temp");
    SetBlock(LStorageBlock::ResizePreserving(Block(), static_cast<uint32_t>(length) + 1));
    m_string[length] = 0;
}

char* LString::str()
{
    if (!m_string)
    {
        return nullptr;
    }
    L_ASSERT_TEXT(GetRefCount() == 1 || GetRefCount() == -1,
                  "string->GetRefCount()==1||string->GetRefCount()==-1");
    return m_string;
}

char& LString::operator[](int index)
{
    L_ASSERT_TEXT(index >= 0 && index < Length(), "index>=0&&index<Length()");
    // A shared block is split before a writable reference is handed out, otherwise a write would
    // show in the other copies. A locked block (-1) is already exclusive.
    if (GetRefCount() != 1 && GetRefCount() != -1)
    {
        Storage* block = Block();
        SetBlock(LStorageBlock::CopyOnWriteInternal(block, block->m_size));
    }
    return m_string[index];
}

int LString::Length() const
{
    // m_size includes the NUL: "abc" has size 4 and length 3.
    return m_string ? static_cast<int>(Block()->m_size) - 1 : 0;
}

char* LString::Lock()
{
    if (!m_string)
    {
        return nullptr;
    }
    // Locking may hand back a different block, so pointers obtained earlier must not be used
    // afterwards.
    SetBlock(LStorageBlock::Lock(Block()));
    return m_string;
}

void LString::Unlock()
{
    if (m_string)
    {
        LStorageBlock::Unlock(Block());
    }
}

bool LString::IsLocked() const
{
    return m_string && Block()->IsLocked();
}

int LString::GetRefCount() const
{
    return m_string ? static_cast<int>(Block()->m_refscount) : 0;
}

unsigned int LString::GetCapacity() const
{
    return m_string ? Block()->m_capacity : 0;
}

bool LString::operator==(const char* text) const
{
    if (!text)
    {
        return Length() == 0;
    }
    const size_t length = std::strlen(text);
    // Lengths are compared first, so a string with an embedded NUL does not equal its prefix.
    return length == static_cast<size_t>(Length()) && std::memcmp(CStr(), text, length) == 0;
}

LString& LString::Assign(const LUnicodeString& text)
{
    L_ASSERT_TEXT(!IsLocked(), "string->GetRefCount()!=-1");
    const int wideLength = static_cast<int>(text.Length());
    // The first call only measures. The explicit source length keeps the terminator out of the
    // result; on the host a single U+00E9 measures 2 bytes. A failed conversion gives 0 and so an
    // empty string.
    const int length = wideLength ? LPlatform::WideToAnsi(text.Data(), wideLength, nullptr, 0) : 0;
    SetLength(length);
    if (length <= 0)
    {
        return *this;
    }
    char* narrow = Lock();
    const int newLength = LPlatform::WideToAnsi(text.Data(), wideLength, narrow, length);
    narrow[length] = 0;
    Unlock();
    // Checked after Unlock, so a failed assertion does not leave the block locked.
    L_ASSERT_TEXT(newLength == length, "newLength == length");
    return *this;
}
