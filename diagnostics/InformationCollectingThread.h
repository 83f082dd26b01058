#pragma once

// Collecting a description of the computer with the operating system's
// system-information tool.
//
// The tool ("Microsoft Shared\MSINFO\MSINFO32.EXE" below the common program
// files directory) runs hidden with " /report <file>" and writes a text report
// into a temporary file; the collecting thread waits for it and reads the file
// back. The caller waits in steps of 500 ms, asking its callback in between
// whether the user cancelled; a cancellation ends the tool and the thread
// within about 5 s even when either hangs. The temporary file goes with the
// thread object.

#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "lcommon/system/LEvent.h"
#include "lcommon/system/LProcess.h"
#include "lcommon/system/LThread.h"

class InformationCollectingThread : public LThread
{
public:
    // The texts returned in place of a report.
    static const char* const kCancelledText;
    static const char* const kUnavailableText;

    InformationCollectingThread();
    ~InformationCollectingThread() noexcept(false) override;

    // Stops the tool and the thread: waits up to 2500 ms for the tool to have
    // started; then terminates the tool and waits up to 2500 ms for the thread
    // before terminating it; a tool that never started means the thread is
    // terminated at once.
    void Cancel();

    // The report read from the tool's file; empty when there is none. Read it
    // only after the thread has ended.
    const LUnicodeString& GetReport() const { return m_report; }
    // Deletes the temporary file now; call it only once the thread has ended or
    // been terminated (the thread's own last reference may go a little later).
    void DeleteTemporaryFile();
    // The temporary file the tool writes (empty until the thread created it).
    const LUnicodeString& GetTemporaryFilePath() const { return m_temporaryFile.m_path; }

    // The two places the tool is looked for, in order: below the directory of
    // the environment variable "CommonProgramW6432" (empty when it is not set)
    // and below the "CommonFilesDir" of the machine's current-version key
    // (empty when that cannot be read).
    static LUnicodeString GetFirstToolPath();
    static LUnicodeString GetSecondToolPath();

protected:
    unsigned int OnRun() override;
    // Terminates the tool (harmless when it has ended).
    void OnStop(unsigned int state) override;

private:
    // Terminate(0), when the thread still runs.
    void TerminateUnlessEnded();

    // The report's temporary file, deleted with its owner.
    struct TemporaryFile
    {
        ~TemporaryFile();
        LUnicodeString m_extension;
        LUnicodeString m_path;
    };

    LProcess m_process;
    LPtrRef<LNotificationEvent> m_startedEvent;
    LUnicodeString m_report;
    TemporaryFile m_temporaryFile;
};

// Runs one collection: the report, or the cancellation text when `callback`
// (called with `context` about every 500 ms on the caller's thread) returns
// non-zero, or the unavailable text when no report could be obtained.
LUnicodeString CollectSystemInformation(int (*callback)(void*), void* context);
