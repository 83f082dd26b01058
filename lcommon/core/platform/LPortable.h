#pragma once

// Plain C++ implementations of the text services of the platform layer. The
// host build's platform layer is made of them; the Windows build compiles them
// too, so that its tests can hold them against the Win32 originals.

#include "lcommon/core/LPlatform.h"

#include <cstdarg>
#include <cstdint>

namespace LPortable
{

// As LPlatform::FormatFromString (FormatMessage with FORMAT_MESSAGE_FROM_STRING).
// Escapes: %0 ends the text, %n a line break ("\r\n"), %r a carriage return,
// %t a tab, % followed by any other character gives that character (%% %. %!);
// a lone % at the end is malformed. Line breaks of the text itself (CR LF, CR,
// LF) are written as CR LF. Conversions between
// the exclamation marks: flags - + blank # 0, width, .precision, the sizes
// h l ll w I I32 I64, and d i u o x X c C s S p (s a wide string, S a narrow
// one); the default is s. Unreferenced argument numbers below the highest
// referenced one are skipped as one pointer-sized argument each.
uint32_t FormatFromString(const LWChar* format, LWChar* buffer, uint32_t capacity, va_list* arguments);

// UTF-8 <-> UTF-16, with the call semantics of MultiByteToWideChar and
// WideCharToMultiByte (see LPlatform.h). Invalid input becomes U+FFFD.
int Utf8ToUtf16(const char* source, int sourceLength, LWChar* destination, int capacity);
int Utf16ToUtf8(const LWChar* source, int sourceLength, char* destination, int capacity);

} // namespace LPortable
