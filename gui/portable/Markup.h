#pragma once

// The inline markup of the texts shown in the windows' text boxes.
//
//     {b} ... {\b}     a bold range
//     {hn} ... {\h}    hyperlink n (n is zero or more decimal digits; none means 0)
//
// Tags are case-sensitive and do not nest: inside a bold range only {\b} ends
// anything, inside a hyperlink only {\h}; every other "{" is ordinary text. A
// range that is still open at the end of the text keeps its text and gets no
// formatting (its opening tag is not shown). So does a closed hyperlink whose
// number is larger than kLargestLinkNumber: it could not give a link input.
//
// Line feeds (U+000A) are removed before the markup is read, so that the CR LF
// pairs of the string blocks become the single carriage returns a rich-edit
// control separates paragraphs with. Indexes count UTF-16 code units of the
// plain text.

#include "lcommon/core/LPlatform.h"
#include "lcommon/core/LUnicodeString.h"

#include <vector>

class Markup
{
public:
    // A window registers 0xFF80 + n for a click on hyperlink n. Link inputs stay
    // below 0xFFFF, the value that stands for "no input", and so apart from every
    // other input a window registers: a link with a larger number keeps its text
    // and is not a link.
    static constexpr unsigned int kLinkInputBase = 0xFF80u;
    static constexpr unsigned int kLargestLinkNumber = 0xFFFEu - kLinkInputBase;

    struct Bold
    {
        // The first character of the range and the one just after it.
        int m_start;
        int m_end;
    };

    struct Link
    {
        unsigned int m_number;
        int m_start;
        int m_end;
    };

    // The text without line feeds and tags.
    LUnicodeString m_text;
    // The closed ranges, in the order of their end tags (which is also the order of
    // their starts: ranges never overlap). Every link number is at most
    // kLargestLinkNumber.
    std::vector<Bold> m_bold;
    std::vector<Link> m_links;

    // Reads `text` once, from the start. Never reads past its Length() code units
    // (embedded zeros are ordinary characters).
    static Markup Scan(const LUnicodeString& text);
};
