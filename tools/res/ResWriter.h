// Writers of the string block and of the resource overlay, and appending an overlay to an
// executable file.
#pragma once

#include "tools/res/StringSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ResTool
{

typedef std::vector<unsigned char> Bytes;

// Lays out a string block: header, the language table at offset 8, the string table at offset
// 1032 (directly behind the language table when that holds more than 85 languages), then the
// translation tables in string order, then the texts (each distinct text stored once).
Bytes BuildStringBlock(const StringTable& table);

// One stream of an overlay.
struct OverlayStream
{
    std::u16string name;
    std::uint32_t platform = 0;
    std::uint32_t language = 0;
    Bytes data;
    bool compress = true; // stored as a zlib stream when that is smaller
};

// Lays out an overlay: the header, the streams in directory order from offset 24, then the
// directory (zlib-compressed when `compressDirectory` and that is smaller). The directory holds
// the name count and descriptors, the platform tables in name order, the language tables in the
// same order, then the name records. Names keep the order of their first stream, platforms the
// order of their first stream within the name, languages the order of the streams. Fails on a
// duplicate (name, platform, language) and on sizes beyond 32 bits.
bool BuildOverlay(const std::vector<OverlayStream>& streams, Bytes& overlay, std::string& error,
                  bool compressDirectory = true);

// zlib's compress at the best level.
bool ZlibCompress(const Bytes& data, Bytes& compressed);

// Places `overlay` at the image end of the executable `file`. An overlay already there is
// replaced. Data that followed the image (for example the COFF symbol table the linker writes
// behind the sections) is kept behind the new overlay, and the symbol-table pointer of the file
// header is moved with it. A signed executable is refused: the overlay must be added before
// signing.
bool PlaceOverlay(Bytes& file, const Bytes& overlay, std::string& error);

// The size of the overlay at the image end of `file` (0 when there is none that parses as a
// header with a plausible size).
std::uint64_t ExistingOverlaySize(const Bytes& file, std::uint64_t imageEnd);

// A minimal PE file (headers and one section, no code) followed by `overlay`; lets a raw overlay
// be checked by the reader of executables.
Bytes WrapInImage(const Bytes& overlay);

bool ReadFile(const std::string& path, Bytes& data);
bool WriteFile(const std::string& path, const Bytes& data);

} // namespace ResTool
