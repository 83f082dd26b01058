// Multilanguage string blocks: tables of texts by 32-bit string id, each with translations into
// any number of languages, and the list of languages a block covers.
//
// Block layout (all integers unsigned 32-bit little-endian, offsets from the block start):
//   0  offset of the language table: count, then count LanguageDescriptor records
//   4  offset of the string table:   count, then count StringDescriptor records
// A string descriptor points to a translation table: count, then TranslationDescriptor records.
// Texts are UTF-16LE terminated by a zero code unit and may start at any byte offset.
#pragma once

#include "lcommon/core/LArray.h"
#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LList.h"
#include "lcommon/core/LUnicodeString.h"

#include <cstdint>

namespace MultilanguageStringBlock
{

#pragma pack(push, 1)
struct LanguageDescriptor
{
    std::uint32_t language;
    std::uint32_t englishName; // offset of the language's English name
    std::uint32_t nativeName;  // offset of its name in the language itself
};

struct StringDescriptor
{
    std::uint32_t id;
    std::uint32_t translations; // offset of the translation table
};

struct TranslationDescriptor
{
    std::uint32_t language;
    std::uint32_t text; // offset of the text
};
#pragma pack(pop)

static_assert(sizeof(LanguageDescriptor) == 12, "block layout");
static_assert(sizeof(StringDescriptor) == 8, "block layout");
static_assert(sizeof(TranslationDescriptor) == 8, "block layout");

} // namespace MultilanguageStringBlock

class MultilanguageStringBlockReader
{
public:
    class Exception : public LBaseException
    {
    public:
        Exception() = default;
    };
    class InvalidFormatException : public Exception
    {
    public:
        InvalidFormatException() = default;
    };
    class StringNotFoundException : public Exception
    {
    public:
        StringNotFoundException() = default;
    };
    class UnsupportedLanguageException : public Exception
    {
    public:
        UnsupportedLanguageException() = default;
    };

    // The setting that holds the user's choice of language.
    static const LWChar* const LanguageSettingName;

    MultilanguageStringBlockReader();

    // Validates the whole block and appends it (sharing the caller's bytes). A malformed block
    // raises InvalidFormatException and leaves the reader unchanged.
    void AddBlock(LBuffer block);

    // The text of `id` in `language`. The most recently added block that holds the id decides;
    // within it the requested language, else English (United States), else the first
    // translation. An id that no block holds gives the empty string.
    LUnicodeString LoadStringW(unsigned int language, unsigned int id) const;

    // The descriptor of `language` in the most recently added block that lists it; `block`
    // receives that block, which keeps the pointer valid. Raises UnsupportedLanguageException.
    void GetLanguageDescriptor(unsigned int language,
                               MultilanguageStringBlock::LanguageDescriptor*& descriptor,
                               LBuffer& block) const;
    bool IsLanguageSupported(unsigned int language) const;
    // The native name of the language. Raises UnsupportedLanguageException.
    LUnicodeString GetLanguageName(unsigned int language) const;
    // The language ids of all blocks, the most recently added block first, duplicates kept.
    void GetLanguageSet(LArray<unsigned int, unsigned int&, 16>& languages) const;

    // Chooses the default language: without GUI 0xFC09; else the setting
    // "Protection.Gui.LanguageId", the user's default language, the system's default language
    // (each as it is, else its primary language, English becoming 0x0409); else 0x0409. A result of
    // 0xFC09 is stored in the settings snapshot. Always returns true.
    //
    // TApplication supplies the process state as static functions:
    //     static bool IsGuiAvailable();
    //     static unsigned int GetUserDefaultLanguage();   // GetUserDefaultLangID()
    //     static unsigned int GetSystemDefaultLanguage(); // GetSystemDefaultLangID()
    // TConfig is the settings snapshot (Config) with GetInteger(LUnicodeString) and
    // SetInteger(LUnicodeString, unsigned int).
    template <class TApplication, class TConfig> bool SelectDefaultLanguage(TConfig& config);

    unsigned int GetDefaultLanguage() const { return m_defaultLanguage; }
    unsigned int GetBlockCount() const { return m_blocks.GetCount(); }

    // The lookup inside one block; raises StringNotFoundException when the block lacks `id`.
    void FindString(LUnicodeString& text, LBuffer block, unsigned int language, unsigned int id) const;

    // The candidate of a language id: its primary language, English becoming 0x0409.
    static unsigned int CandidateOf(unsigned int language);

private:
    MultilanguageStringBlockReader(const MultilanguageStringBlockReader&) = delete;
    MultilanguageStringBlockReader& operator=(const MultilanguageStringBlockReader&) = delete;

    static void Validate(const LBuffer& block);
    // `language` itself when supported, else its candidate when supported.
    bool SelectSupported(unsigned int language, unsigned int& selected) const;

    typedef LList<LBuffer, LBuffer&, 0> Blocks;
    mutable Blocks m_blocks; // iterated by the const lookups; never changed by them
    unsigned int m_defaultLanguage;
};

template <class TApplication, class TConfig>
bool MultilanguageStringBlockReader::SelectDefaultLanguage(TConfig& config)
{
    try
    {
        unsigned int selected = 0;
        bool found = !TApplication::IsGuiAvailable() && IsLanguageSupported(0xFC09);
        if (found)
        {
            selected = 0xFC09;
        }
        if (!found)
        {
            const unsigned int setting = config.GetInteger(LUnicodeString(LanguageSettingName));
            found = setting != 0 && SelectSupported(setting & 0xFFFF, selected);
        }
        found = found || SelectSupported(TApplication::GetUserDefaultLanguage(), selected);
        found = found || SelectSupported(TApplication::GetSystemDefaultLanguage(), selected);
        if (!found)
        {
            selected = 0x0409;
        }
        m_defaultLanguage = selected;
        if (selected == 0xFC09)
        {
            config.SetInteger(LUnicodeString(LanguageSettingName), 0xFC09);
        }
        return true;
    }
    L_CATCH_ADD_CALLER()
}
