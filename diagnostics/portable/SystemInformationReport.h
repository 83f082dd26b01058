#pragma once

// Decoding the report file the system-information tool writes.

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LUnicodeString.h"

// The report text of a file's bytes: with the byte-order mark FF FE the UTF-16LE
// text after it, otherwise 8-bit text in the ANSI code page; in both cases up
// to the first zero code unit (or the end). The file is read as if two zero
// bytes followed it, so an odd last byte of a UTF-16 report is a last unit
// with a zero high byte. Empty for an empty file and for a mark with nothing
// after it.
LUnicodeString DecodeSystemInformationReport(const LBuffer& file);
