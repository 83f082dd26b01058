/*
 * Converts between a directory of tab-separated UTF-8 text files and the in-memory string table,
 * and checks translations against their English text. LoadStringSources reads languages.txt first,
 * then the English file, which fixes the set of valid ids, and then one file per listed language,
 * each through LoadLanguageFile. Problems in single lines are collected in the Diagnostics so that
 * one run reports many of them, and the load succeeds only if no error was collected. Texts are
 * decoded from UTF-8 before their escapes are resolved, and the token comparison works on the
 * resolved text. WriteStringSources goes the other way and writes files in the same format.
 */
#include "tools/res/StringSource.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace ResTool
{

namespace
{

// Pads to at least four digits, so 1033 becomes "0x0409", while larger ids simply grow longer. The
// longest result is ten characters, which fits the buffer. This spelling also names the language
// files that are written.
std::string HexId(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", static_cast<unsigned>(id));
    return text;
}

std::string Where(const std::string& file, unsigned line)
{
    return file + ":" + std::to_string(line) + ": ";
}

// Appends to `lines` without clearing it, so callers pass an empty vector. The index of a line
// plus one is its number in the file, which is why blank and comment lines are kept here and
// skipped later.
bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
    {
        return false;
    }
    std::string line;
    bool first = true;
    while (std::getline(in, line))
    {
        // Without this the mark would stick to the first field of the first line, and a comment
        // there would not be recognised by its '#'.
        if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        {
            line.erase(0, 3); // a byte-order mark some editors write
        }
        first = false;
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return true;
}

// A comment needs its '#' in the very first column; with a space in front, the line is treated as
// data.
bool IsSkipped(const std::string& line)
{
    if (line.empty() || line[0] == '#')
    {
        return true;
    }
    return line.find_first_not_of(" \t") == std::string::npos;
}

// Keeps empty fields, so a line with n tabs always gives n + 1 fields: "a<TAB><TAB>b" yields "a",
// "" and "b". The caller's count of three is therefore an exact test for two tabs.
void SplitTabs(const std::string& line, std::vector<std::string>& fields)
{
    fields.clear();
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type tab = line.find('\t', start);
        if (tab == std::string::npos)
        {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

} // namespace

// Returns false only when the file cannot be read, which lets the caller try another file name.
// Bad lines are added to the diagnostics, skipped, and still give true, so the caller has to look
// at the errors as well. `shownName` is used for messages alone.
bool LoadLanguageFile(const std::string& path, const std::string& shownName,
                      std::map<std::uint32_t, std::u16string>& texts, Diagnostics& diagnostics)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines))
    {
        return false;
    }
    std::map<std::uint32_t, unsigned> firstLine;
    for (unsigned n = 0; n < lines.size(); ++n)
    {
        const std::string& line = lines[n];
        if (IsSkipped(line))
        {
            continue;
        }
        const std::string where = Where(shownName, n + 1);
        // Only the first tab separates; a later one would belong to the text.
        const std::string::size_type tab = line.find('\t');
        if (tab == std::string::npos)
        {
            diagnostics.errors.push_back(where + "expected <string id><TAB><text>");
            continue;
        }
        std::uint32_t id = 0;
        if (!ParseId(line.substr(0, tab), id))
        {
            diagnostics.errors.push_back(where + "invalid string id \"" + line.substr(0, tab) + "\"");
            continue;
        }
        std::u16string raw;
        if (!Utf8ToUtf16(line.substr(tab + 1), raw))
        {
            diagnostics.errors.push_back(where + "the text is not valid UTF-8");
            continue;
        }
        std::u16string text;
        std::string error;
        if (!Unescape(raw, text, error))
        {
            diagnostics.errors.push_back(where + error);
            continue;
        }
        // The first definition wins and the repeated one is reported. A line that failed an
        // earlier check is not recorded, so a correct line with the same id after it is accepted.
        const auto previous = firstLine.find(id);
        if (previous != firstLine.end())
        {
            diagnostics.errors.push_back(where + "string " + HexId(id) + " is already defined in line " +
                                         std::to_string(previous->second));
            continue;
        }
        firstLine[id] = n + 1;
        texts[id] = text;
    }
    return true;
}

// Decodes strictly: the lead byte gives the number of continuation bytes and the smallest code
// point allowed for that length, and the assembled value is checked against it. The three bytes E2
// 82 AC give 0x2, then 0x82, then 0x20AC. On failure `result` holds what was decoded before the
// bad sequence.
bool Utf8ToUtf16(const std::string& text, std::u16string& result)
{
    result.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size)
    {
        const unsigned char c = p[i];
        std::uint32_t code = 0;
        std::size_t extra = 0;
        std::uint32_t minimum = 0;
        if (c < 0x80)
        {
            code = c;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            code = c & 0x1F;
            extra = 1;
            minimum = 0x80;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            code = c & 0x0F;
            extra = 2;
            minimum = 0x800;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            code = c & 0x07;
            extra = 3;
            minimum = 0x10000;
        }
        else
        {
            return false;
        }
        // Cannot wrap, because i is below size here. It ensures that the continuation bytes read
        // next lie within the text.
        if (extra > size - i - 1)
        {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((p[i + k] & 0xC0) != 0x80)
            {
                return false;
            }
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms (C0 80 would decode to 0, below the minimum of 0x80), values past
        // the end of Unicode, and surrogates, which are not characters of their own.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        {
            return false;
        }
        if (code >= 0x10000)
        {
            // Splits the 20 bits left after the subtraction into two halves. U+1F600 becomes
            // 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten bits 0x200 give
            // DE00.
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            result.push_back(static_cast<char16_t>(code));
        }
        i += extra + 1;
    }
    return true;
}

// Cannot fail, which suits its use in messages: a surrogate without its partner is replaced by
// U+FFFD. Text holding such a unit therefore does not survive a round trip, while well-formed text
// does.
std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            // Reverses the split in Utf8ToUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra increment steps over the second unit of the pair.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (code >= 0xD800 && code <= 0xDFFF)
        {
            code = 0xFFFD;
        }
        if (code < 0x80)
        {
            result.push_back(static_cast<char>(code));
        }
        else if (code < 0x800)
        {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else
        {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

// Accepts hexadecimal with a 0x prefix or plain decimal, without signs or spaces. A leading zero
// does not change the base, so "0409" is decimal 409. `value` is written only on success.
bool ParseId(const std::string& text, std::uint32_t& value)
{
    std::uint64_t result = 0;
    // A bare "0x" is too short for this branch and fails in the decimal one on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        // Ten characters leave at most eight hexadecimal digits, which always fit in 32 bits, so
        // this branch needs no range check at the end.
        if (text.size() > 10)
        {
            return false;
        }
        for (std::size_t i = 2; i < text.size(); ++i)
        {
            const char c = text[i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
            {
                digit = c - '0';
            }
            else if (c >= 'a' && c <= 'f')
            {
                digit = c - 'a' + 10;
            }
            else if (c >= 'A' && c <= 'F')
            {
                digit = c - 'A' + 10;
            }
            else
            {
                return false;
            }
            result = result * 16 + digit;
        }
    }
    else
    {
        // Ten decimal digits cannot overflow the 64-bit accumulator but may exceed 32 bits:
        // "4294967295" passes and "4294967296" is refused below.
        if (text.empty() || text.size() > 10)
        {
            return false;
        }
        for (const char c : text)
        {
            if (c < '0' || c > '9')
            {
                return false;
            }
            result = result * 10 + static_cast<unsigned>(c - '0');
        }
        if (result > 0xFFFFFFFFull)
        {
            return false;
        }
    }
    value = static_cast<std::uint32_t>(result);
    return true;
}

// Resolves the four escapes in one pass and refuses others, so a mistyped one is reported instead
// of ending up in the text. A source line containing {\\b} gives the tag {\b}, which is the form
// ExtractTokens looks for.
bool Unescape(const std::u16string& text, std::u16string& result, std::string& error)
{
    result.clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char16_t c = text[i];
        if (c != u'\\')
        {
            result.push_back(c);
            continue;
        }
        if (i + 1 >= text.size())
        {
            error = "the text ends with a single backslash (write \\\\ for one backslash)";
            return false;
        }
        const char16_t next = text[++i];
        switch (next)
        {
        case u'r':
            result.push_back(u'\r');
            break;
        case u'n':
            result.push_back(u'\n');
            break;
        case u't':
            result.push_back(u'\t');
            break;
        case u'\\':
            result.push_back(u'\\');
            break;
        default:
            error = "unknown escape \\" + Utf16ToUtf8(std::u16string(1, next)) +
                    " (known: \\r \\n \\t \\\\; an end tag is written {\\\\b} or {\\\\h})";
            return false;
        }
    }
    return true;
}

// The inverse of Unescape: applying Unescape to the result gives the original text back. Tabs and
// line ends must not appear raw, because the files use them to separate fields and entries.
std::u16string Escape(const std::u16string& text)
{
    std::u16string result;
    for (const char16_t c : text)
    {
        switch (c)
        {
        case u'\r':
            result += u"\\r";
            break;
        case u'\n':
            result += u"\\n";
            break;
        case u'\t':
            result += u"\\t";
            break;
        case u'\\':
            result += u"\\\\";
            break;
        default:
            result.push_back(c);
        }
    }
    return result;
}

// Scans once from left to right and collects markup tags and numbered inserts exactly as written.
// Whatever does not form a complete token counts as ordinary text and is passed over one unit at a
// time, so malformed markup raises no error here; it shows up as a missing token when two texts
// are compared.
TextTokens ExtractTokens(std::u16string_view text)
{
    TextTokens tokens;
    const std::size_t size = text.size();
    std::size_t i = 0;
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    while (i < size)
    {
        const char16_t c = text[i];
        if (c == u'{')
        {
            // {b}, {\b}, {\h}, {h<digits>}
            if (text.compare(i, 3, u"{b}") == 0 || text.compare(i, 4, u"{\\b}") == 0 ||
                text.compare(i, 4, u"{\\h}") == 0)
            {
                const std::size_t length = text[i + 1] == u'b' ? 3 : 4;
                tokens.tags.emplace_back(text.substr(i, length));
                i += length;
                continue;
            }
            if (i + 1 < size && text[i + 1] == u'h')
            {
                // Takes any number of digits, including none, but requires the closing brace;
                // "{h12" without it is plain text.
                std::size_t j = i + 2;
                while (j < size && isDigit(text[j]))
                {
                    ++j;
                }
                if (j < size && text[j] == u'}')
                {
                    tokens.tags.emplace_back(text.substr(i, j + 1 - i));
                    i = j + 1;
                    continue;
                }
            }
        }
        else if (c == u'<')
        {
            std::size_t j = i + 1;
            if (j < size && text[j] == u'/')
            {
                ++j;
            }
            if (j < size && isLetter(text[j]))
            {
                const std::size_t close = text.find(u'>', j);
                const std::size_t nextOpen = text.find(u'<', j);
                // The tag must close before another '<' opens. In "<a <b>" the first bracket is
                // passed over and only "<b>" becomes a tag. A '<' followed by a space or a digit,
                // as in "x < 5", does not get this far.
                if (close != std::u16string_view::npos &&
                    (nextOpen == std::u16string_view::npos || nextOpen > close))
                {
                    // The token runs from bracket to bracket, attributes included, so a
                    // translation has to repeat the tag character for character.
                    tokens.tags.emplace_back(text.substr(i, close + 1 - i));
                    i = close + 1;
                    continue;
                }
            }
        }
        else if (c == u'%')
        {
            if (i + 1 < size && text[i + 1] == u'%')
            {
                // Both signs are consumed together; otherwise the second one in "%%1" would be
                // taken for the start of the insert %1.
                i += 2; // an escaped percent sign
                continue;
            }
            if (i + 1 < size && text[i + 1] >= u'1' && text[i + 1] <= u'9')
            {
                std::size_t j = i + 2;
                // At most two digits belong to the number, so "%123" is the insert %12 followed by
                // the text "3".
                if (j < size && isDigit(text[j]))
                {
                    ++j;
                }
                if (j < size && text[j] == u'!')
                {
                    // Includes a format between exclamation marks: "%1!08X!" is a single token,
                    // and a translation that writes "%1!d!" differs from it. Without a second mark
                    // the token ends after the number.
                    const std::size_t bang = text.find(u'!', j + 1);
                    if (bang != std::u16string_view::npos)
                    {
                        j = bang + 1;
                    }
                }
                tokens.inserts.emplace_back(text.substr(i, j - i));
                i = j;
                continue;
            }
        }
        // Reached when no token starts at this position. Each branch that found one has already
        // moved i past it and continued.
        ++i;
    }
    return tokens;
}

namespace
{

std::string Describe(const std::vector<std::u16string>& tokens)
{
    if (tokens.empty())
    {
        return "none";
    }
    std::string result;
    for (const auto& token : tokens)
    {
        if (!result.empty())
        {
            result += " ";
        }
        result += Utf16ToUtf8(token);
    }
    return result;
}

// True when every element of `part` occurs in `whole` at least as often.
bool IsSubMultiset(std::vector<std::u16string> part, std::vector<std::u16string> whole)
{
    // std::includes needs both ranges sorted. The parameters are taken by value so that the
    // callers' tokens keep their order, which the messages show.
    std::sort(part.begin(), part.end());
    std::sort(whole.begin(), whole.end());
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// Compares regardless of order but counts repetitions, since a translation may move words around:
// "%2 of %1" agrees with "%1: %2", while using %1 twice does not.
bool SameMultiset(std::vector<std::u16string> a, std::vector<std::u16string> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

} // namespace

std::string CompareTokens(std::uint32_t language, std::u16string_view english,
                          std::u16string_view translation)
{
    return CompareTokens(language, ExtractTokens(english), ExtractTokens(translation));
}

// An empty result means that the texts agree. Inserts are compared for every language in the same
// way, and both kinds of difference can appear in one message.
std::string CompareTokens(std::uint32_t language, const TextTokens& reference, const TextTokens& tokens)
{
    std::string problem;
    if (!SameMultiset(reference.inserts, tokens.inserts))
    {
        problem = "inserts differ from the English text (English: " + Describe(reference.inserts) +
                  "; here: " + Describe(tokens.inserts) + ")";
    }
    // Language 0xFC09 may leave tags out but not add any. If English has {b} and {\b}, a text
    // without either passes for this language and is an error for the others.
    const bool tagsAgree = language == 0xFC09 ? IsSubMultiset(tokens.tags, reference.tags)
                                              : SameMultiset(reference.tags, tokens.tags);
    if (!tagsAgree)
    {
        if (!problem.empty())
        {
            problem += "; ";
        }
        problem += "markup differs from the English text (English: " + Describe(reference.tags) +
                   "; here: " + Describe(tokens.tags) + ")";
    }
    return problem;
}

std::string DescribeUnhandledLinks(const TextTokens& tokens)
{
    std::string links;
    for (const std::u16string& tag : tokens.tags)
    {
        // {h<digits>}: the number, saturated (any number past the handled ones is as bad).
        if (tag.size() < 3 || tag[1] != u'h')
        {
            continue;
        }
        std::uint64_t number = 0;
        for (std::size_t i = 2; i + 1 < tag.size(); ++i)
        {
            // Capping just above 32 bits after each digit keeps the multiplication by ten far from
            // overflowing 64 bits, however many digits there are. The loop stops before the
            // closing brace, so {h12} gives 1 and then 12.
            number = std::min<std::uint64_t>(number * 10 + (tag[i] - u'0'), 0xFFFFFFFFull + 1);
        }
        if (number > LargestHandledLink)
        {
            links += (links.empty() ? "" : " ") + Utf16ToUtf8(tag);
        }
    }
    if (links.empty())
    {
        return links;
    }
    return "no window handles the link " + links +
           " (a click on it does nothing; the windows handle links {h0} to {h" +
           std::to_string(LargestHandledLink) + "})";
}

// Expects `diagnostics` to hold no errors on entry, because the result is whether that list is
// empty at the end. Bad lines do not stop the load; an unreadable languages.txt or English file
// does, since nothing could be checked without them.
bool LoadStringSources(const std::string& directory, StringTable& table, Diagnostics& diagnostics)
{
    table = StringTable();
    const std::string languagesPath = directory + "/languages.txt";
    std::vector<std::string> lines;
    if (!ReadLines(languagesPath, lines))
    {
        diagnostics.errors.push_back(languagesPath + ": cannot be read");
        return false;
    }
    // Runs parallel to table.languages. Both are appended to together, after a line has passed its
    // checks, so one index serves for both.
    std::vector<std::string> fileIds; // the id as written, which names the language's file
    std::vector<std::string> fields;
    for (unsigned n = 0; n < lines.size(); ++n)
    {
        if (IsSkipped(lines[n]))
        {
            continue;
        }
        const std::string where = Where(languagesPath, n + 1);
        SplitTabs(lines[n], fields);
        if (fields.size() != 3)
        {
            diagnostics.errors.push_back(where + "expected <id><TAB><English name><TAB><native name>");
            continue;
        }
        Language language;
        if (!ParseId(fields[0], language.id))
        {
            diagnostics.errors.push_back(where + "invalid language id \"" + fields[0] + "\"");
            continue;
        }
        if (!Utf8ToUtf16(fields[1], language.englishName) || !Utf8ToUtf16(fields[2], language.nativeName))
        {
            diagnostics.errors.push_back(where + "the names are not valid UTF-8");
            continue;
        }
        bool duplicate = false;
        for (const Language& other : table.languages)
        {
            duplicate = duplicate || other.id == language.id;
        }
        if (duplicate)
        {
            diagnostics.errors.push_back(where + "language " + HexId(language.id) + " is listed twice");
            continue;
        }
        table.languages.push_back(language);
        fileIds.push_back(fields[0]);
    }
    // Reported only when nothing else was: if the lines present were all faulty, their own errors
    // already explain the empty list.
    if (table.languages.empty() && diagnostics.errors.empty())
    {
        diagnostics.errors.push_back(languagesPath + ": lists no language");
    }

    // English (United States) defines the ids and is the reference for the checks.
    std::map<std::uint32_t, std::u16string> english;
    const std::string englishName = "0x0409.txt";
    if (!LoadLanguageFile(directory + "/" + englishName, directory + "/" + englishName, english, diagnostics))
    {
        diagnostics.errors.push_back(directory + "/" + englishName +
                                     ": cannot be read (it defines every string)");
        return false;
    }
    // Ordered by id, which makes the strings of the finished table ascend by id whatever their
    // order in the files. Each English string gets its entry here, so the loop over the languages
    // below only adds to existing ones.
    std::map<std::uint32_t, StringEntry> strings;
    for (const auto& item : english)
    {
        strings[item.first].id = item.first;
        // Every translation holds the links of its English text, so English alone is checked.
        const std::string links = DescribeUnhandledLinks(ExtractTokens(item.second));
        if (!links.empty())
        {
            diagnostics.warnings.push_back(directory + "/" + englishName + ": string " + HexId(item.first) +
                                           ": " + links);
        }
    }

    for (std::size_t l = 0; l < table.languages.size(); ++l)
    {
        const std::uint32_t id = table.languages[l].id;
        std::map<std::uint32_t, std::u16string> texts;
        std::string fileName = fileIds[l] + ".txt";
        std::string path = directory + "/" + fileName;
        bool found = true;
        if (id == 0x0409)
        {
            // Reuses the texts already loaded, so errors in the English file are not reported a
            // second time and its texts are not compared with themselves.
            texts = english;
            path = directory + "/" + englishName;
        }
        else
        {
            found = LoadLanguageFile(path, path, texts, diagnostics);
        }
        if (!found)
        {
            // For a language written as "1031" the loader first tries 1031.txt and then
            // 0x0407.txt, the name WriteStringSources would give it.
            fileName = HexId(id) + ".txt"; // the canonical spelling, when languages.txt differs
            path = directory + "/" + fileName;
            found = LoadLanguageFile(path, path, texts, diagnostics);
        }
        if (!found)
        {
            // A missing file is only a warning: the language stays in the table without
            // translations of its own.
            diagnostics.warnings.push_back(directory + "/" + fileIds[l] + ".txt: missing; language " +
                                           HexId(id) + " shows the English texts");
            continue;
        }
        // Goes through the strings the file has, so one that was left untranslated causes no
        // message and simply gets no entry for this language.
        for (const auto& item : texts)
        {
            const auto reference = english.find(item.first);
            if (reference == english.end())
            {
                diagnostics.errors.push_back(path + ": string " + HexId(item.first) +
                                             " has no English text in " + englishName);
                continue;
            }
            if (id != 0x0409)
            {
                const std::string problem = CompareTokens(id, reference->second, item.second);
                if (!problem.empty())
                {
                    diagnostics.errors.push_back(path + ": string " + HexId(item.first) + ": " + problem);
                    // The faulty translation is left out, yet the error recorded above already
                    // makes the whole load return false.
                    continue;
                }
            }
            Translation translation;
            translation.language = id;
            translation.text = item.second;
            // Languages are handled in the order of languages.txt, so the translations of each
            // string end up in that order too.
            strings[item.first].translations.push_back(translation);
        }
    }
    bool englishListed = false;
    for (const Language& language : table.languages)
    {
        englishListed = englishListed || language.id == 0x0409;
    }
    if (!englishListed)
    {
        // The texts of 0x0409.txt are the fallback of every language, so they are always stored.
        for (auto& item : strings)
        {
            Translation translation;
            translation.language = 0x0409;
            translation.text = english[item.first];
            // Placed in front of the translations already collected. This cannot create a second
            // English entry, because the loop above adds one only when 0x0409 is listed.
            item.second.translations.insert(item.second.translations.begin(), translation);
        }
        diagnostics.warnings.push_back(languagesPath + ": English (United States) 0x0409 is not listed");
    }
    for (auto& item : strings)
    {
        table.strings.push_back(item.second);
    }
    return diagnostics.errors.empty();
}

bool WriteStringSources(const std::string& directory, const StringTable& table, std::string& error)
{
    std::error_code code;
    // The outcome is not examined here; if the directory does not exist afterwards, opening
    // languages.txt below fails and reports it.
    std::filesystem::create_directories(std::filesystem::u8path(directory), code);
    {
        std::ofstream out(std::filesystem::u8path(directory + "/languages.txt"), std::ios::binary);
        if (!out)
        {
            error = directory + "/languages.txt: cannot be written";
            return false;
        }
        out << "# <language id><TAB><English name><TAB><native name>\n";
        for (const Language& language : table.languages)
        {
            out << HexId(language.id) << '\t' << Utf16ToUtf8(language.englishName) << '\t'
                << Utf16ToUtf8(language.nativeName) << '\n';
        }
    }
    // The union of the listed languages and those that occur in translations. A language missing
    // from the list still gets its texts written, and a listed one without translations gets a
    // file with just the heading.
    std::set<std::uint32_t> languages;
    for (const Language& language : table.languages)
    {
        languages.insert(language.id);
    }
    for (const StringEntry& entry : table.strings)
    {
        for (const Translation& translation : entry.translations)
        {
            languages.insert(translation.language);
        }
    }
    for (const std::uint32_t language : languages)
    {
        // Uses the same spelling as the ids written to languages.txt, so LoadStringSources finds
        // each listed language's file at its first attempt.
        const std::string path = directory + "/" + HexId(language) + ".txt";
        std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
        if (!out)
        {
            error = path + ": cannot be written";
            return false;
        }
        out << "# <string id><TAB><text>\n";
        for (const StringEntry& entry : table.strings)
        {
            for (const Translation& translation : entry.translations)
            {
                if (translation.language == language)
                {
                    // Escaping keeps every entry on one line. A string without a translation in
                    // this language produces no line at all, which the loader accepts.
                    out << HexId(entry.id) << '\t' << Utf16ToUtf8(Escape(translation.text)) << '\n';
                    break; // only the first translation of a language is ever found
                }
            }
        }
    }
    return true;
}

} // namespace ResTool
