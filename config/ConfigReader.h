#pragma once

// Reading settings straight from the registry, with a default.
//
// A setting name such as "Protection.Gui.LanguageId" addresses the value
// LanguageId of the key "SOFTWARE\Ostravel\Brenwick\Keys\Settings\Protection\Gui"
// (see Config). The current user's hive is read first; only when the value is
// missing there, unreadable or of the wrong type, the machine hive is read. An
// integer setting must be a REG_DWORD value of at least 4 bytes, a string
// setting a REG_SZ value; anything else counts as absent.

#include "config/Config.h"

#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/RegistryKey.h"

class ConfigReader
{
public:
    // The value from HKEY_CURRENT_USER, else from HKEY_LOCAL_MACHINE, else the
    // default. Registry errors are silent; a name without "." (or ending in ".")
    // raises LBaseException.
    static unsigned int ReadInteger(LUnicodeString name, unsigned int defaultValue);
    static LUnicodeString ReadString(LUnicodeString name, LUnicodeString defaultValue);

    // Reads the setting below one root key: 1 and `value` set when found; 0 and
    // `value` unchanged when the key or value is missing, access is denied or
    // the value has the wrong type. Instances exist for unsigned int (REG_DWORD)
    // and LUnicodeString (REG_SZ).
    template <class T>
    static unsigned int Read(LUnicodeString name, T& value, LPtrRef<LCommon::System::RegistryKey> root);
};

template <>
unsigned int ConfigReader::Read<unsigned int>(LUnicodeString name, unsigned int& value,
                                              LPtrRef<LCommon::System::RegistryKey> root);
template <>
unsigned int ConfigReader::Read<LUnicodeString>(LUnicodeString name, LUnicodeString& value,
                                                LPtrRef<LCommon::System::RegistryKey> root);
