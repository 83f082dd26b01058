// PLACEHOLDER, to be replaced: the error window and its formatters.
//
// These definitions only keep the GUI complete until the error window arrives
// (its path without GUI in ErrorWindowNoGui.cpp, the window itself with the
// window kinds). Whoever adds those removes this file.

#include "gui/DefaultGui.h"

#include "lcommon/core/LException.h"

PseString DefaultGui::FormatVersion()
{
    ThrowNotAvailable("FormatVersion", __PRETTY_FUNCTION__, __LINE__);
}

PseString DefaultGui::FormatErrorCode(unsigned int)
{
    ThrowNotAvailable("FormatErrorCode", __PRETTY_FUNCTION__, __LINE__);
}

PseString DefaultGui::FormatVersionAndErrorCode(unsigned int)
{
    ThrowNotAvailable("FormatVersionAndErrorCode", __PRETTY_FUNCTION__, __LINE__);
}

unsigned int DefaultGui::ShowErrorWindow(unsigned int, unsigned int, unsigned int, unsigned int,
                                         const wchar_t*, bool)
{
    ThrowNotAvailable("The error window", __PRETTY_FUNCTION__, __LINE__);
}

unsigned int DefaultGui::ShowErrorWindowSimple(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                               unsigned int, unsigned int, bool)
{
    ThrowNotAvailable("The error window", __PRETTY_FUNCTION__, __LINE__);
}
