// soak_bench KELVARN_EXE [REQUESTS]
//
// One session without windows of REQUESTS mixed requests (default 1,000,000): string requests
// over the ids of the string block with capacities that fit and that only ask for the size,
// internal errors whose error information the session answers (a nested request each), and stray
// responses. The executable's private bytes and its kernel-handle count are taken after the first
// 10,000 requests and at the end, from outside: the private bytes through GetProcessMemoryInfo,
// the handles by probing its handle table with DuplicateHandle (the values 4, 8, ... below 65536
// that can be duplicated).
//
// Prints one line per figure, "<name>: <value> (target <op> <value>)". Exits with 1 only when a
// measurement could not be made.

#include "partner/KelvarnPartner.h"

#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using KelvarnPartner::Session;

namespace
{

const unsigned kWarmUp = 10000;
const wchar_t kNoGuiEvent[] = L"{2B6D94F0-E1C8-4A73-9D05-F3A8B61E27C4} - C4E1B7A09D3F5E2811A6C0B94F7D3E65";
const wchar_t kNoGuiErrorBlock[] =
    L"{D85A2E61-4F37-4B0C-8A94-16E7C3B05FD2} - C4E1B7A09D3F5E2811A6C0B94F7D3E65";

struct Sample
{
    SIZE_T privateBytes = 0;
    unsigned handles = 0;
};

// Private bytes: PrivateUsage, or PagefileUsage (the same value on Windows) where the system fills
// only that one.
SIZE_T PrivateBytes(HANDLE process, const char** source)
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
    {
        return 0;
    }
    *source = counters.PrivateUsage != 0 ? "PrivateUsage" : "PagefileUsage";
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

unsigned KernelHandles(HANDLE process)
{
    unsigned count = 0;
    for (uintptr_t value = 4; value < 65536; value += 4)
    {
        HANDLE copy = nullptr;
        if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
        {
            ++count;
            CloseHandle(copy);
        }
    }
    return count;
}

int Run(const std::wstring& kelvarn, unsigned requests)
{
    // Without windows: internal errors are logged, and their codes go to the error block.
    HANDLE noGui = CreateEventW(nullptr, TRUE, FALSE, kNoGuiEvent);
    HANDLE errorBlock =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kNoGuiErrorBlock);
    if (noGui == nullptr || errorBlock == nullptr)
    {
        std::fprintf(stderr, "soak bench: the no-GUI event or error block could not be created\n");
        return 1;
    }
    std::unique_ptr<Session> session;
    try
    {
        session = Session::Launch(kelvarn);
    }
    catch (const KelvarnPartner::Error& error)
    {
        std::fprintf(stderr, "soak bench: no session: %s\n", error.what());
        return 1;
    }
    HANDLE probe = OpenProcess(PROCESS_DUP_HANDLE | PROCESS_QUERY_INFORMATION, FALSE, session->UiProcessId());
    if (probe == nullptr)
    {
        std::fprintf(stderr, "soak bench: kelvarn.exe cannot be opened for probing (%lu)\n", GetLastError());
        return 1;
    }
    KelvarnPartner::ErrorInformation information;
    information.codes = {0xE1000001u, 0xA1003050u, 0x12345678u};
    information.text = "soak";
    session->SetErrorInformation(information);

    const char* source = "";
    Sample warm, end;
    unsigned strings = 0, errors = 0, strays = 0;
    try
    {
        for (unsigned i = 0; i < requests; ++i)
        {
            if (i == kWarmUp)
            {
                warm.privateBytes = PrivateBytes(probe, &source);
                warm.handles = KernelHandles(probe);
            }
            switch (i % 10)
            {
            case 6:
            {
                // A response nobody waits for; the next request shows that it was dropped.
                KelvarnPartner::Message stray;
                stray.type = KelvarnPartner::kMessageTypeResponse;
                stray.id = 0x100000000ull + i;
                stray.payload.assign(i % 24, static_cast<uint8_t>(i));
                session->WriteRaw(KelvarnPartner::EncodeMessage(stray));
                ++strays;
                break;
            }
            case 9:
            {
                const uint32_t code = (i / 10) % 2 == 0 ? 0xE1000000u + (i / 20) % 0x60 : 0xC0000000u + i;
                const uint32_t status = session->DisplayInternalError(code);
                if (status != 0)
                {
                    std::fprintf(stderr, "soak bench: internal error %u answered with %s\n", i,
                                 KelvarnPartner::Hex(status).c_str());
                    return 1;
                }
                ++errors;
                break;
            }
            default:
            {
                const uint32_t id = 0x1000 + (i * 7) % 0x2060;
                const uint64_t capacity = i % 3 == 0 ? 0 : 4096;
                const KelvarnPartner::LoadStringReply reply = session->LoadText(id, capacity);
                if (reply.status != 0 && reply.status != KelvarnPartner::kStatusBufferTooSmall)
                {
                    std::fprintf(stderr, "soak bench: string request %u answered with %s\n", i,
                                 KelvarnPartner::Hex(reply.status).c_str());
                    return 1;
                }
                ++strings;
                break;
            }
            }
        }
        end.privateBytes = PrivateBytes(probe, &source);
        end.handles = KernelHandles(probe);
        session->EndSession(L"", L"", 0);
    }
    catch (const KelvarnPartner::Error& error)
    {
        std::fprintf(stderr, "soak bench: the session failed: %s\n", error.what());
        return 1;
    }
    DWORD exitCode = 0;
    if (!session->WaitForUiExit(30000, &exitCode) || exitCode != 0)
    {
        std::fprintf(stderr, "soak bench: kelvarn.exe did not end with 0 after the session\n");
        return 1;
    }
    CloseHandle(probe);
    CloseHandle(errorBlock);
    CloseHandle(noGui);
    if (requests <= kWarmUp || warm.privateBytes == 0 || end.privateBytes == 0)
    {
        std::fprintf(stderr, "soak bench: too few requests, or no private bytes reported\n");
        return 1;
    }
    std::printf("soak.private_bytes_ratio [%u requests without windows: %u strings, %u internal errors with "
                "nested answers, %u stray responses; %s after %u %.0f KiB, at the end %.0f KiB]: %.3f "
                "(target <= 1.01)\n",
                requests, strings, errors, strays, source, kWarmUp, warm.privateBytes / 1024.0,
                end.privateBytes / 1024.0, static_cast<double>(end.privateBytes) / warm.privateBytes);
    std::printf("soak.kernel_handle_growth [handles probed from outside: after %u %u, at the end %u]: %d "
                "(target <= 0)\n",
                kWarmUp, warm.handles, end.handles,
                static_cast<int>(end.handles) - static_cast<int>(warm.handles));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr || count < 2)
    {
        std::fprintf(stderr, "usage: soak_bench KELVARN_EXE [REQUESTS]\n");
        return 1;
    }
    const std::wstring kelvarn = argv[1];
    const unsigned requests = count > 2 ? static_cast<unsigned>(wcstoul(argv[2], nullptr, 10)) : 1000000u;
    LocalFree(argv);
    return Run(kelvarn, requests);
}
