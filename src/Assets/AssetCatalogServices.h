// What the asset catalogs work with: the settings store that keeps the active
// pack ids, the folder that holds the caches, and the service's asset
// requests. standard() gives the user's own (made once, at start-up); tests and
// tools make their own.
#pragma once

#include <QString>

#include "Assets/AssetFetch.h"

class SettingsStore;
class CursorImageCache;

struct AssetCatalogServices {
    SettingsStore* settings = nullptr;
    QString cacheRoot; // "~/.local/share/Norvella": the caches are folders in it
    AssetFetcher fetcher;
    CursorImageCache* cursorImages = nullptr; // the cursor-pack catalog's only

    // SettingsStore::standard(), Paths::applicationDataFolder(), the build's
    // (or the loopback override's) service origins with a network access
    // manager of the main thread, and CursorImageCache::shared().
    static AssetCatalogServices standard();
};
