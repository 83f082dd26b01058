#pragma once

// Child processes (LProcess) and access to other processes by id (LProcessObject).

#include "lcommon/core/LException.h"
#include "lcommon/core/LObject.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/LHandleObject.h"
#include "lcommon/system/LThread.h"

// Owns a process handle.
class LProcessObject : public LWaitableObject
{
public:
    class Exception : public LUnicodeStringException
    {
    public:
        using LUnicodeStringException::LUnicodeStringException;
    };
    class NoProcessException : public Exception
    {
    public:
        using Exception::Exception;
    };

    // Opens an existing process (OpenProcess(desiredAccess, FALSE, processId)).
    // NoProcessException "Unexpected result while opening process (process Id:
    // <id>, last error: <error>)" when that fails.
    LProcessObject(unsigned int processId, unsigned int desiredAccess);
    // Takes ownership of a process handle.
    explicit LProcessObject(HANDLE handle) : LWaitableObject(handle) {}
};

class LProcess : public LObject
{
public:
    class Exception : public LUnicodeStringException
    {
    public:
        using LUnicodeStringException::LUnicodeStringException;
    };
    class NoProcessException : public Exception
    {
    public:
        using Exception::Exception;
    };

    LProcess();

    LProcess(const LProcess&) = delete;
    LProcess& operator=(const LProcess&) = delete;

    // Starts `program` (quoted unless it already begins with a quotation mark)
    // with `arguments`, in `directory` (the caller's when empty), suspended when
    // asked. A show command other than SW_SHOWDEFAULT (10) is passed in the
    // start-up information. Returns 0, or the Win32 error of the failed creation.
    unsigned int Create(const LUnicodeString& program, const LUnicodeString& arguments,
                        const LUnicodeString& directory, bool suspended, unsigned int showCommand);
    // Resumes the primary thread of a process created suspended.
    void Resume();
    // As LWaitableObject::Wait on the process; NoProcessException without one.
    unsigned int Wait(unsigned int timeout, unsigned int alertable);
    // The exit code (259, STILL_ACTIVE, while it runs); 0xFFFFFFFF without a
    // process or when it cannot be read.
    unsigned int GetExitCode() const;
    // TerminateProcess with exit code 0xFFFFFFFF; false without a process or
    // when that fails.
    bool Terminate();

    unsigned int GetProcessId() const { return m_processId; }
    unsigned int GetThreadId() const { return m_threadId; }
    const LPtrRef<LProcessObject>& GetProcessObject() const { return m_processObject; }
    const LPtrRef<LThreadObject>& GetThreadObject() const { return m_threadObject; }

    // The command line Create builds.
    static LUnicodeString BuildCommandLine(const LUnicodeString& program, const LUnicodeString& arguments);
    // The start-up information Create passes.
    static STARTUPINFOW BuildStartupInfo(unsigned int showCommand);

private:
    LPtrRef<LProcessObject> m_processObject;
    unsigned int m_processId;
    LPtrRef<LThreadObject> m_threadObject;
    unsigned int m_threadId;
};
