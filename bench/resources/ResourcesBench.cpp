// Start-up cost of the resources against a bare inflate of the same stream, and the cost of one
// string lookup. Prints `<name>: <value> (target <op> <value>)` lines.
//
//   resources_bench [<executable with overlay>]
//
// Without an argument the benchmark places the shipped overlay behind a copy of itself.
#include "resources/portable/MultilanguageStringBlockReader.h"
#include "resources/portable/OverlayManager.h"
#include "resources/portable/ResourceFormat.h"
#include "tools/res/Examine.h"
#include "tools/res/Manifest.h"
#include "tools/res/ResWriter.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

// Times a start-up from the overlay, from opening the file to the first string, against a plain
// zlib inflate of the same stored bytes, and then times repeated lookups. main takes the
// executable's path from the argument or from PrepareExecutable and finds the Strings.msg stream
// in it. Each round then measures the inflate, the start-up and the file mapping in turn, and the
// medians of the rounds become the printed ratios. The two small structs here stand in for the
// application and its settings when the reader selects a default language.
struct BenchApplication
{
    static bool IsGuiAvailable() { return true; }
#ifdef _WIN32
    static unsigned int GetUserDefaultLanguage()
    {
        return GetUserDefaultLangID();
    }
    static unsigned int GetSystemDefaultLanguage()
    {
        return GetSystemDefaultLangID();
    }
#else
    // Fixed ids, German for the user and US English for the system, keep the selection independent
    // of the host's locale on other platforms.
    static unsigned int GetUserDefaultLanguage()
    {
        return 0x0407;
    }
    static unsigned int GetSystemDefaultLanguage()
    {
        return 0x0409;
    }
#endif
};

struct BenchConfig
{
    std::map<std::u16string, unsigned int> values;
    // Every name reads as 0 and writes are dropped, so a language chosen in one round cannot
    // influence the next.
    unsigned int GetInteger(LUnicodeString) { return 0; }
    void SetInteger(LUnicodeString, unsigned int) {}
};

// Copies one UTF-16 unit at a time, so a surrogate pair passes through as two units.
LUnicodeString Wide(const std::u16string& text)
{
    LUnicodeString result;
    LWChar* target = result.LockBuffer(static_cast<unsigned int>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        target[i] = static_cast<LWChar>(text[i]);
    }
    result.UnlockBuffer(static_cast<unsigned int>(text.size()));
    return result;
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Takes the samples by value, so sorting leaves the caller's vector in order. The vector must not
// be empty. For an even count this is the upper of the two middle values: 300 samples give index
// 150.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Volatile, so the compiler must perform each update and cannot discard the lookups whose lengths
// are added here.
volatile unsigned g_sink = 0;

// Builds the overlay from the manifest entries, appends it to a carrier image in memory and writes
// the result to the temporary directory. The path is already set when the final write fails, so
// callers must go by the return value.
bool PrepareExecutable(const std::string& source, std::string& path)
{
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ResTool::Bytes file;
    if (!ResTool::ReadFile(std::filesystem::path(self).u8string(), file))
    {
        return false;
    }
#else
    ResTool::Bytes file = ResTool::WrapInImage(ResTool::Bytes());
#endif
    std::vector<ResTool::ManifestEntry> manifest;
    std::string error;
    if (!ResTool::ParseManifest(source + "/res/overlay.txt", manifest, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::vector<ResTool::OverlayStream> streams;
    for (const ResTool::ManifestEntry& entry : manifest)
    {
        ResTool::OverlayStream stream;
        std::vector<std::string> warnings;
        if (!ResTool::LoadManifestSource(entry, source, stream.data, error, warnings))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        ResTool::Utf8ToUtf16(entry.name, stream.name);
        stream.platform = entry.platform;
        stream.language = entry.language;
        stream.compress = entry.compress;
        streams.push_back(stream);
    }
    ResTool::Bytes overlay;
    // The order matters: the carrier is only touched once the overlay has been built, and both
    // steps report through the same error string.
    if (!ResTool::BuildOverlay(streams, overlay, error) || !ResTool::PlaceOverlay(file, overlay, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    path = (std::filesystem::temp_directory_path() / "kelvarn-resources-bench.exe").u8string();
    return ResTool::WriteFile(path, file);
}

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    if (argc > 1)
    {
        path = argv[1];
    }
    else if (!PrepareExecutable(KELVARN_SOURCE_DIR, path))
    {
        std::fprintf(stderr, "resources_bench: cannot prepare the executable\n");
        return 1;
    }
    const LUnicodeString widePath = Wide(std::filesystem::u8path(path).u16string());
    const LUnicodeString stringsName = Wide(u"Strings.msg");

    // The stored stream, for the baseline.
    ResTool::Bytes file;
    std::vector<ResTool::OverlayEntryInfo> entries;
    std::string error;
    if (!ResTool::ReadFile(path, file) || !ResTool::ExamineOverlay(file, entries, nullptr, error))
    {
        std::fprintf(stderr, "resources_bench: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const ResTool::OverlayEntryInfo* strings = nullptr;
    for (const auto& entry : entries)
    {
        // There is no break, so the last entry of that name wins. The pointer refers into entries,
        // which must stay unchanged while it is used.
        strings = entry.name == u"Strings.msg" ? &entry : strings;
    }
    if (strings == nullptr)
    {
        std::fprintf(stderr, "resources_bench: no Strings.msg in %s\n", path.c_str());
        return 1;
    }
    const ResTool::Bytes stored(file.begin() + strings->fileOffset,
                                file.begin() + strings->fileOffset + strings->storedSize);
    std::vector<unsigned char> inflated(strings->size);

    const int rounds = 300;
    std::vector<double> startup;
    std::vector<double> baseline;
    std::vector<double> mapping;
    unsigned int selected = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // Interleaved, so that both see the same machine state.
        auto begin = std::chrono::steady_clock::now();
        // uncompress reads this as the buffer's capacity and overwrites it with the number of
        // bytes produced, so it has to be set again in each round.
        uLongf length = strings->size;
        const int status =
            uncompress(inflated.data(), &length, stored.data(), static_cast<uLong>(stored.size()));
        baseline.push_back(Seconds(std::chrono::steady_clock::now() - begin));
        // Checked after the clock has been read, so the test is not part of the baseline.
        if (status != Z_OK || length != strings->size)
        {
            std::fprintf(stderr, "resources_bench: baseline inflate failed\n");
            return 1;
        }

        begin = std::chrono::steady_clock::now();
        {
            OverlayManager manager;
            manager.Initialize(widePath, ResourceFormat::PlatformX64, 0x409);
            MultilanguageStringBlockReader reader;
            reader.AddBlock(manager.GetOverlay(stringsName));
            BenchConfig config;
            reader.SelectDefaultLanguage<BenchApplication>(config);
            selected = reader.GetDefaultLanguage();
            g_sink = g_sink + reader.LoadStringW(selected, 0x1000).Length();
        }
        startup.push_back(Seconds(std::chrono::steady_clock::now() - begin));

        // The operating system's share: opening, mapping and closing the file alone.
        begin = std::chrono::steady_clock::now();
        // Resetting the temporary at once puts the release of the file inside the measured span.
        OverlayImage::OpenFile(widePath).Reset();
        mapping.push_back(Seconds(std::chrono::steady_clock::now() - begin));
    }

    // One lookup: the string table is scanned linearly, so take the last id, in a language that
    // falls back to English.
    MultilanguageStringBlockReader reader;
    {
        OverlayManager manager;
        manager.Initialize(widePath, ResourceFormat::PlatformX64, 0x409);
        reader.AddBlock(manager.GetOverlay(stringsName));
    }
    ResTool::BlockContents contents;
    std::vector<std::string> problems;
    ResTool::ExamineBlock(ResTool::Bytes(inflated.begin(), inflated.end()), contents, error, problems);
    // An empty table falls back to 0x1000, the id that the start-up rounds load.
    const unsigned int lastId = contents.strings.empty() ? 0x1000 : contents.strings.back().id;
    const int lookups = 20000;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < lookups; ++i)
    {
        g_sink = g_sink + reader.LoadStringW(0x0011, lastId).Length();
    }
    // A mean over the whole loop, because one lookup is too short to time alone: 0.1 s in total
    // would give 5 us each.
    const double lookup = Seconds(std::chrono::steady_clock::now() - begin) / lookups;

    const double startupTime = Median(startup);
    const double baselineTime = Median(baseline);
    std::printf("resources_startup_us: %.1f (target info)\n", startupTime * 1e6);
    std::printf("resources_inflate_baseline_us: %.1f (target info)\n", baselineTime * 1e6);
    std::printf("resources_map_file_us: %.1f (target info)\n", Median(mapping) * 1e6);
    // With medians of 300 us for start-up, 100 us for mapping and 100 us for the inflate, this
    // prints 2.00, while the full ratio below prints 3.00.
    std::printf("resources_startup_without_map_ratio: %.2f (target info)\n",
                (startupTime - Median(mapping)) / baselineTime);
    std::printf("resources_startup_ratio: %.2f (target <= 2)\n", startupTime / baselineTime);
    std::printf("resources_loadstring_us: %.3f (target <= 5)\n", lookup * 1e6);
    std::printf("resources_loadstring_vs_inflate_ratio: %.4f (target <= 0.05)\n", lookup / baselineTime);
    std::printf("resources_selected_language: 0x%04X (target info)\n", selected);
    // A missed target shows only in the printed figures; the exit code 1 is kept for runs that
    // could not measure.
    return 0;
}
