// Help pages.
//
// Placeholder until the help display lands: shows nothing.

#include "gui/DefaultGui.h"

void DefaultGui::DisplayHelp(unsigned int) {}
