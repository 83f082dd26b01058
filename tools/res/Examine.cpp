/*
 * Reads overlays and string blocks back from their bytes, checks them, and prints them or compares
 * them with a manifest. ExamineOverlay unpacks each stream and feeds those that look like string
 * blocks to the block reader; CompareWithManifest builds on its result. ExamineBlock first lets
 * the reader validate the whole block, then follows the raw offsets itself and fills a
 * BlockContents, in which texts and translation tables are stored once and referred to by index.
 * ToStringTable and PrintBlock work from that filled object. Library exceptions are turned into
 * error strings here, so callers get false and a message.
 */
#include "tools/res/Examine.h"

#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/OverlayContent.h"
#include "resources/portable/OverlayManager.h"
#include "resources/portable/ResourceFormat.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

namespace ResTool
{

using namespace ResourceFormat;

namespace
{

// Copies by length, not up to a terminator, so a zero unit inside the text is kept.
std::u16string ToU16(const LUnicodeString& text)
{
    std::u16string result;
    const LWChar* data = text.Data();
    for (unsigned int i = 0; i < text.Length(); ++i)
    {
        result.push_back(static_cast<char16_t>(data[i]));
    }
    return result;
}

// The first cast that succeeds decides the message. An exception of another type is named by its
// run-time class, or just "error" when that name is empty.
std::string Describe(const LBaseException& exception)
{
    const auto* unicode = dynamic_cast<const LUnicodeStringException*>(&exception);
    if (unicode != nullptr)
    {
        return Utf16ToUtf8(ToU16(unicode->GetMessageText()));
    }
    const auto* message = dynamic_cast<const LMessageException*>(&exception);
    if (message != nullptr)
    {
        return message->GetMessageText();
    }
    if (dynamic_cast<const MultilanguageStringBlockReader::InvalidFormatException*>(&exception) != nullptr)
    {
        return "invalid string block";
    }
    LString name = LGetRunTimeClassName(typeid(exception));
    return name.Length() != 0 ? std::string(name.str()) : std::string("error");
}

LBuffer ToBuffer(const Bytes& bytes)
{
    // The size is narrowed to unsigned int, so callers must turn away anything above 0xFFFFFFFF
    // bytes first, as ExamineOverlay and ExamineBlock do.
    return LBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

// A buffer without data becomes an empty vector, which avoids building a range from a null
// pointer.
Bytes ToBytes(const LBuffer& buffer)
{
    const unsigned char* data = buffer.Data();
    return data ? Bytes(data, data + buffer.Size()) : Bytes();
}

// The size test has to come first: for a text shorter than the suffix the subtraction would wrap
// and compare would throw. Case matters in the match.
bool EndsWith(const std::u16string& text, const std::u16string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// Pads to four hex digits but does not cut longer ids: 0x9 gives "0x0009" and 0x12345 gives
// "0x12345". Eight digits, the prefix and the terminator take 11 of the 16 characters.
std::string FormatId(std::uint32_t id)
{
    if (id == Wildcard)
    {
        return "*";
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", static_cast<unsigned>(id));
    return text;
}

// Looks only at the leading bytes, with a size test before each read. Block is the fallback, so an
// empty or unknown file is also reported as a block and fails later, when it is examined as one.
FileKind DetectKind(const Bytes& file)
{
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z')
    {
        return FileKind::Executable;
    }
    if (file.size() >= 4 && ReadU32(file.data()) == OverlaySignature)
    {
        return FileKind::Overlay;
    }
    return FileKind::Block;
}

// Walks the tree of names, platforms and languages and adds one entry per stream. When contents is
// given, contents[i] holds the unpacked bytes of entries[i]. On failure the entries gathered
// before the bad stream stay in the vectors, so use them only after true.
bool ExamineOverlay(const Bytes& file, std::vector<OverlayEntryInfo>& entries, std::vector<Bytes>* contents,
                    std::string& error)
{
    entries.clear();
    if (contents)
    {
        contents->clear();
    }
    // Only a bare overlay gets an image put around it; other input goes to OverlayContent as it
    // is. The size limit below is tested on the result because the wrapped image is what ToBuffer
    // narrows.
    const Bytes image = DetectKind(file) == FileKind::Overlay ? WrapInImage(file) : file;
    if (image.size() > 0xFFFFFFFFull)
    {
        error = "files of 4 GB or more are not supported";
        return false;
    }
    try
    {
        const LPtrRef<OverlayImage> source(new BufferOverlayImage(ToBuffer(image)));
        const OverlayContent content(source);
        const OverlayContent::Names& names = content.GetNames();
        for (unsigned int i = 0; i < names.GetCount(); ++i)
        {
            const NameOverlay& name = *names[i];
            for (unsigned int j = 0; j < name.GetPlatforms().GetCount(); ++j)
            {
                const PlatformOverlay& platform = *name.GetPlatforms()[j];
                for (unsigned int k = 0; k < platform.GetLanguages().GetCount(); ++k)
                {
                    const LanguageOverlay& language = *platform.GetLanguages()[k];
                    OverlayEntryInfo info;
                    info.name = ToU16(name.GetName());
                    info.platform = platform.GetPlatform();
                    info.language = language.GetLanguage();
                    info.size = language.GetSize();
                    info.storedSize = language.GetStoredSize();
                    info.fileOffset = language.GetFileOffset();
                    const std::string label = Utf16ToUtf8(info.name) + " " + FormatId(info.platform) + " " +
                                              FormatId(info.language);
                    LBuffer stream;
                    // A separate try for each stream lets the message name the entry that failed;
                    // the outer handler has no entry to name.
                    try
                    {
                        // The stream is unpacked even when the caller wants no contents, because
                        // unpacking is itself part of the check.
                        stream = language.GetOverlay(content.GetBase());
                    }
                    catch (LBaseException& e)
                    {
                        error = label + ": " + Describe(e);
                        return false;
                    }
                    // The reader is used only for its validation and then dropped; an exception
                    // from AddBlock marks the stream as invalid.
                    if (EndsWith(info.name, u".msg"))
                    {
                        MultilanguageStringBlockReader reader;
                        try
                        {
                            reader.AddBlock(stream);
                        }
                        catch (LBaseException& e)
                        {
                            error = label + ": " + Describe(e);
                            return false;
                        }
                    }
                    // Added only after the stream has passed its checks, together with its bytes,
                    // which keeps the two vectors in step.
                    entries.push_back(info);
                    if (contents)
                    {
                        contents->push_back(ToBytes(stream));
                    }
                }
            }
        }
    }
    catch (LBaseException& e)
    {
        error = Describe(e);
        return false;
    }
    return true;
}

// The result points into m_units and leaves out the terminator. It stays usable only while those
// units are neither changed nor destroyed.
std::u16string_view BlockContents::Text(std::size_t index) const
{
    const TextView& view = m_texts[index];
    return std::u16string_view(m_units[view.parity].data() + view.start, view.length);
}

// Undoes the sharing: a translation table used by three strings is copied into three entries, each
// with its own texts.
StringTable BlockContents::ToStringTable() const
{
    StringTable table;
    for (const LanguageRecord& record : languages)
    {
        Language language;
        language.id = record.id;
        language.englishName = std::u16string(Text(record.englishName));
        language.nativeName = std::u16string(Text(record.nativeName));
        table.languages.push_back(language);
    }
    for (const StringRecord& record : strings)
    {
        StringEntry entry;
        entry.id = record.id;
        for (const TableEntry& item : m_tables[record.table])
        {
            Translation translation;
            translation.language = item.language;
            translation.text = std::u16string(Text(item.text));
            entry.translations.push_back(translation);
        }
        table.strings.push_back(entry);
    }
    return table;
}

// False means only that the block could not be read. Faults in its content, such as duplicate ids
// or tokens that differ from the English text, go to problems and the result is still true. Both
// lists are appended to, not cleared, and a null warnings skips the link check.
bool ExamineBlock(const Bytes& block, BlockContents& contents, std::string& error,
                  std::vector<std::string>& problems, std::vector<std::string>* warnings)
{
    contents = BlockContents();
    if (block.size() > 0xFFFFFFFFull)
    {
        error = "files of 4 GB or more are not supported";
        return false;
    }
    MultilanguageStringBlockReader reader;
    try
    {
        reader.AddBlock(ToBuffer(block));
    }
    catch (LBaseException& e)
    {
        error = Describe(e);
        return false;
    }
    // The block is valid: every offset followed below lies inside it, and every text ends inside it.
    const unsigned char* data = block.data();
    const std::uint64_t size = block.size();

    // The block as UTF-16 from even and from odd offsets, and for each unit the index of the next
    // zero unit at or after it: the length of any text is then one subtraction.
    std::vector<std::uint32_t> nextZero[2];
    for (unsigned parity = 0; parity < 2; ++parity)
    {
        std::vector<char16_t>& units = contents.m_units[parity];
        // Counts whole units only: 7 bytes hold three units from offset 0 and three from offset 1.
        // The test keeps the unsigned subtraction from wrapping on a tiny size.
        const std::uint64_t count = size >= parity + 2 ? (size - parity) / 2 : 0;
        units.resize(static_cast<std::size_t>(count));
        nextZero[parity].resize(static_cast<std::size_t>(count));
        // Filled from the back. For the units A, B, 0, C, 0 the entries become 2, 2, 2, 4, 4, so a
        // text starting at unit 1 has length 2 - 1 = 1. The count serves as the end for units with
        // no zero after them.
        std::uint32_t next = static_cast<std::uint32_t>(count);
        for (std::uint64_t k = count; k-- > 0;)
        {
            units[static_cast<std::size_t>(k)] = static_cast<char16_t>(ReadU16(data + parity + 2 * k));
            next = units[static_cast<std::size_t>(k)] == 0 ? static_cast<std::uint32_t>(k) : next;
            nextZero[parity][static_cast<std::size_t>(k)] = next;
        }
    }
    // Maps a byte offset to its index in m_texts. Texts at the same offset share one index, which
    // the link check and the comparisons below rely on to do their work once; equal texts at
    // different offsets stay separate.
    std::unordered_map<std::uint32_t, std::size_t> textIndex;
    auto text = [&](std::uint32_t offset)
    {
        const auto found = textIndex.find(offset);
        if (found != textIndex.end())
        {
            return found->second;
        }
        BlockContents::TextView view;
        // Offset 7, for example, gives parity 1 and start 3, and unit 3 of the odd array begins at
        // byte 1 + 2 * 3 = 7.
        view.parity = static_cast<unsigned char>(offset & 1);
        view.start = offset >> 1;
        view.length = nextZero[view.parity][view.start] - view.start;
        contents.m_texts.push_back(view);
        textIndex.emplace(offset, contents.m_texts.size() - 1);
        return contents.m_texts.size() - 1;
    };

    const std::uint32_t languages = ReadU32(data);
    const std::uint32_t languageCount = ReadU32(data + languages);
    for (std::uint32_t i = 0; i < languageCount; ++i)
    {
        // A four-byte count comes before descriptors of 12 bytes: id, offset of the English name,
        // offset of the native name. The third one (i = 2) thus starts 28 bytes into the list.
        const unsigned char* descriptor = data + languages + 4 + 12ull * i;
        BlockContents::LanguageRecord language;
        language.id = ReadU32(descriptor);
        language.englishName = text(ReadU32(descriptor + 4));
        language.nativeName = text(ReadU32(descriptor + 8));
        contents.languages.push_back(language);
    }

    // The tokens of each text, extracted once when first needed.
    std::vector<std::unique_ptr<TextTokens>> tokens;
    auto tokensOf = [&](std::size_t index) -> const TextTokens&
    {
        // m_texts grows with each new table, so this vector has to catch up. Resizing moves the
        // pointers but not the objects they own, so a reference returned earlier stays good; the
        // comparison below holds two of them at once.
        if (tokens.size() <= index)
        {
            tokens.resize(contents.m_texts.size());
        }
        if (!tokens[index])
        {
            tokens[index].reset(new TextTokens(ExtractTokens(contents.Text(index))));
        }
        return *tokens[index];
    };
    // The comparison of a translation with its English text, once for each pair of texts.
    std::map<std::tuple<bool, std::size_t, std::size_t>, std::string> comparisons;
    // Indexed by text, so a text used by several tables is warned about once, under the first
    // string that leads to it.
    std::vector<bool> linksChecked;

    // Problems in block order; those of a table name the number of strings sharing it at the end.
    struct Pending
    {
        std::size_t table;
        std::string text;
    };
    // Marks a problem of the string itself, which gets no note about sharing.
    const std::size_t noTable = static_cast<std::size_t>(-1);
    std::vector<Pending> pending;

    const std::uint32_t strings = ReadU32(data + 4);
    const std::uint32_t stringCount = ReadU32(data + strings);
    std::set<std::uint32_t> seen;
    std::unordered_map<std::uint32_t, std::size_t> tableIndex;
    for (std::uint32_t i = 0; i < stringCount; ++i)
    {
        const unsigned char* descriptor = data + strings + 4 + 8ull * i;
        const std::uint32_t id = ReadU32(descriptor);
        const std::uint32_t translations = ReadU32(descriptor + 4);
        // A repeated id is left out before any record is made, so it neither appears in strings
        // nor counts as a use of its table.
        if (!seen.insert(id).second)
        {
            pending.push_back(
                {noTable, "string " + FormatId(id) + " occurs more than once; only the first is found"});
            continue;
        }
        BlockContents::StringRecord record;
        record.id = id;
        const auto known = tableIndex.find(translations);
        if (known != tableIndex.end())
        {
            record.table = known->second;
            // Uses can still be added after the problems of this table have been queued, so the
            // note about sharing is written only after the loop.
            ++contents.m_tableUses[record.table];
            contents.strings.push_back(record);
            continue;
        }
        // A table not seen before: read and check it once, under the first string that uses it.
        record.table = contents.m_tables.size();
        tableIndex.emplace(translations, record.table);
        contents.m_tables.emplace_back();
        contents.m_tableUses.push_back(1);
        // This reference holds because nothing is added to m_tables until the next string; text()
        // only extends m_texts.
        std::vector<BlockContents::TableEntry>& table = contents.m_tables.back();
        const std::uint32_t count = ReadU32(data + translations);
        for (std::uint32_t k = 0; k < count; ++k)
        {
            const unsigned char* translation = data + translations + 4 + 8ull * k;
            BlockContents::TableEntry item;
            item.language = ReadU32(translation);
            item.text = text(ReadU32(translation + 4));
            table.push_back(item);
        }
        contents.strings.push_back(record);

        // Must follow the reading of the table, which may have added texts: the loop below indexes
        // by them.
        linksChecked.resize(contents.m_texts.size(), false);
        for (const BlockContents::TableEntry& item : table)
        {
            if (warnings != nullptr && !linksChecked[item.text])
            {
                linksChecked[item.text] = true;
                const std::string links = DescribeUnhandledLinks(tokensOf(item.text));
                if (!links.empty())
                {
                    warnings->push_back("string " + FormatId(id) + " language " + FormatId(item.language) +
                                        ": " + links);
                }
            }
        }
        const BlockContents::TableEntry* english = nullptr;
        for (const BlockContents::TableEntry& item : table)
        {
            // Keeps the first English entry when a table has more than one.
            english = item.language == LanguageEnglishUs && english == nullptr ? &item : english;
        }
        // Without an English text there is nothing to compare the translations with. The link
        // check above has already covered them.
        if (english == nullptr)
        {
            pending.push_back(
                {record.table, "string " + FormatId(id) + " has no English (United States) text"});
            continue;
        }
        for (const BlockContents::TableEntry& item : table)
        {
            // A translation at the same offset as the English text is the same text and cannot
            // differ in its tokens.
            if (item.language == LanguageEnglishUs || item.text == english->text)
            {
                continue;
            }
            // The key tells 0xFC09 from the rest but does not separate the other languages, so
            // they share one result per pair of texts. That holds only while CompareTokens treats
            // those languages alike; should it treat another one differently, the key must change
            // too.
            const auto key = std::make_tuple(item.language == 0xFC09, english->text, item.text);
            auto comparison = comparisons.find(key);
            if (comparison == comparisons.end())
            {
                comparison = comparisons
                                 .emplace(key, CompareTokens(item.language, tokensOf(english->text),
                                                             tokensOf(item.text)))
                                 .first;
            }
            // Matches are cached as empty strings. A cached difference is reported again for each
            // table that contains the pair, under the language at hand.
            if (!comparison->second.empty())
            {
                pending.push_back({record.table, "string " + FormatId(id) + " language " +
                                                     FormatId(item.language) + ": " + comparison->second});
            }
        }
    }
    for (const Pending& problem : pending)
    {
        // Leaves out the string named in the message: a table with three uses is said to serve 2
        // other strings.
        const std::size_t others = problem.table == noTable ? 0 : contents.m_tableUses[problem.table] - 1;
        problems.push_back(others == 0 ? problem.text
                                       : problem.text + " (its translation table also serves " +
                                             std::to_string(others) +
                                             (others == 1 ? " other string)" : " other strings)"));
    }
    return true;
}

// Streams are matched by name, platform and language, so their order does not matter. Equal counts
// plus a match for each manifest entry rule out extra streams, provided the manifest names no
// entry twice. Stops at the first difference and reports it in error.
bool CompareWithManifest(const Bytes& file, const std::vector<ManifestEntry>& manifest,
                         const std::string& base, std::string& error)
{
    std::vector<OverlayEntryInfo> entries;
    std::vector<Bytes> contents;
    if (!ExamineOverlay(file, entries, &contents, error))
    {
        return false;
    }
    if (entries.size() != manifest.size())
    {
        error = "the overlay holds " + std::to_string(entries.size()) + " streams, the manifest lists " +
                std::to_string(manifest.size());
        return false;
    }
    for (const ManifestEntry& expected : manifest)
    {
        std::u16string name;
        Utf8ToUtf16(expected.name, name);
        const std::string label =
            expected.name + " " + FormatId(expected.platform) + " " + FormatId(expected.language);
        // The size stands for "not found"; it also keeps the loop running until the first match.
        std::size_t found = entries.size();
        for (std::size_t i = 0; i < entries.size() && found == entries.size(); ++i)
        {
            if (entries[i].name == name && entries[i].platform == expected.platform &&
                entries[i].language == expected.language)
            {
                found = i;
            }
        }
        if (found == entries.size())
        {
            error = label + ": missing from the overlay";
            return false;
        }
        Bytes source;
        std::vector<std::string> warnings;
        if (!LoadManifestSource(expected, base, source, error, warnings))
        {
            return false;
        }
        // Compares the unpacked bytes, so the way a stream is stored in the overlay plays no part.
        if (source != contents[found])
        {
            error = label + ": differs from its source " + expected.source;
            return false;
        }
    }
    return true;
}

// Writes tab-separated columns; the header and the rows must keep the same order.
void PrintOverlay(std::ostream& out, const std::vector<OverlayEntryInfo>& entries)
{
    out << "name\tplatform\tlanguage\tsize\tstored\toffset\n";
    for (const OverlayEntryInfo& entry : entries)
    {
        out << Utf16ToUtf8(entry.name) << '\t' << FormatId(entry.platform) << '\t' << FormatId(entry.language)
            << '\t' << entry.size << '\t' << entry.storedSize << '\t' << entry.fileOffset << '\n';
    }
}

void PrintBlock(std::ostream& out, const BlockContents& contents, bool texts)
{
    out << contents.languages.size() << " languages, " << contents.strings.size() << " strings\n";
    // Texts per language, counted per string and not per table: a table serving three strings adds
    // three for each of its entries. A listed language without texts prints 0, and texts in an
    // unlisted language do not show up in this summary.
    std::map<std::uint32_t, std::size_t> counts;
    for (std::size_t t = 0; t < contents.TableCount(); ++t)
    {
        for (const BlockContents::TableEntry& item : contents.Table(t))
        {
            counts[item.language] += contents.TableUses(t);
        }
    }
    for (const BlockContents::LanguageRecord& language : contents.languages)
    {
        out << FormatId(language.id) << '\t'
            << Utf16ToUtf8(std::u16string(contents.Text(language.englishName))) << '\t'
            << Utf16ToUtf8(std::u16string(contents.Text(language.nativeName))) << '\t' << counts[language.id]
            << " texts\n";
    }
    if (texts)
    {
        // Holds the escaped UTF-8 form by text index, so a shared text is converted once. An empty
        // slot means not yet converted; an empty result is simply worked out again.
        std::vector<std::string> printed(contents.TextCount());
        for (const BlockContents::StringRecord& record : contents.strings)
        {
            for (const BlockContents::TableEntry& item : contents.Table(record.table))
            {
                if (printed[item.text].empty())
                {
                    printed[item.text] = Utf16ToUtf8(Escape(std::u16string(contents.Text(item.text))));
                }
                out << FormatId(record.id) << '\t' << FormatId(item.language) << '\t' << printed[item.text]
                    << '\n';
            }
        }
    }
}

} // namespace ResTool
