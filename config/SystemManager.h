#pragma once

// Operating-system utilities of the user-interface process: module paths,
// environment variables, the native processor architecture, whole-file reads,
// single registry strings, unique temporary files and the registry export in
// the registry editor's "Windows Registry Editor Version 5.00" text format.

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/File.h"
#include "lcommon/system/RegistryKey.h"

#include <windows.h>

class SystemManager
{
public:
    // The native platform id of an x64 system.
    static const unsigned int kPlatformX64 = 9;
    // The native platform id of any other architecture.
    static const unsigned int kPlatformOther = 0xFFFF;

    // The full path of the module's file (null: the executable), in its long
    // form when the system can give one. LUnicodeStringException "Unable to get
    // module file name" on failure.
    static LUnicodeString GetModulePathName(HINSTANCE module);

    // The variable's value; empty when it does not exist.
    static LUnicodeString GetEnvironmentVariableW(LUnicodeString name);

    // 9 on an x64 system, 0xFFFF on any other, 0 when the system cannot say.
    static unsigned int GetNativePlatformId();

    // The whole file (files below 4 GiB); an empty file gives an empty buffer.
    // LBaseException when it cannot be opened or read completely.
    static LBuffer ReadEntireFile(LUnicodeString path);

    // The REG_SZ value's text up to its first zero; empty on any error, for
    // another type, and for a value without text. Raises nothing.
    static LUnicodeString ReadRegistryString(HKEY root, LUnicodeString keyPath, LUnicodeString valueName);

    // The path of a new, empty file "inf<hex>.<extension>" in the temporary
    // directory; empty when none could be created.
    static LUnicodeString CreateTemporaryFile(LUnicodeString extension);

    // The name-forming loop behind CreateTemporaryFile, for other owners of
    // temporary files: a new, empty file "<prefix><hex>.<extension>" in the
    // temporary directory, created exclusively with `attributes`; empty when none
    // could be created.
    static LUnicodeString CreateUniqueTemporaryFile(const LUnicodeString& prefix,
                                                    const LUnicodeString& extension, DWORD attributes);
    // The same with the start number of each round taken from `startNumber`
    // in place of the tick count.
    static LUnicodeString CreateUniqueTemporaryFile(const LUnicodeString& prefix,
                                                    const LUnicodeString& extension, DWORD attributes,
                                                    DWORD(WINAPI* startNumber)());

    // Exports the key `keyPath` below `root` (HKEY_LOCAL_MACHINE or
    // HKEY_CURRENT_USER; any other root raises LUnicodeStringException "Invalid
    // base handle") with all its sub-keys into `fileName`, replacing the file.
    // A missing key raises the registry exception and creates no file. An
    // export that fails halfway leaves what it has written.
    static void WriteRegFile(LUnicodeString fileName, HKEY root, LUnicodeString keyPath);

    // Writes `key` under the full name `name` and then, depth first, its sub-keys.
    static void WriteRegFile(LPtrRef<LCommon::System::File> file, LPtrRef<LCommon::System::RegistryKey> key,
                             LUnicodeString name);

    // The text between the quotes of the export: "\" and a double quote are
    // written with a "\" before them.
    static LUnicodeString EscapeRegFileText(const LUnicodeString& text);
    // The line of one value (with CR LF), or an empty text when the value is of
    // a type the export leaves out. A REG_SZ text holding CR or LF is written in
    // the hex(1): form so that it cannot break the file's lines.
    static LUnicodeString FormatRegFileValue(const LUnicodeString& name,
                                             const LPtrRef<LCommon::System::RegistryKey::Value>& value);
};
