// The export table of the packaged kelvarn.exe, read from the file's PE export
// directory: every function of the interface and the version item under their
// plain names, the item in writable data.

#include "tests/support/TestPaths.h"
#include "tests/support/Text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{

struct Export
{
    uint32_t rva;
    uint32_t sectionCharacteristics;
};

class PeImage
{
public:
    explicit PeImage(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // The named exports with their addresses; empty when the file is not a PE32+ image.
    std::map<std::string, Export> ReadExports() const
    {
        std::map<std::string, Export> exports;
        if (m_bytes.size() < 0x40 || U16(0) != IMAGE_DOS_SIGNATURE)
        {
            return exports;
        }
        const uint32_t pe = U32(0x3C);
        if (U32(pe) != IMAGE_NT_SIGNATURE)
        {
            return exports;
        }
        const uint32_t fileHeader = pe + 4;
        const uint16_t sectionCount = U16(fileHeader + 2);
        const uint16_t optionalSize = U16(fileHeader + 16);
        const uint32_t optional = fileHeader + 20;
        if (U16(optional) != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        {
            return exports;
        }
        const uint32_t exportRva = U32(optional + 112);
        m_sections = optional + optionalSize;
        m_sectionCount = sectionCount;
        if (exportRva == 0)
        {
            return exports;
        }
        const uint32_t directory = Offset(exportRva);
        const uint32_t functionCount = U32(directory + 20);
        const uint32_t nameCount = U32(directory + 24);
        const uint32_t functions = Offset(U32(directory + 28));
        const uint32_t names = Offset(U32(directory + 32));
        const uint32_t ordinals = Offset(U32(directory + 36));
        for (uint32_t i = 0; i < nameCount; ++i)
        {
            const uint32_t nameOffset = Offset(U32(names + 4 * i));
            const uint16_t ordinal = U16(ordinals + 2 * i);
            if (ordinal >= functionCount)
            {
                continue;
            }
            const uint32_t rva = U32(functions + 4 * ordinal);
            exports[CString(nameOffset)] = Export{rva, SectionCharacteristics(rva)};
        }
        return exports;
    }

private:
    uint16_t U16(uint32_t offset) const
    {
        uint16_t value = 0;
        if (offset + 2 <= m_bytes.size())
        {
            memcpy(&value, &m_bytes[offset], 2);
        }
        return value;
    }
    uint32_t U32(uint32_t offset) const
    {
        uint32_t value = 0;
        if (offset + 4 <= m_bytes.size())
        {
            memcpy(&value, &m_bytes[offset], 4);
        }
        return value;
    }
    std::string CString(uint32_t offset) const
    {
        std::string text;
        while (offset < m_bytes.size() && m_bytes[offset] != 0)
        {
            text += m_bytes[offset++];
        }
        return text;
    }
    // The section header (IMAGE_SECTION_HEADER, 40 bytes) that holds `rva`, or 0.
    uint32_t SectionOf(uint32_t rva) const
    {
        for (uint32_t i = 0; i < m_sectionCount; ++i)
        {
            const uint32_t header = m_sections + 40 * i;
            const uint32_t virtualSize = U32(header + 8);
            const uint32_t virtualAddress = U32(header + 12);
            const uint32_t rawSize = U32(header + 16);
            if (rva >= virtualAddress && rva < virtualAddress + std::max(virtualSize, rawSize))
            {
                return header;
            }
        }
        return 0;
    }
    uint32_t Offset(uint32_t rva) const
    {
        const uint32_t header = SectionOf(rva);
        return header == 0 ? 0 : rva - U32(header + 12) + U32(header + 20);
    }
    uint32_t SectionCharacteristics(uint32_t rva) const
    {
        const uint32_t header = SectionOf(rva);
        return header == 0 ? 0 : U32(header + 36);
    }

    std::vector<char> m_bytes;
    mutable uint32_t m_sections = 0;
    mutable uint32_t m_sectionCount = 0;
};

const char* const kFunctions[] = {
    "PSE_CollectSystemInformation",
    "PSE_DisplayExceptionMessage",
    "PSE_GetCurrentLanguage",
    "PSE_GetHostProcessId",
    "PSE_GetInteger",
    "PSE_GetNativeOsVersion",
    "PSE_GetOverlay2",
    "PSE_GetString",
    "PSE_GetUserInterfaceModulePathName",
    "PSE_IsGuiAvailable",
    "PSE_IsPathDefined",
    "PSE_IsTransceiverValid",
    "PSE_LoadString",
    "PSE_LogErrorEvent",
    "PSE_LogInformationEvent",
    "PSE_LogWarningEvent",
    "PSE_MemoryAlloc",
    "PSE_MemoryFree",
    "PSE_NoGuiReportError",
    "PSE_ReadInteger",
    "PSE_ReadString",
    "PSE_RunHelper",
    "PSE_SetCurrentLanguage",
    "PSE_SetInteger",
    "PSE_SetString",
    "PSE_ThrowStringException",
    "PSE_WriteInteger",
    "PSE_WriteRegFile",
    "PSE_WriteString",
    "PSC_GetErrorInformation",
    "PSC_LoadString",
    "PSC_Uninitialize",
    "PSA_Uninitialize",
    "PSA_DummyFunction",
};

} // namespace

TEST(ExportTable, EveryInterfaceNameIsExportedUnmangled)
{
    const std::map<std::string, Export> exports =
        PeImage(TestSupport::Narrow(TestPaths::kDistExecutable)).ReadExports();
    ASSERT_FALSE(exports.empty()) << "no export directory in "
                                  << TestSupport::Narrow(TestPaths::kDistExecutable);

    for (const char* name : kFunctions)
    {
        auto it = exports.find(name);
        ASSERT_NE(exports.end(), it) << name << " is not exported";
        EXPECT_NE(0u, it->second.sectionCharacteristics & IMAGE_SCN_MEM_EXECUTE) << name << " is not code";
    }
    auto version = exports.find("ProtectSdkVersion");
    ASSERT_NE(exports.end(), version) << "ProtectSdkVersion is not exported";
    EXPECT_NE(0u, version->second.sectionCharacteristics & IMAGE_SCN_MEM_WRITE)
        << "ProtectSdkVersion is read-only";
    EXPECT_EQ(0u, version->second.sectionCharacteristics & IMAGE_SCN_MEM_EXECUTE);

    // No interface name is exported in a mangled form besides.
    for (const auto& entry : exports)
    {
        if (entry.first.compare(0, 2, "_Z") != 0)
        {
            continue;
        }
        for (const char* name : kFunctions)
        {
            EXPECT_EQ(std::string::npos, entry.first.find(name)) << entry.first;
        }
    }
}
