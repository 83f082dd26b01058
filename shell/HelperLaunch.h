#pragma once

// Starting the helper program (the core module "yrdalume.x64" beside the
// executable, or another application) through the shell and waiting for it.

#include "lcommon/core/LUnicodeString.h"

// The result when no helper process came into existence: the user declined the
// elevation prompt while cancelling was allowed, or the shell handed the file to
// something that is not a new process.
const unsigned int kHelperNotRun = 0xE2000014u;

// Called when the shell reported success without a process (with GUI the caller
// shows the notice about file viewers that take over unregistered file types).
typedef void (*HelperNoProcessNotice)(void* context);

// Runs `application` with `parameters` (none when empty) in `directory` (none when
// empty) through ShellExecuteExW with the file class "exefile", waits for it
// without time limit and returns its exit code, or kHelperNotRun. A shell failure
// throws LUnicodeStringException "Unable to run application "<path>", using
// ShellExecuteEx, error code <n>"; a failed wait or exit-code query throws
// WindowsErrorException.
unsigned int RunHelperProgram(const LUnicodeString& application, const LUnicodeString& parameters,
                              const LUnicodeString& directory, unsigned int cancelAllowed,
                              HelperNoProcessNotice notice, void* noticeContext);
