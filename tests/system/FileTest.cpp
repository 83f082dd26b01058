/*
 * Tests the library's File and LFileMapping classes against real files, pipes and drive letters:
 * reading, writing, sharing, the exception class, error code and location of each kind of failure,
 * and the release of handles. The fixture gives every test a folder of its own and helpers that
 * look at files through the plain Windows API, so the classes under test do not vouch for
 * themselves. Failures that a real system seldom produces are forced by replacing single system
 * calls for a scope. Tests that need drive letters take them through SubstDrives, which makes test
 * processes wait for each other.
 */
#include "SystemTestSupport.h"

#include "lcommon/system/File.h"
#include "lcommon/system/LFileMapping.h"
#include "lcommon/system/OsSeams.h"

#include <cstring>
#include <string>

using LCommon::System::File;
using LCommon::System::OsCalls;
using LCommon::System::RealOsCalls;
using LCommon::System::ScopedOsCalls;

namespace
{

// Files made in the folder must get their names from Path or WriteFileWith: the folder is removed
// at the end only if it is empty, and only the files noted in m_files are deleted before that.
class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW returns a path that ends in a backslash, so the name can follow directly.
        m_folder = std::wstring(temp) + UniqueName(L"KelvarnFileTest");
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    }
    void TearDown() override
    {
        for (const std::wstring& file : m_files)
        {
            // The result is ignored because a noted name may never have become a file.
            DeleteFileW(file.c_str());
        }
        RemoveDirectoryW(m_folder.c_str());
    }

    // Notes the name for removal but creates nothing, which suits tests where the code under test
    // has to create the file.
    std::wstring Path(const wchar_t* name)
    {
        std::wstring path = m_folder + L"\\" + name;
        m_files.push_back(path);
        return path;
    }
    // The handle is closed before the path is returned, so the caller can open the file with any
    // share mode.
    std::wstring WriteFileWith(const wchar_t* name, const std::string& content)
    {
        std::wstring path = Path(name);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
        return path;
    }
    static std::string ReadAll(const std::wstring& path)
    {
        // Write sharing has to be granted here, or the open would fail while a test still holds
        // the file for writing.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            return "<missing>";
        }
        // A single read of at most 4096 bytes is enough for the small files here; longer content
        // would come back cut off.
        char buffer[4096];
        DWORD read = 0;
        ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
        CloseHandle(file);
        return std::string(buffer, read);
    }
    // True when nobody holds the file open: an exclusive open succeeds.
    static bool NobodyHolds(const std::wstring& path)
    {
        // OPEN_EXISTING makes this false for a missing file too, so a true result also shows that
        // the file exists.
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            return false;
        }
        CloseHandle(file);
        return true;
    }

    std::wstring m_folder;
    std::vector<std::wstring> m_files;
};

// Opens a file that must fail and checks the class, code and location of the exception. It catches
// the common base and then casts to E, so that an exception of the wrong class is reported by its
// real name instead of escaping from the test.
template <class E>
void ExpectOpenFailure(const std::wstring& name, unsigned int access, unsigned int share,
                       unsigned int disposition, uint32_t code)
{
    try
    {
        File file(name.c_str(), access, share, FILE_ATTRIBUTE_NORMAL, disposition);
        ADD_FAILURE() << "no exception for " << std::string(name.begin(), name.end());
    }
    catch (const File::Exception& e)
    {
        EXPECT_NE(nullptr, dynamic_cast<const E*>(&e)) << LGetRunTimeClassNameOf(e).CStr();
        EXPECT_EQ(code, e.GetWindowsErrorCode());
        EXPECT_STREQ(
            "__cdecl LCommon::System::File::File(class LUnicodeString,unsigned int,unsigned int,unsigned "
            "int,unsigned int)",
            e.GetLocation());
    }
}

} // namespace

TEST_F(FileTest, WritesAndReplaces)
{
    // The old content has 26 bytes and the new one 5, so anything left of the old file would show
    // in the comparison.
    std::wstring path = WriteFileWith(L"out.bin", "old content that is longer");
    {
        LPtrRef<File> file = File::CreateForExport(path.c_str());
        EXPECT_EQ(3u, file->Write("abc", 3));
        EXPECT_EQ(2u, file->Write(LBuffer("de", 2)));
        // An empty buffer is no error: nothing is written and 0 comes back.
        EXPECT_EQ(0u, file->Write(LBuffer()));
        // Read sharing is allowed while the file is written.
        EXPECT_EQ("abcde", ReadAll(path));
    }
    // The file reference has gone out of scope by now, and the handle must have gone with it.
    EXPECT_TRUE(NobodyHolds(path));
}

TEST_F(FileTest, OpenFailuresHaveTheirClasses)
{
    std::wstring existing = WriteFileWith(L"existing.txt", "x");
    ExpectOpenFailure<File::FileNotFoundException>(m_folder + L"\\missing.txt", 0, 0, OPEN_EXISTING, 2);
    ExpectOpenFailure<File::PathNotFoundException>(m_folder + L"\\no\\missing.txt", 0, 0, OPEN_EXISTING, 3);
    // Windows refuses to open a folder like a file, with code 5, unless backup semantics are asked
    // for.
    ExpectOpenFailure<File::AccessDeniedException>(m_folder, 0, FILE_SHARE_READ, OPEN_EXISTING, 5);
    ExpectOpenFailure<File::InvalidFileNameException>(m_folder + L"\\a*b.txt", 1, 0, CREATE_ALWAYS, 123);
    // Here E is the base class itself, so the cast cannot fail and only the code and the location
    // are really tested.
    ExpectOpenFailure<File::Exception>(existing, 1, 0, CREATE_NEW, ERROR_FILE_EXISTS);
    {
        // The holder shares nothing, so the second open fails with 32. The block ends its life
        // before NobodyHolds looks at the file.
        File holder(existing.c_str(), 1, 0, FILE_ATTRIBUTE_NORMAL, OPEN_EXISTING);
        ExpectOpenFailure<File::SharingViolationException>(existing, 0, FILE_SHARE_READ, OPEN_EXISTING, 32);
    }
    EXPECT_TRUE(NobodyHolds(existing));
    try
    {
        // The folder of the new file is missing, so creating it fails with path not found (3), not
        // file not found (2).
        File::CreateForExport((m_folder + L"\\missing\\x").c_str());
        FAIL() << "no exception";
    }
    catch (const File::NotFoundException& e)
    {
        EXPECT_EQ(3u, e.GetWindowsErrorCode());
        EXPECT_EQ(0xC0000001u, e.GetSystemErrorCode());
    }
}

TEST_F(FileTest, AccessSelectors)
{
    std::wstring path = WriteFileWith(L"access.txt", "x");
    for (unsigned int access = 0; access < 4; ++access)
    {
        // The temporary File closes at the end of the statement; left open, it could block the
        // next round, as only read sharing is granted.
        EXPECT_NO_THROW(File(path.c_str(), access, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL, OPEN_EXISTING));
    }
    try
    {
        // The selectors run from 0 to 3. The next value trips an assertion, which arrives as an
        // LMessageException and not as a file error.
        File(path.c_str(), 4, 0, FILE_ATTRIBUTE_NORMAL, OPEN_EXISTING);
        FAIL() << "no exception";
    }
    catch (const LMessageException& e)
    {
        EXPECT_STREQ("Assertion failed, Unreachable point", e.GetMessageText());
    }
}

TEST_F(FileTest, WriteFailures)
{
    std::wstring path = WriteFileWith(L"readonly.txt", "x");
    // Selector 0 opens for reading only, so the open succeeds and the refusal comes from the
    // write.
    File readOnly(path.c_str(), 0, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL, OPEN_EXISTING);
    try
    {
        readOnly.Write("y", 1);
        FAIL() << "no exception";
    }
    catch (const File::AccessDeniedException& e)
    {
        EXPECT_EQ(5u, e.GetWindowsErrorCode());
        EXPECT_STREQ("unsigned int __cdecl LCommon::System::File::Write(const void *,unsigned int)",
                     e.GetLocation());
    }

    // Writing into a pipe whose other end is gone fails with another code.
    std::wstring pipeName = L"\\\\.\\pipe\\" + UniqueName(L"KelvarnFileTestPipe");
    // The server end exists before the client opens the pipe by its name like a file.
    HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                     4096, 4096, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    File client(pipeName.c_str(), 1, 0, FILE_ATTRIBUTE_NORMAL, OPEN_EXISTING);
    // Must come after the client has connected and before it writes; this is what breaks the pipe.
    CloseHandle(server);
    try
    {
        client.Write("y", 1);
        FAIL() << "no exception";
    }
    catch (const File::AccessDeniedException&)
    {
        FAIL() << "wrong class";
    }
    catch (const File::Exception& e)
    {
        // The exact code is left open; it only has to be an error other than access denied.
        EXPECT_NE(0u, e.GetWindowsErrorCode());
        EXPECT_NE(5u, e.GetWindowsErrorCode());
    }
}

// ---- device mappings and substituted drives ---------------------------------------------------------

namespace
{

// Drive letters defined for one test and removed afterwards. Drive letters are
// shared by every process of the system: a named mutex keeps test processes
// that run at the same time from picking the same free letter.
class SubstDrives
{
public:
    SubstDrives() : m_lock(CreateMutexW(nullptr, FALSE, L"KelvarnTestSubstDrives"))
    {
        EXPECT_NE(nullptr, m_lock);
        // Blocks while another test process holds the mutex. If that process died, the wait still
        // ends and hands over ownership. The mutex belongs to the thread, so the object must be
        // destroyed on the thread that made it.
        WaitForSingleObject(m_lock, INFINITE);
    }
    ~SubstDrives()
    {
        // The letters are given up before the mutex, so the next process to get it finds them
        // free.
        for (const std::wstring& drive : m_drives)
        {
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
        }
        ReleaseMutex(m_lock);
        CloseHandle(m_lock);
    }
    // A copy would remove the same drives and release the same mutex a second time.
    SubstDrives(const SubstDrives&) = delete;
    SubstDrives& operator=(const SubstDrives&) = delete;
    // A free drive letter substituted for `target`; empty when none is free.
    std::wstring Define(const std::wstring& target)
    {
        DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'Y'; letter >= L'H'; --letter)
        {
            std::wstring drive = std::wstring(1, letter) + L":";
            // Bit 0 of the mask stands for A, so Y is bit 24 and H is bit 7.
            if ((used & (1u << (letter - L'A'))) != 0 || IsMine(drive))
            {
                continue;
            }
            wchar_t mapping[MAX_PATH];
            // Any answer means that the name is taken. A mapping too long for this buffer also
            // yields 0, which is why the letters defined here are checked separately by IsMine.
            if (QueryDosDeviceW(drive.c_str(), mapping, MAX_PATH) != 0)
            {
                continue;
            }
            if (!DefineDosDeviceW(0, drive.c_str(), target.c_str()))
            {
                // An empty result therefore also stands for a definition that the system refused.
                return std::wstring();
            }
            m_drives.push_back(drive);
            return drive;
        }
        return std::wstring();
    }

private:
    bool IsMine(const std::wstring& drive) const
    {
        for (const std::wstring& mine : m_drives)
        {
            if (mine == drive)
            {
                return true;
            }
        }
        return false;
    }

    HANDLE m_lock;
    std::vector<std::wstring> m_drives;
};

} // namespace

TEST_F(FileTest, DeviceMapping)
{
    LUnicodeString c = File::GetDeviceMapping(L"C:");
    // A real volume maps to a name below \Device\; the test relies on C: not being a substituted
    // drive.
    EXPECT_EQ(0u, ToStd(c).find(L"\\Device\\")) << ToStd(c);
    // All devices: the first one the system lists.
    EXPECT_FALSE(File::GetDeviceMapping(LUnicodeString()).IsEmpty());

    // A target longer than the first room of 260 characters comes back whole.
    SubstDrives drives;
    // The last part alone has 400 characters, so the whole target is sure to exceed 260.
    std::wstring longTarget = m_folder + L"\\" + std::wstring(400, L'a');
    std::wstring drive = drives.Define(longTarget);
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(L"\\??\\" + longTarget, ToStd(File::GetDeviceMapping(drive.c_str())));

    // Defining a letter and removing it again yields one that is known to be unused, and the mutex
    // keeps other test processes from taking it meanwhile.
    std::wstring unused = drives.Define(m_folder);
    ASSERT_FALSE(unused.empty());
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, unused.c_str(), nullptr);
    try
    {
        File::GetDeviceMapping(unused.c_str());
        FAIL() << "no exception";
    }
    catch (const File::AccessDeniedException&)
    {
        FAIL() << "wrong class";
    }
    catch (const File::Exception& e)
    {
        // Code 2 is the system's answer for a device name that is not defined.
        EXPECT_EQ(2u, e.GetWindowsErrorCode());
        EXPECT_STREQ(
            "class LUnicodeString __cdecl LCommon::System::File::GetDeviceMapping(class LUnicodeString)",
            e.GetLocation());
    }
}

TEST_F(FileTest, DeviceMappingAccessDenied)
{
    // Not every system checks access to device names: the refusal comes from a stand-in.
    OsCalls calls = RealOsCalls();
    // Only this call is replaced; the rest of the table stays real. The error is set by hand
    // because the caller learns the reason from GetLastError.
    calls.QueryDosDeviceU = [](const wchar_t*, wchar_t*, DWORD) -> DWORD
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    };
    ScopedOsCalls refusing(calls);
    try
    {
        File::GetDeviceMapping(L"C:");
        FAIL() << "no exception";
    }
    catch (const File::AccessDeniedException& e)
    {
        EXPECT_EQ(5u, e.GetWindowsErrorCode());
        EXPECT_STREQ(
            "class LUnicodeString __cdecl LCommon::System::File::GetDeviceMapping(class LUnicodeString)",
            e.GetLocation());
    }
}

TEST_F(FileTest, ResolvesSubstitutedDrives)
{
    SubstDrives drives;
    std::wstring work = m_folder;
    std::wstring s = drives.Define(work);
    ASSERT_FALSE(s.empty());
    // The second drive leads through the first. If Y and X are free, X: stands for Y:\deeper, so
    // X:/f becomes Y:\deeper\f and then deeper\f in the test folder. None of these files or
    // folders below the test folder exist.
    std::wstring t = drives.Define(s + L"\\deeper");
    ASSERT_FALSE(t.empty());

    EXPECT_EQ(work + L"\\x\\y", ToStd(File::ResolveSubstDriveInFullPath((s + L"\\x\\y").c_str())));
    // The root of a substituted drive gives the target without a backslash at the end.
    EXPECT_EQ(work, ToStd(File::ResolveSubstDriveInFullPath((s + L"\\").c_str())));
    // A substitution for a folder on another substituted drive is resolved again.
    EXPECT_EQ(work + L"\\deeper\\f", ToStd(File::ResolveSubstDriveInFullPath((t + L"/f").c_str())));
    // Real drives and UNC paths come back normalised.
    EXPECT_EQ(L"C:\\windows\\x", ToStd(File::ResolveSubstDriveInFullPath(L"C:/windows//x/")));
    // The long form \\?\UNC\srv\share is brought back to the usual \\srv\share.
    EXPECT_EQ(L"\\\\srv\\share\\x", ToStd(File::ResolveSubstDriveInFullPath(L"\\\\?\\UNC\\srv\\share\\x")));
}

// ---- LFileMapping -----------------------------------------------------------------------------------

TEST_F(FileTest, MappingReadsAndWrites)
{
    std::wstring path = WriteFileWith(L"mapped.bin", "0123456789");
    {
        // With size 0 the mapping covers the file as it is, here 10 bytes.
        LFileMapping reading(path.c_str(), LFileMapping::kRead, 0);
        EXPECT_EQ(10u, reading.GetSize());
        EXPECT_EQ(0, std::memcmp(reading.GetAddress(), "0123456789", 10));
        // Read sharing is allowed alongside.
        LFileMapping second(path.c_str(), LFileMapping::kRead, 0);
    }
    {
        LFileMapping writing(path.c_str(), LFileMapping::kReadWrite, 0);
        EXPECT_EQ(10u, writing.GetSize());
        // Changes the file through memory alone; the content is compared only after the mapping
        // has been destroyed.
        static_cast<char*>(writing.GetAddress())[0] = 'X';
    }
    EXPECT_EQ("X123456789", ReadAll(path));
    EXPECT_TRUE(NobodyHolds(path));

    std::wstring created = Path(L"created.bin");
    {
        // The file does not exist yet, so its length comes from the last argument.
        LFileMapping creating(created.c_str(), LFileMapping::kReadWriteCreate, 100);
        EXPECT_EQ(100u, creating.GetSize());
        std::memset(creating.GetAddress(), 'z', 100);
    }
    EXPECT_EQ(std::string(100, 'z'), ReadAll(created));
    EXPECT_TRUE(NobodyHolds(created));
}

TEST_F(FileTest, MappingFailuresCloseWhatWasOpened)
{
    // Windows cannot map a file of length 0, so this constructor fails after the file has been
    // opened.
    std::wstring empty = WriteFileWith(L"empty.bin", "");
    try
    {
        LFileMapping mapping(empty.c_str(), LFileMapping::kRead, 0);
        FAIL() << "no exception";
    }
    catch (const LFileMapping::Exception& e)
    {
        EXPECT_STREQ(
            "__cdecl LFileMapping::LFileMapping(class LUnicodeString,enum LFileMapping::AccessType,unsigned "
            "int)",
            e.GetLocation());
    }
    // A constructor that throws gets no destructor call for its object, so it has to close the
    // file on its own way out.
    EXPECT_TRUE(NobodyHolds(empty));
    // A new file opened read-write is empty as well.
    std::wstring fresh = Path(L"fresh.bin");
    EXPECT_THROW(LFileMapping(fresh.c_str(), LFileMapping::kReadWrite, 0), LFileMapping::Exception);
    // This also proves that the failed constructor created the file, since NobodyHolds is false
    // for a missing one.
    EXPECT_TRUE(NobodyHolds(fresh));
    EXPECT_THROW(LFileMapping((m_folder + L"\\missing.bin").c_str(), LFileMapping::kRead, 0),
                 LFileMapping::Exception);
    // Mapping a file that another holder keeps unshared.
    std::wstring locked = WriteFileWith(L"locked.bin", "abc");
    {
        File holder(locked.c_str(), 1, 0, FILE_ATTRIBUTE_NORMAL, OPEN_EXISTING);
        EXPECT_THROW(LFileMapping(locked.c_str(), LFileMapping::kRead, 0), LFileMapping::Exception);
    }
}

TEST_F(FileTest, MappingObjectAndViewFailures)
{
    // Once the file is open and not empty the system calls rarely fail: stand-ins refuse them.
    struct Case
    {
        const char* title;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*refuse)(OsCalls& calls);
    };
    // The two cases stop the constructor at successive steps: first with just the file open, then
    // with the file and the mapping object open.
    const Case cases[] = {
        {"mapping object",
         [](OsCalls& calls)
         {
             calls.CreateFileMappingU = [](HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD,
                                           const wchar_t*) -> HANDLE
             {
                 SetLastError(ERROR_ACCESS_DENIED);
                 return nullptr;
             };
         }},
        {"view",
         [](OsCalls& calls)
         {
             calls.MapViewOfFile = [](HANDLE, DWORD, DWORD, DWORD, SIZE_T) -> LPVOID
             {
                 SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                 return nullptr;
             };
         }},
    };
    std::wstring path = WriteFileWith(L"unmappable.bin", "abc");
    for (LFileMapping::AccessType access : {LFileMapping::kRead, LFileMapping::kReadWrite})
    {
        for (const Case& c : cases)
        {
            // Each round starts from the real calls again, so exactly one of them refuses.
            OsCalls calls = RealOsCalls();
            c.refuse(calls);
            {
                // The inner block puts the real calls back before the file is checked.
                ScopedOsCalls refusing(calls);
                EXPECT_THROW(LFileMapping(path.c_str(), access, 0), LFileMapping::Exception) << c.title;
            }
            // The file and the mapping object opened so far are closed again.
            EXPECT_TRUE(NobodyHolds(path)) << c.title;
        }
    }
    LFileMapping mapping(path.c_str(), LFileMapping::kRead, 0);
    EXPECT_EQ(0, std::memcmp(mapping.GetAddress(), "abc", 3));
}
