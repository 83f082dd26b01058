// Helper process of the event-log tests: logs through EventLog in a process of
// its own, so that the test can read what Wine reports of the event-log calls
// on the child's debug output.
//
//   config_eventlog_child <user root> <machine root> <command>...
//
// The two roots are keys below the real HKEY_CURRENT_USER that stand in for
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (see TestRegistryRoots). Commands:
//   log <type> <event type> <message>   EventLog::Log; "\uXXXX" in the message
//                                       stands for that UTF-16 code unit
//   lock <path>                         opens the file exclusively (until unlock)
//   unlock
// The event log is created before the first command and deleted after the last.
// Exit code 0 on success, 2 for bad arguments, 3 when the redirection failed.

#include "config/EventLog.h"

#include "TestRegistryRoots.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace
{

std::wstring DecodeEscapes(const wchar_t* text)
{
    std::wstring result;
    for (const wchar_t* p = text; *p; ++p)
    {
        if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6)
        {
            wchar_t digits[5] = {p[2], p[3], p[4], p[5], 0};
            result.push_back(static_cast<wchar_t>(std::wcstoul(digits, nullptr, 16)));
            p += 5;
        }
        else
        {
            result.push_back(*p);
        }
    }
    return result;
}

} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
    {
        return 2;
    }
    if (argc < 3)
    {
        return 2;
    }
    if (!TestRegistryRoots::Redirect(argv[1], argv[2]))
    {
        return 3;
    }
    int status = 0;
    HANDLE locked = INVALID_HANDLE_VALUE;
    try
    {
        EventLog::CreateInstance(L"Brenwick");
        for (int i = 3; i < argc && status == 0; ++i)
        {
            std::wstring command = argv[i];
            if (command == L"log" && i + 3 < argc)
            {
                const unsigned int type = static_cast<unsigned int>(std::wcstoul(argv[i + 1], nullptr, 0));
                const unsigned int eventType =
                    static_cast<unsigned int>(std::wcstoul(argv[i + 2], nullptr, 0));
                EventLog::Instance().Log(DecodeEscapes(argv[i + 3]).c_str(), type, eventType);
                i += 3;
            }
            else if (command == L"lock" && i + 1 < argc)
            {
                locked = CreateFileW(argv[i + 1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
                status = locked == INVALID_HANDLE_VALUE ? 2 : 0;
                i += 1;
            }
            else if (command == L"unlock" && locked != INVALID_HANDLE_VALUE)
            {
                CloseHandle(locked);
                locked = INVALID_HANDLE_VALUE;
            }
            else
            {
                status = 2;
            }
        }
        EventLog::DeleteInstance();
    }
    catch (...)
    {
        status = 4;
    }
    if (locked != INVALID_HANDLE_VALUE)
    {
        CloseHandle(locked);
    }
    TestRegistryRoots::EndRedirection();
    return status;
}
