// The translator-editable sources of a string block and their compilation.
//
//   <dir>/languages.txt   one language per line: <id><TAB><English name><TAB><native name>
//   <dir>/<id>.txt        one text per line:     <string id><TAB><text>
//
// Both are UTF-8; "#" starts a comment line; blank lines are ignored. Inside texts the escapes
// \r \n \t \\ stand for CR, LF, TAB and one backslash. <dir>/0x0409.txt (English, United States)
// is the reference: it defines every string id, and every other language must keep the markup
// and the inserts of its English text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ResTool
{

struct Language
{
    std::uint32_t id = 0;
    std::u16string englishName;
    std::u16string nativeName;
};

struct Translation
{
    std::uint32_t language = 0;
    std::u16string text;
};

struct StringEntry
{
    std::uint32_t id = 0;
    std::vector<Translation> translations; // in language table order
};

struct StringTable
{
    std::vector<Language> languages;
    std::vector<StringEntry> strings; // ascending ids
};

// Problems found while reading sources: "file:line: text". Warnings do not stop the compilation.
struct Diagnostics
{
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Reads <dir>/languages.txt and the language files. Returns false when errors were found.
bool LoadStringSources(const std::string& directory, StringTable& table, Diagnostics& diagnostics);

// --- pieces, also used on their own by tests ---------------------------------------------------------

// Reads one language file (<dir>/<id>.txt) into id -> text, escapes resolved; problems go to
// `diagnostics` under `shownName`. Returns false when the file cannot be read.
bool LoadLanguageFile(const std::string& path, const std::string& shownName,
                      std::map<std::uint32_t, std::u16string>& texts, Diagnostics& diagnostics);

// UTF-8 to UTF-16; false on malformed input (overlong forms, surrogates, truncated sequences).
bool Utf8ToUtf16(const std::string& text, std::u16string& result);
std::string Utf16ToUtf8(const std::u16string& text);

// Parses a language or string id: "0x" followed by 1 to 8 hexadecimal digits, or decimal digits.
bool ParseId(const std::string& text, std::uint32_t& value);

// Resolves the escapes of a text; false (with `error` set) for an unknown escape or a trailing
// backslash.
bool Unescape(const std::u16string& text, std::u16string& result, std::string& error);
// The inverse: writes CR, LF, TAB and backslash as escapes.
std::u16string Escape(const std::u16string& text);

// The markup tags ({b}, {\b}, {hN}, {\h}, and angle-bracket tags such as <b> or <a href="...">)
// and the inserts (%1, %2!d!, ...) of a text, each as it is written.
struct TextTokens
{
    std::vector<std::u16string> tags;
    std::vector<std::u16string> inserts;
};
TextTokens ExtractTokens(std::u16string_view text);

// Checks a translation against the English text of the same id. Every language must hold the same
// tags and inserts as the English text, each as often (their order may change with the word
// order). The log-file variant 0xFC09 must keep the inserts, but may leave out markup, since a
// log entry is neither bold nor clickable. Returns an empty string when the texts agree, else a
// description of the difference.
std::string CompareTokens(std::uint32_t language, std::u16string_view english,
                          std::u16string_view translation);
// The same check on tokens already extracted.
std::string CompareTokens(std::uint32_t language, const TextTokens& english, const TextTokens& translation);

// The windows act on links 0 to 16: a click on links 0 to 15 answers the caller with the link's
// input, link 16 opens the help page. A click on a link with a larger number does nothing.
constexpr std::uint32_t LargestHandledLink = 16;
// A description of the link tags in `tokens` whose numbers no window handles, for a warning, or
// an empty string when there are none.
std::string DescribeUnhandledLinks(const TextTokens& tokens);

// Writes the sources back from a block's table: languages.txt and one file per language.
bool WriteStringSources(const std::string& directory, const StringTable& table, std::string& error);

} // namespace ResTool
