/*
 * Runs a program through the shell as one blocking call and hands its exit code back to the
 * caller. A launch ends in one of three ways: an exception, kHelperNotRun when there is no process
 * to wait for, or the code the process exited with. Every LBaseException passes through the
 * handler at the end, which adds this function to its caller trail.
 */
#include "shell/HelperLaunch.h"

#include "lcommon/core/LException.h"

#include <windows.h>

#include <shellapi.h>

namespace
{

const char kRunHelperLocation[] = "unsigned int __cdecl UserInterface::RunHelperInternal(class "
                                  "LUnicodeString,class LUnicodeString,unsigned int,unsigned int)";

// Closes the helper's process handle whichever way the function is left.
class ProcessHandleHolder
{
public:
    explicit ProcessHandleHolder(HANDLE handle) : m_handle(handle) {}
    ~ProcessHandleHolder() { CloseHandle(m_handle); }
    ProcessHandleHolder(const ProcessHandleHolder&) = delete;
    ProcessHandleHolder& operator=(const ProcessHandleHolder&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace

unsigned int RunHelperProgram(const LUnicodeString& application, const LUnicodeString& parameters,
                              const LUnicodeString& directory, unsigned int cancelAllowed,
                              HelperNoProcessNotice notice, void* noticeContext)
{
    try
    {
        SHELLEXECUTEINFOW info;
        ZeroMemory(&info, sizeof(info));
        info.cbSize = sizeof(info);
        // NOCLOSEPROCESS makes the shell fill hProcess, which the wait below needs. CLASSNAME
        // makes it use lpClass instead of the file's extension, so a name such as "yrdalume.x64"
        // starts as an executable. FLAG_NO_UI keeps the shell's own error boxes away, leaving the
        // report to the exception.
        info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = application.Str();
        info.lpParameters = parameters.IsEmpty() ? nullptr : parameters.Str();
        info.lpDirectory = directory.IsEmpty() ? nullptr : directory.Str();
        info.nShow = SW_SHOWDEFAULT;
        info.lpClass = L"exefile";

        if (!ShellExecuteExW(&info))
        {
            // Read before anything else can overwrite the thread's last error.
            const DWORD error = GetLastError();
            if (cancelAllowed != 0 && error == ERROR_CANCELLED)
            {
                return kHelperNotRun;
            }
            throw LUnicodeStringException(
                LUnicodeString::Format(
                    LW("Unable to run application \"%1!s!\", using ShellExecuteEx, error code %2!d!"),
                    application.Str(), static_cast<int>(error)),
                kRunHelperLocation, __LINE__);
        }
        if (info.hProcess == nullptr)
        {
            if (notice != nullptr)
            {
                notice(noticeContext);
            }
            return kHelperNotRun;
        }

        // Owns the handle from here on, so the throws below do not leak it.
        ProcessHandleHolder process(info.hProcess);
        const DWORD waitResult = WaitForSingleObject(process.Get(), INFINITE);
        if (waitResult == WAIT_FAILED)
        {
            throw LCommon::System::WindowsErrorException(kRunHelperLocation, __LINE__);
        }
        // With an infinite timeout and a process handle, a wait that did not fail can only have
        // been signalled.
        L_ASSERT_AT(waitResult == WAIT_OBJECT_0, "waitResult == ((((DWORD )0x00000000L) ) + 0 )",
                    kRunHelperLocation);

        DWORD exitCode = 0;
        if (!GetExitCodeProcess(process.Get(), &exitCode))
        {
            throw LCommon::System::WindowsErrorException(kRunHelperLocation, __LINE__);
        }
        return exitCode;
    }
    catch (LBaseException& e)
    {
        e.AddCaller(kRunHelperLocation, __LINE__);
        throw;
    }
}
