// The executable file mapped for reading, as the image the overlay parser works on.
#include "resources/portable/OverlayContent.h"

#include "lcommon/system/LFileMapping.h"

namespace
{

// The whole file, mapped for reading with read sharing for the image's lifetime.
class MappedOverlayImage : public OverlayImage
{
public:
    explicit MappedOverlayImage(const LUnicodeString& path) : m_mapping(path, LFileMapping::kRead, 0) {}

    const unsigned char* GetBase() const override
    {
        return static_cast<const unsigned char*>(m_mapping.GetAddress());
    }
    unsigned int GetSize() const override { return m_mapping.GetSize(); }

private:
    LFileMapping m_mapping;
};

} // namespace

LPtrRef<OverlayImage> OverlayImage::OpenFile(const LUnicodeString& path)
{
    return LPtrRef<OverlayImage>(new MappedOverlayImage(path));
}
