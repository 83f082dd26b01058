#pragma once

// The run of the layout checker (see main.cpp): the windows of every kind, language, picture
// setting and resolution, each measured by the window driver.

#include "resources/portable/MultilanguageStringBlockReader.h"

#include <string>
#include <vector>

namespace Layout
{

struct Options
{
    std::wstring executable;
    // Empty: the block inside the executable.
    std::wstring stringBlock;
    // Empty: no settings of the integrator's.
    std::wstring settingsFile;
    // Empty: no pictures.
    std::wstring pictureFolder;
    // Empty: every language of the block.
    std::vector<unsigned int> languages;
    std::vector<unsigned int> resolutions = {96, 144};
};

// Shows and measures every window; prints what does not fit. 0 when everything fits, 1 when
// something does not, 2 when a window could not be shown or a setting not made.
int Run(const Options& options, const MultilanguageStringBlockReader& reader, const LBuffer& block);

} // namespace Layout
