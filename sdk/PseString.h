#pragma once

// The text type that exported functions return by value: one pointer to a
// 0-terminated UTF-16 text, or null for the empty text. The text is a fresh
// copy allocated with PSE_MemoryAlloc; the caller owns it and frees it with
// PSE_MemoryFree (PseStringHolder in Exports.h does that automatically).
//
// The structure is a plain value of pointer size, so it travels in a register
// between modules.

struct PseString
{
    wchar_t* m_text;
};
