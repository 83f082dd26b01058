#pragma once

// Files the windows hand to the user: written in one piece, then opened with
// the program the user has for their type (help pages, the error report).

#include "lcommon/core/LUnicodeString.h"

#include <windows.h>

// Creates or truncates the file `path` (write access, no sharing) and writes
// the `size` bytes of `data` to it. Returns 0 on success, the Win32 error of
// the failing call, or ERROR_MORE_DATA when fewer bytes were written.
DWORD WriteFileContents(const LUnicodeString& path, const void* data, unsigned __int64 size);

// Opens `path` with the shell's "open" command for its type, without any
// message box of the shell. Whether the shell started it.
bool OpenWithShell(const LUnicodeString& path);
