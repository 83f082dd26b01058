// The executable file mapped for reading, as the image the overlay parser works on.
#include "resources/portable/OverlayContent.h"

#include "lcommon/system/UApi.h"

#include <windows.h>

namespace
{

const char* const kMappingLocation =
    "__cdecl LFileMapping::LFileMapping(class LUnicodeString,enum LFileMapping::AccessType,unsigned int)";

class FileMappingException : public LBaseException
{
public:
    using LBaseException::LBaseException;
};

// Read-only mapping of a whole file, shared for reading.
class MappedOverlayImage : public OverlayImage
{
public:
    explicit MappedOverlayImage(const LUnicodeString& path)
        : m_file(INVALID_HANDLE_VALUE), m_mapping(nullptr), m_view(nullptr), m_size(0)
    {
        m_file = CreateFileU(path.Str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == nullptr || m_file == INVALID_HANDLE_VALUE)
        {
            Fail(__LINE__);
        }
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(m_file, &information) || information.nFileSizeHigh != 0 ||
            information.nFileSizeLow == 0)
        {
            Fail(__LINE__);
        }
        m_size = information.nFileSizeLow;
        m_mapping = CreateFileMappingU(m_file, nullptr, PAGE_READONLY, 0, m_size, nullptr);
        if (m_mapping == nullptr || m_mapping == INVALID_HANDLE_VALUE)
        {
            Fail(__LINE__);
        }
        m_view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, m_size);
        if (m_view == nullptr)
        {
            Fail(__LINE__);
        }
    }

    ~MappedOverlayImage() noexcept(false) override { Close(); }

    const unsigned char* GetBase() const override { return static_cast<const unsigned char*>(m_view); }
    unsigned int GetSize() const override { return m_size; }

private:
    [[noreturn]] void Fail(unsigned int line)
    {
        Close();
        L_DEBUG_BREAK_IF_ATTACHED();
        throw FileMappingException(kMappingLocation, line);
    }

    void Close()
    {
        if (m_view != nullptr)
        {
            UnmapViewOfFile(m_view);
            m_view = nullptr;
        }
        if (m_mapping != nullptr && m_mapping != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_mapping);
            m_mapping = nullptr;
        }
        if (m_file != nullptr && m_file != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_file);
            m_file = INVALID_HANDLE_VALUE;
        }
    }

    HANDLE m_file;
    HANDLE m_mapping;
    void* m_view;
    unsigned int m_size;
};

} // namespace

LPtrRef<OverlayImage> OverlayImage::OpenFile(const LUnicodeString& path)
{
    return LPtrRef<OverlayImage>(new MappedOverlayImage(path));
}
