// The resource overlay appended to the executable: a tree name -> platform -> language of
// streams, each normally zlib-compressed. OverlayContent parses the overlay of one executable
// file; the lookups go through OverlayManager.
//
// The parser works on the bytes of an OverlayImage: on Windows the mapped executable file, in
// tests and in the resource tool any buffer. Every read stays inside the image, whatever it holds.
#pragma once

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LClassArray.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LRefObject.h"
#include "lcommon/core/LUnicodeString.h"

// The bytes of an executable file, kept available for as long as the image lives.
class OverlayImage : public LRefObject
{
public:
    virtual const unsigned char* GetBase() const = 0;
    virtual unsigned int GetSize() const = 0;

    // Maps the file for reading (read sharing, the whole file). Errors of the mapping (missing
    // file, no access, empty file) pass through unchanged.
    static LPtrRef<OverlayImage> OpenFile(const LUnicodeString& path);
};

// An image held in a buffer.
class BufferOverlayImage : public OverlayImage
{
public:
    explicit BufferOverlayImage(const LBuffer& bytes) : m_bytes(bytes) {}

    const unsigned char* GetBase() const override { return m_bytes.Data(); }
    unsigned int GetSize() const override { return m_bytes.Size(); }

private:
    LBuffer m_bytes;
};

class LanguageOverlay : public LRefObject
{
public:
    LanguageOverlay(LBuffer directory, unsigned int descriptor, unsigned int imageEnd, unsigned int dataStart,
                    unsigned int dataEnd);

    // The stream, inflated when it is stored compressed. `base` is the start of the file.
    LBuffer GetOverlay(const unsigned char* base) const;

    unsigned int GetLanguage() const { return m_language; }
    unsigned int GetFileOffset() const { return m_offset; }
    unsigned int GetSize() const { return m_size; }
    unsigned int GetStoredSize() const { return m_storedSize; }

private:
    unsigned int m_language;
    unsigned int m_offset; // absolute file offset of the stored stream
    unsigned int m_size;
    unsigned int m_storedSize;
};

class PlatformOverlay : public LRefObject
{
public:
    typedef LClassArray<LPtrRef<LanguageOverlay>, LPtrRef<LanguageOverlay>&, 16> Languages;

    PlatformOverlay(LBuffer directory, unsigned int descriptor, unsigned int imageEnd, unsigned int dataStart,
                    unsigned int dataEnd);

    LBuffer GetOverlay(const unsigned char* base, unsigned int language) const;

    unsigned int GetPlatform() const { return m_platform; }
    const Languages& GetLanguages() const { return m_languages; }

private:
    unsigned int m_platform;
    Languages m_languages;
};

class NameOverlay : public LRefObject
{
public:
    typedef LClassArray<LPtrRef<PlatformOverlay>, LPtrRef<PlatformOverlay>&, 16> Platforms;

    NameOverlay(LBuffer directory, unsigned int descriptor, unsigned int imageEnd, unsigned int dataStart,
                unsigned int dataEnd);

    LBuffer GetOverlay(const unsigned char* base, unsigned int platform, unsigned int language) const;

    const LUnicodeString& GetName() const { return m_name; }
    const Platforms& GetPlatforms() const { return m_platforms; }

private:
    LUnicodeString m_name;
    Platforms m_platforms;
};

class OverlayContent : public LRefObject
{
public:
    typedef LClassArray<LPtrRef<NameOverlay>, LPtrRef<NameOverlay>&, 16> Names;

    // Maps the executable file and parses the overlay behind its image. Format errors raise
    // LUnicodeStringException; errors of the mapping pass through.
    explicit OverlayContent(LUnicodeString path);
    // Parses the overlay of an image that is already available.
    explicit OverlayContent(const LPtrRef<OverlayImage>& image);

    // The stream of `name` for the platform and language (the first entry equal to the request or
    // the wildcard 0x7FFFFFFF wins). A missing entry raises OverlayManager::NotFound; a damaged
    // stream "Uncompression error".
    LBuffer GetOverlay(LUnicodeString name, unsigned int platform, unsigned int language) const;

    unsigned int GetImageEnd() const { return m_imageEnd; }
    unsigned int GetOverlaySize() const { return m_overlaySize; }
    unsigned int GetDataStart() const { return m_dataStart; }
    unsigned int GetDirectoryOffset() const { return m_directoryOffset; }
    const Names& GetNames() const { return m_names; }
    const unsigned char* GetBase() const { return m_image->GetBase(); }

private:
    void Parse();

    LPtrRef<OverlayImage> m_image;
    unsigned int m_imageEnd;
    unsigned int m_overlaySize;
    unsigned int m_dataStart;
    unsigned int m_directoryOffset;
    Names m_names;
};
