// Binary layout of the resource overlay and of the multilanguage string blocks, shared by the
// readers of the executable and by the resource tool that writes them.
//
// Everything here works on plain bytes and is free of the object library, so that the tool, the
// tests and the readers agree on one description of the formats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ResourceFormat
{

// --- overlay -----------------------------------------------------------------------------------

const std::uint32_t OverlaySignature = 0x204C564F; // "OVL " read as a little-endian value
const std::uint32_t OverlayVersion = 2;
const std::uint32_t OverlayHeaderSize = 24;
const std::uint32_t Wildcard = 0x7FFFFFFF; // matches any platform or language id

// Offsets of the overlay header fields.
const std::uint32_t HeaderSignature = 0;
const std::uint32_t HeaderVersion = 4;
const std::uint32_t HeaderOverlaySize = 8;
const std::uint32_t HeaderDirectoryOffset = 12;
const std::uint32_t HeaderDirectorySize = 16;
const std::uint32_t HeaderDirectoryStoredSize = 20;

const std::uint32_t NameDescriptorSize = 8;      // name record offset, platform table offset
const std::uint32_t PlatformDescriptorSize = 8;  // platform id, language table offset
const std::uint32_t LanguageDescriptorSize = 16; // language id, stream offset, size, stored size

// Platform ids of the overlay: what the system reports for its processor architecture.
const std::uint32_t PlatformUnknown = 0;
const std::uint32_t PlatformX64 = 9;
const std::uint32_t PlatformOther = 0xFFFF;

// --- string blocks -----------------------------------------------------------------------------

const std::uint32_t BlockHeaderSize = 8; // language table offset, string table offset
const std::uint32_t BlockLanguageDescriptorSize = 12;
const std::uint32_t BlockStringDescriptorSize = 8;
const std::uint32_t BlockTranslationDescriptorSize = 8;

const std::uint32_t LanguageEnglishUs = 0x0409;
const std::uint32_t LanguageLogEnglish = 0xFC09;

// --- little-endian access ------------------------------------------------------------------------
// The pointers may be unaligned; callers check the bounds before reading.

inline std::uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void WriteU16(unsigned char* p, std::uint16_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void WriteU32(unsigned char* p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

// True when [offset, offset + length) lies inside a region of `size` bytes; computed without
// wrap-around.
inline bool FitsIn(std::uint64_t offset, std::uint64_t length, std::uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// --- the executable image --------------------------------------------------------------------------

enum class ImageStatus
{
    Ok,
    InvalidDosSignature,
    InvalidPeHeaderPointer,
    InvalidPeSignature,
    InvalidImageType,
    InvalidSectionTable, // the section table runs past the end of the file
};

// Finds where the PE image ends in a file: the largest PointerToRawData + SizeOfRawData over the
// sections whose raw size and virtual size are both non-zero (0 when there is none). Every read
// stays inside the `size` bytes at `file`.
ImageStatus FindImageEnd(const unsigned char* file, std::uint64_t size, std::uint64_t& imageEnd);

// Layout facts of a PE file that the tool needs to append an overlay behind the image.
struct ImageLayout
{
    std::uint64_t imageEnd = 0;
    std::uint32_t peHeader = 0;           // file offset of "PE\0\0"
    std::uint32_t symbolTablePointer = 0; // COFF symbol table file offset (0 when none)
    std::uint32_t symbolCount = 0;
    std::uint32_t certificateOffset = 0; // security directory (a file offset), 0 when unsigned
    std::uint32_t certificateSize = 0;
};

ImageStatus ReadImageLayout(const unsigned char* file, std::uint64_t size, ImageLayout& layout);

// File offsets of the two COFF file-header fields that describe the symbol table.
const std::uint32_t PeSymbolTablePointer = 12; // from the "PE\0\0" signature
const std::uint32_t PeSymbolCount = 16;

// Largest size a zlib stream of `storedSize` bytes can inflate to (deflate cannot expand by more
// than 1032:1); a declared size above it cannot be met and is rejected without allocating.
inline std::uint64_t MaxInflatedSize(std::uint64_t storedSize)
{
    return storedSize * 1032 + 1024;
}

} // namespace ResourceFormat
