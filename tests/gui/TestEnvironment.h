#pragma once

// A stand-in for the environment exports of kelvarn.exe, for the tests of the
// GUI: the few PSE_ functions the GUI calls, with a small string table in two
// languages instead of the string blocks.
//
// PSE_GetOverlay2 reads the overlay appended to the test executable (the
// shipped one, in the tests that append it), in the current language.
//
// PSE_DisplayExceptionMessage writes "PSE_DisplayExceptionMessage: <message>"
// to stderr.

#include "lcommon/core/LException.h"
#include "res/strings/StringIds.h"

#include <functional>
#include <string>

namespace TestEnvironment
{

const unsigned int kEnglish = 0x409;
const unsigned int kGerman = 0x407;
// String ids of the table: present in both languages, and in none.
const unsigned int kGreetingId = StringId::kExit;
const unsigned int kMissingId = 0x4242;

// The language the last PSE_SetCurrentLanguage selected (English at start).
unsigned int GetCurrentLanguage();
void SetCurrentLanguage(unsigned int language);
// Blocks handed out by PSE_MemoryAlloc and not yet freed.
long GetOutstandingAllocations();

} // namespace TestEnvironment
