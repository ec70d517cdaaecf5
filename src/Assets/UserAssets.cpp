/*
 * Creates each preset or catalog object at its first request and returns the same one from then
 * on.
 */
#include "Assets/UserAssets.h"

namespace {
// Passes the arguments on as lvalues, so m_services is not moved from and can serve the next
// object.
template <class T, class... Args> T& madeOnce(std::unique_ptr<T>& slot, Args&... args)
{
    if (!slot)
        slot = std::make_unique<T>(args...);
    return *slot;
}
} // namespace

UserAssets::UserAssets(AssetCatalogServices services)
    : m_services(std::move(services))
{
}

UserAssets::~UserAssets() = default;

PresetManager& UserAssets::presets()
{
    // PresetManager keeps a reference to the settings store, which must therefore outlive it.
    return madeOnce(m_presets, m_services.cacheRoot, *m_services.settings);
}

BackgroundCatalog& UserAssets::backgrounds()
{
    return madeOnce(m_backgrounds, m_services);
}

SoundPackCatalog& UserAssets::soundPacks()
{
    return madeOnce(m_soundPacks, m_services);
}

ClickSoundPackCatalog& UserAssets::clickSoundPacks()
{
    return madeOnce(m_clickSoundPacks, m_services);
}

CursorPackCatalog& UserAssets::cursorPacks()
{
    return madeOnce(m_cursorPacks, m_services);
}
