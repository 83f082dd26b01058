/*
 * Keeps the settings in two maps and a module path, all behind one mutex, so that tests can fill
 * them while other threads read. A read looks in the table first and uses a built-in default only
 * for a name that is not there. Returned texts are copies in PSE_MemoryAlloc blocks, so they
 * outlast Clear and count as outstanding until freed.
 */
#include "tests/gui/TestSettings.h"

#include "sdk/Exports.h"
#include "tests/gui/TestEnvironment.h"

#include <cstring>
#include <map>
#include <mutex>

namespace
{

std::mutex g_mutex;
std::map<std::wstring, std::wstring> g_strings;
std::map<std::wstring, unsigned int> g_integers;
std::wstring g_modulePath;

PseString Copy(const std::wstring& text)
{
    PseString result = {nullptr};
    // Empty text becomes a null m_text without an allocation, so it adds nothing to the
    // outstanding blocks.
    if (!text.empty())
    {
        const size_t size = (text.size() + 1) * sizeof(wchar_t);
        result.m_text = static_cast<wchar_t*>(PSE_MemoryAlloc(size));
        std::memcpy(result.m_text, text.c_str(), size);
    }
    return result;
}

std::wstring Name(const wchar_t* name)
{
    // Building a std::wstring from null is undefined, so a null name is looked up as the empty
    // one.
    return name != nullptr ? std::wstring(name) : std::wstring();
}

} // namespace

namespace TestSettings
{

void SetString(const std::wstring& name, const std::wstring& value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_strings[name] = value;
}

void SetInteger(const std::wstring& name, unsigned int value)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_integers[name] = value;
}

void SetModulePath(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_modulePath = path;
}

void Clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_strings.clear();
    g_integers.clear();
    g_modulePath.clear();
}

} // namespace TestSettings

PseString PSE_GetString(const wchar_t* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_strings.find(Name(name));
    if (found != g_strings.end())
    {
        return Copy(found->second);
    }
    // What the windows need when a test sets nothing.
    return Copy(Name(name) == L"Protection.Gui.About.Product" ? L"Kelvarn Test" : std::wstring());
}

unsigned int PSE_GetInteger(const wchar_t* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto found = g_integers.find(Name(name));
    // A stored 0 counts as found and overrides the defaults below, so a test can switch the
    // language selection off.
    if (found != g_integers.end())
    {
        return found->second;
    }
    if (Name(name) == L"Protection.Gui.UserCanSelectLanguage")
    {
        return 1;
    }
    if (Name(name) == L"Protection.Gui.LanguageId")
    {
        // Read afresh on each call, so it follows language changes until a test stores an id.
        return TestEnvironment::GetCurrentLanguage();
    }
    return 0;
}

PseString PSE_GetUserInterfaceModulePathName()
{
    std::wstring path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        path = g_modulePath;
    }
    if (path.empty())
    {
        wchar_t buffer[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
        path.assign(buffer, length);
    }
    return Copy(path);
}
