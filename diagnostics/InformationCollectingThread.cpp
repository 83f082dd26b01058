/*
 * Runs the system-information tool on a worker thread and returns its report as text.
 * CollectSystemInformation starts the thread and polls it, calling the caller's callback between
 * waits. OnRun creates the temporary file, starts the tool, sets the started event, waits for the
 * tool and decodes the file into m_report. Cancel relies on that event to know that there is a
 * process to terminate. The report is read only after the wait for the thread has succeeded.
 */
#include "diagnostics/InformationCollectingThread.h"

#include "config/SystemManager.h"
#include "diagnostics/portable/SystemInformationReport.h"
#include "lcommon/core/LException.h"

#include <windows.h>

namespace
{

const LWChar* const kToolBelowCommonFiles = LW("Microsoft Shared\\MSINFO\\MSINFO32.EXE");

// How long Cancel waits for the tool to start and for the thread to end.
const unsigned int kCancelWait = 2500;
// How often the caller's callback is asked.
const unsigned int kCallbackInterval = 500;

// An empty directory stays empty instead of becoming a relative path; OnRun takes an empty result
// as "no such place".
LUnicodeString ToolBelow(LUnicodeString directory)
{
    if (directory.IsEmpty())
    {
        return directory;
    }
    if (directory.Str()[directory.Length() - 1] != L'\\')
    {
        directory.Append(L'\\');
    }
    directory.Append(kToolBelowCommonFiles);
    return directory;
}

} // namespace

const char* const InformationCollectingThread::kCancelledText =
    "System information gathering has been cancelled by user.";
const char* const InformationCollectingThread::kUnavailableText =
    "Unable to gather system information using MSINFO32.EXE.";

InformationCollectingThread::TemporaryFile::~TemporaryFile()
{
    if (!m_path.IsEmpty())
    {
        DeleteFileW(m_path.Str());
    }
}

void InformationCollectingThread::DeleteTemporaryFile()
{
    if (!m_temporaryFile.m_path.IsEmpty())
    {
        DeleteFileW(m_temporaryFile.m_path.Str());
        // Clearing the path keeps the destructor from deleting the same name a second time.
        m_temporaryFile.m_path = LUnicodeString();
    }
}

InformationCollectingThread::InformationCollectingThread()
{
    m_startedEvent = LNotificationEvent::Create();
    m_temporaryFile.m_extension = LW("inf");
}

InformationCollectingThread::~InformationCollectingThread() noexcept(false) {}

LUnicodeString InformationCollectingThread::GetFirstToolPath()
{
    return ToolBelow(SystemManager::GetEnvironmentVariableW(LW("CommonProgramW6432")));
}

LUnicodeString InformationCollectingThread::GetSecondToolPath()
{
    return ToolBelow(SystemManager::ReadRegistryString(
        HKEY_LOCAL_MACHINE, LW("Software\\Microsoft\\Windows\\CurrentVersion"), LW("CommonFilesDir")));
}

// The result is 0 on every normal return, so success shows only in a non-empty m_report.
unsigned int InformationCollectingThread::OnRun()
{
    try
    {
        if (m_temporaryFile.m_path.IsEmpty())
        {
            m_temporaryFile.m_path = SystemManager::CreateTemporaryFile(m_temporaryFile.m_extension);
            if (m_temporaryFile.m_path.IsEmpty())
            {
                return 0;
            }
        }
        // Quoted: the temporary directory may hold spaces ("C:\Users\John Smith\..."), and the
        // tool splits its command line at them. A path cannot hold a quotation mark.
        const LUnicodeString arguments =
            LUnicodeString(LW(" /report \"")) + m_temporaryFile.m_path + LUnicodeString(LW("\""));
        // Starts as non-zero so that an empty first path falls through to the second place, just
        // as a failed Create does.
        unsigned int started = 1;
        const LUnicodeString first = GetFirstToolPath();
        if (!first.IsEmpty())
        {
            started = m_process.Create(first, arguments, LUnicodeString(), true, SW_HIDE);
        }
        if (started != 0)
        {
            const LUnicodeString second = GetSecondToolPath();
            if (second.IsEmpty() || m_process.Create(second, arguments, LUnicodeString(), true, SW_HIDE) != 0)
            {
                return 0;
            }
        }
        m_process.Resume();
        // Set only after one of the Create calls has succeeded, so a thread waiting on the event
        // finds a process in m_process. If neither place works, the event stays unset.
        m_startedEvent->Set();

        // The file is read only after the tool has ended with exit code 0, so a report cut short
        // by a failing or terminated tool is not taken.
        if (m_process.Wait(INFINITE, 1) != 1 || m_process.GetExitCode() != 0)
        {
            return 0;
        }
        m_report = DecodeSystemInformationReport(SystemManager::ReadEntireFile(m_temporaryFile.m_path));
        return 0;
    }
    L_CATCH_ADD_CALLER()
}

void InformationCollectingThread::OnStop(unsigned int)
{
    m_process.Terminate();
}

// The thread can end between the caller's last wait and Terminate; the exception raised then is
// dropped because the goal is already reached.
void InformationCollectingThread::TerminateUnlessEnded()
{
    try
    {
        Terminate(0);
    }
    catch (LThread::Exception&)
    {
        // The thread ended meanwhile.
    }
}

void InformationCollectingThread::Cancel()
{
    try
    {
        if (m_startedEvent->Wait(kCancelWait, 0) == 1)
        {
            // Ending the tool also releases OnRun from its unlimited wait, so the thread can
            // return by itself and Terminate remains the fallback. The two waits add up to at most
            // 5000 ms.
            m_process.Terminate();
            if (Wait(kCancelWait, 0) == 1)
            {
                return;
            }
        }
        TerminateUnlessEnded();
    }
    L_CATCH_ADD_CALLER()
}

LUnicodeString CollectSystemInformation(int (*callback)(void*), void* context)
{
    try
    {
        LPtrRef<InformationCollectingThread> thread(new InformationCollectingThread);
        thread->Start();
        // The callback is first asked after 500 ms, so a collection that ends sooner never calls
        // it.
        while (thread->Wait(kCallbackInterval, 1) == 0)
        {
            if (callback(context) != 0)
            {
                thread->Cancel();
                // Must follow Cancel: by then neither the thread nor the tool should still be
                // using the file.
                thread->DeleteTemporaryFile();
                return LUnicodeString(InformationCollectingThread::kCancelledText);
            }
        }
        thread->DeleteTemporaryFile();
        // An empty report stands for each quiet failure in OnRun: no temporary file, no tool
        // started, or a non-zero exit code.
        if (thread->GetReport().IsEmpty())
        {
            return LUnicodeString(InformationCollectingThread::kUnavailableText);
        }
        return thread->GetReport();
    }
    L_CATCH_ADD_CALLER()
}
