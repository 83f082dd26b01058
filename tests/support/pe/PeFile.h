#pragma once

// A 64-bit executable read from its file, for the tests and the benchmarks (without GoogleTest):
// its named exports with the sections they lie in, and the libraries it imports, ordinarily and
// delay-loaded.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestSupport
{

class PeFile
{
public:
    struct Export
    {
        std::uint32_t rva;
        // Of the section that holds the export (IMAGE_SCN_...), 0 when none does.
        std::uint32_t sectionCharacteristics;
    };

    struct Imports
    {
        // In the order of the import directory.
        std::vector<std::string> normal;
        std::vector<std::string> delayed;
    };

    // Reads the file; false (with Error() saying why) when it is missing or no PE32+ image.
    bool Load(const std::wstring& path);
    const std::string& Error() const { return m_error; }

    // The named exports; empty when there is no export directory.
    std::map<std::string, Export> ReadExports() const;
    // The imported libraries; false (with Error()) when an import lies outside the image.
    bool ReadImports(Imports& imports);

private:
    // The file offset of `rva`; false when no section holds it.
    bool OffsetOf(std::uint32_t rva, size_t& offset) const;
    const IMAGE_SECTION_HEADER* SectionOf(std::uint32_t rva) const;
    // The zero-terminated name at `rva`; false when it lies outside the file.
    bool NameAt(std::uint32_t rva, std::string& name) const;
    template <class T> bool Read(size_t offset, T& value) const;
    // The delay-load descriptors the GNU linker leaves without a directory entry.
    void FindDelayedWithoutDirectory(Imports& imports) const;

    std::vector<unsigned char> m_bytes;
    IMAGE_NT_HEADERS64 m_headers = {};
    std::vector<IMAGE_SECTION_HEADER> m_sections;
    std::string m_error;
};

} // namespace TestSupport
