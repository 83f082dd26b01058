/*
 * Loads a PE32+ file into memory and answers questions about its exports and imports from those
 * bytes, without having the system load the image. Load must succeed first: it fills the bytes,
 * the headers and the section table that the other methods work on. Directory entries hold RVAs,
 * so a lookup goes from the RVA to its section, from there to a file offset, and then through a
 * bounds-checked Read. A damaged export entry is skipped, whereas a damaged import list makes
 * ReadImports fail with a message in m_error.
 */
#include "tests/support/pe/PeFile.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace TestSupport
{

template <class T> bool PeFile::Read(size_t offset, T& value) const
{
    // The offset is compared first so that the subtraction cannot wrap. In a file of 10 bytes a
    // 4-byte value at offset 8 is refused, since 4 is more than the 2 bytes left.
    if (offset > m_bytes.size() || sizeof(T) > m_bytes.size() - offset)
    {
        return false;
    }
    // The bytes are copied rather than cast in place, because an offset in the file need not be
    // aligned for T.
    std::memcpy(&value, m_bytes.data() + offset, sizeof(T));
    return true;
}

bool PeFile::Load(const std::wstring& path)
{
    m_bytes.clear();
    m_sections.clear();
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
    {
        m_error = "cannot be read";
        return false;
    }
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    {
        m_bytes.insert(m_bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
    IMAGE_DOS_HEADER dos = {};
    // The order matters: e_lfanew is signed and is checked for a negative value before the cast to
    // size_t, and the signature and magic are only looked at once the whole header block has been
    // read.
    if (!Read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        !Read(static_cast<size_t>(dos.e_lfanew), m_headers) || m_headers.Signature != IMAGE_NT_SIGNATURE ||
        m_headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    {
        m_error = "is no PE32+ image";
        return false;
    }
    // The section table follows the optional header, whose length the file itself states. With
    // e_lfanew 128 and an optional header of 240 bytes the table starts at 128 + 24 + 240 = 392.
    const size_t table = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                         m_headers.FileHeader.SizeOfOptionalHeader;
    m_sections.resize(m_headers.FileHeader.NumberOfSections);
    for (size_t i = 0; i < m_sections.size(); ++i)
    {
        if (!Read(table + i * sizeof(IMAGE_SECTION_HEADER), m_sections[i]))
        {
            m_error = "has a damaged section table";
            return false;
        }
    }
    return true;
}

const IMAGE_SECTION_HEADER* PeFile::SectionOf(std::uint32_t rva) const
{
    for (const IMAGE_SECTION_HEADER& section : m_sections)
    {
        // Either size can be the larger one: memory may go on past the stored bytes as a
        // zero-filled tail, and stored bytes are padded to the file alignment.
        const std::uint32_t size = std::max<std::uint32_t>(section.Misc.VirtualSize, section.SizeOfRawData);
        if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size)
        {
            return &section;
        }
    }
    return nullptr;
}

// Takes only addresses that have bytes in the file. For a section at RVA 0x2000 with 0x200 raw
// bytes at file offset 0x600, RVA 0x2010 gives 0x610, while 0x2300 is refused even if the section
// is that long in memory.
bool PeFile::OffsetOf(std::uint32_t rva, size_t& offset) const
{
    const IMAGE_SECTION_HEADER* section = SectionOf(rva);
    if (section == nullptr || rva - section->VirtualAddress >= section->SizeOfRawData)
    {
        return false;
    }
    offset = rva - section->VirtualAddress + section->PointerToRawData;
    // A section header can claim more bytes than the file has, so the result is checked against
    // the real length too.
    return offset < m_bytes.size();
}

bool PeFile::NameAt(std::uint32_t rva, std::string& name) const
{
    size_t offset = 0;
    if (!OffsetOf(rva, offset))
    {
        return false;
    }
    name.clear();
    // Stops at the end of the file as well, so a name without its zero byte cannot lead the loop
    // past the buffer.
    for (size_t i = offset; i < m_bytes.size() && m_bytes[i] != 0; ++i)
    {
        name += static_cast<char>(m_bytes[i]);
    }
    return true;
}

std::map<std::string, PeFile::Export> PeFile::ReadExports() const
{
    std::map<std::string, Export> exports;
    const IMAGE_DATA_DIRECTORY entry = m_headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    size_t offset = 0;
    IMAGE_EXPORT_DIRECTORY directory = {};
    if (entry.VirtualAddress == 0 || !OffsetOf(entry.VirtualAddress, offset) || !Read(offset, directory))
    {
        return exports;
    }
    size_t functions = 0;
    size_t names = 0;
    size_t ordinals = 0;
    if (!OffsetOf(directory.AddressOfFunctions, functions) || !OffsetOf(directory.AddressOfNames, names) ||
        !OffsetOf(directory.AddressOfNameOrdinals, ordinals))
    {
        return exports;
    }
    // Names and ordinals are parallel arrays, and the ordinal is a plain index into the functions,
    // without the directory's base. Entry 2 has its name RVA at names + 8 and its ordinal at
    // ordinals + 4; ordinal 5 then finds its address at functions + 20. Exports that have only an
    // ordinal do not show up.
    for (DWORD i = 0; i < directory.NumberOfNames; ++i)
    {
        std::uint32_t nameRva = 0;
        std::uint16_t ordinal = 0;
        std::uint32_t rva = 0;
        std::string name;
        if (!Read(names + 4 * i, nameRva) || !Read(ordinals + 2 * i, ordinal) ||
            ordinal >= directory.NumberOfFunctions || !Read(functions + 4 * ordinal, rva) ||
            !NameAt(nameRva, name))
        {
            continue;
        }
        const IMAGE_SECTION_HEADER* section = SectionOf(rva);
        exports[name] =
            Export{rva, section == nullptr ? 0u : static_cast<std::uint32_t>(section->Characteristics)};
    }
    return exports;
}

// Starts from an empty result; after a failure `imports` still holds the names collected up to
// that point.
bool PeFile::ReadImports(Imports& imports)
{
    imports = Imports();
    const IMAGE_DATA_DIRECTORY normal = m_headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_DATA_DIRECTORY delayed =
        m_headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    // The descriptors of both directories, each list ended by one without a name.
    struct Directory
    {
        std::uint32_t rva;
        bool delayLoaded;
    };
    for (const Directory& directory :
         {Directory{normal.VirtualAddress, false}, Directory{delayed.VirtualAddress, true}})
    {
        size_t offset = 0;
        if (directory.rva == 0)
        {
            continue;
        }
        if (!OffsetOf(directory.rva, offset))
        {
            m_error = "has an import directory outside its sections";
            return false;
        }
        // The two descriptor types differ in size, so the step depends on the list. The
        // directory's stated size is not used: the walk ends at a descriptor with name RVA 0, or
        // fails once a read would leave the file.
        for (;; offset +=
                directory.delayLoaded ? sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) : sizeof(IMAGE_IMPORT_DESCRIPTOR))
        {
            std::uint32_t nameRva = 0;
            IMAGE_IMPORT_DESCRIPTOR descriptor = {};
            IMAGE_DELAYLOAD_DESCRIPTOR delayDescriptor = {};
            const bool read =
                directory.delayLoaded ? Read(offset, delayDescriptor) : Read(offset, descriptor);
            if (!read)
            {
                m_error = "is damaged";
                return false;
            }
            nameRva = directory.delayLoaded ? delayDescriptor.DllNameRVA : descriptor.Name;
            if (nameRva == 0)
            {
                break;
            }
            std::string name;
            if (!NameAt(nameRva, name))
            {
                m_error = "has an import outside its sections";
                return false;
            }
            (directory.delayLoaded ? imports.delayed : imports.normal).push_back(name);
        }
    }
    // The scan is a fallback for an empty delay-load entry; a filled entry has already given the
    // names.
    if (delayed.VirtualAddress == 0)
    {
        FindDelayedWithoutDirectory(imports);
    }
    return true;
}

void PeFile::FindDelayedWithoutDirectory(Imports& imports) const
{
    // The GNU linker leaves the directory entry empty; the descriptors are still in the image,
    // each beside the code of its library's thunks. Look for them: RVA-based descriptors whose
    // name is a DLL's and whose tables lie inside the image.
    const DWORD imageSize = m_headers.OptionalHeader.SizeOfImage;
    // An RVA of 0 marks an absent table, so it does not count as lying in the image.
    auto inImage = [&](DWORD rva) { return rva != 0 && rva < imageSize; };
    for (const IMAGE_SECTION_HEADER& section : m_sections)
    {
        const size_t begin = section.PointerToRawData;
        const size_t end = begin + section.SizeOfRawData;
        // Tries every 4-byte step from the section's start and stops where a whole descriptor no
        // longer fits into its raw bytes.
        for (size_t offset = begin; offset + sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) <= end; offset += 4)
        {
            IMAGE_DELAYLOAD_DESCRIPTOR descriptor = {};
            std::string name;
            if (!Read(offset, descriptor) || descriptor.Attributes.AllAttributes != 1 ||
                !inImage(descriptor.DllNameRVA) || !inImage(descriptor.ModuleHandleRVA) ||
                !inImage(descriptor.ImportAddressTableRVA) || !inImage(descriptor.ImportNameTableRVA) ||
                !NameAt(descriptor.DllNameRVA, name))
            {
                continue;
            }
            std::string lower = name;
            // std::tolower is undefined for negative values, hence the unsigned char parameter.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // The suffix is compared in lower case, so "KERNEL32.DLL" passes, but a bare ".dll"
            // does not. The name is stored as it is spelled, and a repeat in the same spelling is
            // dropped.
            if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0 &&
                std::find(imports.delayed.begin(), imports.delayed.end(), name) == imports.delayed.end())
            {
                imports.delayed.push_back(name);
            }
        }
    }
}

} // namespace TestSupport
