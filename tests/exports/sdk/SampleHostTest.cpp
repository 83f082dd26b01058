// A host-side test built from the SDK alone: it starts the executable named on
// its command line as a host library would, asks for a text and ends the
// session. Exit code 0 when everything went as expected.

#include "KelvarnPartner.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: SampleHostTest <kelvarn.exe>\n");
        return 2;
    }
    try
    {
        auto session = KelvarnPartner::Session::Launch(argv[1]);
        const KelvarnPartner::LoadStringReply small = session->LoadText(0x1007, 0);
        const KelvarnPartner::LoadStringReply text = session->LoadText(0x1007, small.NeededUnits());
        if (small.status != KelvarnPartner::kStatusBufferTooSmall || text.status != 0 || text.Text().empty())
        {
            fprintf(stderr, "unexpected load-string replies: 0x%08X, 0x%08X\n", small.status, text.status);
            return 1;
        }
        if (session->EndSession(L"", L"", 0) != 0)
        {
            fprintf(stderr, "unexpected end-of-session reply\n");
            return 1;
        }
        DWORD exitCode = 1;
        if (!session->WaitForUiExit(30000, &exitCode) || exitCode != 0)
        {
            fprintf(stderr, "the user-interface process did not end with 0 (0x%08lX)\n", exitCode);
            return 1;
        }
        printf("text: %s\n", KelvarnPartner::Utf8(text.Text()).c_str());
    }
    catch (const KelvarnPartner::Error& e)
    {
        fprintf(stderr, "session failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
