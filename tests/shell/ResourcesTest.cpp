// The resources of the packaged executable: the product icon group and the
// manifest, read from the file the way the shell and the loader read them.

#include "res/forms/resource.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

// Turns a build path into one Windows functions accept: "/out/a.exe" becomes "Z:\out\a.exe", as
// Wine normally maps drive Z: to the Unix root. A path without a leading slash only has its
// separators changed. Bytes are widened one by one, so the path is expected to be ASCII.
std::wstring WindowsPath(const std::string& path)
{
    std::wstring result = !path.empty() && path[0] == '/' ? L"Z:" : L"";
    for (char c : path)
    {
        result += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    }
    return result;
}

#pragma pack(push, 2)
// One image of the icon group as stored in the resource, 14 bytes long. Without the two-byte
// packing the compiler would pad it to 16 bytes and every entry after the first would be read from
// the wrong place.
struct GroupIconEntry
{
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
// The fixed part takes 6 bytes and `count` entries follow it directly; the array length of 1 is
// only nominal.
struct GroupIconHeader
{
    WORD reserved;
    WORD type;
    WORD count;
    GroupIconEntry entries[1];
};
#pragma pack(pop)

// Maps the packaged executable as data for each test, so its resources can be read without running
// any of its code.
class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_module = LoadLibraryExW(WindowsPath(KELVARN_DIST_EXE).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(nullptr, m_module) << GetLastError();
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp has failed, and the handle is null then.
        if (m_module)
        {
            FreeLibrary(m_module);
        }
    }

    // The bytes of a resource (null when it is missing).
    const BYTE* Resource(LPCWSTR name, LPCWSTR type, DWORD& size)
    {
        HRSRC found = FindResourceW(m_module, name, type);
        // The size is set to 0 for a missing resource. The returned bytes lie in the mapped
        // module, so they need no release and are valid until TearDown.
        size = found ? SizeofResource(m_module, found) : 0;
        HGLOBAL loaded = found ? LoadResource(m_module, found) : nullptr;
        return loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    }

    HMODULE m_module = nullptr;
};

TEST_F(ResourcesTest, TheProductIconHasFourImagesThatLoad)
{
    DWORD size = 0;
    const BYTE* group =
        Resource(MAKEINTRESOURCEW(IDI_PRODUCT), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, size);
    ASSERT_NE(nullptr, group);
    const GroupIconHeader* header = reinterpret_cast<const GroupIconHeader*>(group);
    ASSERT_EQ(1, header->type);
    ASSERT_EQ(4, header->count);
    // The header and four entries need 6 + 4 * 14 = 62 bytes; this has to hold before the loop
    // reads past the first entry.
    ASSERT_GE(size, 6u + 4u * sizeof(GroupIconEntry));
    std::set<int> sizes;
    for (int i = 0; i < header->count; ++i)
    {
        const GroupIconEntry& entry = header->entries[i];
        // A byte cannot hold 256, so the format stores that width as 0.
        const int pixels = entry.width == 0 ? 256 : entry.width;
        SCOPED_TRACE(pixels);
        sizes.insert(pixels);
        EXPECT_EQ(32, entry.bitCount);
        DWORD imageSize = 0;
        const BYTE* image =
            Resource(MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3) /* RT_ICON */, imageSize);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(entry.bytesInResource, imageSize);
        // Creating an icon shows that the image bytes can be decoded, which the group's fields
        // alone cannot tell.
        HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image), imageSize, TRUE, 0x00030000, pixels,
                                              pixels, LR_DEFAULTCOLOR);
        ASSERT_NE(nullptr, icon);
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap;
        EXPECT_NE(0, GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap));
        EXPECT_EQ(pixels, bitmap.bmWidth);
        // GetIconInfo hands out copies of both bitmaps, which the caller has to delete apart from
        // the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // With exactly four entries, a size that occurred twice would leave the set one short.
    EXPECT_EQ((std::set<int>{16, 32, 48, 256}), sizes);
}

TEST_F(ResourcesTest, TheManifestAsksForSystemDpiAwarenessBesideItsOtherSettings)
{
    DWORD size = 0;
    // Id 1 is where the loader looks for the manifest of an executable.
    const BYTE* manifest = Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */, size);
    ASSERT_NE(nullptr, manifest);
    // The resource has no terminating zero, so its size has to limit the string.
    const std::string text(reinterpret_cast<const char*>(manifest), size);
    for (const char* part :
         {"<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
          "level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
    {
        EXPECT_NE(std::string::npos, text.find(part)) << part;
    }
}

// A program built with the executable's manifest is DPI-aware when it starts.
TEST(ManifestTest, AProgramWithTheManifestStartsDpiAware)
{
    const std::wstring probe = WindowsPath(SHELL_DPI_PROBE_EXE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to its command line, so it gets a modifiable string and not a
    // literal.
    std::wstring commandLine = L"\"" + probe + L"\"";
    ASSERT_TRUE(CreateProcessW(probe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The probe tells its result through its exit code, and 1 is expected for a DPI-aware start.
    EXPECT_EQ(1u, exitCode);
}

} // namespace
