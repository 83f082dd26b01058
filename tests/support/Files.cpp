/*
 * Wraps the Win32 file functions for tests: whole files are read and written in one call, and
 * TempFolder ties a folder's lifetime to an object by creating it in the constructor and running
 * DeleteTree in the destructor.
 */
#include "tests/support/Files.h"

#include "tests/support/Names.h"
#include "tests/support/ScopedHandle.h"

#include <windows.h>

namespace TestSupport
{

// Folders count as well, since only the attributes are queried.
bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::wstring& path, const std::string& whenMissing)
{
    // Full sharing lets a test read a file that another process still has open for writing.
    ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        return whenMissing;
    }
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    // A successful read of 0 bytes marks the end of the file. A read error also ends the loop, and
    // the bytes read so far are returned.
    while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
    {
        bytes.append(buffer, read);
    }
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    ScopedHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
    {
        return false;
    }
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

// Works from the bottom up, because RemoveDirectoryW only removes empty folders. Failures are not
// reported, so a file still in use leaves its folder behind.
void DeleteTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            std::wstring name = found.cFileName;
            // Following these two entries would lead back into the same folder or up to its
            // parent.
            if (name == L"." || name == L"..")
            {
                continue;
            }
            std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            {
                DeleteTree(path);
            }
            else
            {
                // DeleteFileW refuses read-only files, so the attribute is cleared first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search can keep the folder in use, so it ends before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

TempFolder::TempFolder(const wchar_t* stem) : m_path(TempPath(stem))
{
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    DeleteTree(m_path);
}

} // namespace TestSupport
