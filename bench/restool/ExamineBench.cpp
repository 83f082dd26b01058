// What `kelvarn-res verify` and `list` cost on string blocks whose strings share one translation
// table whose translations share one text, against the validation of the same block by the
// executable's reader in the same run (which grows with the block's size). Prints
// `<name>: <value> (target <op> <value>)` lines.
#include "bench/support/Timing.h"
#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/ResourceFormat.h"
#include "tools/res/Examine.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using ResTool::Bytes;

// `strings` strings share one table of `translations` translations (English first, then the
// log-file English) that share one text of `length` units: the layout of the regression block.
Bytes SharedBlock(std::uint32_t strings, std::uint32_t translations, std::uint32_t length)
{
    const std::uint32_t stringTable = 8 + 4;
    const std::uint32_t table = stringTable + 4 + 8 * strings;
    const std::uint32_t text = table + 4 + 8 * translations;
    Bytes block(text + 2 * length + 2, 0);
    ResourceFormat::WriteU32(block.data(), 8);
    ResourceFormat::WriteU32(block.data() + 4, stringTable);
    ResourceFormat::WriteU32(block.data() + stringTable, strings);
    for (std::uint32_t i = 0; i < strings; ++i)
    {
        ResourceFormat::WriteU32(block.data() + stringTable + 4 + 8 * i, 0x1000 + i);
        ResourceFormat::WriteU32(block.data() + stringTable + 8 + 8 * i, table);
    }
    ResourceFormat::WriteU32(block.data() + table, translations);
    for (std::uint32_t k = 0; k < translations; ++k)
    {
        ResourceFormat::WriteU32(block.data() + table + 4 + 8 * k, k == 0 ? 0x0409 : 0xFC09);
        ResourceFormat::WriteU32(block.data() + table + 8 + 8 * k, text);
    }
    for (std::uint32_t u = 0; u < length; ++u)
    {
        ResourceFormat::WriteU16(block.data() + text + 2 * u, u % 64 == 0 ? '%' : 'x');
    }
    return block;
}

std::size_t g_sink = 0;

// Median seconds of the reader's validation and of the tool's verify and list, in alternation.
struct Costs
{
    double reader;
    double verify;
    double list;
};

Costs Measure(const Bytes& block)
{
    const auto series = BenchTiming::Alternate(
        2, 9,
        {[&]
         {
             MultilanguageStringBlockReader reader;
             reader.AddBlock(LBuffer(block.data(), static_cast<unsigned int>(block.size())));
             g_sink += reader.GetBlockCount();
         },
         [&]
         {
             ResTool::BlockContents contents;
             std::string error;
             std::vector<std::string> problems;
             std::vector<std::string> warnings;
             ResTool::ExamineBlock(block, contents, error, problems, &warnings);
             g_sink += problems.size() + warnings.size() + contents.strings.size();
         },
         [&]
         {
             ResTool::BlockContents contents;
             std::string error;
             std::vector<std::string> problems;
             ResTool::ExamineBlock(block, contents, error, problems);
             std::ostringstream out;
             ResTool::PrintBlock(out, contents, false);
             g_sink += out.str().size();
         }});
    return {BenchTiming::Median(series[0]), BenchTiming::Median(series[1]), BenchTiming::Median(series[2])};
}

} // namespace

int main()
{
    std::ifstream in(KELVARN_SOURCE_DIR "/tests/resources/regressions/stringblock-shared-tables.bin",
                     std::ios::binary);
    const Bytes finding((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (finding.empty())
    {
        std::fprintf(stderr, "restool bench: the regression block is missing\n");
        return 1;
    }
    // The regression block (14 KB: 400 strings, 400 translations, 4,000 units) and one ten times
    // its size in every part.
    const Bytes large = SharedBlock(4000, 4000, 40000);
    const Costs small = Measure(finding);
    const Costs big = Measure(large);
    std::printf("restool_block_bytes: %zu and %zu (target info)\n", finding.size(), large.size());
    std::printf("restool_reader_us: %.1f and %.1f (target info)\n", small.reader * 1e6, big.reader * 1e6);
    std::printf("restool_verify_us: %.1f and %.1f (target info)\n", small.verify * 1e6, big.verify * 1e6);
    std::printf("restool_verify_vs_reader_ratio: %.1f (target <= 20)\n", big.verify / big.reader);
    std::printf("restool_list_vs_reader_ratio: %.1f (target <= 20)\n", big.list / big.reader);
    // Linear: ten times the block, about ten times the cost (the shared parts cost strings ×
    // translations × length, a thousand times, when examined per record).
    std::printf("restool_verify_growth_for_10x_block: %.1f (target <= 20)\n", big.verify / small.verify);
    std::printf("restool_sink: %zu (target info)\n", g_sink % 10);
    return 0;
}
