/*
 * Tests the path functions of File: normalising, splitting and trimming text, and resolving
 * substituted drives. Inputs are narrow literals that Raw converts to the library's string, and
 * Std turns results into a standard string for comparison with U. The drive tests replace the
 * system's device lookup with a callback that reads a table, handed through as a context pointer,
 * so they depend on no real drive.
 */
#include "lcommon/system/File.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

using LCommon::System::File;

namespace
{

// Copies by length and not up to a null, so embedded zero units survive and take part in
// comparisons.
std::basic_string<LWChar> Std(const LUnicodeString& text)
{
    const LWChar* units = text.Str();
    return std::basic_string<LWChar>(units, units + text.Length());
}

// Test texts are written with "/" for readability where the result is not a
// path; Raw turns a UTF-8 literal into a UTF-16 string.
LUnicodeString Raw(const char* text)
{
    return LUnicodeString(text);
}

std::basic_string<LWChar> U(const char* text)
{
    return Std(Raw(text));
}

} // namespace

TEST(PathTest, NormalizePath)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"C:/dir//sub/", "C:\\dir\\sub"},
        {"\\\\?\\C:\\x", "C:\\x"},
        {"\\??\\C:\\x", "C:\\x"},
        {"\\\\.\\unc\\srv\\share\\f", "\\\\srv\\share\\f"},
        {"\\\\?\\UNC\\srv\\share", "\\\\srv\\share"},
        {"\\\\.\\PIPE\\name", "\\\\.\\PIPE\\name"},
        {"\\\\.\\C:\\x", "C:\\x"},
        {"\\\\.\\C", "\\\\.\\C"},
        {"//srv//share///f//", "\\\\srv\\share\\f"},
        {"\\\\\\srv\\share", "\\\\srv\\share"},
        {"C:\\", "C:"},
        {"\\", ""},
        {"", ""},
        {"relative/name", "relative\\name"},
        {"C:\\a\\.\\b", "C:\\a\\.\\b"},
        // A prefix uncovered by removing another is removed too.
        {"\\\\.\\UNC\\?\\C:\\x", "C:\\x"},
        {"\\??\\UNC\\srv\\share", "\\\\srv\\share"},
        {"\\\\.\\UNC\\.\\PIPE\\name", "\\\\.\\PIPE\\name"},
        {"\\\\.\\unc\\??\\C:\\x", "\\\\??\\C:\\x"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(U(c.expected), Std(File::NormalizePath(Raw(c.input)))) << c.input;
        // A normal form is its own normal form.
        EXPECT_EQ(U(c.expected), Std(File::NormalizePath(Raw(c.expected)))) << c.expected;
    }
}

// Inputs that once broke the rule that normalising twice changes nothing: a
// selector byte, then the path in UTF-16LE.
TEST(PathTest, NormalizeRegressionsAreIdempotent)
{
    for (const char* name : {"path-not-idempotent.bin"})
    {
        std::ifstream file(std::string(KELVARN_TEST_DIR "/regressions/") + name, std::ios::binary);
        ASSERT_TRUE(file.good()) << name;
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 1u);
        std::basic_string<LWChar> units;
        // Starts after the selector byte and drops an odd byte at the end: of 6 bytes, pairs 1-2
        // and 3-4 are used and byte 5 is ignored.
        for (size_t i = 1; i + 1 < bytes.size(); i += 2)
        {
            // The low byte comes first. Without the unsigned casts a byte such as 0xE9 could be
            // sign-extended and set the upper half of the unit.
            units.push_back(static_cast<LWChar>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        // The length is passed because the data may contain zero units.
        const LUnicodeString once = File::NormalizePath(LUnicodeString(units.data(), units.size()));
        EXPECT_EQ(Std(once), Std(File::NormalizePath(once))) << name;
        EXPECT_NE(U("\\\\?\\"), Std(once).substr(0, 4)) << name;
    }
}

TEST(PathTest, SeparatorOperations)
{
    // Converting works character by character, so the mixed pair becomes two backslashes and is
    // not collapsed.
    EXPECT_EQ(U("a\\b\\\\c"), Std(File::ToBackslashes(Raw("a/b\\/c"))));
    // The leading pair of a UNC path stays; three leading separators become two.
    EXPECT_EQ(U("\\\\srv\\x"), Std(File::CollapseSeparators(Raw("\\\\srv\\\\x"))));
    EXPECT_EQ(U("\\\\srv"), Std(File::CollapseSeparators(Raw("\\\\\\srv"))));
    // Collapsing shortens a run but does not convert it: the slash remains a slash.
    EXPECT_EQ(U("a/b"), Std(File::CollapseSeparators(Raw("a//b"))));
    EXPECT_EQ(U("a\\b"), Std(File::CollapseSeparators(Raw("a\\/\\b"))));
    EXPECT_EQ(U("a"), Std(File::TrimTrailingSeparators(Raw("a\\/\\"))));
    EXPECT_EQ(U("a\\"), Std(File::TrimLeadingSeparators(Raw("/\\a\\"))));
    EXPECT_EQ(U(""), Std(File::TrimLeadingSeparators(Raw("\\\\"))));
    // The result ends in exactly one backslash, whether the input had two or none.
    EXPECT_EQ(U("C:\\a\\"), Std(File::MakeDirectoryPath(Raw("C:\\a\\\\"))));
    EXPECT_EQ(U("C:\\"), Std(File::MakeDirectoryPath(Raw("C:"))));
}

TEST(PathTest, FileNameAndDirectory)
{
    struct Case
    {
        const char* path;
        const char* directory;
        const char* name;
    };
    // Trailing separators are ignored, so "C:\a\b\" still gives "b", and the separators before the
    // name belong to neither part. The text is not normalised: "C:/a" keeps its slash.
    const Case cases[] = {
        {"C:\\a\\b", "C:\\a", "b"},
        {"C:\\a", "C:", "a"},
        {"name", "", "name"},
        {"C:\\a\\b\\", "C:\\a", "b"},
        {"C:\\a\\\\b", "C:\\a", "b"},
        {"C:/a/b.txt", "C:/a", "b.txt"},
        {"\\a", "", "a"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(U(c.directory), Std(File::GetDirectory(Raw(c.path)))) << c.path;
        EXPECT_EQ(U(c.name), Std(File::GetFileName(Raw(c.path)))) << c.path;
    }
}

TEST(PathTest, SplitDriveAndUnc)
{
    LUnicodeString drive;
    LUnicodeString rest;
    // The path is normalised first, to "c:\dir\f", then cut after the colon. The separator at the
    // cut is dropped and the letter keeps its case.
    File::SplitDrive(Raw("c:/dir//f"), drive, rest);
    EXPECT_EQ(U("c:"), Std(drive));
    EXPECT_EQ(U("dir\\f"), Std(rest));
    // Reusing both outputs shows that they are overwritten even by an empty result; rest still
    // held "dir\f".
    File::SplitDrive(Raw("\\\\?\\D:\\"), drive, rest);
    EXPECT_EQ(U("D:"), Std(drive));
    EXPECT_EQ(U(""), Std(rest));
    File::SplitDrive(Raw("\\\\srv\\share"), drive, rest);
    EXPECT_EQ(U(""), Std(drive));
    EXPECT_EQ(U("\\\\srv\\share"), Std(rest));

    EXPECT_TRUE(File::IsUncPath(Raw("//srv/share")));
    EXPECT_TRUE(File::IsUncPath(Raw("\\\\.\\UNC\\srv\\share")));
    // A pipe path counts because its normal form keeps the two leading backslashes, whereas
    // "\\?\C:\x" loses them and a bare "\\" becomes empty.
    EXPECT_TRUE(File::IsUncPath(Raw("\\\\.\\PIPE\\x")));
    EXPECT_FALSE(File::IsUncPath(Raw("\\\\?\\C:\\x")));
    EXPECT_FALSE(File::IsUncPath(Raw("\\\\")));
    EXPECT_FALSE(File::IsUncPath(Raw("C:\\x")));
}

namespace
{

// A table of drive mappings standing in for the system's.
struct FakeDevices
{
    // Keys must be upper case with the colon, such as "S:", because FakeMapping folds the name
    // before looking it up.
    std::map<std::basic_string<LWChar>, std::basic_string<LWChar>> targets;
    // Lets a test show that a path was resolved without asking for any mapping.
    int queries = 0;
};

// The callback given to the resolver; context must point to a FakeDevices that outlives the call.
// An unknown device yields an empty string.
LUnicodeString FakeMapping(const LUnicodeString& device, void* context)
{
    FakeDevices* devices = static_cast<FakeDevices*>(context);
    ++devices->queries;
    // Device names are not case-sensitive.
    std::basic_string<LWChar> name = Std(device);
    for (LWChar& c : name)
    {
        c = (c >= 'a' && c <= 'z') ? static_cast<LWChar>(c - 'a' + 'A') : c;
    }
    auto found = devices->targets.find(name);
    if (found == devices->targets.end())
    {
        return LUnicodeString();
    }
    return LUnicodeString(found->second.c_str());
}

LUnicodeString Resolve(FakeDevices& devices, const char* path)
{
    return File::ResolveSubstDriveInFullPath(Raw(path), &FakeMapping, &devices);
}

} // namespace

TEST(PathTest, ResolveSubstDrive)
{
    FakeDevices devices;
    devices.targets[U("C:")] = U("\\Device\\HarddiskVolume1");
    devices.targets[U("D:")] = U("\\Device\\HarddiskVolume2");
    devices.targets[U("S:")] = U("\\??\\D:\\work");
    devices.targets[U("T:")] = U("\\??\\S:\\deeper\\");
    devices.targets[U("R:")] = U("\\??\\D:\\");

    // S: leads to "D:\work", the rest "x\y" is appended, and D: is a real volume, so resolving
    // stops there.
    EXPECT_EQ(U("D:\\work\\x\\y"), Std(Resolve(devices, "S:\\x\\y")));
    EXPECT_EQ(U("D:\\work"), Std(Resolve(devices, "S:\\")));
    // A target on a substituted drive is resolved again.
    EXPECT_EQ(U("D:\\work\\deeper\\f"), Std(Resolve(devices, "T:/f")));
    // The target already ends in a backslash, yet the joined path has only one.
    EXPECT_EQ(U("D:\\f"), Std(Resolve(devices, "R:\\f")));
    // Real drives and UNC paths come back normalised; UNC paths ask nothing.
    EXPECT_EQ(U("c:\\a\\b"), Std(Resolve(devices, "c:/a//b/")));
    // Taken after the drive lookups, so the comparison below covers just the UNC and the relative
    // path.
    int queries = devices.queries;
    EXPECT_EQ(U("\\\\srv\\share\\f"), Std(Resolve(devices, "//srv/share/f")));
    EXPECT_EQ(U("relative\\f"), Std(Resolve(devices, "relative/f")));
    EXPECT_EQ(queries, devices.queries);
}

TEST(PathTest, ResolveSubstDriveFailures)
{
    FakeDevices devices;
    // Neither a device nor a substitution, so resolving fails with 123, ERROR_INVALID_NAME.
    devices.targets[U("E:")] = U("x");
    // L: and M: point at each other: "L:\f" becomes "M:\a\f", then "L:\b\a\f", and the path would
    // keep growing.
    devices.targets[U("L:")] = U("\\??\\M:\\a");
    devices.targets[U("M:")] = U("\\??\\L:\\b");
    try
    {
        Resolve(devices, "E:\\f");
        FAIL() << "no exception";
    }
    catch (const File::InvalidPathNameException& e)
    {
        EXPECT_EQ(123u, e.GetWindowsErrorCode());
        // The location is compared character by character, so the signature text must stay exactly
        // as written.
        EXPECT_STREQ("class LUnicodeString __cdecl "
                     "LCommon::System::File::ResolveSubstDriveInFullPath(class LUnicodeString)",
                     e.GetLocation());
    }
    // Substitutions that lead back to themselves end with an error instead of
    // recursing without end.
    try
    {
        Resolve(devices, "L:\\f");
        FAIL() << "no exception";
    }
    catch (const File::InvalidPathNameException& e)
    {
        // 1921 is ERROR_CANT_RESOLVE_FILENAME, which tells a cycle apart from a malformed target.
        EXPECT_EQ(1921u, e.GetWindowsErrorCode());
    }
}
