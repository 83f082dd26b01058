#pragma once

// A copy of the packaged kelvarn.exe in a folder of its own in the temporary directory, with the
// files a test puts beside it (a plug-in, a stand-in core module, a string block); removed with
// everything in it.

#include "tests/support/Files.h"

#include <string>

namespace TestSupport
{

class Installation
{
public:
    // The folder's name starts with "kelvarn-" and `name`.
    explicit Installation(const std::wstring& name);
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Whether the executable was copied.
    bool IsReady() const { return m_copied; }
    const std::wstring& Folder() const { return m_folder.Path(); }
    std::wstring Executable() const { return File(L"kelvarn.exe"); }
    // The path of `name` beside the executable.
    std::wstring File(const std::wstring& name) const { return m_folder.File(name); }

    // Copies `source` beside the executable as `name`.
    bool Copy(const std::wstring& source, const std::wstring& name) const;
    // Writes `bytes` as the file `name` beside the executable.
    bool Put(const std::wstring& name, const std::string& bytes) const;
    bool Exists(const std::wstring& name) const;
    // The bytes of the file `name` beside the executable; `whenMissing` when there is none.
    std::string Read(const std::wstring& name, const std::string& whenMissing = std::string()) const;

private:
    TempFolder m_folder;
    bool m_copied;
};

} // namespace TestSupport
