// What the asset catalogs work with: the settings store that keeps the active
// pack ids, the folder that holds the caches, and the service's asset
// requests. forUser() gives the user's own (made once, at start-up); tests make
// their own.
#pragma once

#include <QString>

#include "Assets/AssetFetch.h"

class QNetworkAccessManager;
class SettingsStore;
class CursorImageCache;

struct AssetCatalogServices {
    SettingsStore* settings = nullptr;
    QString cacheRoot; // "~/.local/share/Norvella": the caches are folders in it
    AssetFetcher fetcher;
    CursorImageCache* cursorImages = nullptr; // the cursor-pack catalog's only

    // The user's settings, Paths::applicationDataFolder(), the settings'
    // service origins (the build's, or the loopback override) over a network
    // access manager of the main thread, and the user's cursor images.
    static AssetCatalogServices forUser(
        SettingsStore& settings, QNetworkAccessManager* network, CursorImageCache* cursorImages);
};
