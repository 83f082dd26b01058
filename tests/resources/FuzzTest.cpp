// Mutated overlays and string blocks: whatever the bytes, the readers either reject them with
// their format errors or answer lookups, and never read outside the data (the sanitizers of the
// host build check every access).
#include "tests/resources/Fixtures.h"

#include <gtest/gtest.h>

using namespace Fixtures;

namespace
{

// A small deterministic generator, so that a failure reproduces.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint32_t Next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(m_state >> 33);
    }
    std::uint32_t Below(std::uint32_t limit) { return limit ? Next() % limit : 0; }

private:
    std::uint64_t m_state;
};

// Damages a few bytes: random bytes, an interesting 32-bit value at a random place, or a cut.
void Mutate(Bytes& bytes, Random& random, std::size_t protectedPrefix)
{
    static const std::uint32_t kValues[] = {
        0, 1, 3, 4, 23, 24, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu};
    const unsigned count = 1 + random.Below(4);
    for (unsigned n = 0; n < count && bytes.size() > protectedPrefix + 4; ++n)
    {
        const std::size_t span = bytes.size() - protectedPrefix;
        const std::size_t at = protectedPrefix + random.Below(static_cast<std::uint32_t>(span));
        switch (random.Below(4))
        {
        case 0:
            bytes[at] = static_cast<unsigned char>(random.Next());
            break;
        case 1:
            bytes[at] ^= static_cast<unsigned char>(1u << random.Below(8));
            break;
        case 2:
            if (at + 4 <= bytes.size())
            {
                Put32(bytes, at, kValues[random.Below(sizeof(kValues) / sizeof(kValues[0]))]);
            }
            break;
        default:
            bytes.resize(at);
            break;
        }
    }
}

TEST(Fuzz, MutatedOverlaysStayInBounds)
{
    const std::vector<Bytes> seeds = {MakeImage(StandardStreams(), false),
                                      MakeImage(StandardStreams(), true)};
    Random random(20261218);
    unsigned rejected = 0;
    unsigned accepted = 0;
    for (unsigned iteration = 0; iteration < 4000; ++iteration)
    {
        Bytes image = seeds[iteration % seeds.size()];
        // Most mutations go to the overlay; every eighth also touches the PE headers.
        Mutate(image, random, iteration % 8 == 0 ? 0 : kImageEnd);
        try
        {
            const LPtrRef<OverlayContent> content = Parse(image);
            ++accepted;
            const OverlayContent::Names& names = content->GetNames();
            for (unsigned int i = 0; i < names.GetCount(); ++i)
            {
                for (const unsigned platform : {9u, 0xFFFFu})
                {
                    for (const unsigned language : {0x12u, 0x409u, 0x7u})
                    {
                        try
                        {
                            content->GetOverlay(names[i]->GetName(), platform, language);
                        }
                        catch (LUnicodeStringException&)
                        {
                        }
                    }
                }
            }
        }
        catch (LUnicodeStringException&)
        {
            ++rejected;
        }
    }
    // Both paths were exercised.
    EXPECT_GT(rejected, 100u);
    EXPECT_GT(accepted, 100u);
}

TEST(Fuzz, MutatedBlocksStayInBounds)
{
    const Bytes seed = ResTool::BuildStringBlock(MakeTable(
        {0x0005, 0x0409, 0x0007}, {Entry(0x1000, {{0x0005, u"Ano"}, {0x0409, u"Yes"}, {0x0007, u"Ja"}}),
                                   Entry(0x1001, {{0x0005, u"Zrušit"}}), Entry(0x1002, {})}));
    // The language table starts at 8 and the string table at 1032: keep the mutations on the
    // parts that hold offsets and texts.
    Random random(4242);
    unsigned rejected = 0;
    unsigned accepted = 0;
    for (unsigned iteration = 0; iteration < 4000; ++iteration)
    {
        Bytes block = seed;
        if (iteration % 2 == 0)
        {
            Mutate(block, random, 1032);
        }
        else
        {
            // Header and language table.
            Bytes head(block.begin(), block.begin() + 64);
            Mutate(head, random, 0);
            std::copy(head.begin(), head.end(), block.begin());
        }
        MultilanguageStringBlockReader reader;
        try
        {
            reader.AddBlock(ToBuffer(block));
            ++accepted;
        }
        catch (MultilanguageStringBlockReader::InvalidFormatException&)
        {
            ++rejected;
            continue;
        }
        for (const unsigned language : {0x0005u, 0x0409u, 0x0007u, 0x000Cu})
        {
            for (unsigned id = 0x0FFF; id <= 0x1003; ++id)
            {
                reader.LoadStringW(language, id);
            }
            if (reader.IsLanguageSupported(language))
            {
                reader.GetLanguageName(language);
            }
        }
        LArray<unsigned int, unsigned int&, 16> languages;
        reader.GetLanguageSet(languages);
    }
    EXPECT_GT(rejected, 100u);
    EXPECT_GT(accepted, 100u);
}

} // namespace
