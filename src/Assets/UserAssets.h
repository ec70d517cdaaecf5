// The user's presets and asset catalogs in one place: built once by the
// application (a tool or a test builds its own, over its own home) and handed
// to everything that uses them. Each is made at its first use, and with it
// its folder under the cache root: a launch that opens no editor leaves the
// user's data folder as it was. Main thread.
#pragma once

#include <memory>

#include "Assets/AssetCatalogServices.h"
#include "Assets/BackgroundCatalog.h"
#include "Assets/ClickSoundPackCatalog.h"
#include "Assets/CursorPackCatalog.h"
#include "Assets/PresetManager.h"
#include "Assets/SoundPackCatalog.h"

class UserAssets {
public:
    // The presets live in `services.cacheRoot` beside the catalogs' caches and
    // keep their last-used stylings in `services.settings` (required).
    explicit UserAssets(AssetCatalogServices services);
    ~UserAssets();
    UserAssets(const UserAssets&) = delete;
    UserAssets& operator=(const UserAssets&) = delete;

    PresetManager& presets();
    BackgroundCatalog& backgrounds();
    SoundPackCatalog& soundPacks();
    ClickSoundPackCatalog& clickSoundPacks();
    // Made, it loads the stored pack into the services' cursor images.
    CursorPackCatalog& cursorPacks();

private:
    AssetCatalogServices m_services;
    std::unique_ptr<PresetManager> m_presets;
    std::unique_ptr<BackgroundCatalog> m_backgrounds;
    std::unique_ptr<SoundPackCatalog> m_soundPacks;
    std::unique_ptr<ClickSoundPackCatalog> m_clickSoundPacks;
    std::unique_ptr<CursorPackCatalog> m_cursorPacks;
};
