#include "config/ConfigReader.h"

#include "lcommon/core/LException.h"

#include <windows.h>

using LCommon::System::RegistryKey;

namespace
{

// The value a setting name addresses below `root` (RegistryKey exceptions when
// the key or the value is missing or unreadable).
LPtrRef<RegistryKey::Value> GetSettingValue(LUnicodeString name, const LPtrRef<RegistryKey>& root)
{
    LUnicodeString valueName;
    Config::NormalizeAndSplitPath(name, valueName);
    LPtrRef<RegistryKey> key = root->Open(Config::MakeSettingsKeyPath(name), RegistryKey::kAccessRead);
    return key->GetValue(valueName);
}

} // namespace

template <>
unsigned int ConfigReader::Read<unsigned int>(LUnicodeString name, unsigned int& value,
                                              LPtrRef<RegistryKey> root)
{
    try
    {
        try
        {
            LPtrRef<RegistryKey::Value> data = GetSettingValue(name, root);
            // A REG_DWORD value can be stored with fewer than 4 bytes (an import
            // file can do it); such a value is as unusable as one of the wrong type.
            if (data->GetType() == REG_DWORD && data->GetData().Size() < sizeof(uint32_t))
            {
                return 0;
            }
            value = data->GetInt32Data();
            return 1;
        }
        catch (const RegistryKey::Exception&)
        {
            return 0;
        }
    }
    L_CATCH_ADD_CALLER()
}

template <>
unsigned int ConfigReader::Read<LUnicodeString>(LUnicodeString name, LUnicodeString& value,
                                                LPtrRef<RegistryKey> root)
{
    try
    {
        try
        {
            value = GetSettingValue(name, root)->GetStringData();
            return 1;
        }
        catch (const RegistryKey::Exception&)
        {
            return 0;
        }
    }
    L_CATCH_ADD_CALLER()
}

unsigned int ConfigReader::ReadInteger(LUnicodeString name, unsigned int defaultValue)
{
    try
    {
        unsigned int value = defaultValue;
        if (!Read<unsigned int>(name, value, RegistryKey::CurrentUser()))
        {
            Read<unsigned int>(name, value, RegistryKey::LocalMachine());
        }
        return value;
    }
    L_CATCH_ADD_CALLER()
}

LUnicodeString ConfigReader::ReadString(LUnicodeString name, LUnicodeString defaultValue)
{
    try
    {
        LUnicodeString value = defaultValue;
        if (!Read<LUnicodeString>(name, value, RegistryKey::CurrentUser()))
        {
            Read<LUnicodeString>(name, value, RegistryKey::LocalMachine());
        }
        return value;
    }
    L_CATCH_ADD_CALLER()
}
