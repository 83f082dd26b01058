/*
 * Starts child processes and controls them through the handles the system returns. Create builds
 * the command line and start-up information, calls the system, and on success hands both handles
 * to reference-counted owners. Resume then works on the thread object, while Wait, GetExitCode and
 * Terminate work on the process object. Before a successful Create those objects are missing, and
 * each method handles that in its own way: by assertion, exception or return value.
 */
#include "lcommon/system/LProcess.h"

#include "lcommon/system/UApi.h"

#include <cstring>

namespace
{

HANDLE OpenProcessObject(unsigned int processId, unsigned int desiredAccess)
{
    HANDLE handle = OpenProcess(desiredAccess, FALSE, processId);
    if (handle == nullptr)
    {
        // Saved first, because the debugger check and the formatting could change the last error.
        DWORD lastError = GetLastError();
        L_DEBUG_BREAK_IF_ATTACHED();
        throw LProcessObject::NoProcessException(
            LUnicodeString::Format(
                "Unexpected result while opening process (process Id: %1!d!, last error: %2!d!)",
                static_cast<int>(processId), static_cast<int>(lastError)),
            "__cdecl LProcessObject::LProcessObject(unsigned int,unsigned int)", __LINE__);
    }
    return handle;
}

} // namespace

LProcessObject::LProcessObject(unsigned int processId, unsigned int desiredAccess)
    : LWaitableObject(OpenProcessObject(processId, desiredAccess))
{
}

LProcess::LProcess() : m_processId(0), m_threadId(0) {}

LUnicodeString LProcess::BuildCommandLine(const LUnicodeString& program, const LUnicodeString& arguments)
{
    LUnicodeString commandLine;
    // The quotes keep a path with spaces in one piece: C:\My App\a.exe with -x becomes "C:\My
    // App\a.exe" -x. The separating space is added even when there are no arguments.
    if (program.Str()[0] == L'"')
    {
        commandLine = program;
    }
    else
    {
        commandLine = LUnicodeString(L"\"") + program + L"\"";
    }
    commandLine.Append(L' ');
    commandLine.Append(arguments);
    return commandLine;
}

STARTUPINFOW LProcess::BuildStartupInfo(unsigned int showCommand)
{
    STARTUPINFOW startupInfo;
    std::memset(&startupInfo, 0, sizeof(startupInfo));
    startupInfo.cb = sizeof(startupInfo);
    // For SW_SHOWDEFAULT the flags stay 0, so the system ignores wShowWindow.
    if (showCommand != SW_SHOWDEFAULT)
    {
        startupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startupInfo.wShowWindow = static_cast<WORD>(showCommand);
    }
    return startupInfo;
}

unsigned int LProcess::Create(const LUnicodeString& program, const LUnicodeString& arguments,
                              const LUnicodeString& directory, bool suspended, unsigned int showCommand)
{
    LUnicodeString commandLine = BuildCommandLine(program, arguments);
    STARTUPINFOW startupInfo = BuildStartupInfo(showCommand);
    PROCESS_INFORMATION information;
    std::memset(&information, 0, sizeof(information));
    // The child gets the default error mode instead of inheriting the caller's.
    DWORD flags = CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS;
    if (suspended)
    {
        flags |= CREATE_SUSPENDED;
    }
    // The system may write into the command line, so it gets a private copy.
    const unsigned int length = commandLine.Length();
    wchar_t* writable = commandLine.LockBuffer(length);
    BOOL created =
        CreateProcessU(nullptr, writable, nullptr, nullptr, FALSE, flags, nullptr,
                       directory.IsEmpty() ? nullptr : directory.Str(), &startupInfo, &information);
    commandLine.UnlockBuffer(length);
    if (!created)
    {
        // Returns before any member is touched, so a failed call leaves the earlier objects and
        // ids as they were.
        return GetLastCreateProcessError();
    }
    m_threadObject.Reset(new LThreadObject(information.hThread));
    m_processObject.Reset(new LProcessObject(information.hProcess));
    m_processId = information.dwProcessId;
    m_threadId = information.dwThreadId;
    // Lets the child bring its window to the front. The result is ignored, so a refusal does not
    // fail the creation.
    AllowSetForegroundWindow(information.dwProcessId);
    return 0;
}

void LProcess::Resume()
{
    L_ASSERT_TEXT(m_threadObject.Valid(), "m_threadObject.Valid()");
    // ResumeThread returns the previous suspend count: 1 for a thread created suspended and not
    // yet resumed, 0 for one that was not suspended, which the assertion rejects.
    DWORD previous = ResumeThread(m_threadObject->GetHandle());
    L_ASSERT_TEXT(previous != 0, "ResumeThread( m_threadObject->GetHandle() )");
    // The failure value is non-zero and so passes the assertion; it needs this test of its own.
    if (previous == static_cast<DWORD>(-1))
    {
        throw Exception(LUnicodeString::Format("Unable to resume the process (last error: %1!d!)",
                                               static_cast<int>(GetLastError())),
                        "void __cdecl LProcess::Resume(void)", __LINE__);
    }
}

unsigned int LProcess::Wait(unsigned int timeout, unsigned int alertable)
{
    if (!m_processObject.Valid())
    {
        L_DEBUG_BREAK_IF_ATTACHED();
        throw NoProcessException(LW("LProcess::Wait: Process object is invalid"),
                                 "unsigned int __cdecl LProcess::Wait(unsigned int,unsigned int)", __LINE__);
    }
    return m_processObject->Wait(timeout, alertable);
}

unsigned int LProcess::GetExitCode() const
{
    if (!m_processObject.Valid())
    {
        // Terminate ends a process with this same code, so the value alone does not tell the two
        // cases apart.
        return 0xFFFFFFFFu;
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(m_processObject->GetHandle(), &exitCode))
    {
        return 0xFFFFFFFFu;
    }
    return exitCode;
}

bool LProcess::Terminate()
{
    if (!m_processObject.Valid())
    {
        return false;
    }
    // TerminateProcess only starts the termination; use Wait to learn when the process has ended.
    return TerminateProcess(m_processObject->GetHandle(), 0xFFFFFFFFu) != FALSE;
}
