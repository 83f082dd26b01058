/*
 * Parses the resource overlay that follows an executable's image and hands out its streams by
 * name, platform and language. Parse finds the image end, checks the header, unpacks the directory
 * and builds a tree of NameOverlay, PlatformOverlay and LanguageOverlay objects, whose
 * constructors check their own tables and ranges. GetOverlay then walks that tree from the top and
 * copies or inflates the one stream it reaches. Lookups do no range checks of their own: they rely
 * on what construction proved and on the image that OverlayContent keeps open.
 */
#include "resources/portable/OverlayContent.h"

#include "resources/portable/OverlayManager.h"
#include "resources/portable/ResourceFormat.h"

#include <zlib.h>

#include <cstring>

using namespace ResourceFormat;

namespace
{

// The locations that the format errors carry: the signatures of the raising functions.
const char* const kContentLocation = "__cdecl OverlayContent::OverlayContent(class LUnicodeString)";
const char* const kNameLocation =
    "__cdecl NameOverlay::NameOverlay(class LBuffer,unsigned int,unsigned int,unsigned int,unsigned int)";
const char* const kPlatformLocation = "__cdecl PlatformOverlay::PlatformOverlay(class LBuffer,unsigned "
                                      "int,unsigned int,unsigned int,unsigned int)";
const char* const kLanguageLocation = "__cdecl LanguageOverlay::LanguageOverlay(class LBuffer,unsigned "
                                      "int,unsigned int,unsigned int,unsigned int)";
// The lookups use these four: the first three accompany OverlayManager::NotFound, while
// kLanguageGetLocation goes to ReadStream for a stream that fails to inflate.
const char* const kContentGetLocation =
    "class LBuffer __cdecl OverlayContent::GetOverlay(class LUnicodeString,unsigned int,unsigned int)";
const char* const kNameGetLocation =
    "class LBuffer __cdecl NameOverlay::GetOverlay(unsigned char *,unsigned int,unsigned int)";
const char* const kPlatformGetLocation =
    "class LBuffer __cdecl PlatformOverlay::GetOverlay(unsigned char *,unsigned int)";
const char* const kLanguageGetLocation = "class LBuffer __cdecl LanguageOverlay::GetOverlay(unsigned char *)";

// Inflates `storedSize` bytes into exactly `size` bytes. A size that no zlib stream of that length
// can reach fails at once, so a damaged header never makes the reader allocate gigabytes.
bool InflateExact(const unsigned char* stored, unsigned int storedSize, unsigned int size, LBuffer& result)
{
    // The bound has to be tested before SetSize, which allocates what the header claims. Zero is
    // refused here because an empty stream has equal sizes and is copied by ReadStream without
    // inflating.
    if (size == 0 || size > MaxInflatedSize(storedSize))
    {
        return false;
    }
    result.SetSize(size);
    unsigned char* target = result.Lock();
    // On entry this is the capacity of the target, on return the number of bytes that uncompress
    // wrote.
    uLongf produced = size;
    const int status = uncompress(target, &produced, stored, storedSize);
    result.Unlock();
    // Z_OK alone is not enough, since a stream shorter than the buffer also succeeds. If the
    // header claims 100 bytes and the stream yields 90, the status is Z_OK but produced is 90, and
    // the call fails. After a failure the buffer may be partly filled, so callers must discard it.
    return status == Z_OK && produced == size;
}

// The caller passes its own location and line, so the exception points at the lookup instead of
// this helper.
LBuffer ReadStream(const unsigned char* stored, unsigned int storedSize, unsigned int size,
                   const char* location, unsigned int line)
{
    LBuffer result;
    // Equal sizes are the only mark of an uncompressed stream; there is no separate flag. Whatever
    // writes overlays must therefore store a stream raw when compression does not make it smaller,
    // because a compressed one of equal length would be returned without being inflated.
    if (storedSize == size)
    {
        result.Assign(stored, size);
        return result;
    }
    if (!InflateExact(stored, storedSize, size, result))
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LUnicodeStringException(LUnicodeString("Uncompression error"), location, line);
    }
    return result;
}

// Directory sizes and offsets are 32-bit; the checks are computed in 64 bits so that nothing wraps.
std::uint64_t DirectoryValue(const LBuffer& directory, std::uint64_t offset)
{
    // There is no bounds check here: the caller must already have shown that offset + 4 does not
    // exceed the directory size.
    return ReadU32(directory.Data() + offset);
}

// Tables may be shared, and one object is built per name, platform and language
// entry that the tables reach. A directory without sharing needs 8 bytes per
// platform entry and 16 per language entry; one that reaches more entries than
// its size could hold that way is refused before anything is built, so that the
// work of reading a directory grows with its size. The walk stops as soon as the
// entries exceed the size, and leaves malformed tables to the builders, which
// report them in their own words.
bool DescribesMoreThanItHolds(const LBuffer& directory, std::uint64_t nameCount)
{
    // For example, take a directory of 100 bytes where one name has 2 platforms that share a table
    // of 3 languages. The platforms add 16, the first visit to the table adds 48 and makes 64, and
    // the second makes 112, which exceeds 100, so the directory is refused.
    const std::uint64_t size = directory.Size();
    const std::uint64_t budget = size;
    std::uint64_t used = 0;
    for (std::uint64_t i = 0; i < nameCount; ++i)
    {
        // Reading the descriptor without a check relies on Parse having verified that all
        // nameCount descriptors fit.
        const std::uint64_t platforms = DirectoryValue(directory, 4 + NameDescriptorSize * i + 4);
        if (platforms + 4 > size)
        {
            continue;
        }
        const std::uint64_t platformCount = DirectoryValue(directory, platforms);
        if (platforms + 4 + PlatformDescriptorSize * platformCount > size)
        {
            continue;
        }
        used += PlatformDescriptorSize * platformCount;
        // Testing before the inner loop also bounds that loop: no platform table is walked unless
        // its entries fit in the remaining budget.
        if (used > budget)
        {
            return true;
        }
        for (std::uint64_t j = 0; j < platformCount; ++j)
        {
            const std::uint64_t languages =
                DirectoryValue(directory, platforms + 4 + PlatformDescriptorSize * j + 4);
            if (languages + 4 > size)
            {
                continue;
            }
            const std::uint64_t languageCount = DirectoryValue(directory, languages);
            if (languages + 4 + LanguageDescriptorSize * languageCount > size)
            {
                continue;
            }
            // A shared language table is charged again for each platform that points to it,
            // because the builders create separate objects for each visit.
            used += LanguageDescriptorSize * languageCount;
            if (used > budget)
            {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// --- LanguageOverlay -------------------------------------------------------------------------------

LanguageOverlay::LanguageOverlay(LBuffer directory, unsigned int descriptor, unsigned int imageEnd,
                                 unsigned int dataStart, unsigned int dataEnd)
{
    // PlatformOverlay has checked that the whole descriptor lies inside the directory, so the four
    // fields are read directly.
    const unsigned char* entry = directory.Data() + descriptor;
    m_language = ReadU32(entry);
    const std::uint32_t offset = ReadU32(entry + 4);
    m_size = ReadU32(entry + 8);
    m_storedSize = ReadU32(entry + 12);
    // Offsets count from the start of the overlay, and the stream must lie between the header and
    // the directory. With dataEnd 1000, offset 900 and a stored size of 100 pass, while 101 fails.
    // An empty stream may sit exactly at dataEnd. The sum is widened because two 32-bit values
    // could wrap and slip under the limit.
    if (offset < dataStart || offset > dataEnd || static_cast<std::uint64_t>(offset) + m_storedSize > dataEnd)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kLanguageLocation, "Invalid stream offset");
    }
    // A stored stream may equal its full size (raw) or be smaller (compressed), never larger.
    if (m_size < m_storedSize)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kLanguageLocation, "Invalid decompressed size");
    }
    // The sum cannot wrap: the offset is at most dataEnd, and Parse has checked that the overlay
    // ends within a file whose size is itself 32-bit.
    m_offset = imageEnd + offset;
}

// `base` must be the start of the same file that was parsed, since the range was checked only
// against that one. Nothing is cached, so each call copies or inflates the stream again.
LBuffer LanguageOverlay::GetOverlay(const unsigned char* base) const
{
    return ReadStream(base + m_offset, m_storedSize, m_size, kLanguageGetLocation, __LINE__);
}

// --- PlatformOverlay -------------------------------------------------------------------------------

PlatformOverlay::PlatformOverlay(LBuffer directory, unsigned int descriptor, unsigned int imageEnd,
                                 unsigned int dataStart, unsigned int dataEnd)
{
    const std::uint64_t size = directory.Size();
    m_platform = ReadU32(directory.Data() + descriptor);
    const std::uint64_t table = ReadU32(directory.Data() + descriptor + 4);
    // The count field must fit before it is read, and the entries it announces are checked
    // afterwards.
    if (table + 4 > size)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kPlatformLocation, "Invalid languages offset");
    }
    const std::uint64_t count = DirectoryValue(directory, table);
    if (table + 4 + LanguageDescriptorSize * count > size)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kPlatformLocation,
                             "Not enough space for languages descriptors");
    }
    // Entries keep their directory order, which decides the lookup. One bad entry throws out of
    // the constructor and so rejects the whole overlay.
    for (std::uint64_t k = 0; k < count; ++k)
    {
        LPtrRef<LanguageOverlay> language(
            new LanguageOverlay(directory, static_cast<unsigned int>(table + 4 + LanguageDescriptorSize * k),
                                imageEnd, dataStart, dataEnd));
        m_languages.Add(language);
    }
}

LBuffer PlatformOverlay::GetOverlay(const unsigned char* base, unsigned int language) const
{
    for (unsigned int k = 0; k < m_languages.GetCount(); ++k)
    {
        const LPtrRef<LanguageOverlay>& entry = m_languages[k];
        // A wildcard entry hides whatever follows it: with the wildcard first and 0x0409 second, a
        // request for 0x0409 gets the wildcard's stream. Specific languages must therefore precede
        // the wildcard in the directory.
        if (entry->GetLanguage() == language || entry->GetLanguage() == Wildcard)
        {
            return entry->GetOverlay(base);
        }
    }
    L_DEBUG_BREAK_IF_ATTACHED();
    L_THROW_FORMATTED_AT(OverlayManager::NotFound, kPlatformGetLocation, "Overlay language not found");
}

// --- NameOverlay -----------------------------------------------------------------------------------

NameOverlay::NameOverlay(LBuffer directory, unsigned int descriptor, unsigned int imageEnd,
                         unsigned int dataStart, unsigned int dataEnd)
{
    const std::uint64_t size = directory.Size();
    const unsigned char* data = directory.Data();
    const std::uint64_t nameOffset = ReadU32(data + descriptor);
    const std::uint64_t table = ReadU32(data + descriptor + 4);
    // Four bytes are required although the length field takes two, so a name record in the last
    // two or three bytes is refused even if it is empty.
    if (nameOffset + 4 > size)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kNameLocation, "Invalid offsets in name descriptor");
    }
    const unsigned int length = ReadU16(data + nameOffset);
    // The length counts 16-bit units, not bytes. A name of 5 units at offset 20 takes 2 + 10 bytes
    // and ends at 32.
    if (nameOffset + 2 + 2ull * length > size)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kNameLocation, "Invalid name size");
    }
    if (length != 0)
    {
        // Code by code: the record may start at an odd offset.
        LWChar* name = m_name.LockBuffer(length);
        for (unsigned int i = 0; i < length; ++i)
        {
            name[i] = static_cast<LWChar>(ReadU16(data + nameOffset + 2 + 2ull * i));
        }
        // The record is read by its length alone, without a terminator, so the length is given
        // explicitly.
        m_name.UnlockBuffer(length);
    }
    if (table + 4 > size)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kNameLocation, "Invalid platforms offset");
    }
    const std::uint64_t count = DirectoryValue(directory, table);
    if (table + 4 + PlatformDescriptorSize * count > size)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kNameLocation,
                             "Not enough space for platform descriptors");
    }
    for (std::uint64_t j = 0; j < count; ++j)
    {
        LPtrRef<PlatformOverlay> platform(
            new PlatformOverlay(directory, static_cast<unsigned int>(table + 4 + PlatformDescriptorSize * j),
                                imageEnd, dataStart, dataEnd));
        m_platforms.Add(platform);
    }
}

LBuffer NameOverlay::GetOverlay(const unsigned char* base, unsigned int platform, unsigned int language) const
{
    for (unsigned int j = 0; j < m_platforms.GetCount(); ++j)
    {
        const LPtrRef<PlatformOverlay>& entry = m_platforms[j];
        if (entry->GetPlatform() == platform || entry->GetPlatform() == Wildcard)
        {
            // The first matching platform is final. If it lacks the language, its NotFound leaves
            // this method and later platforms, including a wildcard one, are not tried.
            return entry->GetOverlay(base, language);
        }
    }
    L_DEBUG_BREAK_IF_ATTACHED();
    L_THROW_FORMATTED_AT(OverlayManager::NotFound, kNameGetLocation, "Overlay platform not found");
}

// --- OverlayContent --------------------------------------------------------------------------------

OverlayContent::OverlayContent(LUnicodeString path)
    : m_imageEnd(0), m_overlaySize(0), m_dataStart(OverlayHeaderSize), m_directoryOffset(0)
{
    try
    {
        m_image = OverlayImage::OpenFile(path);
        Parse();
    }
    L_CATCH_ADD_CALLER_AT(kContentLocation)
}

// The image must not be null, as Parse dereferences it at once. Errors carry the same location as
// those of the path constructor.
OverlayContent::OverlayContent(const LPtrRef<OverlayImage>& image)
    : m_image(image), m_imageEnd(0), m_overlaySize(0), m_dataStart(OverlayHeaderSize), m_directoryOffset(0)
{
    try
    {
        Parse();
    }
    L_CATCH_ADD_CALLER_AT(kContentLocation)
}

// The order of the checks matters: each one makes the next read or subtraction valid. A failure
// throws out of the constructor, so no partly parsed object reaches a caller.
void OverlayContent::Parse()
{
    const unsigned char* file = m_image->GetBase();
    const std::uint64_t fileSize = m_image->GetSize();

    std::uint64_t imageEnd = 0;
    // Only Ok leaves the switch normally; the other cases throw, which is why they need no break.
    switch (FindImageEnd(file, fileSize, imageEnd))
    {
    case ImageStatus::Ok:
        break;
    case ImageStatus::InvalidDosSignature:
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Invalid DOS signature");
    case ImageStatus::InvalidPeHeaderPointer:
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Invalid pointer to PE header");
    case ImageStatus::InvalidPeSignature:
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Invalid PE signature");
    case ImageStatus::InvalidImageType:
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Invalid image type");
    case ImageStatus::InvalidSectionTable:
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Invalid section table");
    }
    // This must come before the subtraction below, which would wrap for an image end beyond the
    // file.
    if (fileSize <= imageEnd)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "File size is too small");
    }
    const std::uint64_t available = fileSize - imageEnd;
    // A bare header is not enough, because the directory needs at least one byte behind it.
    if (available <= OverlayHeaderSize)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Overlay size is too small");
    }
    const unsigned char* header = file + imageEnd;
    if (ReadU32(header + HeaderSignature) != OverlaySignature)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Signature does not match");
    }
    if (ReadU32(header + HeaderVersion) != OverlayVersion)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Version does not match");
    }
    const std::uint64_t overlaySize = ReadU32(header + HeaderOverlaySize);
    const std::uint64_t directoryOffset = ReadU32(header + HeaderDirectoryOffset);
    const std::uint64_t directorySize = ReadU32(header + HeaderDirectorySize);
    const std::uint64_t storedSize = ReadU32(header + HeaderDirectoryStoredSize);
    // The directory must be the last part of the overlay, ending exactly at its end. With an
    // overlay of 1000 bytes and a directory stored in 100, the offset must be 900. The strict
    // comparison also rules out a directory of zero stored bytes.
    if (directoryOffset >= overlaySize || directoryOffset < OverlayHeaderSize ||
        directoryOffset + storedSize != overlaySize)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Header information is incorrect");
    }
    // An overlay smaller than the available space is accepted, so further bytes may follow it in
    // the file.
    if (overlaySize > available || overlaySize < storedSize + OverlayHeaderSize)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Overlay size is incorrect");
    }
    // The minimum of 4 covers the name count, which is read below without another check.
    if (directorySize < storedSize || directorySize < 4)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Invalid decompressed size");
    }
    // The narrowing loses nothing, since these values are bounded by the 32-bit file size. The
    // directory offset also serves as the end of the stream data.
    m_imageEnd = static_cast<unsigned int>(imageEnd);
    m_overlaySize = static_cast<unsigned int>(overlaySize);
    m_directoryOffset = static_cast<unsigned int>(directoryOffset);

    const unsigned char* stored = header + directoryOffset;
    LBuffer directory;
    // The directory follows the same convention as the streams: equal sizes mean it is stored raw.
    if (directorySize == storedSize)
    {
        directory.Assign(stored, static_cast<unsigned int>(storedSize));
    }
    else if (!InflateExact(stored, static_cast<unsigned int>(storedSize),
                           static_cast<unsigned int>(directorySize), directory))
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation, "Uncompression error");
    }

    const std::uint64_t count = DirectoryValue(directory, 0);
    if (4 + NameDescriptorSize * count > directorySize)
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation,
                             "Not enough space for name descriptors");
    }
    // This has to follow the descriptor check, because the walk reads the name descriptors
    // unchecked, and precede the loop that builds the objects.
    if (DescribesMoreThanItHolds(directory, count))
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        L_THROW_FORMATTED_AT(LUnicodeStringException, kContentLocation,
                             "Directory entries exceed the directory size");
    }
    // The directory buffer is local to this method; the tree copies names and numbers out of it,
    // and later lookups need only the image.
    for (std::uint64_t i = 0; i < count; ++i)
    {
        LPtrRef<NameOverlay> name(new NameOverlay(directory,
                                                  static_cast<unsigned int>(4 + NameDescriptorSize * i),
                                                  m_imageEnd, m_dataStart, m_directoryOffset));
        m_names.Add(name);
    }
}

LBuffer OverlayContent::GetOverlay(LUnicodeString name, unsigned int platform, unsigned int language) const
{
    for (unsigned int i = 0; i < m_names.GetCount(); ++i)
    {
        const LPtrRef<NameOverlay>& entry = m_names[i];
        if (entry->GetName() == name)
        {
            // Only the first entry with this name is searched, so a duplicate name further on is
            // never reached, even when this one lacks the platform or language.
            return entry->GetOverlay(m_image->GetBase(), platform, language);
        }
    }
    L_DEBUG_BREAK_IF_ATTACHED();
    L_THROW_FORMATTED_AT(OverlayManager::NotFound, kContentGetLocation, "Overlay name not found");
}
