#pragma once

// A file opened for writing, and the system's path arithmetic.
//
// Paths take both "/" and "\" as separators on input; the normal form uses "\"
// only, has no doubled separators (except the leading pair of a UNC path), no
// trailing separators and no device or long-path prefixes:
//     C:/dir//sub/      -> C:\dir\sub
//     \\?\C:\x, \??\C:\x -> C:\x
//     \\.\UNC\srv\share -> \\srv\share
// The path operations are platform-independent and available in the host build
// too; opening files and asking the system where a drive letter points are
// Windows-only.

#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/core/LUnicodeString.h"

#ifdef _WIN32
#include "lcommon/core/LBuffer.h"
#include "lcommon/system/Handle.h"
#endif

namespace LCommon
{
namespace System
{

class File : public LRefObject
{
public:
    // Every failure carries the Win32 error code that caused it.
    class Exception : public WindowsErrorException
    {
    public:
        using WindowsErrorException::WindowsErrorException;
    };
    class AccessDeniedException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class SharingViolationException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class NotFoundException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class FileNotFoundException : public NotFoundException
    {
    public:
        using NotFoundException::NotFoundException;
    };
    class PathNotFoundException : public NotFoundException
    {
    public:
        using NotFoundException::NotFoundException;
    };
    class InvalidNameException : public Exception
    {
    public:
        using Exception::Exception;
    };
    class InvalidFileNameException : public InvalidNameException
    {
    public:
        using InvalidNameException::InvalidNameException;
    };
    class InvalidPathNameException : public InvalidNameException
    {
    public:
        using InvalidNameException::InvalidNameException;
    };

    // Desired-access selectors of the constructor.
    enum Access : unsigned int
    {
        kAccessRead = 0,            // GENERIC_READ
        kAccessReadWrite = 1,       // GENERIC_READ | GENERIC_WRITE
        kAccessReadExecute = 2,     // GENERIC_READ | GENERIC_EXECUTE
        kAccessReadWriteExecute = 3 // all three
    };

    static bool IsSeparator(LWChar c) { return c == LW('\\') || c == LW('/'); }

    // Every "/" becomes "\".
    static LUnicodeString ToBackslashes(const LUnicodeString& path);
    // Removes every separator that directly follows another one, except the one
    // at index 1 (so the leading pair of a UNC path stays).
    static LUnicodeString CollapseSeparators(const LUnicodeString& path);
    static LUnicodeString TrimTrailingSeparators(const LUnicodeString& path);
    static LUnicodeString TrimLeadingSeparators(const LUnicodeString& path);
    // The normal form described above.
    static LUnicodeString NormalizePath(const LUnicodeString& path);
    // Normalises the path; "C:" and the rest without leading separators when the
    // second character is ":", otherwise an empty drive and the whole path.
    static void SplitDrive(const LUnicodeString& path, LUnicodeString& drive, LUnicodeString& rest);
    // The text after the last separator, trailing separators ignored.
    static LUnicodeString GetFileName(const LUnicodeString& path);
    // The text before the last separator, without trailing separators (empty
    // when there is no separator).
    static LUnicodeString GetDirectory(const LUnicodeString& path);
    // The path without trailing separators plus one "\".
    static LUnicodeString MakeDirectoryPath(const LUnicodeString& path);
    // The normal form is longer than 2 characters and begins with "\\".
    static bool IsUncPath(const LUnicodeString& path);

    // Where a DOS device name points: the first target the system lists.
    typedef LUnicodeString (*DeviceMappingFunction)(const LUnicodeString& device, void* context);

    // Resolves drive letters created with subst to the folders they stand for,
    // asking `mapping` where a drive points (a target on a substituted drive is
    // resolved again). UNC paths and paths without drive come back normalised.
    // A mapping shorter than 2 characters throws InvalidPathNameException (123);
    // substitutions that lead back to themselves throw InvalidPathNameException
    // (1921) instead of recursing without end.
    static LUnicodeString ResolveSubstDriveInFullPath(const LUnicodeString& path,
                                                      DeviceMappingFunction mapping, void* context);

#ifdef _WIN32
    // Opens or creates the file through CreateFileU. `access` is one of the
    // Access selectors (anything else is an assertion failure on "Unreachable
    // point"); share mode, flags and attributes and the creation disposition go
    // to the system unchanged. Failure: FileNotFoundException (2),
    // PathNotFoundException (3), AccessDeniedException (5),
    // SharingViolationException (32), InvalidFileNameException (123), otherwise
    // File::Exception.
    File(LUnicodeString name, unsigned int access, unsigned int shareMode, unsigned int flagsAndAttributes,
         unsigned int creationDisposition);

    static LPtrRef<File> Create(const LUnicodeString& name, unsigned int access, unsigned int shareMode,
                                unsigned int flagsAndAttributes, unsigned int creationDisposition);
    // The way the system creates its export files: read-write, read sharing,
    // normal attributes, always created anew.
    static LPtrRef<File> CreateForExport(const LUnicodeString& name);

    // One WriteFile call; returns the number of bytes written.
    // AccessDeniedException (5) or File::Exception on failure.
    unsigned int Write(const void* data, unsigned int size);
    unsigned int Write(const LBuffer& buffer);

    HANDLE GetHandle() const
    {
        return m_handle->GetHandle();
    }

    // The first target the system reports for a DOS device name such as "C:"
    // (all devices when empty). AccessDeniedException (5) or File::Exception.
    static LUnicodeString GetDeviceMapping(LUnicodeString device);
    // ResolveSubstDriveInFullPath with the system's device mappings.
    static LUnicodeString ResolveSubstDriveInFullPath(LUnicodeString path);

private:
    LPtrRef<Handle> m_handle;
#endif
};

} // namespace System
} // namespace LCommon
