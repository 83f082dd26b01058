/*
 * Works on Windows paths as text and follows substituted drives to the place they stand for.
 * NormalizePath is the base: SplitDrive, IsUncPath and Resolve call it first, so they compare one
 * spelling whatever prefix or separators the caller used. Resolve asks the caller's mapping
 * function for the target of a drive and calls itself on that target until it meets a device or a
 * UNC path. The mapping is the sole source of system knowledge here, and nothing checks that a
 * path exists.
 */
#include "lcommon/system/File.h"

namespace LCommon
{
namespace System
{

namespace
{

const char kResolveLocation[] =
    "class LUnicodeString __cdecl LCommon::System::File::ResolveSubstDriveInFullPath(class LUnicodeString)";

// Raised when the mapping gives fewer than two code units for a drive; the next code reports a
// chain of substitutions that is too long.
const uint32_t kErrorInvalidName = 123;
const uint32_t kErrorCantResolveFileName = 1921;

// There are 26 drive letters; a longer chain of substitutions goes round in a circle.
const unsigned int kMaximumSubstDepth = 32;

// Compares code units exactly. The length is tested before data[i] is read, so a text shorter than
// the prefix gives false, and an empty prefix matches every text.
bool StartsWith(const LUnicodeString& text, const LWChar* prefix)
{
    const LWChar* data = text.Str();
    unsigned int length = text.Length();
    for (unsigned int i = 0; prefix[i] != 0; ++i)
    {
        if (i >= length || data[i] != prefix[i])
        {
            return false;
        }
    }
    return true;
}

LWChar AsciiUpper(LWChar c)
{
    return (c >= LW('a') && c <= LW('z')) ? static_cast<LWChar>(c - LW('a') + LW('A')) : c;
}

// Folds the ASCII letters alone, so the result doesn't depend on the locale: "unc" matches "UNC",
// while an accented letter must match exactly.
bool StartsWithNoCase(const LUnicodeString& text, const LWChar* prefix)
{
    const LWChar* data = text.Str();
    unsigned int length = text.Length();
    for (unsigned int i = 0; prefix[i] != 0; ++i)
    {
        if (i >= length || AsciiUpper(data[i]) != AsciiUpper(prefix[i]))
        {
            return false;
        }
    }
    return true;
}

// `replacement` followed by the text after its first `count` code units.
LUnicodeString ReplacePrefix(const LUnicodeString& text, unsigned int count, const LWChar* replacement)
{
    LUnicodeString result(replacement);
    result.Append(text.Mid(count));
    return result;
}

LUnicodeString Resolve(const LUnicodeString& path, File::DeviceMappingFunction mapping, void* context,
                       unsigned int depth)
{
    LUnicodeString normal = File::NormalizePath(path);
    if (File::IsUncPath(normal))
    {
        return normal;
    }
    LUnicodeString drive;
    LUnicodeString rest;
    File::SplitDrive(normal, drive, rest);
    if (drive.IsEmpty())
    {
        return normal;
    }
    LUnicodeString target = mapping(drive, context);
    if (target.Length() < 2)
    {
        throw File::InvalidPathNameException(kErrorInvalidName, kResolveLocation, __LINE__);
    }
    if (StartsWith(target, LW("\\")) && !StartsWith(target, LW("\\??\\")))
    {
        // A real device.
        return normal;
    }
    if (depth >= kMaximumSubstDepth)
    {
        throw File::InvalidPathNameException(kErrorCantResolveFileName, kResolveLocation, __LINE__);
    }
    // The target comes back without a trailing separator, so exactly one is added before `rest`.
    LUnicodeString resolved = Resolve(target, mapping, context, depth + 1);
    if (!rest.IsEmpty())
    {
        resolved.Append(LW('\\'));
        resolved.Append(rest);
    }
    return resolved;
}

} // namespace

LUnicodeString File::ToBackslashes(const LUnicodeString& path)
{
    LUnicodeString result(path);
    unsigned int length = result.Length();
    const LWChar* data = path.Str();
    for (unsigned int i = 0; i < length; ++i)
    {
        // Characters are read from `path` and written to `result`, so no pointer into the string
        // being changed is kept.
        if (data[i] == LW('/'))
        {
            result[i] = LW('\\');
        }
    }
    return result;
}

LUnicodeString File::CollapseSeparators(const LUnicodeString& path)
{
    const LWChar* data = path.Str();
    unsigned int length = path.Length();
    LUnicodeString result;
    unsigned int start = 0;
    for (unsigned int i = 0; i < length; ++i)
    {
        // Index 1 is exempt, which keeps the leading pair of a UNC path. In C:\\dir the separator
        // at 3 is dropped: "C:\" is copied and `start` becomes 4.
        if (i > 1 && IsSeparator(data[i]) && IsSeparator(data[i - 1]))
        {
            // Copy the run before this separator and skip it.
            result.Append(LUnicodeString(data + start, i - start));
            start = i + 1;
        }
    }
    // The earliest possible drop sets `start` to 3, so 0 means that nothing was removed.
    if (start == 0)
    {
        return path;
    }
    result.Append(LUnicodeString(data + start, length - start));
    return result;
}

LUnicodeString File::TrimTrailingSeparators(const LUnicodeString& path)
{
    const LWChar* data = path.Str();
    unsigned int end = path.Length();
    while (end > 0 && IsSeparator(data[end - 1]))
    {
        --end;
    }
    return end == path.Length() ? path : LUnicodeString(data, end);
}

LUnicodeString File::TrimLeadingSeparators(const LUnicodeString& path)
{
    const LWChar* data = path.Str();
    unsigned int length = path.Length();
    unsigned int start = 0;
    while (start < length && IsSeparator(data[start]))
    {
        ++start;
    }
    return start == 0 ? path : path.Mid(start);
}

LUnicodeString File::NormalizePath(const LUnicodeString& path)
{
    LUnicodeString result = TrimTrailingSeparators(CollapseSeparators(ToBackslashes(path)));
    // Removing one prefix can uncover another (\\.\UNC\?\C:\x): repeat until
    // none is left, so that the normal form of a normal form is itself. Each
    // pass that changes the text either shortens it or turns its prefix into
    // "\\.\", which the first two rules no longer match, so this ends.
    for (;;)
    {
        const LUnicodeString before = result;
        if (StartsWith(result, LW("\\??\\")))
        {
            result = ReplacePrefix(result, 4, LW("\\\\.\\"));
        }
        if (StartsWith(result, LW("\\\\?\\")))
        {
            result = ReplacePrefix(result, 4, LW("\\\\.\\"));
        }
        if (StartsWithNoCase(result, LW("\\\\.\\UNC\\")))
        {
            result = ReplacePrefix(result, 8, LW("\\\\"));
        }
        if (result.Length() >= 6 && StartsWith(result, LW("\\\\.\\")) && result.Str()[5] == LW(':'))
        {
            result = result.Mid(4);
        }
        if (result == before)
        {
            return result;
        }
    }
}

// C:\dir\x gives "C:" and "dir\x". Without a colon in second place `drive` is empty and `rest` is
// the whole normal form.
void File::SplitDrive(const LUnicodeString& path, LUnicodeString& drive, LUnicodeString& rest)
{
    LUnicodeString normal = NormalizePath(path);
    if (normal.Length() >= 2 && normal.Str()[1] == LW(':'))
    {
        drive = normal.Mid(0, 2);
        rest = TrimLeadingSeparators(normal.Mid(2));
    }
    else
    {
        drive = LUnicodeString();
        rest = normal;
    }
}

LUnicodeString File::GetFileName(const LUnicodeString& path)
{
    LUnicodeString trimmed = TrimTrailingSeparators(path);
    const LWChar* data = trimmed.Str();
    unsigned int i = trimmed.Length();
    while (i > 0 && !IsSeparator(data[i - 1]))
    {
        --i;
    }
    return i == 0 ? trimmed : trimmed.Mid(i);
}

// C:\dir\x gives C:\dir, and C:\x gives "C:" without a backslash. The result is empty when no
// separator precedes the name.
LUnicodeString File::GetDirectory(const LUnicodeString& path)
{
    LUnicodeString trimmed = TrimTrailingSeparators(path);
    const LWChar* data = trimmed.Str();
    unsigned int i = trimmed.Length();
    while (i > 0 && !IsSeparator(data[i - 1]))
    {
        --i;
    }
    if (i == 0)
    {
        return LUnicodeString();
    }
    return TrimTrailingSeparators(trimmed.Mid(0, i - 1));
}

// Trimming first leaves exactly one backslash at the end; an empty path becomes a single
// backslash.
LUnicodeString File::MakeDirectoryPath(const LUnicodeString& path)
{
    LUnicodeString result = TrimTrailingSeparators(path);
    result.Append(LW('\\'));
    return result;
}

// Device paths such as \\.\pipe\x keep their prefix in the normal form and so count as UNC here
// too.
bool File::IsUncPath(const LUnicodeString& path)
{
    LUnicodeString normal = NormalizePath(path);
    return normal.Length() > 2 && StartsWith(normal, LW("\\\\"));
}

LUnicodeString File::ResolveSubstDriveInFullPath(const LUnicodeString& path, DeviceMappingFunction mapping,
                                                 void* context)
{
    return Resolve(path, mapping, context, 0);
}

} // namespace System
} // namespace LCommon
