// A multilanguage string block, added to a reader that already holds a small valid block.
//
// Properties: a block the reader refuses leaves it exactly as it was (the valid block's texts and
// languages still answer); a block it accepts answers every lookup with a text that fits in the
// block, lists only languages it supports and keeps the valid block's texts for every id it does
// not hold itself.
#include "tests/fuzz/FuzzSupport.h"

#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/ResourceFormat.h"
#include "tools/res/ResWriter.h"

#include <vector>

using namespace ResourceFormat;

namespace
{

// Ids per input whose lookups are checked.
const unsigned int kMaximumIds = 32;

struct Known
{
    unsigned int language;
    unsigned int id;
    LUnicodeString text;
};

LBuffer g_valid;
std::vector<Known> g_known;

LBuffer ValidBlock()
{
    ResTool::StringTable table;
    table.languages = {{0x0409, u"English", u"English"}, {0x0407, u"German", u"Deutsch"}};
    table.strings = {{0x1000, {{0x0409, u"Yes"}, {0x0407, u"Ja"}}},
                     {0x1007, {{0x0409, u"Exit"}}},
                     {0x2000, {{0x0409, u"Process %1!d!: %2"}, {0x0407, u"Prozess %1!d!: %2"}}}};
    const ResTool::Bytes bytes = ResTool::BuildStringBlock(table);
    LBuffer block;
    block.Assign(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return block;
}

template <class Replaced> void CheckKnown(const MultilanguageStringBlockReader& reader, Replaced replaced)
{
    for (const Known& known : g_known)
    {
        if (!replaced(known.id))
        {
            FUZZ_CHECK(FuzzSupport::SameText(reader.LoadStringW(known.language, known.id), known.text));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_valid = ValidBlock();
    MultilanguageStringBlockReader reader;
    reader.AddBlock(g_valid);
    for (unsigned int language : {0x0409u, 0x0407u, 0x0005u})
    {
        for (unsigned int id : {0x1000u, 0x1007u, 0x2000u, 0x3000u})
        {
            g_known.push_back({language, id, reader.LoadStringW(language, id)});
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MultilanguageStringBlockReader reader;
    reader.AddBlock(g_valid);
    LBuffer block;
    block.Assign(data, static_cast<unsigned int>(size));
    try
    {
        reader.AddBlock(block);
    }
    catch (MultilanguageStringBlockReader::InvalidFormatException&)
    {
        FUZZ_CHECK(reader.GetBlockCount() == 1);
        CheckKnown(reader, [](unsigned int) { return false; });
        FUZZ_CHECK(reader.IsLanguageSupported(0x0407) && !reader.IsLanguageSupported(0x0005));
        return 0;
    }
    FUZZ_CHECK(reader.GetBlockCount() == 2);
    const std::uint64_t maximumLength = size / 2;

    LArray<unsigned int, unsigned int&, 16> languages;
    reader.GetLanguageSet(languages);
    for (unsigned int i = 0; i < languages.GetCount() && i < kMaximumIds; ++i)
    {
        FUZZ_CHECK(reader.IsLanguageSupported(languages[i]));
        FUZZ_CHECK(reader.GetLanguageName(languages[i]).Length() <= maximumLength + 16);
    }

    // The ids of the new block, as its string table lists them (validation proved it in bounds).
    std::vector<unsigned int> ids;
    const std::uint32_t table = ReadU32(data + 4);
    FUZZ_CHECK(FitsIn(table, 4, size));
    const std::uint32_t count = ReadU32(data + table);
    FUZZ_CHECK(FitsIn(table + 4ull, BlockStringDescriptorSize * static_cast<std::uint64_t>(count), size));
    for (std::uint32_t i = 0; i < count && i < kMaximumIds; ++i)
    {
        ids.push_back(ReadU32(data + table + 4 + BlockStringDescriptorSize * i));
    }
    for (unsigned int id : ids)
    {
        for (unsigned int i = 0; i < languages.GetCount() && i < 4; ++i)
        {
            FUZZ_CHECK(reader.LoadStringW(languages[i], id).Length() <= maximumLength);
        }
        FUZZ_CHECK(reader.LoadStringW(0x0005, id).Length() <= maximumLength);
    }
    // The valid block still answers for the ids the new one does not hold.
    CheckKnown(reader,
               [&reader, &block](unsigned int id)
               {
                   LUnicodeString text;
                   try
                   {
                       reader.FindString(text, block, 0x0409, id);
                       return true;
                   }
                   catch (MultilanguageStringBlockReader::StringNotFoundException&)
                   {
                       return false;
                   }
               });
    return 0;
}
