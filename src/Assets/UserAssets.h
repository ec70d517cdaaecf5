// The user's presets and asset catalogs in one place: built once by the
// application (a tool or a test builds its own, over its own home) and handed
// to everything that uses them. Main thread.
#pragma once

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
    explicit UserAssets(const AssetCatalogServices& services);
    UserAssets(const UserAssets&) = delete;
    UserAssets& operator=(const UserAssets&) = delete;

    PresetManager presets;
    BackgroundCatalog backgrounds;
    SoundPackCatalog soundPacks;
    ClickSoundPackCatalog clickSoundPacks;
    CursorPackCatalog cursorPacks;
};
