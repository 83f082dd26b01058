#pragma once

// Moving texts across the exported interface: PseString values are allocated
// with PSE_MemoryAlloc and released with PSE_MemoryFree by whoever receives them.

#include "lcommon/core/LUnicodeString.h"
#include "sdk/PseString.h"

// A fresh copy of `text` (null for the empty text). Raises
// LUnicodeStringException "Unable to allocate memory" when the heap is exhausted.
PseString MakePseString(const LUnicodeString& text);

// The text of `text`, which is released.
LUnicodeString TakePseString(PseString text);
