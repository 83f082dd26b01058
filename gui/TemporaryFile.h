#pragma once

// A temporary file the GUI reuses for the rest of the process (the error report
// text, the help pages): the file is created on first use in the user's
// temporary directory with the record's extension. A help page is the process's
// own and goes when its record is destroyed; the report is the user's, who saves
// or sends it from the editor it was opened in, so it outlives the process.
//
// Every record of the process is known to the class, so that a process that ends
// without destroying them (the partner's terminate request) can still remove what
// their destruction would have removed.

#include "lcommon/core/LUnicodeString.h"

class TemporaryFile
{
public:
    enum Lifetime
    {
        kRemovedWithRecord, // deleted when the record is destroyed
        kKeptAfterProcess,  // left for the user
    };

    // `extension` without the dot, three characters ("txt", "htm").
    explicit TemporaryFile(const LUnicodeString& extension, Lifetime lifetime = kRemovedWithRecord);
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The full path of the file, creating a new empty file on the first call;
    // later calls return the same path. Empty when no file could be created
    // (no temporary directory, or every candidate name was taken).
    LUnicodeString GetPath();

    const LUnicodeString& GetExtension() const { return m_extension; }
    Lifetime GetLifetime() const { return m_lifetime; }

    // Deletes the files of every record of the process that its destruction would
    // delete, for a process that is about to end without destroying its records.
    // Any thread; a record whose file is gone creates a new one on its next use.
    static void RemoveFilesOfProcess();

private:
    LUnicodeString m_extension;
    Lifetime m_lifetime;
    LUnicodeString m_path;
    // The records of the process, in a list under the class's lock.
    TemporaryFile* m_previous;
    TemporaryFile* m_next;
};
