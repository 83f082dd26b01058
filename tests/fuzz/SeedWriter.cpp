// Writes the valid seed inputs of the binary harnesses, laid out by the resource tool's writers (the
// overlays as the resource tests' fixtures are):
//     fuzz-seeds <corpus directory>
// writes <dir>/overlay/*, <dir>/overlay_file/* and <dir>/stringblock/*. The corpus in the tree was
// started from them; run it again after a change of the formats.
#include "tests/support/resources/OverlayImages.h"
#include "tools/res/ResWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using OverlayImages::Stream;
using ResTool::Bytes;

namespace
{

// Makes the parent folder on demand, so a harness directory missing from the corpus appears with
// its first seed.
bool Write(const std::string& path, const Bytes& bytes)
{
    // The error is ignored because a folder that could not be made shows up in the write below,
    // which then reports the path.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (!ResTool::WriteFile(path, bytes))
    {
        std::fprintf(stderr, "fuzz-seeds: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Builds the image wholly in memory first; when that fails, the reason is printed and no file is
// touched.
bool Overlay(const std::string& path, const std::vector<ResTool::OverlayStream>& streams,
             bool compressDirectory)
{
    Bytes image;
    std::string error;
    if (!OverlayImages::MakeImage(streams, compressDirectory, image, error))
    {
        std::fprintf(stderr, "fuzz-seeds: %s\n", error.c_str());
        return false;
    }
    return Write(path, image);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz-seeds <corpus directory>\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string help(200, 'h');
    // Two streams share the name Help and differ in their third value, 0x12 against 0x409, so the
    // name alone does not tell them apart.
    const std::vector<ResTool::OverlayStream> standard = {
        Stream(u"Help", 0x7FFFFFFF, 0x12, "<p>" + help + "</p>", true),
        Stream(u"Help", 0x7FFFFFFF, 0x409, "<p>help</p>", true), Stream(u"Data", 9, 0x409, "plain", false),
        Stream(u"Strings.msg", 0x7FFFFFFF, 0x7FFFFFFF, std::string(64, 's'), true)};
    bool ok = true;
    for (const char* harness : {"overlay", "overlay_file"})
    {
        const std::string dir = root + "/" + harness;
        // The call stands before the old value of ok, so a failed seed does not keep the later
        // ones from being written, while ok stays false once it has become so.
        ok = Overlay(dir + "/stored-directory.bin", standard, false) && ok;
        ok = Overlay(dir + "/compressed-directory.bin", standard, true) && ok;
        ok = Overlay(dir + "/one-stream.bin", {Stream(u"A", 9, 0x409, "x", false)}, false) && ok;
    }

    ResTool::StringTable table;
    table.languages = {
        {0x0409, u"English", u"English"}, {0x0005, u"Czech", u"Čeština"}, {0x0007, u"German", u"Deutsch"}};
    // The four strings have three, one, no and two texts for the three languages, so the block has
    // gaps and one id without a text.
    table.strings = {{0x1000, {{0x0005, u"Ano"}, {0x0409, u"Yes"}, {0x0007, u"Ja"}}},
                     {0x1001, {{0x0005, u"Zrušit"}}},
                     {0x1002, {}},
                     {0x4000, {{0x0409, u"Error %1!X!: %2"}, {0x0007, u"Fehler %1!X!: %2"}}}};
    ok = Write(root + "/stringblock/three-languages.bin", ResTool::BuildStringBlock(table)) && ok;
    ResTool::StringTable log;
    log.languages = {{0xFC09, u"English (log)", u"English (log)"}};
    log.strings = {{0x1007, {{0xFC09, u"Exit"}}}};
    ok = Write(root + "/stringblock/log-language.bin", ResTool::BuildStringBlock(log)) && ok;
    // 1 means that at least one seed failed; a wrong command line ends with 2 above.
    return ok ? 0 : 1;
}
