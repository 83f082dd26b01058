// Reading back what an executable's overlay or a string block holds, through the same readers
// (and so the same validation) the executable uses.
#pragma once

#include "tools/res/Manifest.h"
#include "tools/res/ResWriter.h"

#include <ostream>
#include <string>
#include <vector>

namespace ResTool
{

enum class FileKind
{
    Executable, // an executable, with or without an overlay
    Overlay,    // an overlay on its own, as build-overlay writes it
    Block,      // anything else is taken for a string block
};

FileKind DetectKind(const Bytes& file);

// One stream of an overlay, as the reader sees it.
struct OverlayEntryInfo
{
    std::u16string name;
    std::uint32_t platform = 0;
    std::uint32_t language = 0;
    std::uint32_t size = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t fileOffset = 0;
};

// Parses the overlay of an executable (or of a raw overlay) and inflates every stream; streams
// whose name ends in ".msg" must be valid string blocks. Fills `entries` (and, when `contents` is
// given, the inflated streams). Returns false with `error` set on the first problem.
bool ExamineOverlay(const Bytes& file, std::vector<OverlayEntryInfo>& entries, std::vector<Bytes>* contents,
                    std::string& error);

// Validates a string block as the executable does, then checks every translation's markup and
// inserts against its English (United States) text. Fills `table` with what the block holds.
bool ExamineBlock(const Bytes& block, StringTable& table, std::string& error,
                  std::vector<std::string>& problems);

// Checks that the overlay holds exactly the manifest's streams with the contents of their sources.
bool CompareWithManifest(const Bytes& file, const std::vector<ManifestEntry>& manifest,
                         const std::string& base, std::string& error);

void PrintOverlay(std::ostream& out, const std::vector<OverlayEntryInfo>& entries);
void PrintBlock(std::ostream& out, const StringTable& table, bool texts);

std::string FormatId(std::uint32_t id);

} // namespace ResTool
