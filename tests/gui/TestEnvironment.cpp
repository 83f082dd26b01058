/*
 * Implements exports that the GUI calls, on top of two process-wide atomics: the current language
 * and the number of live blocks. Strings and overlay data are copied into blocks from
 * PSE_MemoryAlloc, so a block that is not passed back to PSE_MemoryFree shows up in
 * GetOutstandingAllocations. The language set through either setter decides which string and which
 * overlay later calls return. The error window's exports abort the process instead of returning.
 */
#include "tests/gui/TestEnvironment.h"
#include "tests/support/Exceptions.h"

#include "config/SystemManager.h"
#include "resources/portable/OverlayManager.h"
#include "sdk/Exports.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace
{

std::atomic<unsigned int> g_language(TestEnvironment::kEnglish);
std::atomic<long> g_outstanding(0);

// Returns a literal that must not be freed. An unknown id and a language outside the table both
// give nullptr; there is no fallback to English.
const wchar_t* LookUp(unsigned int language, unsigned int id)
{
    if (id != TestEnvironment::kGreetingId)
    {
        return nullptr;
    }
    switch (language)
    {
    case TestEnvironment::kEnglish:
        return L"Exit";
    case TestEnvironment::kGerman:
        return L"Beenden";
    default:
        return nullptr;
    }
}

} // namespace

namespace TestEnvironment
{

unsigned int GetCurrentLanguage()
{
    return g_language;
}

void SetCurrentLanguage(unsigned int language)
{
    g_language = language;
}

long GetOutstandingAllocations()
{
    return g_outstanding;
}

} // namespace TestEnvironment

void* PSE_MemoryAlloc(size_t size)
{
    // malloc(0) may return null, which would look like a failure, so a request for 0 bytes takes
    // 1.
    void* block = std::malloc(size ? size : 1);
    if (block)
    {
        ++g_outstanding;
    }
    return block;
}

void PSE_MemoryFree(void* block)
{
    // Null was never counted, so it must not lower the count.
    if (block)
    {
        --g_outstanding;
        std::free(block);
    }
}

PseString PSE_LoadString(unsigned int id)
{
    PseString result = {nullptr};
    const wchar_t* text = LookUp(g_language, id);
    if (text)
    {
        // Includes the terminator: "Exit" takes (4 + 1) * 2 = 10 bytes with the two-byte wchar_t
        // of Windows.
        const size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
        result.m_text = static_cast<wchar_t*>(PSE_MemoryAlloc(size));
        std::memcpy(result.m_text, text, size);
    }
    return result;
}

void PSE_SetCurrentLanguage(unsigned int language)
{
    g_language = language;
}

void PSE_GetOverlay2(const wchar_t* name, int withFallback, unsigned char** data, unsigned __int64* size)
{
    // The overlay appended to the test executable itself (none: NotFound).
    static OverlayManager overlay;
    static std::once_flag configured;
    // Concurrent first callers wait here until the overlay is set up. If Initialize throws, the
    // flag stays unset and the next call tries again.
    std::call_once(configured,
                   []
                   {
                       wchar_t path[MAX_PATH];
                       const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
                       overlay.Initialize(LUnicodeString(path, length), SystemManager::GetNativePlatformId(),
                                          TestEnvironment::kEnglish);
                   });
    LBuffer stream;
    try
    {
        stream = overlay.GetOverlay(name, g_language);
    }
    catch (OverlayManager::NotFound&)
    {
        if (withFallback == 0)
        {
            throw;
        }
        // A NotFound from this second lookup is not caught and reaches the caller, with *data and
        // *size still unwritten.
        stream = overlay.GetOverlay(name, TestEnvironment::kEnglish);
    }
    *data = static_cast<unsigned char*>(PSE_MemoryAlloc(stream.Size()));
    // An empty stream still gets a one-byte block that counts as outstanding; only the copy is
    // skipped.
    if (stream.Size() != 0)
    {
        std::memcpy(*data, stream.Data(), stream.Size());
    }
    *size = stream.Size();
}

void PSE_DisplayExceptionMessage(const LBaseException& e)
{
    std::string message = TestSupport::MessageOf(e);
    if (message.empty())
    {
        message = "(no message)";
    }
    std::fprintf(stderr, "PSE_DisplayExceptionMessage: %s\n", message.c_str());
    std::fflush(stderr);
}

// The settings the windows read and write: the product name, the language
// selector allowed, and the language id.
unsigned int PSE_WriteInteger(const wchar_t*, unsigned int)
{
    return 0;
}

// The error window's exports. These tests never open an error window; the stand-ins only
// complete the link and end the test run loudly if anything reaches them.
namespace
{

// [[noreturn]] lets the exports below that have a result type do without a return statement.
[[noreturn]] void NotPartOfTheseTests(const char* name)
{
    std::fprintf(stderr, "%s was called, but the GUI tests do not provide it\n", name);
    std::abort();
}

} // namespace

extern "C"
{
    unsigned int PSE_IsGuiAvailable()
    {
        NotPartOfTheseTests("PSE_IsGuiAvailable");
    }
    bool PSE_IsTransceiverValid()
    {
        NotPartOfTheseTests("PSE_IsTransceiverValid");
    }
    void PSE_LogErrorEvent(const wchar_t*)
    {
        NotPartOfTheseTests("PSE_LogErrorEvent");
    }
    void PSE_NoGuiReportError(unsigned int)
    {
        NotPartOfTheseTests("PSE_NoGuiReportError");
    }
    unsigned int PSC_GetErrorInformation(unsigned int*, unsigned __int64*, char*, unsigned __int64*)
    {
        NotPartOfTheseTests("PSC_GetErrorInformation");
    }
    PseString PSE_CollectSystemInformation(int (*)(void*), void*)
    {
        NotPartOfTheseTests("PSE_CollectSystemInformation");
    }
}
