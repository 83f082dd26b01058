/*
 * Looks up expected texts in the language files of the source tree. Each file is parsed at its
 * first use and kept for the rest of the process; both lookups go through that cache.
 */
#include "tests/support/SourceTexts.h"

#include "tests/support/TestPaths.h"
#include "tools/res/StringSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace TestSupport
{

namespace
{

// The language files read so far, each read once.
const std::map<std::uint32_t, std::u16string>& LanguageFile(std::uint32_t language)
{
    static std::mutex mutex;
    static std::map<std::uint32_t, std::map<std::uint32_t, std::u16string>> files;
    std::lock_guard<std::mutex> lock(mutex);
    const auto known = files.find(language);
    if (known != files.end())
    {
        return known->second;
    }
    char name[32];
    // Language 0x409 gives "0x0409.txt".
    std::snprintf(name, sizeof name, "0x%04X.txt", static_cast<unsigned int>(language));
    const std::string path = std::string(TestPaths::kSourceDirectory) + "\\res\\strings\\" + name;
    // The entry exists before the file is read, so an unreadable file is reported once and not
    // tried again. The returned reference outlives the lock because later insertions into a
    // std::map do not move its elements.
    std::map<std::uint32_t, std::u16string>& texts = files[language];
    ResTool::Diagnostics diagnostics;
    if (!ResTool::LoadLanguageFile(path, path, texts, diagnostics))
    {
        ADD_FAILURE() << "cannot read " << path;
    }
    return texts;
}

} // namespace

bool FindSourceText(std::uint32_t language, std::uint32_t id, std::wstring& text)
{
    const std::map<std::uint32_t, std::u16string>& texts = LanguageFile(language);
    const auto found = texts.find(id);
    if (found == texts.end())
    {
        return false;
    }
    // Copies unit by unit; surrogate pairs stay pairs, as wchar_t has 16 bits on Windows.
    text.assign(found->second.begin(), found->second.end());
    return true;
}

std::wstring SourceText(std::uint32_t language, std::uint32_t id)
{
    std::wstring text;
    if (!FindSourceText(language, id, text))
    {
        ADD_FAILURE() << "string 0x" << std::hex << id << " of language 0x" << language
                      << " is not in the string sources";
    }
    return text;
}

} // namespace TestSupport
