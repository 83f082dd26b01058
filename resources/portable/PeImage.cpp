/*
 * Walks the headers of a PE file held in memory to find where its section data ends, and picks up
 * the symbol table and certificate fields on the way. The checks run in file order, each one
 * bounding or validating what the next step reads, and the first failure returns its own status.
 * FindImageEnd runs the same walk and keeps only the end offset, which is 0 on failure.
 */
#include "resources/portable/ResourceFormat.h"

namespace ResourceFormat
{

namespace
{

const std::uint32_t DosPeHeaderPointer = 0x3C;
const std::uint32_t MinimumPeHeaderPointer = 0x40;
const std::uint32_t PeHeadersSize = 248; // signature, file header, 32-bit optional header
const std::uint32_t SectionHeaderSize = 40;

} // namespace

ImageStatus ReadImageLayout(const unsigned char* file, std::uint64_t size, ImageLayout& layout)
{
    layout = ImageLayout();
    if (size < 2 || file[0] != 'M' || file[1] != 'Z')
    {
        return ImageStatus::InvalidDosSignature;
    }
    if (size < DosPeHeaderPointer + 4)
    {
        return ImageStatus::InvalidPeHeaderPointer;
    }
    const std::uint32_t pe = ReadU32(file + DosPeHeaderPointer);
    // The sum is 64-bit so a huge pointer cannot wrap. With pe = 0x80, 128 + 248 = 376, so the
    // file needs at least 377 bytes.
    if (pe < MinimumPeHeaderPointer || static_cast<std::uint64_t>(pe) + PeHeadersSize >= size)
    {
        return ImageStatus::InvalidPeHeaderPointer;
    }
    const unsigned char* header = file + pe;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
    {
        return ImageStatus::InvalidPeSignature;
    }
    const std::uint16_t magic = ReadU16(header + 24);
    if (magic != 0x10B && magic != 0x20B)
    {
        return ImageStatus::InvalidImageType;
    }
    // Stored before the section table check, so these three fields are already set when
    // InvalidSectionTable is returned.
    layout.peHeader = pe;
    layout.symbolTablePointer = ReadU32(header + PeSymbolTablePointer);
    layout.symbolCount = ReadU32(header + PeSymbolCount);

    const std::uint16_t sectionCount = ReadU16(header + 6);
    const std::uint16_t optionalHeaderSize = ReadU16(header + 20);
    // The table follows the 4-byte signature, the 20-byte file header and the optional header: 128
    // + 24 + 240 = 392.
    const std::uint64_t sectionTable = static_cast<std::uint64_t>(pe) + 24 + optionalHeaderSize;
    if (!FitsIn(sectionTable, static_cast<std::uint64_t>(sectionCount) * SectionHeaderSize, size))
    {
        return ImageStatus::InvalidSectionTable;
    }
    std::uint64_t imageEnd = 0;
    for (std::uint32_t i = 0; i < sectionCount; ++i)
    {
        const unsigned char* section =
            file + sectionTable + static_cast<std::uint64_t>(i) * SectionHeaderSize;
        const std::uint32_t virtualSize = ReadU32(section + 8);
        const std::uint32_t rawSize = ReadU32(section + 16);
        const std::uint32_t rawPointer = ReadU32(section + 20);
        if (virtualSize != 0 && rawSize != 0)
        {
            // Sections need not be in file order, hence the maximum. Pointer 0x400 with size 0x200
            // ends at 0x600. The end is not compared with the file size here.
            const std::uint64_t end = static_cast<std::uint64_t>(rawPointer) + rawSize;
            if (end > imageEnd)
            {
                imageEnd = end;
            }
        }
    }
    layout.imageEnd = imageEnd;

    // The security directory (entry 4 of the data directories) holds a file offset, unlike the
    // other entries. Only the tool looks at it, and only when it lies inside the optional header.
    const std::uint32_t directories = magic == 0x10B ? 96 : 112;
    const std::uint32_t countField = directories - 4;
    const std::uint64_t optional = static_cast<std::uint64_t>(pe) + 24;
    // Entry 4 needs five 8-byte entries, so at least 136 bytes (0x10B) or 152 (0x20B). Otherwise
    // the certificate fields stay 0 and the status is still Ok.
    if (optionalHeaderSize >= directories + 5 * 8 && FitsIn(optional, optionalHeaderSize, size) &&
        ReadU32(file + optional + countField) > 4)
    {
        layout.certificateOffset = ReadU32(file + optional + directories + 4 * 8);
        layout.certificateSize = ReadU32(file + optional + directories + 4 * 8 + 4);
    }
    return ImageStatus::Ok;
}

ImageStatus FindImageEnd(const unsigned char* file, std::uint64_t size, std::uint64_t& imageEnd)
{
    ImageLayout layout;
    const ImageStatus status = ReadImageLayout(file, size, layout);
    imageEnd = layout.imageEnd;
    return status;
}

} // namespace ResourceFormat
