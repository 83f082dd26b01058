// Prints the settings key ("key\t<path>"), then the built-in settings of the code, one per line:
// "<name>\t<integer|string>\t<default>" (the default of a string setting is the string id of its
// text, 0 for none). The reference check compares the shipped settings table with it.

#include "config/Config.h"

#include <cstdio>

int wmain()
{
    unsigned int count = 0;
    std::printf("key\t%ls\n", Config::kSettingsKey);
    const Config::BuiltInSetting* settings = Config::GetBuiltInSettings(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        std::printf("%ls\t%s\t0x%X\n", settings[i].name,
                    settings[i].type == Config::kIntegerSetting ? "integer" : "string",
                    settings[i].defaultValue);
    }
    return 0;
}
