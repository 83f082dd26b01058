// An executable file with a resource overlay behind its image, parsed from memory.
//
// Properties: a directory the reader accepts holds no more entries than its own size can
// describe (each language entry needs a descriptor of its own, each platform and name entry one
// too), so the work of reading it grows with its size; every stream the directory names either
// reads back at its declared size or fails with the reader's format error; and a lookup by name,
// platform and language returns the first matching entry in directory order.
#include "tests/fuzz/FuzzSupport.h"

#include "resources/portable/OverlayContent.h"
#include "resources/portable/OverlayManager.h"
#include "resources/portable/ResourceFormat.h"

using namespace ResourceFormat;

namespace
{

// Lookups per input, so that a large accepted directory does not make one run slow.
const unsigned int kMaximumLookups = 64;

const LanguageOverlay* FirstMatch(const OverlayContent& content, const LUnicodeString& name,
                                  unsigned int platform, unsigned int language, bool& nameFound)
{
    nameFound = false;
    const OverlayContent::Names& names = content.GetNames();
    for (unsigned int i = 0; i < names.GetCount(); ++i)
    {
        if (!FuzzSupport::SameText(names[i]->GetName(), name))
        {
            continue;
        }
        nameFound = true;
        const NameOverlay::Platforms& platforms = names[i]->GetPlatforms();
        for (unsigned int j = 0; j < platforms.GetCount(); ++j)
        {
            const unsigned int id = platforms[j]->GetPlatform();
            if (id != platform && id != Wildcard)
            {
                continue;
            }
            const PlatformOverlay::Languages& languages = platforms[j]->GetLanguages();
            for (unsigned int k = 0; k < languages.GetCount(); ++k)
            {
                const unsigned int entry = languages[k]->GetLanguage();
                if (entry == language || entry == Wildcard)
                {
                    return languages[k].operator->();
                }
            }
            return nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LBuffer bytes;
    bytes.Assign(data, static_cast<unsigned int>(size));
    LPtrRef<OverlayContent> content;
    try
    {
        const LPtrRef<OverlayImage> image(new BufferOverlayImage(bytes));
        content = LPtrRef<OverlayContent>(new OverlayContent(image));
    }
    catch (LUnicodeStringException&)
    {
        return 0;
    }

    // The header fields the reader accepted.
    const unsigned char* header = content->GetBase() + content->GetImageEnd();
    const std::uint64_t directorySize = ReadU32(header + HeaderDirectorySize);
    FUZZ_CHECK(content->GetImageEnd() + static_cast<std::uint64_t>(content->GetOverlaySize()) <= size);

    const OverlayContent::Names& names = content->GetNames();
    std::uint64_t platformCount = 0;
    std::uint64_t languageCount = 0;
    for (unsigned int i = 0; i < names.GetCount(); ++i)
    {
        const NameOverlay::Platforms& platforms = names[i]->GetPlatforms();
        platformCount += platforms.GetCount();
        for (unsigned int j = 0; j < platforms.GetCount(); ++j)
        {
            languageCount += platforms[j]->GetLanguages().GetCount();
        }
    }
    FUZZ_CHECK(4 + NameDescriptorSize * static_cast<std::uint64_t>(names.GetCount()) <= directorySize);
    FUZZ_CHECK(PlatformDescriptorSize * platformCount <= directorySize);
    FUZZ_CHECK(LanguageDescriptorSize * languageCount <= directorySize);

    unsigned int lookups = 0;
    for (unsigned int i = 0; i < names.GetCount() && lookups < kMaximumLookups; ++i)
    {
        const NameOverlay::Platforms& platforms = names[i]->GetPlatforms();
        for (unsigned int j = 0; j < platforms.GetCount() && lookups < kMaximumLookups; ++j)
        {
            const PlatformOverlay::Languages& languages = platforms[j]->GetLanguages();
            for (unsigned int k = 0; k < languages.GetCount() && lookups < kMaximumLookups; ++k, ++lookups)
            {
                const LanguageOverlay& entry = *languages[k];
                FUZZ_CHECK(entry.GetStoredSize() <= entry.GetSize());
                FUZZ_CHECK(entry.GetFileOffset() + static_cast<std::uint64_t>(entry.GetStoredSize()) <= size);
                try
                {
                    const LBuffer stream = entry.GetOverlay(content->GetBase());
                    FUZZ_CHECK(stream.Size() == entry.GetSize());
                }
                catch (LUnicodeStringException&)
                {
                    // A damaged stream: only a compressed one can be.
                    FUZZ_CHECK(entry.GetStoredSize() != entry.GetSize());
                }

                // The lookup of this entry's keys finds the first match in directory order.
                bool nameFound = false;
                const LanguageOverlay* expected =
                    FirstMatch(*content, names[i]->GetName(), platforms[j]->GetPlatform(),
                               entry.GetLanguage(), nameFound);
                FUZZ_CHECK(nameFound);
                try
                {
                    const LBuffer found = content->GetOverlay(
                        names[i]->GetName(), platforms[j]->GetPlatform(), entry.GetLanguage());
                    FUZZ_CHECK(expected != nullptr && found.Size() == expected->GetSize());
                }
                catch (OverlayManager::NotFound&)
                {
                    FUZZ_CHECK(expected == nullptr);
                }
                catch (LUnicodeStringException&)
                {
                    FUZZ_CHECK(expected != nullptr && expected->GetStoredSize() != expected->GetSize());
                }
            }
        }
    }
    return 0;
}
