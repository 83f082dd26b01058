// The platform-independent half of the settings store: the built-in settings,
// the in-memory snapshot and the arithmetic on setting names.

#include "config/Config.h"

#include "lcommon/core/LException.h"

// The trailing backslash lets MakeSettingsKeyPath append a relative key path directly.
const LWChar* const Config::kSettingsKey = LW("SOFTWARE\\Ostravel\\Brenwick\\Keys\\Settings\\");

namespace
{

// SetString also consults this table: a kStringSetting row makes values stored under that name
// lose their control characters, so adding or retyping a row changes what is stored.
const Config::BuiltInSetting kBuiltInSettings[] = {
    {LW("Protection.Gui.LanguageId"), Config::kIntegerSetting, 0},
    {LW("Protection.Gui.UserCanSelectLanguage"), Config::kIntegerSetting, 1},
    {LW("Protection.Gui.IconFile"), Config::kStringSetting, 0},
    {LW("Protection.Gui.PictureFile"), Config::kStringSetting, 0},
    {LW("Protection.Gui.PictureTransparent"), Config::kIntegerSetting, 0},
    {LW("Protection.Gui.Support.Page"), Config::kStringSetting, 0x4004},
    {LW("Protection.Gui.Support.Email"), Config::kStringSetting, 0x4003},
    {LW("Protection.Gui.Support.Phone"), Config::kStringSetting, 0x4005},
    {LW("Protection.Gui.About.Company"), Config::kStringSetting, 0x4000},
    {LW("Protection.Gui.About.Product"), Config::kStringSetting, 0x4001},
    {LW("Protection.Gui.About.AdvertisementPage"), Config::kStringSetting, 0x4002},
};

} // namespace

const Config::BuiltInSetting* Config::GetBuiltInSettings(unsigned int& count)
{
    count = static_cast<unsigned int>(sizeof(kBuiltInSettings) / sizeof(kBuiltInSettings[0]));
    return kBuiltInSettings;
}

// The cast to uint16_t keeps a code unit from being sign-extended into the 64-bit hash. Where
// size_t has 32 bits, only the low half of the hash survives.
size_t Config::NameHash::operator()(const LUnicodeString& name) const
{
    // FNV-1a over the code units.
    uint64_t hash = 14695981039346656037ull;
    const LWChar* text = name.Str();
    for (unsigned int i = 0, length = name.Length(); i < length; ++i)
    {
        hash ^= static_cast<uint16_t>(text[i]);
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

// Reading a name that was never set also stores it with 0; emplace leaves an existing value
// untouched.
unsigned int Config::GetInteger(const LUnicodeString& name)
{
    return m_integers.emplace(name, 0u).first->second;
}

void Config::SetInteger(const LUnicodeString& name, unsigned int value)
{
    m_integers[name] = value;
}

// As with GetInteger, an absent name is added by the read, here with an empty text.
LUnicodeString Config::GetString(const LUnicodeString& name)
{
    return m_strings.emplace(name, LUnicodeString()).first->second;
}

void Config::SetString(const LUnicodeString& name, const LUnicodeString& value)
{
    bool shown = false;
    for (const BuiltInSetting& setting : kBuiltInSettings)
    {
        shown = shown || (setting.type == kStringSetting && name == setting.name);
    }
    // Values of names outside the string rows are stored exactly as given, line ends included.
    m_strings[name] = shown ? WithoutControlCharacters(value) : value;
}

LUnicodeString Config::WithoutControlCharacters(const LUnicodeString& value)
{
    LUnicodeString result(value);
    for (unsigned int i = 0, length = result.Length(); i < length; ++i)
    {
        const LWChar unit = result.Str()[i];
        // Tab is kept, while the other units below 0x20 and those from 0x7F to 0x9F each become
        // one space. The length never changes, so CR LF turns into two spaces.
        if ((unit < 0x20 && unit != LW('\t')) || (unit >= 0x7F && unit <= 0x9F))
        {
            result[i] = LW(' ');
        }
    }
    return result;
}

// Splits a dotted setting name at its last dot, in place: "Protection.Gui.LanguageId" leaves
// "Protection\Gui" in `path` and "LanguageId" in `valueName`.
void Config::NormalizeAndSplitPath(LUnicodeString& path, LUnicodeString& valueName)
{
    const unsigned int length = path.Length();
    unsigned int valueStart = 0;
    bool hasSeparator = false;
    for (unsigned int i = 0; i < length; ++i)
    {
        if (path.Str()[i] == LW('.'))
        {
            path[i] = LW('\\');
            valueStart = i + 1;
            hasSeparator = true;
        }
    }
    valueName = path.Mid(valueStart);
    // A name without a dot, or with nothing after its last dot, is refused. Both arguments have
    // already been overwritten when this throws.
    if (!hasSeparator || valueName.IsEmpty())
    {
        throw LBaseException(__PRETTY_FUNCTION__, __LINE__);
    }
    // valueStart is at least 1 here, so the subtraction cannot wrap; it drops the separator
    // itself.
    path = path.Mid(0, valueStart - 1);
}

LUnicodeString Config::DotsToBackslashes(const LUnicodeString& path)
{
    LUnicodeString result(path);
    for (unsigned int i = 0, length = result.Length(); i < length; ++i)
    {
        if (result.Str()[i] == LW('.'))
        {
            result[i] = LW('\\');
        }
    }
    return result;
}

// Dots are not converted here, so the caller passes a path that already uses backslashes.
LUnicodeString Config::MakeSettingsKeyPath(const LUnicodeString& keyPath)
{
    return LUnicodeString(kSettingsKey) + keyPath;
}
