// soak_bench KELVARN_EXE [REQUESTS [LANGUAGE_PLUGIN]]
//
// One session without windows of REQUESTS mixed requests (default 1,000,000): string requests
// over the ids of the string block with capacities that fit and that only ask for the size,
// internal errors whose error information the session answers (a nested request each), and stray
// responses. The executable's private bytes and its kernel-handle count are taken after the first
// 10,000 requests and at the end, from outside: the private bytes through GetProcessMemoryInfo,
// the handles by probing its handle table with DuplicateHandle (the values 4, 8, ... below 65536
// that can be duplicated).
//
// Without windows the built-in GUI keeps the language of the log files for the whole session.
// With LANGUAGE_PLUGIN (a "tavix.gui" that switches to the next language of the process's list at
// each internal error), a second session of the same mixture runs with a copy of the executable
// beside that plug-in, so that the string requests are answered in every language; it reports
// the same figures and how many languages answered (distinct texts of one string id, against the
// number of languages the plug-in was given).
//
// Prints one line per figure, "<name>: <value> (target <op> <value>)". Exits with 1 only when a
// measurement could not be made.

#include "bench/support/ProcessMemory.h"
#include "partner/KelvarnPartner.h"
#include "res/strings/StringIds.h"

#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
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

using BenchMemory::PrivateBytes;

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

// The string id whose text tells the languages apart.
const uint32_t kLanguageProbeId = StringId::kInternalError;

// One session of `requests` mixed requests. `name` prefixes the figures; with `languages`, the
// first string request after each internal error asks for kLanguageProbeId and its texts are
// collected there.
int Run(const std::wstring& kelvarn, unsigned requests, const char* name, std::set<std::wstring>* languages)
{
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
                // After an internal error (i % 10 == 9) the language may have changed.
                const bool probe = languages != nullptr && i % 10 == 0;
                const uint32_t id = probe ? kLanguageProbeId : 0x1000 + (i * 7) % 0x2060;
                const uint64_t capacity = probe ? 4096 : i % 3 == 0 ? 0 : 4096;
                const KelvarnPartner::LoadStringReply reply = session->LoadText(id, capacity);
                if (reply.status != 0 && reply.status != KelvarnPartner::kStatusBufferTooSmall)
                {
                    std::fprintf(stderr, "soak bench: string request %u answered with %s\n", i,
                                 KelvarnPartner::Hex(reply.status).c_str());
                    return 1;
                }
                if (probe)
                {
                    languages->insert(reply.Text());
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
    if (requests <= kWarmUp || warm.privateBytes == 0 || end.privateBytes == 0)
    {
        std::fprintf(stderr, "soak bench: too few requests, or no private bytes reported\n");
        return 1;
    }
    std::printf("%s.private_bytes_ratio [%u requests without windows: %u strings, %u internal errors with "
                "nested answers, %u stray responses; %s after %u %.0f KiB, at the end %.0f KiB]: %.3f "
                "(target <= 1.01)\n",
                name, requests, strings, errors, strays, source, kWarmUp, warm.privateBytes / 1024.0,
                end.privateBytes / 1024.0, static_cast<double>(end.privateBytes) / warm.privateBytes);
    std::printf("%s.kernel_handle_growth [handles probed from outside: after %u %u, at the end %u]: %d "
                "(target <= 0)\n",
                name, kWarmUp, warm.handles, end.handles,
                static_cast<int>(end.handles) - static_cast<int>(warm.handles));
    std::fflush(stdout);
    return 0;
}

// A copy of the executable beside the language plug-in, in a folder of its own; removed again.
class LanguageInstallation
{
public:
    LanguageInstallation(const std::wstring& kelvarn, const std::wstring& plugin)
    {
        wchar_t temporary[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temporary);
        if (length == 0 || length >= MAX_PATH)
        {
            return;
        }
        m_folder =
            std::wstring(temporary) + L"kelvarn-soak-languages-" + std::to_wstring(GetCurrentProcessId());
        m_ready = CreateDirectoryW(m_folder.c_str(), nullptr) &&
                  CopyFileW(kelvarn.c_str(), Executable().c_str(), FALSE) &&
                  CopyFileW(plugin.c_str(), File(L"tavix.gui").c_str(), FALSE);
    }
    ~LanguageInstallation()
    {
        if (m_folder.empty())
        {
            return;
        }
        for (const wchar_t* name : {L"kelvarn.exe", L"tavix.gui", L"languages.txt"})
        {
            DeleteFileW(File(name).c_str());
        }
        RemoveDirectoryW(m_folder.c_str());
    }
    bool IsReady() const { return m_ready; }
    std::wstring File(const wchar_t* name) const { return m_folder + L"\\" + name; }
    std::wstring Executable() const { return File(L"kelvarn.exe"); }
    // The number of languages the plug-in was given; 0 when it wrote none.
    unsigned Languages() const
    {
        unsigned count = 0;
        FILE* file = _wfopen(File(L"languages.txt").c_str(), L"rb");
        if (file != nullptr)
        {
            if (std::fscanf(file, "%u", &count) != 1)
            {
                count = 0;
            }
            std::fclose(file);
        }
        return count;
    }

private:
    std::wstring m_folder;
    bool m_ready = false;
};

} // namespace

int main()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr || count < 2)
    {
        std::fprintf(stderr, "usage: soak_bench KELVARN_EXE [REQUESTS [LANGUAGE_PLUGIN]]\n");
        return 1;
    }
    const std::wstring kelvarn = argv[1];
    const unsigned requests = count > 2 ? static_cast<unsigned>(wcstoul(argv[2], nullptr, 10)) : 1000000u;
    const std::wstring plugin = count > 3 ? argv[3] : L"";
    LocalFree(argv);

    // Without windows: internal errors are logged, and their codes go to the error block.
    HANDLE noGui = CreateEventW(nullptr, TRUE, FALSE, kNoGuiEvent);
    HANDLE errorBlock =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kNoGuiErrorBlock);
    if (noGui == nullptr || errorBlock == nullptr)
    {
        std::fprintf(stderr, "soak bench: the no-GUI event or error block could not be created\n");
        return 1;
    }
    int status = Run(kelvarn, requests, "soak", nullptr);
    if (!plugin.empty())
    {
        LanguageInstallation installation(kelvarn, plugin);
        std::set<std::wstring> texts;
        if (!installation.IsReady())
        {
            std::fprintf(stderr, "soak bench: the copy beside the language plug-in could not be made\n");
            status = 1;
        }
        else if (Run(installation.Executable(), requests, "soak.languages", &texts) != 0)
        {
            status = 1;
        }
        else
        {
            const unsigned languages = installation.Languages();
            std::printf(
                "soak.languages.answered [distinct texts of string 0x%X over the session, the plug-in "
                "switching language at each internal error]: %zu (target >= %u, the languages of the "
                "list)\n",
                kLanguageProbeId, texts.size(), languages);
            std::fflush(stdout);
            if (languages == 0)
            {
                std::fprintf(stderr, "soak bench: the language plug-in was given no languages\n");
                status = 1;
            }
        }
    }
    CloseHandle(errorBlock);
    CloseHandle(noGui);
    return status;
}
