#pragma once

// The names of the kernel objects through which a host library and kelvarn.exe
// find each other, and of those through which the runtime runs without GUI.
// Wide literals without any dependency, for the executable, the host-side
// session library, tools and tests alike.
//
// Session objects of the user-interface process with process id <pid>, the id
// written in decimal after the prefix:
//   KELVARN_PIPE_NAME_PREFIX L"<pid>"         its message-mode pipe (pipe server);
//   KELVARN_READY_EVENT_NAME_PREFIX L"<pid>"  the event it sets once the pipe
//                                             exists.
//
// Running without GUI: another component of the runtime creates the no-GUI
// event (in the global or the session namespace); every user-interface process
// that finds it at start-up shows no windows. It also creates the no-GUI error
// block, named shared memory whose first 4 bytes receive the error code of a
// failure reported without GUI.

#define KELVARN_PIPE_NAME_PREFIX L"\\\\.\\pipe\\{9C41D0E7-25AB-4f18-B6C3-E04A7F912D58} - "
#define KELVARN_READY_EVENT_NAME_PREFIX L"{3A7E52C1-0B94-4d6e-A1F3-7C28E95D4B06} - "

#define KELVARN_NO_GUI_EVENT_NAME L"{2B6D94F0-E1C8-4A73-9D05-F3A8B61E27C4} - C4E1B7A09D3F5E2811A6C0B94F7D3E65"
#define KELVARN_GLOBAL_NO_GUI_EVENT_NAME L"Global\\" KELVARN_NO_GUI_EVENT_NAME
#define KELVARN_NO_GUI_ERROR_BLOCK_NAME                                                                      \
    L"{D85A2E61-4F37-4B0C-8A94-16E7C3B05FD2} - C4E1B7A09D3F5E2811A6C0B94F7D3E65"
