#include "gui/TemporaryFile.h"

#include "config/SystemManager.h"

#include <windows.h>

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
    if (m_path.IsEmpty())
    {
        // The extension doubles as the name prefix.
        m_path = SystemManager::CreateUniqueTemporaryFile(m_extension, m_extension, FILE_ATTRIBUTE_TEMPORARY);
    }
    return m_path;
}
