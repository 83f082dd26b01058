#include "tools/res/Examine.h"

#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/OverlayContent.h"
#include "resources/portable/OverlayManager.h"
#include "resources/portable/ResourceFormat.h"

#include <cstdio>
#include <map>
#include <set>

namespace ResTool
{

using namespace ResourceFormat;

namespace
{

std::u16string ToU16(const LUnicodeString& text)
{
    std::u16string result;
    const LWChar* data = text.Data();
    for (unsigned int i = 0; i < text.Length(); ++i)
    {
        result.push_back(static_cast<char16_t>(data[i]));
    }
    return result;
}

std::u16string RawText(const unsigned char* block, std::uint32_t offset)
{
    std::u16string text;
    for (std::uint64_t position = offset;; position += 2)
    {
        const std::uint16_t unit = ReadU16(block + position);
        if (unit == 0)
        {
            return text;
        }
        text.push_back(static_cast<char16_t>(unit));
    }
}

std::string Describe(const LBaseException& exception)
{
    const auto* unicode = dynamic_cast<const LUnicodeStringException*>(&exception);
    if (unicode != nullptr)
    {
        return Utf16ToUtf8(ToU16(unicode->GetMessageText()));
    }
    const auto* message = dynamic_cast<const LMessageException*>(&exception);
    if (message != nullptr)
    {
        return message->GetMessageText();
    }
    if (dynamic_cast<const MultilanguageStringBlockReader::InvalidFormatException*>(&exception) != nullptr)
    {
        return "invalid string block";
    }
    LString name = LGetRunTimeClassName(typeid(exception));
    return name.Length() != 0 ? std::string(name.str()) : std::string("error");
}

LBuffer ToBuffer(const Bytes& bytes)
{
    return LBuffer(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

Bytes ToBytes(const LBuffer& buffer)
{
    const unsigned char* data = buffer.Data();
    return data ? Bytes(data, data + buffer.Size()) : Bytes();
}

bool EndsWith(const std::u16string& text, const std::u16string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string FormatId(std::uint32_t id)
{
    if (id == Wildcard)
    {
        return "*";
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", static_cast<unsigned>(id));
    return text;
}

FileKind DetectKind(const Bytes& file)
{
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z')
    {
        return FileKind::Executable;
    }
    if (file.size() >= 4 && ReadU32(file.data()) == OverlaySignature)
    {
        return FileKind::Overlay;
    }
    return FileKind::Block;
}

bool ExamineOverlay(const Bytes& file, std::vector<OverlayEntryInfo>& entries, std::vector<Bytes>* contents,
                    std::string& error)
{
    entries.clear();
    if (contents)
    {
        contents->clear();
    }
    const Bytes image = DetectKind(file) == FileKind::Overlay ? WrapInImage(file) : file;
    if (image.size() > 0xFFFFFFFFull)
    {
        error = "files of 4 GB or more are not supported";
        return false;
    }
    try
    {
        const LPtrRef<OverlayImage> source(new BufferOverlayImage(ToBuffer(image)));
        const OverlayContent content(source);
        const OverlayContent::Names& names = content.GetNames();
        for (unsigned int i = 0; i < names.GetCount(); ++i)
        {
            const NameOverlay& name = *names[i];
            for (unsigned int j = 0; j < name.GetPlatforms().GetCount(); ++j)
            {
                const PlatformOverlay& platform = *name.GetPlatforms()[j];
                for (unsigned int k = 0; k < platform.GetLanguages().GetCount(); ++k)
                {
                    const LanguageOverlay& language = *platform.GetLanguages()[k];
                    OverlayEntryInfo info;
                    info.name = ToU16(name.GetName());
                    info.platform = platform.GetPlatform();
                    info.language = language.GetLanguage();
                    info.size = language.GetSize();
                    info.storedSize = language.GetStoredSize();
                    info.fileOffset = language.GetFileOffset();
                    const std::string label = Utf16ToUtf8(info.name) + " " + FormatId(info.platform) + " " +
                                              FormatId(info.language);
                    LBuffer stream;
                    try
                    {
                        stream = language.GetOverlay(content.GetBase());
                    }
                    catch (LBaseException& e)
                    {
                        error = label + ": " + Describe(e);
                        return false;
                    }
                    if (EndsWith(info.name, u".msg"))
                    {
                        MultilanguageStringBlockReader reader;
                        try
                        {
                            reader.AddBlock(stream);
                        }
                        catch (LBaseException& e)
                        {
                            error = label + ": " + Describe(e);
                            return false;
                        }
                    }
                    entries.push_back(info);
                    if (contents)
                    {
                        contents->push_back(ToBytes(stream));
                    }
                }
            }
        }
    }
    catch (LBaseException& e)
    {
        error = Describe(e);
        return false;
    }
    return true;
}

bool ExamineBlock(const Bytes& block, StringTable& table, std::string& error,
                  std::vector<std::string>& problems)
{
    table = StringTable();
    if (block.size() > 0xFFFFFFFFull)
    {
        error = "files of 4 GB or more are not supported";
        return false;
    }
    MultilanguageStringBlockReader reader;
    try
    {
        reader.AddBlock(ToBuffer(block));
    }
    catch (LBaseException& e)
    {
        error = Describe(e);
        return false;
    }
    // The block is valid: every offset followed below lies inside it.
    const unsigned char* data = block.data();
    const std::uint32_t languages = ReadU32(data);
    const std::uint32_t languageCount = ReadU32(data + languages);
    for (std::uint32_t i = 0; i < languageCount; ++i)
    {
        const unsigned char* descriptor = data + languages + 4 + 12ull * i;
        Language language;
        language.id = ReadU32(descriptor);
        language.englishName = RawText(data, ReadU32(descriptor + 4));
        language.nativeName = RawText(data, ReadU32(descriptor + 8));
        table.languages.push_back(language);
    }
    const std::uint32_t strings = ReadU32(data + 4);
    const std::uint32_t stringCount = ReadU32(data + strings);
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < stringCount; ++i)
    {
        const unsigned char* descriptor = data + strings + 4 + 8ull * i;
        StringEntry entry;
        entry.id = ReadU32(descriptor);
        const std::uint32_t translations = ReadU32(descriptor + 4);
        const std::uint32_t count = ReadU32(data + translations);
        for (std::uint32_t k = 0; k < count; ++k)
        {
            const unsigned char* translation = data + translations + 4 + 8ull * k;
            Translation item;
            item.language = ReadU32(translation);
            item.text = RawText(data, ReadU32(translation + 4));
            entry.translations.push_back(item);
        }
        if (!seen.insert(entry.id).second)
        {
            problems.push_back("string " + FormatId(entry.id) +
                               " occurs more than once; only the first is found");
            continue;
        }
        const Translation* english = nullptr;
        for (const Translation& item : entry.translations)
        {
            english = item.language == LanguageEnglishUs && english == nullptr ? &item : english;
        }
        if (english == nullptr)
        {
            problems.push_back("string " + FormatId(entry.id) + " has no English (United States) text");
        }
        else
        {
            for (const Translation& item : entry.translations)
            {
                if (item.language == LanguageEnglishUs)
                {
                    continue;
                }
                const std::string problem = CompareTokens(item.language, english->text, item.text);
                if (!problem.empty())
                {
                    problems.push_back("string " + FormatId(entry.id) + " language " +
                                       FormatId(item.language) + ": " + problem);
                }
            }
        }
        table.strings.push_back(entry);
    }
    return true;
}

bool CompareWithManifest(const Bytes& file, const std::vector<ManifestEntry>& manifest,
                         const std::string& base, std::string& error)
{
    std::vector<OverlayEntryInfo> entries;
    std::vector<Bytes> contents;
    if (!ExamineOverlay(file, entries, &contents, error))
    {
        return false;
    }
    if (entries.size() != manifest.size())
    {
        error = "the overlay holds " + std::to_string(entries.size()) + " streams, the manifest lists " +
                std::to_string(manifest.size());
        return false;
    }
    for (const ManifestEntry& expected : manifest)
    {
        std::u16string name;
        Utf8ToUtf16(expected.name, name);
        const std::string label =
            expected.name + " " + FormatId(expected.platform) + " " + FormatId(expected.language);
        std::size_t found = entries.size();
        for (std::size_t i = 0; i < entries.size() && found == entries.size(); ++i)
        {
            if (entries[i].name == name && entries[i].platform == expected.platform &&
                entries[i].language == expected.language)
            {
                found = i;
            }
        }
        if (found == entries.size())
        {
            error = label + ": missing from the overlay";
            return false;
        }
        Bytes source;
        std::vector<std::string> warnings;
        if (!LoadManifestSource(expected, base, source, error, warnings))
        {
            return false;
        }
        if (source != contents[found])
        {
            error = label + ": differs from its source " + expected.source;
            return false;
        }
    }
    return true;
}

void PrintOverlay(std::ostream& out, const std::vector<OverlayEntryInfo>& entries)
{
    out << "name\tplatform\tlanguage\tsize\tstored\toffset\n";
    for (const OverlayEntryInfo& entry : entries)
    {
        out << Utf16ToUtf8(entry.name) << '\t' << FormatId(entry.platform) << '\t' << FormatId(entry.language)
            << '\t' << entry.size << '\t' << entry.storedSize << '\t' << entry.fileOffset << '\n';
    }
}

void PrintBlock(std::ostream& out, const StringTable& table, bool texts)
{
    out << table.languages.size() << " languages, " << table.strings.size() << " strings\n";
    for (const Language& language : table.languages)
    {
        std::size_t count = 0;
        for (const StringEntry& entry : table.strings)
        {
            for (const Translation& translation : entry.translations)
            {
                count += translation.language == language.id ? 1 : 0;
            }
        }
        out << FormatId(language.id) << '\t' << Utf16ToUtf8(language.englishName) << '\t'
            << Utf16ToUtf8(language.nativeName) << '\t' << count << " texts\n";
    }
    if (texts)
    {
        for (const StringEntry& entry : table.strings)
        {
            for (const Translation& translation : entry.translations)
            {
                out << FormatId(entry.id) << '\t' << FormatId(translation.language) << '\t'
                    << Utf16ToUtf8(Escape(translation.text)) << '\n';
            }
        }
    }
}

} // namespace ResTool
