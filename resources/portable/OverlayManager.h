// Lookups in the resource overlay of the executable, with the platform and default language the
// manager was configured with.
#pragma once

#include "lcommon/core/LBuffer.h"
#include "lcommon/core/LException.h"
#include "lcommon/core/LObject.h"
#include "lcommon/core/LPtrRef.h"
#include "lcommon/core/LUnicodeString.h"
#include "resources/portable/OverlayContent.h"

#include <mutex>

class OverlayManager : public LObject
{
public:
    // A name, platform or language that the overlay does not hold. Callers that want a fallback
    // language catch it and ask again.
    class NotFound : public LUnicodeStringException
    {
    public:
        using LUnicodeStringException::LUnicodeStringException;
    };

    OverlayManager();
    ~OverlayManager() noexcept(false) override;

    // Drops the current content and stores the configuration; the content is built from `path`
    // at the next lookup.
    void Initialize(LUnicodeString path, unsigned int platform, unsigned int language);
    // Replaces the default language; the content stays.
    void SetLanguage(unsigned int language);

    // The stream of `name` for the configured platform and the default (or the given) language.
    // The first lookup builds the content; when that fails nothing is kept and the next lookup
    // tries again.
    LBuffer GetOverlay(LUnicodeString name);
    LBuffer GetOverlay(LUnicodeString name, unsigned int language);

    unsigned int GetPlatform() const;
    unsigned int GetLanguage() const;
    LUnicodeString GetPath() const;
    bool HasContent() const;

private:
    OverlayManager(const OverlayManager&) = delete;
    OverlayManager& operator=(const OverlayManager&) = delete;

    // The content (built when missing) and the platform, read together under the lock. Lookups
    // from several threads (the GUI thread, callers of the exports) may race on the first use.
    LPtrRef<OverlayContent> AcquireContent(unsigned int& platform);

    LPtrRef<OverlayContent> m_content;
    LUnicodeString m_path;
    unsigned int m_platform;
    unsigned int m_language;
    mutable std::mutex m_mutex;
};
