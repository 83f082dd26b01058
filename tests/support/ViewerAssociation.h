#pragma once

// A stand-in viewer as the "open" command of a file type for a while: the
// type (".htm", ".txt") is pointed at a class of the test below
// HKEY_LOCAL_MACHINE\Software\Classes (the per-user classes are not read for
// file associations by the system the tests run on), and the type's previous
// class is put back afterwards.
//
// The viewer records each file the shell asks it to open as "<process id>.rec"
// in the folder named by KELVARN_HELP_VIEWER_RECORDS: the path's length in
// UTF-16 units (4 bytes, little-endian), the path, then the file's bytes. The
// association sets that variable to a folder of its own for its lifetime.

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace TestSupport
{

class ViewerAssociation
{
public:
    struct Opened
    {
        std::wstring path; // what the shell asked the viewer to open
        std::string bytes; // what the file held then
    };

    // `extension` with its dot; `viewer` is the viewer program's full path.
    ViewerAssociation(const std::wstring& extension, const std::wstring& className,
                      const std::wstring& viewer);
    ~ViewerAssociation();
    ViewerAssociation(const ViewerAssociation&) = delete;
    ViewerAssociation& operator=(const ViewerAssociation&) = delete;

    // Whether the association and the record folder are in place.
    bool Valid() const { return m_valid; }
    const std::wstring& RecordFolder() const { return m_records; }
    std::vector<std::wstring> RecordFiles() const;
    // Waits until the viewer has recorded `count` files in all and until the
    // viewers of the records not seen before have ended; the newest record
    // (a missing or short record fails the test).
    Opened WaitForRecord(size_t count);

private:
    void Register();
    void Unregister();

    std::wstring m_extension;
    std::wstring m_className;
    std::wstring m_viewer;
    std::wstring m_records;
    std::wstring m_previousClass;
    bool m_typeKeyCreated = false;
    bool m_valid = false;
    std::set<std::wstring> m_seen;
};

// The folder of the running test program.
std::wstring OwnDirectory();

} // namespace TestSupport
