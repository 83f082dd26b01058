#pragma once

// A temporary file the GUI reuses for the rest of the process (the error report
// text, the help pages): the file is created on first use in the user's
// temporary directory with the record's extension, and deleted when the record
// is destroyed.

#include "lcommon/core/LUnicodeString.h"

class TemporaryFile
{
public:
    // `extension` without the dot, three characters ("txt", "htm").
    explicit TemporaryFile(const LUnicodeString& extension);
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The full path of the file, creating a new empty file on the first call;
    // later calls return the same path. Empty when no file could be created
    // (no temporary directory, or every candidate name was taken).
    LUnicodeString GetPath();

    const LUnicodeString& GetExtension() const { return m_extension; }

private:
    LUnicodeString m_extension;
    LUnicodeString m_path;
};
