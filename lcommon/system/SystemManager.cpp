/*
 * Creates, hands out and destroys a single Manager through g_instance, which CreateInstance must
 * fill before Instance is called. The constructor reads the reported version and then the native
 * one and throws if either query fails, so g_instance is set only after both succeeded. The two
 * module path functions share ReadModulePathName, which enlarges its buffer until the path fits.
 */
#include "lcommon/system/SystemManager.h"

#include "lcommon/core/LAssert.h"
#include "lcommon/core/LException.h"
#include "lcommon/system/File.h"
#include "lcommon/system/OsVersion.h"
#include "lcommon/system/UApi.h"

#include <cstring>

namespace LCommon
{
namespace System
{

namespace
{

Manager* g_instance = nullptr;

const char kConstructorSignature[] = "__cdecl LCommon::System::Manager::Manager(void)";
const char kProgramModulePathNameSignature[] =
    "class LUnicodeString __cdecl LCommon::System::Manager::GetProgramModulePathName(void)";

LUnicodeString ReadModulePathName(HMODULE module, unsigned int initialRoom, const char* location)
{
    // Doubling 0 would stay at 0, so a start of 0 becomes 1.
    unsigned int room = initialRoom != 0 ? initialRoom : 1;
    for (;;)
    {
        LUnicodeString path;
        wchar_t* text = path.LockBuffer(room);
        DWORD result = GetModuleFileNameU(module, text, room);
        // Saved at once, before later calls can change the thread's last error.
        DWORD error = GetLastError();
        // A result equal to room means the path was cut off: with room 260, a 300-character path
        // returns 260 and the next round tries 520.
        if (result != 0 && result < room)
        {
            // The text ends at its first 0 character.
            unsigned int length = 0;
            while (length < result && text[length] != 0)
            {
                ++length;
            }
            path.UnlockBuffer(length);
            return path;
        }
        path.UnlockBuffer(0);
        if (result == 0)
        {
            throw WindowsErrorException(error, location, __LINE__);
        }
        // Keeps the doubled value at or below 0x7FFFFFFE, so it can't wrap.
        L_ASSERT(room <= 0x3FFFFFFFu);
        room *= 2;
    }
}

} // namespace

Manager::Manager()
{
    OSVERSIONINFOW reported;
    memset(&reported, 0, sizeof(reported));
    reported.dwOSVersionInfoSize = sizeof(reported);
    if (!GetVersionExU(&reported))
    {
        throw WindowsErrorException(GetLastError(), kConstructorSignature, __LINE__);
    }
    m_reportedNotNt = reported.dwPlatformId != VER_PLATFORM_WIN32_NT;
    m_reportedMajorVersion = reported.dwMajorVersion;
    m_reportedMinorVersion = reported.dwMinorVersion;
    m_buildNumber = reported.dwBuildNumber;

    OSVERSIONINFOA native;
    if (!GetNativeOsVersion(&native))
    {
        throw WindowsErrorException(1, kConstructorSignature, __LINE__);
    }
    m_nativeNotNt = native.dwPlatformId != VER_PLATFORM_WIN32_NT;
    m_nativeMajorVersion = native.dwMajorVersion;
    m_nativeMinorVersion = native.dwMinorVersion;
    m_buildNumber = native.dwBuildNumber;
}

Manager::~Manager() noexcept(false) {}

void Manager::CreateInstance()
{
    L_ASSERT_TEXT(g_instance == nullptr, "g_instance == 0");
    g_instance = new Manager();
}

Manager& Manager::Instance()
{
    L_ASSERT_TEXT(g_instance != nullptr, "g_instance != 0");
    return *g_instance;
}

void Manager::DeleteInstance()
{
    Manager* instance = g_instance;
    // Cleared before the delete, so a destructor that throws leaves no dangling pointer behind.
    g_instance = nullptr;
    delete instance;
}

bool Manager::HasInstance()
{
    return g_instance != nullptr;
}

LUnicodeString Manager::GetProgramModulePathName() const
{
    // A null module stands for the program's executable. The path is normalized here, whereas
    // GetModulePathName returns it as the system gave it.
    return File::NormalizePath(ReadModulePathName(nullptr, MAX_PATH, kProgramModulePathNameSignature));
}

LUnicodeString GetModulePathName(HMODULE module, unsigned int initialRoom)
{
    return ReadModulePathName(module, initialRoom, __PRETTY_FUNCTION__);
}

} // namespace System
} // namespace LCommon
