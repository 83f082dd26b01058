#pragma once

// Events of the LCommon::System family, whose names can be placed in the
// session's ("Local\") or the global ("Global\") kernel namespace.

#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/Handle.h"

#include <windows.h>

namespace LCommon
{
namespace System
{

// A security descriptor handed through to the system when an object is
// created. It does not own the descriptor it points to.
class SecurityDescriptor : public LRefObject
{
public:
    explicit SecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) : m_descriptor(descriptor) {}

    PSECURITY_DESCRIPTOR GetDescriptor() const { return m_descriptor; }

private:
    PSECURITY_DESCRIPTOR m_descriptor;
};

class Event : public WaitableObject
{
public:
    class Exception : public WindowsErrorException
    {
    public:
        using WindowsErrorException::WindowsErrorException;
    };
    class AccessDeniedException : public Exception
    {
    public:
        using Exception::Exception;
    };
    // Creation with "fail if exists" found an event of that name (183).
    class AlreadyExistsException : public Exception
    {
    public:
        using Exception::Exception;
    };

    enum NsType
    {
        kNsNone = 0,   // the name as given
        kNsLocal = 1,  // "Local\" + name
        kNsGlobal = 2, // "Global\" + name
    };

    Event(unsigned int manualReset, unsigned int initialState, unsigned int failIfExists, LUnicodeString name,
          NsType nsType);

    // Creates the event (an unnamed one when `name` is empty) and replaces the
    // handle held so far. The name goes into the namespace `nsType` chooses
    // when the system has object namespaces; LCommon::System::Manager must exist.
    void Initialize(unsigned int manualReset, unsigned int initialState, unsigned int failIfExists,
                    LUnicodeString name, NsType nsType, unsigned int inheritHandle,
                    LPtrRef<SecurityDescriptor> descriptor);

    void Set();
    void Reset();

    // The name the event is created with: `name` with the namespace prefix
    // when it is not empty, `nsType` is 1 or 2 and `supportsNamespaces` holds.
    static LUnicodeString PlaceName(const LUnicodeString& name, NsType nsType, bool supportsNamespaces);
};

} // namespace System
} // namespace LCommon
