// Reading back what an executable's overlay or a string block holds, through the same readers
// (and so the same validation) the executable uses.
#pragma once

#include "tools/res/Manifest.h"
#include "tools/res/ResWriter.h"

#include <ostream>
#include <string>
#include <string_view>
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

// What a string block holds, each translation table and each text once however many records share
// it (the block's layout lets any number of strings share one table and any number of
// translations share one text), so that it grows with the block's size alone.
class BlockContents
{
public:
    struct TableEntry
    {
        std::uint32_t language = 0;
        std::size_t text = 0; // index of Text()
    };
    struct StringRecord
    {
        std::uint32_t id = 0;
        std::size_t table = 0; // index of Table()
    };
    struct LanguageRecord
    {
        std::uint32_t id = 0;
        std::size_t englishName = 0; // index of Text()
        std::size_t nativeName = 0;  // index of Text()
    };

    std::vector<LanguageRecord> languages;
    std::vector<StringRecord> strings; // in block order; a repeated id only at its first place

    std::size_t TextCount() const { return m_texts.size(); }
    std::u16string_view Text(std::size_t index) const;
    std::size_t TableCount() const { return m_tables.size(); }
    const std::vector<TableEntry>& Table(std::size_t index) const { return m_tables[index]; }
    // How many strings use the table.
    std::size_t TableUses(std::size_t index) const { return m_tableUses[index]; }

    // The whole table, each translation's text copied (as large as the texts of every string).
    StringTable ToStringTable() const;

private:
    friend bool ExamineBlock(const Bytes&, BlockContents&, std::string&, std::vector<std::string>&,
                             std::vector<std::string>*);
    struct TextView
    {
        unsigned char parity = 0; // the text starts at an even (0) or odd (1) byte offset
        std::uint32_t start = 0;  // unit index into m_units[parity]
        std::uint32_t length = 0;
    };
    std::vector<char16_t> m_units[2]; // the block read as UTF-16 from even and from odd offsets
    std::vector<TextView> m_texts;
    std::vector<std::vector<TableEntry>> m_tables;
    std::vector<std::size_t> m_tableUses;
};

// Validates a string block as the executable does, then checks every translation's markup and
// inserts against its English (United States) text, and warns (into `warnings` when given) about
// links that no window handles. Fills `contents` with what the block holds. Each translation
// table and each text is examined once, however many records share it: a problem of a shared
// table is reported once, under the first string that uses it.
bool ExamineBlock(const Bytes& block, BlockContents& contents, std::string& error,
                  std::vector<std::string>& problems, std::vector<std::string>* warnings = nullptr);

// Checks that the overlay holds exactly the manifest's streams with the contents of their sources.
bool CompareWithManifest(const Bytes& file, const std::vector<ManifestEntry>& manifest,
                         const std::string& base, std::string& error);

void PrintOverlay(std::ostream& out, const std::vector<OverlayEntryInfo>& entries);
void PrintBlock(std::ostream& out, const BlockContents& contents, bool texts);

std::string FormatId(std::uint32_t id);

} // namespace ResTool
