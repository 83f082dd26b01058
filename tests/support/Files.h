#pragma once

// Files and folders of a test.

#include <string>

namespace TestSupport
{

bool FileExists(const std::wstring& path);
// The bytes of a file; `whenMissing` when it cannot be opened.
std::string ReadFileBytes(const std::wstring& path, const std::string& whenMissing = std::string());
// Creates or replaces a file with `bytes`; false on any failure.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// Removes a folder with everything below it.
void DeleteTree(const std::wstring& folder);

// A fresh, empty folder in the temporary folder whose name starts with `stem`, removed with
// everything in it at the end.
class TempFolder
{
public:
    explicit TempFolder(const wchar_t* stem = L"kelvarn-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return m_path; }
    // The path of `name` in the folder.
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

} // namespace TestSupport
