#pragma once

#include "lcommon/core/LException.h"

#include <string>

// The code units of a string as std::u16string, for readable comparisons.
std::u16string U16(const LUnicodeString& text);
std::u16string U16(const LWChar* text);

// The message of the LMessageException that `action` throws, or a marker text.
template <class Action> std::string AssertionMessage(Action action)
{
    try
    {
        action();
    }
    catch (const LMessageException& e)
    {
        return e.GetMessageText();
    }
    catch (...)
    {
        return "<other exception>";
    }
    return "<no exception>";
}
