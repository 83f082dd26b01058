/*
 * Sets up a private folder with a copy of the packaged program and resolves the names a test gives
 * against it; the TempFolder member does the cleanup.
 */
#include "tests/support/Installation.h"

#include "tests/support/TestPaths.h"

#include <windows.h>

namespace TestSupport
{

// The folder has to be declared before m_copied, as the copy already calls File(). A failed copy
// is only recorded, for IsReady() to report.
Installation::Installation(const std::wstring& name)
    : m_folder((L"kelvarn-" + name).c_str()),
      m_copied(CopyFileW(TestPaths::kDistExecutable, File(L"kelvarn.exe").c_str(), FALSE) != 0)
{
}

bool Installation::Copy(const std::wstring& source, const std::wstring& name) const
{
    return CopyFileW(source.c_str(), File(name).c_str(), FALSE) != 0;
}

bool Installation::Put(const std::wstring& name, const std::string& bytes) const
{
    return WriteFileBytes(File(name), bytes);
}

bool Installation::Exists(const std::wstring& name) const
{
    return FileExists(File(name));
}

std::string Installation::Read(const std::wstring& name, const std::string& whenMissing) const
{
    return ReadFileBytes(File(name), whenMissing);
}

} // namespace TestSupport
