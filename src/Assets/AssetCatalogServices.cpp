/*
 * Bundles the settings store, data folder, asset fetcher and cursor images into one value, which
 * keeps plain pointers to the caller's objects.
 */
#include "Assets/AssetCatalogServices.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"

AssetCatalogServices AssetCatalogServices::forUser(
    SettingsStore& settings, QNetworkAccessManager* network, CursorImageCache* cursorImages)
{
    return { &settings, Paths::applicationDataFolder(), AssetFetcher(network, ServiceOrigins::fromSettings(settings)),
        cursorImages };
}
