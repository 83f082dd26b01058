// Setting names (UTF-16LE), as the exports receive them from a plug-in or the partner's library.
//
// Properties: a name is split exactly when it holds a "." with text after the last one; the key
// path and the value name put back together give the name with its dots as backslashes; the value
// name holds no "."; and the snapshot gives back what was stored under the name.
#include "tests/fuzz/FuzzSupport.h"

#include "config/Config.h"

#include <vector>

using FuzzSupport::SameText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
    {
        return 0;
    }
    const LUnicodeString name = FuzzSupport::TextOf(FuzzSupport::Utf16Units(data, size));
    const LWChar* units = name.Str();
    const unsigned int length = name.Length();
    unsigned int lastDot = length;
    for (unsigned int i = 0; i < length; ++i)
    {
        if (units[i] == LW('.'))
        {
            lastDot = i;
        }
    }
    const bool splittable = lastDot < length && lastDot + 1 < length;

    LUnicodeString keyPath(name);
    LUnicodeString valueName;
    bool split = false;
    try
    {
        Config::NormalizeAndSplitPath(keyPath, valueName);
        split = true;
    }
    catch (LBaseException&)
    {
    }
    FUZZ_CHECK(split == splittable);
    if (split)
    {
        FUZZ_CHECK(!valueName.IsEmpty());
        for (unsigned int i = 0; i < valueName.Length(); ++i)
        {
            FUZZ_CHECK(valueName.Str()[i] != LW('.'));
        }
        LUnicodeString joined(keyPath);
        joined.Append(LW('\\'));
        joined.Append(valueName);
        FUZZ_CHECK(SameText(joined, Config::DotsToBackslashes(name)));
        const LUnicodeString key = Config::MakeSettingsKeyPath(keyPath);
        const LUnicodeString root(Config::kSettingsKey);
        FUZZ_CHECK(SameText(key.Mid(0, root.Length()), root) && SameText(key.Mid(root.Length()), keyPath));
    }

    Config config;
    const unsigned int value = size >= 4 ? (data[0] | (data[1] << 8) | (data[2] << 16)) ^ 0x5A5A5A : 7;
    config.SetInteger(name, value);
    config.SetString(name, name);
    FUZZ_CHECK(config.GetInteger(name) == value);
    FUZZ_CHECK(SameText(config.GetString(name), name));
    FUZZ_CHECK(config.GetIntegerCount() == 1 && config.GetStringCount() == 1);
    return 0;
}
