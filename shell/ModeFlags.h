#pragma once

// The process-wide mode flags. They are set once by
// UserInterface::InitializeGlobalModeFlags on the first thread, before any other
// thread exists, and only read afterwards.

// 1 while windows may be shown; 0 when the no-GUI event existed at start-up.
extern unsigned int g_guiAvailable;
// The process was started by a partner ("/run:pr" or "/run:pra" and a host process id).
extern bool g_partnerMode;
// The host process id given in partner mode, 0 otherwise.
extern unsigned int g_hostProcessId;

unsigned int GetGuiAvailable();
bool IsPartnerMode();
unsigned int GetHostProcessId();

// The named event whose existence makes every user-interface process run without
// GUI. Another component of the runtime creates it; this process only looks for
// it, first in the global and then in the session namespace.
extern const wchar_t kNoGuiEventName[];
extern const wchar_t kGlobalNoGuiEventName[];

// The partner switches of the command line.
extern const wchar_t kPartnerSwitch[];
extern const wchar_t kPartnerSwitchAlternative[];
