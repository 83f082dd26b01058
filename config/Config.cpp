// The registry half of the settings store.

#include "config/Config.h"

#include "config/ConfigReader.h"
#include "lcommon/core/LException.h"
#include "lcommon/system/RegistryKey.h"

using LCommon::System::RegistryKey;

// Settings are resolved and stored one by one, so an exception part-way, for instance from
// LoadText, leaves the entries before it already in the snapshot.
void Config::InitializeSettings(TextSource& texts)
{
    try
    {
        unsigned int count = 0;
        const BuiltInSetting* settings = GetBuiltInSettings(count);
        for (unsigned int i = 0; i < count; ++i)
        {
            const BuiltInSetting& setting = settings[i];
            if (setting.type == kIntegerSetting)
            {
                SetInteger(setting.name, ConfigReader::ReadInteger(setting.name, setting.defaultValue));
            }
            else
            {
                // The localized default is loaded before the registry is asked, so LoadText runs
                // even when a hive has the value. Id 0 skips the call and leaves the default
                // empty.
                LUnicodeString defaultText;
                if (setting.defaultValue != 0)
                {
                    defaultText = texts.LoadText(setting.defaultValue);
                }
                SetString(setting.name, ConfigReader::ReadString(setting.name, defaultText));
            }
        }
    }
    L_CATCH_ADD_CALLER()
}

namespace
{

// The settings key of a setting name below HKEY_CURRENT_USER, created when
// missing; `valueName` receives the value name.
LPtrRef<RegistryKey> CreateSettingKey(LUnicodeString name, LUnicodeString& valueName)
{
    // The split rewrites the by-value `name` in place, so it must come before the key path is
    // built: "Protection.Gui.LanguageId" leaves "Protection\Gui" in `name` and "LanguageId" in
    // `valueName`.
    Config::NormalizeAndSplitPath(name, valueName);
    return RegistryKey::CurrentUser()->Create(Config::MakeSettingsKeyPath(name), RegistryKey::kAccessAll);
}

// Writes one setting to the current user's hive: 1, or 0 when the registry refused.
template <class Value> unsigned int WriteSetting(const LUnicodeString& name, const Value& value)
{
    // Just registry exceptions turn into 0; the LBaseException for a name without a usable "."
    // passes through to the caller.
    try
    {
        LUnicodeString valueName;
        LPtrRef<RegistryKey> key = CreateSettingKey(name, valueName);
        key->SetValue(valueName, value);
        return 1;
    }
    catch (const RegistryKey::Exception&)
    {
        return 0;
    }
}

} // namespace

unsigned int Config::WriteInteger(LUnicodeString name, unsigned int value)
{
    try
    {
        return WriteSetting(name, value);
    }
    L_CATCH_ADD_CALLER()
}

unsigned int Config::WriteString(LUnicodeString name, LUnicodeString value)
{
    try
    {
        return WriteSetting(name, value);
    }
    L_CATCH_ADD_CALLER()
}

unsigned int Config::IsPathDefined(LUnicodeString path, unsigned int currentUser)
{
    try
    {
        try
        {
            LPtrRef<RegistryKey> root =
                currentUser ? RegistryKey::CurrentUser() : RegistryKey::LocalMachine();
            // Opening the key is the test itself, so a key that exists but denies read access also
            // answers 0.
            root->Open(MakeSettingsKeyPath(DotsToBackslashes(path)), RegistryKey::kAccessRead);
            return 1;
        }
        catch (const RegistryKey::Exception&)
        {
            return 0;
        }
    }
    L_CATCH_ADD_CALLER()
}

unsigned int Config::IsPathDefined(LUnicodeString path)
{
    try
    {
        // The machine hive is asked only when the user hive answers 0.
        return IsPathDefined(path, 1) ? 1 : IsPathDefined(path, 0);
    }
    L_CATCH_ADD_CALLER()
}
