// The overlay manifest: which streams an overlay holds and where they come from.
//
//   # comment
//   <name>  <platform>  <language>  <compression>  <source>
//
// Fields are separated by spaces or tabs. <platform> and <language> are ids ("0x0409", "1033"),
// or "*" for the wildcard 0x7FFFFFFF that matches any id; the platform also takes "x64" (9).
// <compression> is "zlib" (stored compressed when that is smaller) or "stored". <source> is a file
// path, or "strings:<directory>" for the string block compiled from the sources in <directory>.
// Relative paths are taken from the base directory (by default the current directory).
#pragma once

#include "tools/res/ResWriter.h"

#include <string>
#include <vector>

namespace ResTool
{

struct ManifestEntry
{
    std::string name; // UTF-8
    std::uint32_t platform = 0;
    std::uint32_t language = 0;
    bool compress = true;
    std::string source;
    unsigned line = 0;
};

bool ParseManifest(const std::string& path, std::vector<ManifestEntry>& entries, std::string& error);

// Produces the bytes of one entry: the file, or the compiled string block. Warnings of the string
// compilation are appended to `warnings`.
bool LoadManifestSource(const ManifestEntry& entry, const std::string& base, Bytes& data, std::string& error,
                        std::vector<std::string>& warnings);

// Resolves a manifest path against the base directory.
std::string ResolvePath(const std::string& base, const std::string& path);

} // namespace ResTool
