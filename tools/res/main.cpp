// kelvarn-res: builds, appends, lists, verifies and extracts the resources of the executable.
#include "tools/res/Examine.h"
#include "tools/res/Manifest.h"
#include "tools/res/ResWriter.h"
#include "tools/res/StringSource.h"

#include "resources/portable/ResourceFormat.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

using namespace ResTool;

namespace
{

// Runs one resource command per call: the first argument picks it, the rest are parsed once into a
// shared set of positionals and options, and one function per command does the work and returns
// the exit code. Building commands turn a manifest into streams, the streams into overlay bytes,
// and examine the result before anything is written to disk. Reading commands load the whole file
// into memory, and those that accept both kinds first ask whether it is a string block or carries
// an overlay. Results go to standard output, while warnings and errors go to standard error. No
// state outlives a command, so each one checks its own arguments and loads its own input.
const char* const kUsage =
    "usage:\n"
    "  kelvarn-res compile-strings <dir> -o <block>      compile string sources into a string block\n"
    "  kelvarn-res check-strings <dir>                   check string sources without writing\n"
    "  kelvarn-res build-overlay <manifest> -o <file>    write the overlay on its own\n"
    "  kelvarn-res append <exe> <manifest> [-o <out>]    build the overlay and place it behind the image\n"
    "  kelvarn-res list <file> [--texts]                 list an executable's overlay, an overlay or a "
    "block\n"
    "  kelvarn-res verify <file> [--manifest <manifest>] check an overlay or a block as the executable does\n"
    "  kelvarn-res extract <file> <name> [--platform <id>] [--language <id>] -o <out>\n"
    "                                                    write one stream of an overlay\n"
    "  kelvarn-res extract-strings <file> -d <dir>       write a block (or an overlay's Strings.msg) as "
    "sources\n"
    "options:\n"
    "  --base <dir>   directory that relative paths of the manifest start from (default: current)\n"
    "ids are written 0x0409 or 1033; * is the wildcard 0x7FFFFFFF.\n";

// The command line after the command name, filled by ParseArguments. It is shared by all commands,
// so each command checks for itself that the positionals and options it needs are there.
struct Arguments
{
    std::vector<std::string> positional;
    // Keyed by the option as it is typed, dashes included, such as "-o" or "--base". An option
    // given twice keeps its last value.
    std::map<std::string, std::string> options;
    // Kept apart from the options because --texts is a plain switch and takes no value.
    bool texts = false;
};

// Sorts the arguments into switch, options with a value, and positionals, in any order. It does
// not know the command, so an option that the command never asks for is accepted here without a
// message. On failure it has already printed the reason, and main only returns 2.
bool ParseArguments(int argc, char** argv, Arguments& arguments)
{
    // Starts at 2 because argv[0] is the program and argv[1] the command, which main has already
    // taken.
    for (int i = 2; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--texts")
        {
            arguments.texts = true;
        }
        else if (argument == "-o" || argument == "-d" || argument == "--base" || argument == "--manifest" ||
                 argument == "--platform" || argument == "--language")
        {
            if (i + 1 >= argc)
            {
                std::cerr << "kelvarn-res: " << argument << " needs a value\n";
                return false;
            }
            // Takes the next argument as the value whatever it looks like, and the increment keeps
            // the loop from reading it again. For "-o out.bin --texts", out.bin is stored under
            // "-o" and the loop goes on at --texts.
            arguments.options[argument] = argv[++i];
        }
        else if (argument.size() > 1 && argument[0] == '-')
        {
            // The length test above lets a lone "-" through as a positional; anything longer that
            // starts with a dash and was not matched before is rejected, so a mistyped option
            // cannot pass for a file name.
            std::cerr << "kelvarn-res: unknown option " << argument << "\n";
            return false;
        }
        else
        {
            arguments.positional.push_back(argument);
        }
    }
    return true;
}

// Returns an empty string both for an option that is absent and for one given an empty value. The
// callers rely on this and test empty() to mean "not given".
std::string Option(const Arguments& arguments, const std::string& name)
{
    const auto found = arguments.options.find(name);
    return found == arguments.options.end() ? std::string() : found->second;
}

// Prints the message and returns exit code 1, so that a command can report and leave in one
// statement. Wrong arguments for a known command also end here, with the usage line of that
// command as the message.
int Fail(const std::string& message)
{
    std::cerr << "kelvarn-res: " << message << "\n";
    return 1;
}

void PrintDiagnostics(const Diagnostics& diagnostics)
{
    for (const std::string& warning : diagnostics.warnings)
    {
        std::cerr << "warning: " << warning << "\n";
    }
    for (const std::string& error : diagnostics.errors)
    {
        std::cerr << "error: " << error << "\n";
    }
}

// Reports a failed read itself, so callers return 1 directly; going through Fail as well would
// print a second message.
bool Load(const std::string& path, Bytes& data)
{
    if (!ReadFile(path, data))
    {
        std::cerr << "kelvarn-res: " << path << ": cannot be read\n";
        return false;
    }
    return true;
}

// Turns a manifest into overlay bytes: parse the entries, load the source of each, then build all
// streams together. The first error stops the work and is printed here, so callers just return 1.
// Warnings are printed and do not stop it. The streams are handed over in manifest order.
bool BuildFromManifest(const std::string& manifestPath, const std::string& base, Bytes& overlay)
{
    std::vector<ManifestEntry> entries;
    std::string error;
    if (!ParseManifest(manifestPath, entries, error))
    {
        std::cerr << "kelvarn-res: " << error << "\n";
        return false;
    }
    std::vector<OverlayStream> streams;
    for (const ManifestEntry& entry : entries)
    {
        OverlayStream stream;
        std::vector<std::string> warnings;
        if (!LoadManifestSource(entry, base, stream.data, error, warnings))
        {
            // The error of a source is prefixed with the manifest and the line of its entry, so
            // that the message leads to the line that asked for the source.
            std::cerr << "kelvarn-res: " << manifestPath << ":" << entry.line << ": " << error << "\n";
            return false;
        }
        for (const std::string& warning : warnings)
        {
            std::cerr << "warning: " << warning << "\n";
        }
        if (!Utf8ToUtf16(entry.name, stream.name))
        {
            std::cerr << "kelvarn-res: " << manifestPath << ":" << entry.line
                      << ": the name is not valid UTF-8\n";
            return false;
        }
        stream.platform = entry.platform;
        stream.language = entry.language;
        stream.compress = entry.compress;
        streams.push_back(stream);
    }
    if (!BuildOverlay(streams, overlay, error))
    {
        std::cerr << "kelvarn-res: " << error << "\n";
        return false;
    }
    return true;
}

// Serves both compile-strings and check-strings. With write false it does the same loading and
// checking, but needs no -o and stops short of building the block.
int CompileStrings(const Arguments& arguments, bool write)
{
    if (arguments.positional.size() != 1 || (write && Option(arguments, "-o").empty()))
    {
        return Fail(write ? "compile-strings <dir> -o <block>" : "check-strings <dir>");
    }
    StringTable table;
    Diagnostics diagnostics;
    const bool ok = LoadStringSources(arguments.positional[0], table, diagnostics);
    // Printed before the result is looked at, because a successful load can still have warnings.
    PrintDiagnostics(diagnostics);
    if (!ok)
    {
        return 1;
    }
    if (write)
    {
        const Bytes block = BuildStringBlock(table);
        if (!WriteFile(Option(arguments, "-o"), block))
        {
            return Fail(Option(arguments, "-o") + ": cannot be written");
        }
    }
    std::cout << table.languages.size() << " languages, " << table.strings.size() << " strings\n";
    return 0;
}

// Writes an overlay without an executable. Unlike append, it has no default target, so -o is
// required.
int BuildOverlayCommand(const Arguments& arguments)
{
    if (arguments.positional.size() != 1 || Option(arguments, "-o").empty())
    {
        return Fail("build-overlay <manifest> -o <file>");
    }
    Bytes overlay;
    if (!BuildFromManifest(arguments.positional[0], Option(arguments, "--base"), overlay))
    {
        return 1;
    }
    std::vector<OverlayEntryInfo> entries;
    std::string error;
    // Reads the bytes back from memory before the file is written, so a failure here leaves an
    // existing output file as it was. The null pointer says that only the entries are wanted, not
    // the stream contents.
    if (!ExamineOverlay(overlay, entries, nullptr, error))
    {
        return Fail("the written overlay does not verify: " + error);
    }
    if (!WriteFile(Option(arguments, "-o"), overlay))
    {
        return Fail(Option(arguments, "-o") + ": cannot be written");
    }
    return 0;
}

// Works on a copy of the executable in memory: load, build, place, examine, and only then touch
// the disk. A failure in any of the first four steps leaves the executable unchanged.
int Append(const Arguments& arguments)
{
    if (arguments.positional.size() != 2)
    {
        return Fail("append <exe> <manifest> [-o <out>]");
    }
    const std::string exe = arguments.positional[0];
    // Without -o the executable is replaced in place; with -o the input file stays as it is.
    const std::string output = Option(arguments, "-o").empty() ? exe : Option(arguments, "-o");
    Bytes file;
    if (!Load(exe, file))
    {
        return 1;
    }
    Bytes overlay;
    if (!BuildFromManifest(arguments.positional[1], Option(arguments, "--base"), overlay))
    {
        return 1;
    }
    std::string error;
    if (!PlaceOverlay(file, overlay, error))
    {
        return Fail(exe + ": " + error);
    }
    std::vector<OverlayEntryInfo> entries;
    // Examines the whole file, image and overlay together, and so checks the overlay where it was
    // placed and not only its own bytes.
    if (!ExamineOverlay(file, entries, nullptr, error))
    {
        return Fail("the overlay does not verify: " + error);
    }
    // Write beside the target and rename, so that a failure never leaves half an executable.
    const std::string temporary = output + ".res-tmp";
    // The temporary name is the target plus a suffix, as in app.exe.res-tmp for app.exe. This puts
    // it in the same directory, so the rename does not have to move data between file systems.
    if (!WriteFile(temporary, file))
    {
        return Fail(temporary + ": cannot be written");
    }
    std::error_code code;
    // The replaced file keeps its permissions (the executable bit, on the build machine).
    const auto permissions = std::filesystem::status(std::filesystem::u8path(exe), code).permissions();
    // Permissions come from the input executable, also when -o names another target. If they
    // cannot be read, the step is skipped and the file still goes into place; the rename below
    // sets the code anew, so only its own result decides success.
    if (!code)
    {
        std::filesystem::permissions(std::filesystem::u8path(temporary), permissions, code);
    }
    std::filesystem::rename(std::filesystem::u8path(temporary), std::filesystem::u8path(output), code);
    if (code)
    {
        // Removes the temporary file so that a failed replacement leaves nothing behind. The call
        // overwrites the code, which is no longer needed because the message does not use it.
        std::filesystem::remove(std::filesystem::u8path(temporary), code);
        return Fail(output + ": cannot be replaced");
    }
    std::cout << output << ": overlay of " << overlay.size() << " bytes, " << entries.size() << " streams\n";
    return 0;
}

// Prints what a file holds. The --texts switch matters only for a string block; for an overlay the
// entries are listed in the same way with or without it.
int List(const Arguments& arguments)
{
    if (arguments.positional.size() != 1)
    {
        return Fail("list <file> [--texts]");
    }
    Bytes file;
    if (!Load(arguments.positional[0], file))
    {
        return 1;
    }
    std::string error;
    if (DetectKind(file) == FileKind::Block)
    {
        BlockContents contents;
        std::vector<std::string> problems;
        if (!ExamineBlock(file, contents, error, problems))
        {
            return Fail(arguments.positional[0] + ": " + error);
        }
        PrintBlock(std::cout, contents, arguments.texts);
        return 0;
    }
    std::vector<OverlayEntryInfo> entries;
    if (!ExamineOverlay(file, entries, nullptr, error))
    {
        return Fail(arguments.positional[0] + ": " + error);
    }
    PrintOverlay(std::cout, entries);
    return 0;
}

// Checks a block on its own, or an overlay together with the string blocks inside it and, on
// request, against a manifest. Warnings are printed but leave the exit code at 0; a problem makes
// it 1.
int Verify(const Arguments& arguments)
{
    if (arguments.positional.size() != 1)
    {
        return Fail("verify <file> [--manifest <manifest>]");
    }
    const std::string path = arguments.positional[0];
    Bytes file;
    if (!Load(path, file))
    {
        return 1;
    }
    std::string error;
    if (DetectKind(file) == FileKind::Block)
    {
        BlockContents contents;
        std::vector<std::string> problems;
        std::vector<std::string> warnings;
        if (!ExamineBlock(file, contents, error, problems, &warnings))
        {
            return Fail(path + ": " + error);
        }
        for (const std::string& warning : warnings)
        {
            std::cerr << "warning: " << path << ": " << warning << "\n";
        }
        for (const std::string& problem : problems)
        {
            std::cerr << "error: " << path << ": " << problem << "\n";
        }
        // Tested after the loop so that all problems of the block are shown in one run, not just
        // the first.
        if (!problems.empty())
        {
            return 1;
        }
        std::cout << path << ": valid string block, " << contents.languages.size() << " languages, "
                  << contents.strings.size() << " strings\n";
        return 0;
    }
    std::vector<OverlayEntryInfo> entries;
    std::vector<Bytes> contents;
    if (!ExamineOverlay(file, entries, &contents, error))
    {
        return Fail(path + ": " + error);
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // Picks the streams whose names end in ".msg" to be checked as string blocks too. The size
        // test comes first because the subtraction would wrap around for shorter names; it also
        // leaves out a name that is nothing but ".msg". For "Strings.msg", with 11 bytes, the
        // comparison starts at 7.
        if (Utf16ToUtf8(entries[i].name).size() > 4 &&
            Utf16ToUtf8(entries[i].name).compare(Utf16ToUtf8(entries[i].name).size() - 4, 4, ".msg") == 0)
        {
            BlockContents block;
            std::vector<std::string> problems;
            std::vector<std::string> warnings;
            ExamineBlock(contents[i], block, error, problems, &warnings);
            for (const std::string& warning : warnings)
            {
                std::cerr << "warning: " << path << ": " << Utf16ToUtf8(entries[i].name) << ": " << warning
                          << "\n";
            }
            for (const std::string& problem : problems)
            {
                std::cerr << "error: " << path << ": " << Utf16ToUtf8(entries[i].name) << ": " << problem
                          << "\n";
            }
            if (!problems.empty())
            {
                return 1;
            }
        }
    }
    const std::string manifestPath = Option(arguments, "--manifest");
    if (!manifestPath.empty())
    {
        std::vector<ManifestEntry> manifest;
        // The comparison runs only if the manifest could be parsed. Both calls put their reason in
        // the same string, so one message serves either failure.
        if (!ParseManifest(manifestPath, manifest, error) ||
            !CompareWithManifest(file, manifest, Option(arguments, "--base"), error))
        {
            return Fail(path + ": " + error);
        }
    }
    std::cout << path << ": valid overlay, " << entries.size() << " streams\n";
    return 0;
}

// Reads an id for --platform or --language, adding "*" to the forms ParseId knows. "0x0409" and
// "1033" both give 1033.
bool ParseSelector(const std::string& text, std::uint32_t& value)
{
    if (text == "*")
    {
        value = ResourceFormat::Wildcard;
        return true;
    }
    return ParseId(text, value);
}

// Writes the contents of one stream, chosen by name, platform and language. Without options it
// asks for the x64 platform and English (United States).
int Extract(const Arguments& arguments)
{
    if (arguments.positional.size() != 2 || Option(arguments, "-o").empty())
    {
        return Fail("extract <file> <name> [--platform <id>] [--language <id>] -o <out>");
    }
    std::uint32_t platform = ResourceFormat::PlatformX64;
    std::uint32_t language = ResourceFormat::LanguageEnglishUs;
    // An option that was not given is never parsed, so its default stays. Asking for "*" does not
    // mean any entry: it matches only entries stored with the wildcard itself.
    if ((!Option(arguments, "--platform").empty() &&
         !ParseSelector(Option(arguments, "--platform"), platform)) ||
        (!Option(arguments, "--language").empty() &&
         !ParseSelector(Option(arguments, "--language"), language)))
    {
        return Fail("invalid id");
    }
    Bytes file;
    if (!Load(arguments.positional[0], file))
    {
        return 1;
    }
    std::vector<OverlayEntryInfo> entries;
    std::vector<Bytes> contents;
    std::string error;
    if (!ExamineOverlay(file, entries, &contents, error))
    {
        return Fail(arguments.positional[0] + ": " + error);
    }
    // The same choice as the executable makes: the first entry of the name whose platform, then
    // language, equals the request or is the wildcard.
    std::u16string name;
    Utf8ToUtf16(arguments.positional[1], name);
    bool nameFound = false;
    bool platformFound = false;
    std::uint32_t chosenPlatform = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].name != name)
        {
            continue;
        }
        nameFound = true;
        // The first entry of the name that fits the platform fixes the choice, and later entries
        // must have that same platform. Take a request for x64 and English: if an x64 entry in
        // German comes first and a wildcard entry in English second, the second is passed over and
        // the result is "Overlay language not found".
        if (!platformFound &&
            (entries[i].platform == platform || entries[i].platform == ResourceFormat::Wildcard))
        {
            platformFound = true;
            chosenPlatform = entries[i].platform;
        }
        if (platformFound && entries[i].platform == chosenPlatform &&
            (entries[i].language == language || entries[i].language == ResourceFormat::Wildcard))
        {
            if (!WriteFile(Option(arguments, "-o"), contents[i]))
            {
                return Fail(Option(arguments, "-o") + ": cannot be written");
            }
            return 0;
        }
    }
    // The two flags tell how far the search got, so the message names the first criterion that no
    // entry met.
    return Fail(!nameFound       ? "Overlay name not found"
                : !platformFound ? "Overlay platform not found"
                                 : "Overlay language not found");
}

// The way back from a block to editable sources. It takes either a block file or a file with an
// overlay, from which it first pulls out the Strings.msg stream.
int ExtractStrings(const Arguments& arguments)
{
    if (arguments.positional.size() != 1 || Option(arguments, "-d").empty())
    {
        return Fail("extract-strings <file> -d <dir>");
    }
    Bytes file;
    if (!Load(arguments.positional[0], file))
    {
        return 1;
    }
    std::string error;
    // Starts as the whole file, which is already right for a block; for an overlay it is replaced
    // by the stream below.
    Bytes block = file;
    if (DetectKind(file) != FileKind::Block)
    {
        std::vector<OverlayEntryInfo> entries;
        std::vector<Bytes> contents;
        if (!ExamineOverlay(file, entries, &contents, error))
        {
            return Fail(arguments.positional[0] + ": " + error);
        }
        bool found = false;
        // Ends at the first stream of that exact name, whatever its platform and language are.
        for (std::size_t i = 0; i < entries.size() && !found; ++i)
        {
            if (entries[i].name == u"Strings.msg")
            {
                block = contents[i];
                found = true;
            }
        }
        if (!found)
        {
            return Fail(arguments.positional[0] + ": the overlay holds no Strings.msg");
        }
    }
    BlockContents contents;
    std::vector<std::string> problems;
    if (!ExamineBlock(block, contents, error, problems))
    {
        return Fail(arguments.positional[0] + ": " + error);
    }
    if (!WriteStringSources(Option(arguments, "-d"), contents.ToStringTable(), error))
    {
        return Fail(error);
    }
    return 0;
}

} // namespace

// Exit codes: 0 for success, 1 when a command fails, and 2 when no command runs because it is
// absent or unknown or the options cannot be parsed.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    // Handled before the options are parsed, so help works whatever follows it. Requested help
    // goes to standard output, while usage shown after a mistake goes to standard error.
    if (command == "-h" || command == "--help" || command == "help")
    {
        std::cout << kUsage;
        return 0;
    }
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments))
    {
        return 2;
    }
    if (command == "compile-strings")
    {
        return CompileStrings(arguments, true);
    }
    if (command == "check-strings")
    {
        return CompileStrings(arguments, false);
    }
    if (command == "build-overlay")
    {
        return BuildOverlayCommand(arguments);
    }
    if (command == "append")
    {
        return Append(arguments);
    }
    if (command == "list")
    {
        return List(arguments);
    }
    if (command == "verify")
    {
        return Verify(arguments);
    }
    if (command == "extract")
    {
        return Extract(arguments);
    }
    if (command == "extract-strings")
    {
        return ExtractStrings(arguments);
    }
    std::cerr << "kelvarn-res: unknown command " << command << "\n" << kUsage;
    return 2;
}
