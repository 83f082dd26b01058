#pragma once

// The process-wide state of the foundation library: the reported and the native
// Windows version, whether kernel-object namespaces exist, and the path of the
// program's own executable. One instance lives from LCommon::Initialize to
// LCommon::Uninitialize.

#include "lcommon/core/LObject.h"
#include "lcommon/core/LUnicodeString.h"

#include <windows.h>

namespace LCommon
{
namespace System
{

class Manager : public LObject
{
public:
    // "g_instance == 0" must hold.
    static void CreateInstance();
    // "g_instance != 0" must hold.
    static Manager& Instance();
    // Destroys the instance; nothing happens when there is none.
    static void DeleteInstance();
    static bool HasInstance();

    // The native version is NT and its major version is at least 5.
    bool SupportsNamespaces() const { return SupportsNamespaces(m_nativeNotNt, m_nativeMajorVersion); }
    static bool SupportsNamespaces(bool nativeNotNt, unsigned int nativeMajorVersion)
    {
        return !nativeNotNt && nativeMajorVersion >= 5;
    }

    // The full path of the program's executable file, in the normal path form.
    LUnicodeString GetProgramModulePathName() const;

    // The version GetVersionEx reports (a compatibility layer may make it older).
    bool IsReportedNotNt() const { return m_reportedNotNt; }
    unsigned int GetReportedMajorVersion() const { return m_reportedMajorVersion; }
    unsigned int GetReportedMinorVersion() const { return m_reportedMinorVersion; }
    // The build number of the native version.
    unsigned int GetBuildNumber() const { return m_buildNumber; }
    // The true version of the system.
    bool IsNativeNotNt() const { return m_nativeNotNt; }
    unsigned int GetNativeMajorVersion() const { return m_nativeMajorVersion; }
    unsigned int GetNativeMinorVersion() const { return m_nativeMinorVersion; }

private:
    Manager();
    ~Manager() noexcept(false) override;

    bool m_reportedNotNt;
    unsigned int m_reportedMajorVersion;
    unsigned int m_reportedMinorVersion;
    unsigned int m_buildNumber;
    bool m_nativeNotNt;
    unsigned int m_nativeMajorVersion;
    unsigned int m_nativeMinorVersion;
};

// The full path of `module`'s file as GetModuleFileNameU gives it, however long:
// starting with room for `initialRoom` characters, the room is doubled until the
// whole path fits. Throws WindowsErrorException when the system call fails.
LUnicodeString GetModulePathName(HMODULE module, unsigned int initialRoom = MAX_PATH);

} // namespace System
} // namespace LCommon
