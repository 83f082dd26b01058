// The journal of scoped registry values from outside a test:
//
//     support_registry_journal restore
//         puts back what test processes that died left changed (run before the tests of a run);
//     support_registry_journal set <key below HKEY_CURRENT_USER> <value name> <text>
//         sets one value through a scoped value, says "set" on its standard output and waits to
//         be ended from outside: a test process that dies before it puts the value back.

#include "tests/support/Registry.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && wcscmp(argv[1], L"restore") == 0)
    {
        TestSupport::RestoreInterruptedValues();
        return 0;
    }
    if (argc != 5 || wcscmp(argv[1], L"set") != 0)
    {
        std::fprintf(stderr, "usage: support_registry_journal restore | set <key> <name> <text>\n");
        return 2;
    }
    TestSupport::ScopedRegistryValue value(argv[2], argv[3], std::wstring(argv[4]));
    if (!value.Valid())
    {
        return 1;
    }
    std::printf("set\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
