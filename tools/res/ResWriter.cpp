/*
 * Serialises string tables and resource streams into their binary layouts and splices a finished
 * overlay into a PE file held in memory. Both builders append to a growing byte vector and write
 * an offset as soon as its target's position is known, going back to patch fields left as zero.
 * Offsets inside a string block count from the block's start, those of streams from the overlay's
 * start, and those inside the directory from the start of the uncompressed directory. PlaceOverlay
 * relies on ExistingOverlaySize to find what it has to replace, and WrapInImage gives a raw
 * overlay just enough of an executable around it to be parsed.
 */
#include "tools/res/ResWriter.h"

#include "resources/portable/ResourceFormat.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

namespace ResTool
{

using namespace ResourceFormat;

namespace
{

// Overwrites four bytes that must already exist: the vector is not grown, so callers resize or
// append before they patch.
void PutU32(Bytes& out, std::size_t offset, std::uint32_t value)
{
    WriteU32(out.data() + offset, value);
}

void AppendU32(Bytes& out, std::uint32_t value)
{
    const std::size_t at = out.size();
    out.resize(at + 4);
    WriteU32(out.data() + at, value);
}

// Writes each UTF-16 unit low byte first and ends the text with a zero unit. An empty text
// therefore still takes two bytes.
void AppendText(Bytes& out, const std::u16string& text)
{
    for (const char16_t c : text)
    {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

} // namespace

Bytes BuildStringBlock(const StringTable& table)
{
    const std::uint32_t languageTable = BlockHeaderSize;
    // Computed in 64 bits so that a large language count cannot wrap before the comparison. With
    // 85 languages the end is 8 + 4 + 12 * 85 = 1032, which still fits in front of the usual
    // string table; with 86 it is 1044, already a multiple of 4, and the string table starts
    // there.
    const std::uint64_t languageTableEnd =
        languageTable + 4 + static_cast<std::uint64_t>(BlockLanguageDescriptorSize) * table.languages.size();
    const std::uint32_t stringTable =
        languageTableEnd <= 1032 ? 1032 : static_cast<std::uint32_t>((languageTableEnd + 3) & ~3ull);

    // The block is created exactly up to the string table, zero-filled, so the count appended next
    // lands at that offset. The unused room behind the last language descriptor stays zero.
    Bytes block(stringTable, 0);
    PutU32(block, 0, languageTable);
    PutU32(block, 4, stringTable);
    PutU32(block, languageTable, static_cast<std::uint32_t>(table.languages.size()));

    AppendU32(block, static_cast<std::uint32_t>(table.strings.size()));
    block.resize(block.size() + BlockStringDescriptorSize * table.strings.size());

    // Translation tables, then texts; offsets of texts are patched in once the texts are placed.
    struct Patch
    {
        std::size_t at;
        const std::u16string* text;
    };
    // Each patch points at a string inside the caller's table rather than holding a copy, which
    // works because the table is const and outlives this call.
    std::vector<Patch> patches;
    for (std::size_t i = 0; i < table.languages.size(); ++i)
    {
        const std::size_t descriptor = languageTable + 4 + BlockLanguageDescriptorSize * i;
        PutU32(block, descriptor, table.languages[i].id);
        patches.push_back({descriptor + 4, &table.languages[i].englishName});
        patches.push_back({descriptor + 8, &table.languages[i].nativeName});
    }
    for (std::size_t i = 0; i < table.strings.size(); ++i)
    {
        const StringEntry& entry = table.strings[i];
        const std::size_t descriptor = stringTable + 4 + BlockStringDescriptorSize * i;
        PutU32(block, descriptor, entry.id);
        // The size is read before the count is appended, so it is the offset of this string's
        // translation table, which begins with that count.
        PutU32(block, descriptor + 4, static_cast<std::uint32_t>(block.size()));
        AppendU32(block, static_cast<std::uint32_t>(entry.translations.size()));
        for (const Translation& translation : entry.translations)
        {
            AppendU32(block, translation.language);
            // Remembers where the text offset will go, then reserves the field with a zero. The
            // two statements must stay in this order, or the patch would hit the field behind it.
            patches.push_back({block.size(), &translation.text});
            AppendU32(block, 0);
        }
    }
    // Maps a text to the offset of its single stored copy. If twenty translations read "OK", the
    // first one appends six bytes and the other nineteen get the same offset patched in.
    std::map<std::u16string, std::uint32_t> placed;
    for (const Patch& patch : patches)
    {
        auto found = placed.find(*patch.text);
        if (found == placed.end())
        {
            found = placed.emplace(*patch.text, static_cast<std::uint32_t>(block.size())).first;
            AppendText(block, *patch.text);
        }
        PutU32(block, patch.at, found->second);
    }
    return block;
}

bool ZlibCompress(const Bytes& data, Bytes& compressed)
{
    // compressBound gives the worst-case output size, so the buffer is large enough for one call.
    // compress2 then replaces the length with the size really used, and the vector is cut down to
    // it.
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    compressed.resize(length);
    // data() of an empty vector may be null, so an empty input passes the address of a literal
    // together with a length of zero.
    const Bytef* source = data.empty() ? reinterpret_cast<const Bytef*>("") : data.data();
    if (compress2(compressed.data(), &length, source, static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) !=
        Z_OK)
    {
        return false;
    }
    compressed.resize(length);
    return true;
}

namespace
{

// Stores `data` as the format wants it: a zlib stream when that is smaller, else as it is (equal
// sizes mean "stored as it is", so a compressed form is only used when strictly smaller).
bool Store(const Bytes& data, bool compress, Bytes& stored, std::string& error)
{
    stored = data;
    if (!compress)
    {
        return true;
    }
    Bytes compressed;
    if (!ZlibCompress(data, compressed))
    {
        error = "zlib compression failed";
        return false;
    }
    // A tie keeps the plain bytes: 100 bytes that compress to 100 are stored as they are, because
    // equal sizes tell a reader that nothing has to be inflated.
    if (compressed.size() < data.size())
    {
        stored.swap(compressed);
    }
    return true;
}

} // namespace

bool BuildOverlay(const std::vector<OverlayStream>& streams, Bytes& overlay, std::string& error,
                  bool compressDirectory)
{
    // Group the streams: names in first-appearance order, platforms likewise within a name.
    struct Platform
    {
        std::uint32_t id;
        // These point into the caller's stream vector, which must not change while the overlay is
        // being built. The same addresses serve as keys of the placement map later.
        std::vector<const OverlayStream*> languages;
    };
    struct Name
    {
        std::u16string name;
        std::vector<Platform> platforms;
    };
    std::vector<Name> names;
    std::map<std::tuple<std::u16string, std::uint32_t, std::uint32_t>, bool> seen;
    for (const OverlayStream& stream : streams)
    {
        // The name record keeps its length in 16 bits, so a longer name could not be represented.
        if (stream.name.size() > 0xFFFF)
        {
            error = "stream name longer than 65535 characters";
            return false;
        }
        const auto key = std::make_tuple(stream.name, stream.platform, stream.language);
        if (seen.count(key) != 0)
        {
            error = "stream \"" + Utf16ToUtf8(stream.name) +
                    "\" is listed twice for the same platform and language";
            return false;
        }
        seen[key] = true;
        Name* name = nullptr;
        for (Name& candidate : names)
        {
            name = candidate.name == stream.name ? &candidate : name;
        }
        if (name == nullptr)
        {
            names.push_back({stream.name, {}});
            // The pointer is taken after push_back, since growing the vector may move its
            // elements. It is used in this iteration and looked up again for the next stream.
            name = &names.back();
        }
        Platform* platform = nullptr;
        for (Platform& candidate : name->platforms)
        {
            platform = candidate.id == stream.platform ? &candidate : platform;
        }
        if (platform == nullptr)
        {
            name->platforms.push_back({stream.platform, {}});
            platform = &name->platforms.back();
        }
        platform->languages.push_back(&stream);
    }

    // The streams, in directory order, behind the header.
    overlay.assign(OverlayHeaderSize, 0);
    std::map<const OverlayStream*, std::pair<std::uint32_t, std::uint32_t>> placement; // offset, stored size
    for (const Name& name : names)
    {
        for (const Platform& platform : name.platforms)
        {
            for (const OverlayStream* stream : platform.languages)
            {
                Bytes stored;
                if (!Store(stream->data, stream->compress, stored, error))
                {
                    return false;
                }
                // Checked before the narrowing casts that follow, so offset and stored size are
                // known to fit in 32 bits when they are recorded.
                if (stream->data.size() > 0xFFFFFFFFull || overlay.size() + stored.size() > 0xFFFFFFFFull)
                {
                    error = "the overlay would exceed 4 GB";
                    return false;
                }
                // The current size is the stream's offset, so this has to come before the insert.
                // Streams follow each other without padding: a first stream stored in 100 bytes
                // lies at 24 and the second at 124.
                placement[stream] = {static_cast<std::uint32_t>(overlay.size()),
                                     static_cast<std::uint32_t>(stored.size())};
                overlay.insert(overlay.end(), stored.begin(), stored.end());
            }
        }
    }

    // The directory.
    Bytes directory;
    AppendU32(directory, static_cast<std::uint32_t>(names.size()));
    directory.resize(4 + NameDescriptorSize * names.size());
    // Remembers where each name's platform table starts. The tables of all names are laid out
    // first, and the next loop returns to fill in their descriptors once the language tables have
    // positions.
    std::vector<std::size_t> platformTables;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        platformTables.push_back(directory.size());
        PutU32(directory, 4 + NameDescriptorSize * i + 4, static_cast<std::uint32_t>(directory.size()));
        AppendU32(directory, static_cast<std::uint32_t>(names[i].platforms.size()));
        directory.resize(directory.size() + PlatformDescriptorSize * names[i].platforms.size());
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        for (std::size_t j = 0; j < names[i].platforms.size(); ++j)
        {
            const Platform& platform = names[i].platforms[j];
            const std::size_t descriptor = platformTables[i] + 4 + PlatformDescriptorSize * j;
            PutU32(directory, descriptor, platform.id);
            // As with the platform tables, the offset is taken just before the count that opens
            // the language table is appended.
            PutU32(directory, descriptor + 4, static_cast<std::uint32_t>(directory.size()));
            AppendU32(directory, static_cast<std::uint32_t>(platform.languages.size()));
            for (const OverlayStream* stream : platform.languages)
            {
                AppendU32(directory, stream->language);
                AppendU32(directory, placement[stream].first);
                // The inflated size and the stored size are both written; comparing them is how
                // the format shows whether the stream is compressed.
                AppendU32(directory, static_cast<std::uint32_t>(stream->data.size()));
                AppendU32(directory, placement[stream].second);
            }
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Name records come last, and this fills the first field of each name descriptor, left
        // zero until now. A record is a 16-bit length in UTF-16 units followed by the units, with
        // no terminator.
        PutU32(directory, 4 + NameDescriptorSize * i, static_cast<std::uint32_t>(directory.size()));
        const std::size_t at = directory.size();
        directory.resize(at + 2);
        WriteU16(directory.data() + at, static_cast<std::uint16_t>(names[i].name.size()));
        for (const char16_t c : names[i].name)
        {
            directory.push_back(static_cast<unsigned char>(c & 0xFF));
            directory.push_back(static_cast<unsigned char>(c >> 8));
        }
    }

    Bytes storedDirectory;
    // Compression comes after every offset inside the directory is final, as those offsets refer
    // to the inflated bytes.
    if (!Store(directory, compressDirectory, storedDirectory, error))
    {
        return false;
    }
    if (overlay.size() + storedDirectory.size() > 0xFFFFFFFFull)
    {
        error = "the overlay would exceed 4 GB";
        return false;
    }
    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(overlay.size());
    overlay.insert(overlay.end(), storedDirectory.begin(), storedDirectory.end());
    PutU32(overlay, HeaderSignature, OverlaySignature);
    PutU32(overlay, HeaderVersion, OverlayVersion);
    // Written after the directory has been appended, so the recorded size covers header, streams
    // and directory. ExistingOverlaySize later reads this field to know how much to replace.
    PutU32(overlay, HeaderOverlaySize, static_cast<std::uint32_t>(overlay.size()));
    PutU32(overlay, HeaderDirectoryOffset, directoryOffset);
    PutU32(overlay, HeaderDirectorySize, static_cast<std::uint32_t>(directory.size()));
    PutU32(overlay, HeaderDirectoryStoredSize, static_cast<std::uint32_t>(storedDirectory.size()));
    return true;
}

std::uint64_t ExistingOverlaySize(const Bytes& file, std::uint64_t imageEnd)
{
    if (!FitsIn(imageEnd, OverlayHeaderSize, file.size()))
    {
        return 0;
    }
    const unsigned char* header = file.data() + imageEnd;
    const std::uint32_t size = ReadU32(header + HeaderOverlaySize);
    // A signature alone is not enough: the size must cover at least the header and end within the
    // file. PlaceOverlay uses the result as an offset without testing it again.
    if (ReadU32(header + HeaderSignature) != OverlaySignature || size < OverlayHeaderSize ||
        !FitsIn(imageEnd, size, file.size()))
    {
        return 0;
    }
    return size;
}

bool PlaceOverlay(Bytes& file, const Bytes& overlay, std::string& error)
{
    ImageLayout layout;
    if (ReadImageLayout(file.data(), file.size(), layout) != ImageStatus::Ok)
    {
        error = "not a PE executable";
        return false;
    }
    if (layout.imageEnd == 0 || layout.imageEnd > file.size())
    {
        error = "the sections of the executable end outside the file";
        return false;
    }
    // The overlay replaces everything behind the image end; the headers and the
    // section table must stay in front of it, and the symbol-table pointer in
    // the file header is written again below.
    const unsigned char* peHeader = file.data() + layout.peHeader;
    // The end of the section table: 24 bytes of PE signature and file header, the optional header
    // whose size is at offset 20, and 40 bytes for each section counted at offset 6. For the image
    // WrapInImage makes, that is 64 + 24 + 224 + 40 = 352.
    const std::uint64_t headersEnd = static_cast<std::uint64_t>(layout.peHeader) + 24 +
                                     ReadU16(peHeader + 20) +
                                     static_cast<std::uint64_t>(ReadU16(peHeader + 6)) * 40;
    if (layout.imageEnd < headersEnd)
    {
        error = "the sections of the executable end before its headers";
        return false;
    }
    if (layout.certificateOffset != 0 || layout.certificateSize != 0)
    {
        error = "the executable is signed; add the overlay before signing it";
        return false;
    }
    const std::uint64_t oldOverlay = ExistingOverlaySize(file, layout.imageEnd);
    // Copied out before the resize below discards it. Without an old overlay the tail is
    // everything behind the image end.
    const Bytes tail(file.begin() + static_cast<std::ptrdiff_t>(layout.imageEnd + oldOverlay), file.end());
    file.resize(static_cast<std::size_t>(layout.imageEnd));
    file.insert(file.end(), overlay.begin(), overlay.end());
    file.insert(file.end(), tail.begin(), tail.end());
    if (file.size() > 0xFFFFFFFFull)
    {
        error = "the executable would exceed 4 GB";
        return false;
    }
    // A symbol table that lay behind the image moved by the difference of the overlay sizes.
    if (layout.symbolTablePointer != 0 && layout.symbolTablePointer >= layout.imageEnd + oldOverlay)
    {
        // For example, with an old overlay of 0x200 bytes and a new one of 0x300, a symbol table
        // at 0x1500 moves to 0x1600. A pointer below the old overlay's end is left alone.
        const std::uint64_t moved = layout.symbolTablePointer - oldOverlay + overlay.size();
        // The address is formed anew from file.data(), because the inserts above may have
        // reallocated the buffer and left peHeader dangling.
        WriteU32(file.data() + layout.peHeader + PeSymbolTablePointer, static_cast<std::uint32_t>(moved));
    }
    return true;
}

Bytes WrapInImage(const Bytes& overlay)
{
    // DOS header with the PE pointer at 0x3C, PE signature, file header (one section, 32-bit
    // optional header of 224 bytes), one section of 0x200 raw bytes at file offset 0x200.
    const std::size_t imageSize = 0x400;
    // Everything not set below stays zero, including the certificate entry and the symbol-table
    // pointer, so PlaceOverlay's checks for a signature and a moved symbol table do not apply to
    // it.
    Bytes image(imageSize + overlay.size(), 0);
    image[0] = 'M';
    image[1] = 'Z';
    WriteU32(image.data() + 0x3C, 0x40);
    const std::size_t pe = 0x40;
    image[pe] = 'P';
    image[pe + 1] = 'E';
    WriteU16(image.data() + pe + 4, 0x14C); // machine
    WriteU16(image.data() + pe + 6, 1);     // sections
    WriteU16(image.data() + pe + 20, 224);  // optional header size
    WriteU16(image.data() + pe + 22, 0x0102);
    WriteU16(image.data() + pe + 24, 0x10B); // optional header magic
    // The section table follows the optional header: 0x40 + 24 + 224 = 0x138, well inside the
    // first 0x200 bytes.
    const std::size_t section = pe + 24 + 224;
    std::copy_n(".data", 5, image.begin() + static_cast<std::ptrdiff_t>(section));
    WriteU32(image.data() + section + 8, 0x200);   // virtual size
    WriteU32(image.data() + section + 12, 0x1000); // virtual address
    WriteU32(image.data() + section + 16, 0x200);  // raw size
    // Raw pointer plus raw size gives 0x200 + 0x200 = 0x400, which equals imageSize, so the image
    // ends exactly where the overlay is copied. Changing one of the three values means changing
    // the others.
    WriteU32(image.data() + section + 20, 0x200);  // raw pointer
    std::copy(overlay.begin(), overlay.end(), image.begin() + static_cast<std::ptrdiff_t>(imageSize));
    return image;
}

// The path is UTF-8, and binary mode keeps the bytes unchanged. If the file cannot be opened,
// `data` keeps its old contents; an empty file succeeds and leaves it empty.
bool ReadFile(const std::string& path, Bytes& data)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
    {
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// An existing file is replaced as a whole, since the stream is opened with truncation.
bool WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!out)
    {
        return false;
    }
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

} // namespace ResTool
