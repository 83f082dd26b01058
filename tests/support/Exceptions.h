#pragma once

// The message of an exception of the system's hierarchy, for assertions.

#include "lcommon/core/LException.h"

#include <string>

namespace TestSupport
{

// The message of any exception of the hierarchy in UTF-8 ("" for the kinds without a text).
std::string MessageOf(const LBaseException& exception);
// "<location>: <message>", for failure output.
std::string Describe(const LBaseException& exception);

#ifdef _WIN32
// The exact message of a text exception.
std::wstring WideMessageOf(const LUnicodeStringException& exception);
#endif

// The message of the `Exception` that `action` throws, or "<other exception>" or "<no exception>".
template <class Exception = LBaseException, class Action> std::string ThrownMessage(Action action)
{
    try
    {
        action();
    }
    catch (const Exception& e)
    {
        return MessageOf(e);
    }
    catch (...)
    {
        return "<other exception>";
    }
    return "<no exception>";
}

} // namespace TestSupport
