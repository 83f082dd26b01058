// Paths and the path functions of the system library. The first byte is a choice of the harness
// (which drive targets the substitution lookup answers with), the rest UTF-16LE: the path, then,
// after each zero unit, one drive target.
//
// Properties: the normal form is a fixed point (normalising it again changes nothing) and has no
// forward slash, no doubled separator after the UNC pair and no trailing separator; the functions
// that normalise first agree with the normal form; the drive split puts the pieces back together;
// and the resolution of substituted drives ends, however the targets lead back to each other.
#include "tests/fuzz/FuzzSupport.h"

#include "lcommon/system/File.h"

#include <vector>

using FuzzSupport::SameText;
using LCommon::System::File;

namespace
{

struct Targets
{
    std::vector<LUnicodeString> texts;
    unsigned int calls = 0;
};

LUnicodeString MapDevice(const LUnicodeString& device, void* context)
{
    Targets& targets = *static_cast<Targets*>(context);
    ++targets.calls;
    FUZZ_CHECK(device.Length() == 2 && device.Str()[1] == LW(':'));
    if (targets.texts.empty())
    {
        return LUnicodeString(LW("\\Device\\HarddiskVolume1"));
    }
    return targets.texts[static_cast<unsigned int>(device.Str()[0]) % targets.texts.size()];
}

void CheckNormalForm(const LUnicodeString& normal)
{
    const LWChar* units = normal.Str();
    const unsigned int length = normal.Length();
    for (unsigned int i = 0; i < length; ++i)
    {
        FUZZ_CHECK(units[i] != LW('/'));
        FUZZ_CHECK(i < 2 || !(units[i] == LW('\\') && units[i - 1] == LW('\\')));
    }
    FUZZ_CHECK(length == 0 || units[length - 1] != LW('\\'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
    {
        return 0;
    }
    const std::vector<LWChar> units = FuzzSupport::Utf16Units(data + 1, size - 1);
    size_t end = 0;
    while (end < units.size() && units[end] != 0)
    {
        ++end;
    }
    const LUnicodeString path = FuzzSupport::TextOf(units, 0, end);

    const LUnicodeString normal = File::NormalizePath(path);
    CheckNormalForm(normal);
    FUZZ_CHECK(SameText(File::NormalizePath(normal), normal));
    FUZZ_CHECK(File::IsUncPath(path) == File::IsUncPath(normal));

    LUnicodeString drive;
    LUnicodeString rest;
    File::SplitDrive(path, drive, rest);
    if (drive.IsEmpty())
    {
        FUZZ_CHECK(SameText(rest, normal));
    }
    else
    {
        FUZZ_CHECK(drive.Length() == 2 && drive.Str()[1] == LW(':'));
        FUZZ_CHECK(rest.IsEmpty() || rest.Str()[0] != LW('\\'));
        FUZZ_CHECK(SameText(drive, normal.Mid(0, 2)));
    }

    const LUnicodeString name = File::GetFileName(normal);
    for (unsigned int i = 0; i < name.Length(); ++i)
    {
        FUZZ_CHECK(!File::IsSeparator(name.Str()[i]));
    }
    const LUnicodeString directory = File::GetDirectory(normal);
    FUZZ_CHECK(directory.Length() + name.Length() <= normal.Length());
    const LUnicodeString folder = File::MakeDirectoryPath(normal);
    FUZZ_CHECK(folder.Length() >= 1 && folder.Str()[folder.Length() - 1] == LW('\\'));

    // The drive targets, chosen by the first byte: all of them, or none (a real device).
    Targets targets;
    if (data[0] & 1)
    {
        for (size_t begin = end + 1; begin < units.size();)
        {
            size_t stop = begin;
            while (stop < units.size() && units[stop] != 0)
            {
                ++stop;
            }
            targets.texts.push_back(FuzzSupport::TextOf(units, begin, stop));
            begin = stop + 1;
        }
    }
    try
    {
        File::ResolveSubstDriveInFullPath(path, MapDevice, &targets);
    }
    catch (File::InvalidPathNameException&)
    {
    }
    // Each step of a resolution asks once; a circle of substitutions is cut off.
    FUZZ_CHECK(targets.calls <= 64);
    return 0;
}
