// Sets one registry value through a scoped value, says "set" on its standard output and waits to
// be ended from outside: a test process that dies before it puts the value back.
//
//     support_scoped_value_child <key below HKEY_CURRENT_USER> <value name> <text>

#include "tests/support/Registry.h"

#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
    {
        return 2;
    }
    TestSupport::ScopedRegistryValue value(argv[1], argv[2], std::wstring(argv[3]));
    if (!value.Valid())
    {
        return 1;
    }
    std::printf("set\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
