#include "gui/TemporaryFile.h"

#include "lcommon/system/UApi.h"

#include <windows.h>

namespace
{

const unsigned int kPasses = 16;
const unsigned int kCandidatesPerPass = 1024;

} // namespace

TemporaryFile::TemporaryFile(const LUnicodeString& extension) : m_extension(extension) {}

TemporaryFile::~TemporaryFile()
{
    if (!m_path.IsEmpty())
    {
        DeleteFileW(m_path.Str());
    }
}

LUnicodeString TemporaryFile::GetPath()
{
    if (!m_path.IsEmpty())
    {
        return m_path;
    }
    wchar_t directory[MAX_PATH + 1];
    const DWORD directoryLength = GetTempPathW(MAX_PATH, directory);
    if (directoryLength == 0 || directoryLength > MAX_PATH)
    {
        return LUnicodeString();
    }
    for (unsigned int pass = 0; pass < kPasses; ++pass)
    {
        const unsigned int start = GetTickCount();
        for (unsigned int i = 0; i < kCandidatesPerPass; ++i)
        {
            const unsigned int unique = start + i;
            if (unique == 0)
            {
                continue;
            }
            // With a non-zero unique number this only forms the name
            // "<directory><prefix><hex>.TMP".
            wchar_t name[MAX_PATH + 1];
            if (GetTempFileNameW(directory, m_extension.Str(), unique, name) == 0)
            {
                continue;
            }
            LUnicodeString path(name);
            const unsigned int length = path.Length();
            if (length < 4 || path.Str()[length - 4] != L'.')
            {
                return LUnicodeString();
            }
            path = path.Mid(0, length - 3) + m_extension;
            HANDLE file = CreateFileU(path.Str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY, nullptr);
            if (file != INVALID_HANDLE_VALUE)
            {
                CloseHandle(file);
                m_path = path;
                return m_path;
            }
        }
    }
    return LUnicodeString();
}
