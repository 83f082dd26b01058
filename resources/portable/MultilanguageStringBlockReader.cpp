/*
 * Keeps a list of string blocks and looks up texts and language names in them by numeric id. A
 * block enters through AddBlock, which first validates its table and text offsets; the look-ups
 * then follow those offsets with no checks of their own. They walk the list from its tail, so a
 * block added later overrides earlier ones for the same string or language. Missing entries travel
 * as exceptions: the one from FindString makes LoadStringW try the next block, the one from
 * GetLanguageDescriptor becomes false in IsLanguageSupported. SelectSupported builds on that to
 * turn a requested language into one the blocks declare.
 */
#include "resources/portable/MultilanguageStringBlockReader.h"

#include "resources/portable/ResourceFormat.h"

#include <vector>

using namespace ResourceFormat;
using MultilanguageStringBlock::LanguageDescriptor;

const LWChar* const MultilanguageStringBlockReader::LanguageSettingName = LW("Protection.Gui.LanguageId");

namespace
{

typedef LListIterator<LBuffer, LBuffer&, 0> BlockIterator;

// Length in code units of the terminated text at `offset`, or false when no zero unit lies
// between the offset and the end of the block.
bool TextLength(const unsigned char* block, std::uint64_t size, std::uint64_t offset, unsigned int& length)
{
    // Steps by whole units from the offset, so a zero pair counts only at an even distance from
    // it: the bytes 41 00 00 00 give length 1 from offset 0, and the zeros at 1 and 2 are not
    // taken for the end.
    for (std::uint64_t position = offset; position + 2 <= size; position += 2)
    {
        if (block[position] == 0 && block[position + 1] == 0)
        {
            length = static_cast<unsigned int>((position - offset) / 2);
            return true;
        }
    }
    return false;
}

// Copies a text that validation has proven terminated; it may start at an odd offset.
LUnicodeString ReadText(const LBuffer& block, std::uint32_t offset)
{
    LUnicodeString text;
    unsigned int length = 0;
    const unsigned char* data = block.Data();
    // A length of 0 skips the locking and leaves `text` as constructed, empty.
    if (TextLength(data, block.Size(), offset, length) && length != 0)
    {
        LWChar* target = text.LockBuffer(length);
        for (unsigned int i = 0; i < length; ++i)
        {
            target[i] = static_cast<LWChar>(ReadU16(data + offset + 2ull * i));
        }
        text.UnlockBuffer(length);
    }
    return text;
}

[[noreturn]] void RaiseInvalidFormat()
{
    throw MultilanguageStringBlockReader::InvalidFormatException();
}

// Answers "is the text at this offset terminated inside the block" and "are all
// texts of this translation table terminated" in constant time, after one pass
// over the block. Tables and texts may be shared by any number of records, so
// checking each record on its own would cost records × translations × text
// length; this way the validation of a block grows with its size alone.
class TextIndex
{
public:
    TextIndex(const unsigned char* data, std::uint64_t size) : m_data(data), m_size(size)
    {
        // terminated[o]: a zero unit lies at o, o + 2, ... before the block end.
        m_terminated.assign(static_cast<std::size_t>(size) + 2, 0);
        // Runs backwards because each entry builds on the one two bytes further on. Odd and even
        // offsets form separate chains, both needed because a text may start at either. With the 4
        // bytes 41 00 00 00, entry 2 is set by its own zero unit, entry 1 by bytes 1 and 2, entry
        // 0 through entry 2, and entry 3 stays 0.
        for (std::uint64_t o = size; o-- > 0;)
        {
            if (o + 2 <= size)
            {
                m_terminated[o] = (data[o] == 0 && data[o + 1] == 0) || m_terminated[o + 2];
            }
        }
    }

    bool IsTerminated(std::uint64_t offset) const
    {
        // The range check comes first because the offset comes straight from the block and could
        // index past the table.
        return offset < m_size && m_terminated[static_cast<std::size_t>(offset)] != 0;
    }

    // True when the `count` translation descriptors from `first` on (inside the
    // block) all point at terminated texts.
    bool AreTranslationsTerminated(std::uint64_t first, std::uint64_t count)
    {
        if (count == 0)
        {
            return true;
        }
        // Built at the first table that has translations, so a block without them costs one pass
        // only.
        if (m_badFrom.empty())
        {
            BuildBadCounts();
        }
        // Along a table the counts never rise, so equal ends mean that no descriptor between them
        // is bad. For two descriptors at 40 and 48, `end` is 56; if only the one at 48 is bad,
        // entry 56 is 0, entries 48 and 40 are 1, and the comparison fails.
        const std::uint64_t end = first + BlockTranslationDescriptorSize * count;
        return m_badFrom[static_cast<std::size_t>(first)] == m_badFrom[static_cast<std::size_t>(end)];
    }

private:
    // m_badFrom[p]: the number of descriptors at p, p + 8, ... whose text is
    // not terminated; equal counts at both ends of a table mean none in it.
    void BuildBadCounts()
    {
        const std::uint64_t stride = BlockTranslationDescriptorSize;
        // The entries past the end of the block stay 0 and start each chain, so p + stride has an
        // entry to read even for the last p.
        m_badFrom.assign(static_cast<std::size_t>(m_size + stride), 0);
        for (std::uint64_t p = m_size; p-- > 0;)
        {
            // Each byte offset is treated as a possible descriptor start, since a table may begin
            // at any of them. Counts from offsets where no descriptor starts do no harm: a table
            // is compared only along its own chain.
            const bool bad = p + stride <= m_size && !IsTerminated(ReadU32(m_data + p + 4));
            m_badFrom[static_cast<std::size_t>(p)] =
                m_badFrom[static_cast<std::size_t>(p + stride)] + (bad ? 1 : 0);
        }
    }

    const unsigned char* m_data;
    std::uint64_t m_size;
    std::vector<unsigned char> m_terminated;
    std::vector<std::uint32_t> m_badFrom;
};

} // namespace

MultilanguageStringBlockReader::MultilanguageStringBlockReader() : m_defaultLanguage(0) {}

// Gives the language to try when the requested one is not declared: the low 10 bits, which hold
// the primary language of a Windows language id, except that English becomes 0x0409. So 0x0407
// gives 7, while 0x0809 gives 9 and therefore 0x0409.
unsigned int MultilanguageStringBlockReader::CandidateOf(unsigned int language)
{
    const unsigned int primary = language & 0x3FF;
    return primary == 9 ? 0x0409 : primary;
}

// Throws unless the offsets and counts that the look-ups follow stay inside the block. The sums
// are made in 64 bits: an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass. The
// order matters too: a count is read only once its 4 bytes are known to fit, and a table only once
// its count is checked.
void MultilanguageStringBlockReader::Validate(const LBuffer& block)
{
    const std::uint64_t size = block.Size();
    if (size < BlockHeaderSize)
    {
        RaiseInvalidFormat();
    }
    const unsigned char* data = block.Data();

    const std::uint64_t languages = ReadU32(data);
    if (languages + 4 > size)
    {
        RaiseInvalidFormat();
    }
    const std::uint64_t languageCount = ReadU32(data + languages);
    if (languages + 4 + BlockLanguageDescriptorSize * languageCount > size)
    {
        RaiseInvalidFormat();
    }
    TextIndex texts(data, size);
    for (std::uint64_t i = 0; i < languageCount; ++i)
    {
        const unsigned char* descriptor = data + languages + 4 + BlockLanguageDescriptorSize * i;
        // The native name, then the English name.
        if (!texts.IsTerminated(ReadU32(descriptor + 8)) || !texts.IsTerminated(ReadU32(descriptor + 4)))
        {
            RaiseInvalidFormat();
        }
    }

    const std::uint64_t strings = ReadU32(data + 4);
    if (strings + 4 > size)
    {
        RaiseInvalidFormat();
    }
    const std::uint64_t stringCount = ReadU32(data + strings);
    if (strings + 4 + BlockStringDescriptorSize * stringCount > size)
    {
        RaiseInvalidFormat();
    }
    for (std::uint64_t i = 0; i < stringCount; ++i)
    {
        const unsigned char* descriptor = data + strings + 4 + BlockStringDescriptorSize * i;
        const std::uint64_t translations = ReadU32(descriptor + 4);
        if (translations + 4 > size)
        {
            RaiseInvalidFormat();
        }
        const std::uint64_t count = ReadU32(data + translations);
        if (translations + 4 + BlockTranslationDescriptorSize * count > size)
        {
            RaiseInvalidFormat();
        }
        // Must follow the bounds check above, because the table's start and end are used as
        // indexes into the counts.
        if (!texts.AreTranslationsTerminated(translations + 4, count))
        {
            RaiseInvalidFormat();
        }
    }
}

// Validation comes before the insertion, so a malformed block leaves the list as it was. The
// look-ups depend on this: they read offsets from listed blocks unchecked.
void MultilanguageStringBlockReader::AddBlock(LBuffer block)
{
    try
    {
        Validate(block);
        m_blocks.AddTail(block);
    }
    L_CATCH_ADD_CALLER()
}

// Scans the block's strings in order; the first descriptor with the id decides, and a later
// duplicate is not reached. An id without translations gives the empty text rather than the
// exception, which also ends the search in LoadStringW.
void MultilanguageStringBlockReader::FindString(LUnicodeString& text, LBuffer block, unsigned int language,
                                                unsigned int id) const
{
    const unsigned char* data = block.Data();
    const std::uint32_t strings = ReadU32(data + 4);
    const std::uint32_t count = ReadU32(data + strings);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const unsigned char* descriptor =
            data + strings + 4 + static_cast<std::uint64_t>(BlockStringDescriptorSize) * i;
        if (ReadU32(descriptor) != id)
        {
            continue;
        }
        const std::uint32_t translations = ReadU32(descriptor + 4);
        const std::uint32_t translationCount = ReadU32(data + translations);
        bool haveFallback = false;
        std::uint32_t fallback = 0;
        for (std::uint32_t k = 0; k < translationCount; ++k)
        {
            const unsigned char* translation =
                data + translations + 4 + static_cast<std::uint64_t>(BlockTranslationDescriptorSize) * k;
            const std::uint32_t translationLanguage = ReadU32(translation);
            const std::uint32_t textOffset = ReadU32(translation + 4);
            if (translationLanguage == language)
            {
                text = ReadText(block, textOffset);
                return;
            }
            // The first translation is the fallback until an English one replaces it; after that,
            // other languages leave it alone. With translations 7, English, 12 and a request for
            // 16, the fallback goes from 7 to English and stays there.
            if (!haveFallback || translationLanguage == LanguageEnglishUs)
            {
                haveFallback = true;
                fallback = textOffset;
            }
        }
        text = haveFallback ? ReadText(block, fallback) : LUnicodeString();
        return;
    }
    throw StringNotFoundException();
}

// The newest block that holds the id supplies the text, even when it has only a fallback and an
// older block has the exact language. The result is empty when no block holds the id.
LUnicodeString MultilanguageStringBlockReader::LoadStringW(unsigned int language, unsigned int id) const
{
    try
    {
        BlockIterator iterator(m_blocks);
        for (iterator.Last(); iterator.Valid(); iterator.Prev())
        {
            try
            {
                LUnicodeString text;
                FindString(text, iterator.Current(), language, id);
                return text;
            }
            catch (StringNotFoundException&)
            {
            }
        }
        return LUnicodeString();
    }
    L_CATCH_ADD_CALLER()
}

// Finds the newest block that declares exactly this language and throws
// UnsupportedLanguageException when there is none. The outputs are set only on success.
// `descriptor` points into the storage of the listed block, and the offsets in it count from the
// start of that block, so callers need `block` to resolve them.
void MultilanguageStringBlockReader::GetLanguageDescriptor(unsigned int language,
                                                           LanguageDescriptor*& descriptor,
                                                           LBuffer& block) const
{
    try
    {
        BlockIterator iterator(m_blocks);
        for (iterator.Last(); iterator.Valid(); iterator.Prev())
        {
            const LBuffer& candidate = iterator.Current();
            unsigned char* data = candidate.Data();
            const std::uint32_t table = ReadU32(data);
            const std::uint32_t count = ReadU32(data + table);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                unsigned char* entry =
                    data + table + 4 + static_cast<std::uint64_t>(BlockLanguageDescriptorSize) * i;
                if (ReadU32(entry) == language)
                {
                    block = candidate;
                    descriptor = reinterpret_cast<LanguageDescriptor*>(entry);
                    return;
                }
            }
        }
        throw UnsupportedLanguageException();
    }
    L_CATCH_ADD_CALLER()
}

// Only the missing language is turned into false; other exceptions pass through to the caller.
bool MultilanguageStringBlockReader::IsLanguageSupported(unsigned int language) const
{
    try
    {
        LanguageDescriptor* descriptor = nullptr;
        LBuffer block;
        GetLanguageDescriptor(language, descriptor, block);
        return true;
    }
    catch (UnsupportedLanguageException&)
    {
        return false;
    }
}

// Returns the native name, and throws for an undeclared language, so check with
// IsLanguageSupported or SelectSupported first. The fields are read by byte offset because a
// language table may start at any offset in its block.
LUnicodeString MultilanguageStringBlockReader::GetLanguageName(unsigned int language) const
{
    LanguageDescriptor* descriptor = nullptr;
    LBuffer block;
    GetLanguageDescriptor(language, descriptor, block);
    const unsigned char* fields = reinterpret_cast<const unsigned char*>(descriptor);
    return ReadText(block, ReadU32(fields + 8));
}

// Replaces the contents of `languages` with the ids of the newest block first, each block in table
// order. A language declared by two blocks is added twice.
void MultilanguageStringBlockReader::GetLanguageSet(LArray<unsigned int, unsigned int&, 16>& languages) const
{
    try
    {
        languages.RemoveAll();
        BlockIterator iterator(m_blocks);
        for (iterator.Last(); iterator.Valid(); iterator.Prev())
        {
            const unsigned char* data = iterator.Current().Data();
            const std::uint32_t table = ReadU32(data);
            const std::uint32_t count = ReadU32(data + table);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                languages.Add(
                    ReadU32(data + table + 4 + static_cast<std::uint64_t>(BlockLanguageDescriptorSize) * i));
            }
        }
    }
    L_CATCH_ADD_CALLER()
}

// The exact language wins over its candidate: 0x0407 is tried first, then 7. On false `selected`
// is left untouched, so the caller must have its own default.
bool MultilanguageStringBlockReader::SelectSupported(unsigned int language, unsigned int& selected) const
{
    if (IsLanguageSupported(language))
    {
        selected = language;
        return true;
    }
    const unsigned int candidate = CandidateOf(language);
    if (IsLanguageSupported(candidate))
    {
        selected = candidate;
        return true;
    }
    return false;
}
