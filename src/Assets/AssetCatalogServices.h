// What the asset catalogs work with: the settings store that keeps the active
// pack ids and the folder that holds the caches. standard() gives the user's
// own; tests and tools make their own.
#pragma once

#include <QString>

class SettingsStore;

struct AssetCatalogServices {
    SettingsStore* settings = nullptr;
    QString cacheRoot; // "~/.local/share/Norvella": the caches are folders in it

    // SettingsStore::standard() and Paths::applicationDataFolder().
    static AssetCatalogServices standard();
};
