/*
 * Turns a library exception into narrow text for test output. MessageOf tries the message-carrying
 * classes in turn by dynamic_cast, and Describe puts the location before its result.
 */
#include "tests/support/Exceptions.h"

#include "tests/support/Text.h"

namespace TestSupport
{

std::string MessageOf(const LBaseException& exception)
{
    if (const auto* unicode = dynamic_cast<const LUnicodeStringException*>(&exception))
    {
        return Utf8(unicode->GetMessageText());
    }
    if (const auto* text = dynamic_cast<const LStringException*>(&exception))
    {
        return text->GetMessageText().CStr();
    }
    if (const auto* message = dynamic_cast<const LMessageException*>(&exception))
    {
        return message->GetMessageText();
    }
    // An exception of none of these classes gives an empty message.
    return std::string();
}

std::string Describe(const LBaseException& exception)
{
    // A std::string must not be built from a null pointer; without a location the text starts with
    // ": ".
    std::string location = exception.GetLocation() ? exception.GetLocation() : "";
    return location + ": " + MessageOf(exception);
}

} // namespace TestSupport
