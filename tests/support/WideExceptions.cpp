/*
 * Gives the text of a wide-character exception to tests as a std::wstring.
 */
#include "tests/support/Exceptions.h"

#include "tests/support/Text.h"

namespace TestSupport
{

std::wstring WideMessageOf(const LUnicodeStringException& exception)
{
    return ToStd(exception.GetMessageText());
}

} // namespace TestSupport
