#include "gui/TemporaryFile.h"

#include "config/SystemManager.h"
#include "lcommon/system/LCriticalSection.h"

#include <windows.h>

namespace
{

// The lock of the record list and of every record's path. Never released: a record
// may be destroyed during the process's end.
const LPtrRef<LCriticalSection>& RecordSection()
{
    static const LPtrRef<LCriticalSection>* section =
        new LPtrRef<LCriticalSection>(LCriticalSection::Create());
    return *section;
}

TemporaryFile* g_records = nullptr;

} // namespace

TemporaryFile::TemporaryFile(const LUnicodeString& extension, Lifetime lifetime)
    : m_extension(extension), m_lifetime(lifetime), m_previous(nullptr), m_next(nullptr)
{
    LCriticalSectionLocker lock(RecordSection());
    m_next = g_records;
    if (m_next != nullptr)
    {
        m_next->m_previous = this;
    }
    g_records = this;
}

TemporaryFile::~TemporaryFile()
{
    LCriticalSectionLocker lock(RecordSection());
    if (m_previous != nullptr)
    {
        m_previous->m_next = m_next;
    }
    else
    {
        g_records = m_next;
    }
    if (m_next != nullptr)
    {
        m_next->m_previous = m_previous;
    }
    if (m_lifetime == kRemovedWithRecord && !m_path.IsEmpty())
    {
        DeleteFileW(m_path.Str());
    }
}

LUnicodeString TemporaryFile::GetPath()
{
    LCriticalSectionLocker lock(RecordSection());
    if (m_path.IsEmpty())
    {
        // The extension doubles as the name prefix. A file the user keeps is an
        // ordinary file; one that goes with the process is marked temporary.
        m_path = SystemManager::CreateUniqueTemporaryFile(
            m_extension, m_extension,
            m_lifetime == kKeptAfterProcess ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_TEMPORARY);
    }
    return m_path;
}

void TemporaryFile::RemoveFilesOfProcess()
{
    LCriticalSectionLocker lock(RecordSection());
    for (TemporaryFile* record = g_records; record != nullptr; record = record->m_next)
    {
        if (record->m_lifetime == kRemovedWithRecord && !record->m_path.IsEmpty())
        {
            DeleteFileW(record->m_path.Str());
            record->m_path = LUnicodeString();
        }
    }
}
