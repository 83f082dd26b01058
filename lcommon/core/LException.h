#pragma once

// The exception hierarchy of the system and its helpers.
//
//   LBaseException                       location, line, caller trail
//     LMessageException                  narrow message (<= 255 characters)
//     LUnicodeStringException            LUnicodeString message
//     LStringException                   LString message
//     LUint32Exception                   unsigned 32-bit value (shown as error code)
//     LCommon::System::SystemErrorException    system error code
//       LCommon::System::WindowsErrorException Win32 error code (GetLastError)
//
// Raising:
//     throw LUnicodeStringException(LW("Unable to load module"), __PRETTY_FUNCTION__, __LINE__);
// Before throwing on an OS result that should be impossible (an unexpected wait
// result, not an ordinary failure such as a missing file) call
// L_DEBUG_BREAK_IF_ATTACHED() first.
//
// Raising with a formatted message:
//     L_THROW_FORMATTED(Transceiver::Exception, "ReadFile failed (error code %1!d!)", error);
// throws Type(LUnicodeString::Format(format, arguments...), __PRETTY_FUNCTION__,
// __LINE__); L_THROW_FORMATTED_AT(Type, "exact signature", format, arguments...)
// takes the location literally. The arguments are read as their inserts say
// (%1!d! and %1!u! a 32-bit value): cast wider ones first. A message without
// inserts is used as it stands.
//
// Appearing in the caller trail:
//     void Foo()
//     {
//         try
//         {
//             ...
//         }
//         L_CATCH_ADD_CALLER()
//     }
// catches LBaseException&, appends a record with the enclosing function's
// signature and the handler's line, and rethrows the same object.
// L_CATCH_ADD_CALLER_AT("exact signature") takes the location literally.
//
// Win32 calls whose failure is a zero or null result:
//     HWND window = L_CHECK_NZ(CreateWindowExW(...));
// throws WindowsErrorException with GetLastError(), the calling function's
// signature and line, and CheckNzThrowLeImplementation<T> as first caller record.

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LBaseException.h"
#include "lcommon/core/LExitCode.h"
#include "lcommon/core/LPlatform.h"
#include "lcommon/core/LString.h"
#include "lcommon/core/LUnicodeString.h"

#include <cstdint>
#include <typeinfo>

class LUnicodeStringException : public LBaseException
{
public:
    LUnicodeStringException(const LUnicodeString& message, const char* location, unsigned int line)
        : LBaseException(location, line), m_message(message)
    {
    }

    const LUnicodeString& GetMessageText() const { return m_message; }

private:
    LUnicodeString m_message;
};

class LStringException : public LBaseException
{
public:
    LStringException(const LString& message, const char* location, unsigned int line)
        : LBaseException(location, line), m_message(message)
    {
    }

    const LString& GetMessageText() const { return m_message; }

private:
    LString m_message;
};

class LUint32Exception : public LBaseException
{
public:
    LUint32Exception(uint32_t value, const char* location, unsigned int line)
        : LBaseException(location, line), m_value(value)
    {
    }

    uint32_t GetValue() const { return m_value; }

private:
    uint32_t m_value;
};

namespace LCommon
{
namespace System
{

class SystemErrorException : public LBaseException
{
public:
    SystemErrorException(uint32_t code, const char* location, unsigned int line)
        : LBaseException(location, line), m_code(code)
    {
    }

    virtual uint32_t GetSystemErrorCode() const { return m_code; }

protected:
    uint32_t m_code;
};

// A failed Win32 call: the stored code is a GetLastError value. As a system
// error it reads 0xC0000001 (or 0 when the Win32 code is 0).
class WindowsErrorException : public SystemErrorException
{
public:
    WindowsErrorException(uint32_t windowsErrorCode, const char* location, unsigned int line)
        : SystemErrorException(windowsErrorCode, location, line)
    {
    }
    // Captures GetLastError() now.
    WindowsErrorException(const char* location, unsigned int line)
        : SystemErrorException(LPlatform::GetLastErrorCode(), location, line)
    {
    }

    uint32_t GetSystemErrorCode() const override { return m_code != 0 ? LExitCode::kFailure : 0u; }
    virtual uint32_t GetWindowsErrorCode() const { return m_code; }
};

} // namespace System
} // namespace LCommon

// Returns `value` unchanged when it is non-zero (non-null); otherwise throws
// WindowsErrorException carrying GetLastError(), `location` and `line`, with
// this function as the first caller record.
template <class T> T CheckNzThrowLeImplementation(T value, const char* location, unsigned int line)
{
    if (value)
    {
        return value;
    }
    try
    {
        throw LCommon::System::WindowsErrorException(LPlatform::GetLastErrorCode(), location, line);
    }
    catch (LBaseException& e)
    {
        e.AddCaller(__PRETTY_FUNCTION__, __LINE__);
        throw;
    }
}

#define L_CHECK_NZ(expr) CheckNzThrowLeImplementation((expr), __PRETTY_FUNCTION__, __LINE__)
#define L_CHECK_NZ_AT(expr, location) CheckNzThrowLeImplementation((expr), (location), __LINE__)

// Raises LUnicodeStringException "Error code is <error>" (the code in decimal) at
// `location` and `line`: how a wait or a lock that failed reports the system's error code.
[[noreturn]] void LThrowErrorCode(uint32_t error, const char* location, unsigned int line);

#define L_THROW_FORMATTED_AT(Type, location, format, ...)                                                    \
    throw Type(LUnicodeString::Format((format), ##__VA_ARGS__), (location), __LINE__)
#define L_THROW_FORMATTED(Type, format, ...)                                                                 \
    L_THROW_FORMATTED_AT(Type, __PRETTY_FUNCTION__, (format), ##__VA_ARGS__)

#define L_CATCH_ADD_CALLER_AT(location)                                                                      \
    catch (LBaseException & lCaughtException_)                                                               \
    {                                                                                                        \
        lCaughtException_.AddCaller((location), __LINE__);                                                   \
        throw;                                                                                               \
    }
#define L_CATCH_ADD_CALLER() L_CATCH_ADD_CALLER_AT(__PRETTY_FUNCTION__)

// Renders the caller trail: nothing and false when the exception has no
// records; otherwise "\r\n\r\nCalled from:" followed by "\r\n<location> (<line>)"
// for each of the first 10 records whose location is not null and shorter than
// 256 characters (skipped records still count toward the 10). The text is cut
// to fit `capacity` code units including the terminator. True when at least
// one record was rendered.
bool FormatCalledFrom(const LBaseException& exception, LWChar* buffer, unsigned int capacity);

// The run-time class name as the run-time type information renders it: "class "
// followed by the fully qualified, demangled name, for example
// "class LCommon::System::WindowsErrorException".
LString LGetRunTimeClassName(const std::type_info& type);
template <class T> LString LGetRunTimeClassNameOf(const T& object)
{
    return LGetRunTimeClassName(typeid(object));
}
