/*
 * Reads a manifest into entries and produces the bytes each entry stands for. ParseManifest turns
 * each line that is neither blank nor a comment into one ManifestEntry and stops at the first bad
 * one, with the file and line number in the error. LoadManifestSource then takes one entry at a
 * time and either reads a file or compiles a directory of string sources into a block. Both kinds
 * of path go through ResolvePath, so the same base directory applies to them.
 */
#include "tools/res/Manifest.h"

#include "resources/portable/ResourceFormat.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ResTool
{

namespace
{

// Handles the two symbolic spellings before falling back to ParseId. The flag keeps "x64" out of
// the language column, where it reaches ParseId and fails as a non-number.
bool ParsePlatformOrLanguage(const std::string& text, bool platform, std::uint32_t& value)
{
    if (text == "*")
    {
        value = ResourceFormat::Wildcard;
        return true;
    }
    if (platform && text == "x64")
    {
        value = ResourceFormat::PlatformX64;
        return true;
    }
    return ParseId(text, value);
}

} // namespace

// With an empty base the path comes back as written, so the process's current directory decides
// where it leads.
std::string ResolvePath(const std::string& base, const std::string& path)
{
    const std::filesystem::path p = std::filesystem::u8path(path);
    if (p.is_absolute() || base.empty())
    {
        return path;
    }
    return (std::filesystem::u8path(base) / p).u8string();
}

bool ParseManifest(const std::string& path, std::vector<ManifestEntry>& entries, std::string& error)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
    {
        error = path + ": cannot be read";
        return false;
    }
    entries.clear();
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // The file is opened in binary mode, so the carriage return of a Windows line ending is
        // still there and would otherwise stay on a blank line.
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        const std::string::size_type first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
        {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
        {
            parts.push_back(part);
        }
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Fields are split at white space with no quoting, so a source path containing a space
        // makes six fields and is refused here.
        if (parts.size() != 5)
        {
            error = where + "expected <name> <platform> <language> <zlib|stored> <source>";
            return false;
        }
        ManifestEntry entry;
        entry.name = parts[0];
        entry.line = number;
        if (!ParsePlatformOrLanguage(parts[1], true, entry.platform))
        {
            error = where + "invalid platform \"" + parts[1] + "\"";
            return false;
        }
        if (!ParsePlatformOrLanguage(parts[2], false, entry.language))
        {
            error = where + "invalid language \"" + parts[2] + "\"";
            return false;
        }
        if (parts[3] == "zlib")
        {
            entry.compress = true;
        }
        else if (parts[3] == "stored")
        {
            entry.compress = false;
        }
        else
        {
            error = where + "compression must be \"zlib\" or \"stored\"";
            return false;
        }
        entry.source = parts[4];
        entries.push_back(entry);
    }
    if (entries.empty())
    {
        error = path + ": lists no stream";
        return false;
    }
    return true;
}

bool LoadManifestSource(const ManifestEntry& entry, const std::string& base, Bytes& data, std::string& error,
                        std::vector<std::string>& warnings)
{
    const std::string prefix = "strings:";
    if (entry.source.compare(0, prefix.size(), prefix) == 0)
    {
        const std::string directory = ResolvePath(base, entry.source.substr(prefix.size()));
        StringTable table;
        Diagnostics diagnostics;
        const bool ok = LoadStringSources(directory, table, diagnostics);
        // The warnings are handed on before the result is tested, so they reach the caller even
        // when the compilation fails.
        warnings.insert(warnings.end(), diagnostics.warnings.begin(), diagnostics.warnings.end());
        if (!ok)
        {
            error.clear();
            for (const std::string& problem : diagnostics.errors)
            {
                // The errors are joined into one string, one per line, with no newline at the end.
                error += (error.empty() ? "" : "\n") + problem;
            }
            return false;
        }
        data = BuildStringBlock(table);
        return true;
    }
    const std::string file = ResolvePath(base, entry.source);
    if (!ReadFile(file, data))
    {
        error = file + ": cannot be read";
        return false;
    }
    return true;
}

} // namespace ResTool
