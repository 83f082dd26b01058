/*
 * Keeps one lazily built overlay content together with the path, platform and default language
 * used for lookups. A lookup takes the content and platform through AcquireContent, then searches
 * with the mutex released. Initialize empties the content slot, so the next lookup builds from the
 * new path. The one mutex guards all these fields.
 */
#include "resources/portable/OverlayManager.h"

OverlayManager::OverlayManager() : m_platform(0), m_language(0) {}

OverlayManager::~OverlayManager() noexcept(false) {}

void OverlayManager::Initialize(LUnicodeString path, unsigned int platform, unsigned int language)
{
    LPtrRef<OverlayContent> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_content; // released outside the lock
        m_content.Reset();
        m_path = path;
        m_platform = platform;
        m_language = language;
    }
}

void OverlayManager::SetLanguage(unsigned int language)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_language = language;
}

LPtrRef<OverlayContent> OverlayManager::AcquireContent(unsigned int& platform)
{
    // Construction also runs under this lock, so threads racing on the first lookup wait and then
    // share one content object.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_content.Valid())
    {
        // A failed creation throws before anything is stored, so the next lookup tries again.
        m_content.Reset(new OverlayContent(m_path));
    }
    platform = m_platform;
    return m_content;
}

LBuffer OverlayManager::GetOverlay(LUnicodeString name)
{
    unsigned int language;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The inner scope must end before the call below: AcquireContent locks the same
        // non-recursive mutex, and still holding it would deadlock.
        language = m_language;
    }
    return GetOverlay(name, language);
}

LBuffer OverlayManager::GetOverlay(LUnicodeString name, unsigned int language)
{
    unsigned int platform = 0;
    const LPtrRef<OverlayContent> content = AcquireContent(platform);
    return content->GetOverlay(name, platform, language);
}

unsigned int OverlayManager::GetPlatform() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_platform;
}

unsigned int OverlayManager::GetLanguage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_language;
}

LUnicodeString OverlayManager::GetPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

bool OverlayManager::HasContent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_content.Valid();
}
