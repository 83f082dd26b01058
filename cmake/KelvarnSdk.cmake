# The integrator's kit in ${KELVARN_DIST_DIR}/sdk, built with the package (included by the
# top-level CMakeLists.txt inside the "dist" step, where dist_commands and dist_deps are set):
#
#   include/                the exported interface (Exports.h, IGui.h, ILogic.h, IBaseWindow.h,
#                           IReferenceCounter.h, PseString.h), the session library's header
#                           KelvarnPartner.h, the names of the session and no-GUI objects
#                           (SessionNames.h), and under lcommon/core/ the headers of the exception
#                           hierarchy that a plug-in catches;
#   lib/libkelvarn.dll.a    the import library of kelvarn.exe's exports;
#   lib/liblcommon_core.a   the core library the exception classes need (their run-time type
#                           information and out-of-line members);
#   lib/libkelvarn_partner.a  the host-library counterpart for host-side tests;
#   README.md               how to build a plug-in and a host-side test.

set(kelvarn_sdk_dir ${KELVARN_DIST_DIR}/sdk)

set(kelvarn_sdk_headers
    ${CMAKE_SOURCE_DIR}/sdk/Exports.h
    ${CMAKE_SOURCE_DIR}/sdk/IBaseWindow.h
    ${CMAKE_SOURCE_DIR}/sdk/IGui.h
    ${CMAKE_SOURCE_DIR}/sdk/ILogic.h
    ${CMAKE_SOURCE_DIR}/sdk/IReferenceCounter.h
    ${CMAKE_SOURCE_DIR}/sdk/PseString.h)
# The names a host library and the executable find each other by; without dependencies.
list(APPEND kelvarn_sdk_headers ${CMAKE_SOURCE_DIR}/sdk/SessionNames.h)

# LException.h and everything it includes.
set(kelvarn_sdk_core_headers
    LAssert.h LBaseException.h LBuffer.h LDynamicStorage.h LException.h LPlatform.h LString.h
    LUnicodeString.h)
list(TRANSFORM kelvarn_sdk_core_headers PREPEND ${CMAKE_SOURCE_DIR}/lcommon/core/)

list(APPEND dist_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${kelvarn_sdk_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvarn_sdk_dir}/include/lcommon/core ${kelvarn_sdk_dir}/lib
    COMMAND ${CMAKE_COMMAND} -E copy ${kelvarn_sdk_headers} ${kelvarn_sdk_dir}/include/
    COMMAND ${CMAKE_COMMAND} -E copy ${kelvarn_sdk_core_headers} ${kelvarn_sdk_dir}/include/lcommon/core/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:kelvarn> ${kelvarn_sdk_dir}/lib/libkelvarn.dll.a
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:lcommon_core> ${kelvarn_sdk_dir}/lib/liblcommon_core.a
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/sdk/README.md ${kelvarn_sdk_dir}/README.md)
list(APPEND dist_deps lcommon_core)

list(APPEND dist_commands
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/partner/KelvarnPartner.h ${kelvarn_sdk_dir}/include/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvarn_partner>
            ${kelvarn_sdk_dir}/lib/libkelvarn_partner.a)
list(APPEND dist_deps kelvarn_partner)

file(WRITE ${CMAKE_BINARY_DIR}/sdk/README.md [==[
# Kelvarn SDK

What you need to build a GUI plug-in for `kelvarn.exe`, or a host-side test that drives a
session with it, using the MinGW-w64 GCC cross compiler (`x86_64-w64-mingw32-g++-posix`,
GCC 12, C++17).

| Path | Contents |
|---|---|
| `include/Exports.h` | the exported functions (`PSE_`, `PSC_`, `PSA_`), `ProtectSdkVersion`, the plug-in entry points `PSU_CreateObjects` / `PSU_DeleteObjects`, `PseStringHolder` |
| `include/IGui.h`, `ILogic.h`, `IBaseWindow.h`, `IReferenceCounter.h`, `PseString.h` | the interfaces a plug-in implements or receives |
| `include/lcommon/core/` | the exception hierarchy (`LBaseException`, `LUnicodeStringException`, ...) raised by the exports |
| `lib/libkelvarn.dll.a` | import library of the executable's exports |
| `lib/liblcommon_core.a` | the core library behind those exception classes |
| `include/KelvarnPartner.h`, `lib/libkelvarn_partner.a` | the host-library side of a pipe session, for tests |
| `include/SessionNames.h` | the names of the session pipe and ready event (`KELVARN_PIPE_NAME_PREFIX`, `KELVARN_READY_EVENT_NAME_PREFIX`, followed by the process id of `kelvarn.exe` in decimal) and of the no-GUI event and error block |

## A GUI plug-in

A plug-in is a DLL named `tavix.gui` placed beside `kelvarn.exe`. It exports both entry points
unmangled and hands out one `ILogic` and one `IGui` object:

```cpp
#include "Exports.h"
#include "lcommon/core/LException.h"

class MyLogic : public ILogic { /* ... */ };
class MyGui : public IGui { /* every IGui operation */ };

KELVARN_PLUGIN_EXPORT void PSU_CreateObjects(ILogic** logic, IGui** gui)
{
    *logic = new MyLogic();
    *gui = new MyGui();
}

KELVARN_PLUGIN_EXPORT void PSU_DeleteObjects(ILogic* logic, IGui* gui)
{
    delete static_cast<MyLogic*>(logic);
    delete static_cast<MyGui*>(gui);
}
```

The plug-in calls back into the executable only through the exports: texts with
`PSE_LoadString` (free every returned `PseString` with `PSE_MemoryFree`, or hold it in a
`PseStringHolder`), settings with `PSE_GetInteger` / `PSE_GetString`, the language with
`PSE_SetCurrentLanguage`, resources with `PSE_GetOverlay2`, logging with `PSE_Log...Event`.
Requests to the host library (`PSC_`, `PSA_`) are possible only while `PSE_IsTransceiverValid()`
is true.

Build it:

```sh
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -shared -o tavix.gui plugin.cpp \
    -Isdk/include sdk/lib/libkelvarn.dll.a -Lsdk/lib -llcommon_core \
    -static -static-libgcc -static-libstdc++
```

Name the import library by its path: with `-static` the linker does not look for `.dll.a`
files behind `-l`. Do not define `KELVARN_BUILDING_EXE`: without it the declarations import
from `kelvarn.exe`.

Exceptions: the exports catch nothing. An `LBaseException` raised inside the executable (for
example by `PSE_ThrowStringException`) reaches the plug-in, and one raised in the plug-in reaches
the executable's handler. This works with the compiler and link mode above (the same ones the
executable is built with); build the plug-in with the same toolchain. Catch by reference:

```cpp
try
{
    PSE_ThrowStringException(L"message", "void __cdecl MyGui::Show(void)", __LINE__);
}
catch (LUnicodeStringException& e)
{
    // e.GetMessageText().Str(), e.GetLocation(), e.GetLine()
}
```

## A host-side test

A protected application's host library starts `kelvarn.exe /run:pr <its pid>` and talks to it
over a named pipe. `KelvarnPartner::Session` does the host library's part:

```cpp
#include "KelvarnPartner.h"

int wmain()
{
    auto session = KelvarnPartner::Session::Launch(L"C:\\app\\kelvarn.exe");
    session->SetErrorInformation({0, {0x11, 0x22}, "disk full"}); // answers its request 2100
    KelvarnPartner::LoadStringReply text = session->LoadText(0x1007, 256);
    session->DisplayInternalError(0xE1003070);
    session->EndSession(L"", L"", 0);
    DWORD exitCode = 0;
    session->WaitForUiExit(30000, &exitCode);
    return exitCode == 0 ? 0 : 1;
}
```

Build it and run it under Windows or Wine:

```sh
x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -municode -o host_test.exe host_test.cpp \
    -Isdk/include -Lsdk/lib -lkelvarn_partner -lshell32 -static
```

Errors of the session are `KelvarnPartner::Error` exceptions (`SessionEndedError`,
`ProtocolError`, `TimeoutError`).
]==])
