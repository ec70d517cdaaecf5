#include <QNetworkAccessManager>

#include "Assets/AssetCatalogServices.h"
#include "Compositor/CursorImageCache.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"

AssetCatalogServices AssetCatalogServices::standard()
{
    // One network access manager of the main thread serves every catalog.
    static QNetworkAccessManager* network = new QNetworkAccessManager();
    SettingsStore& settings = SettingsStore::standard();
    return { &settings, Paths::applicationDataFolder(), AssetFetcher(network, ServiceOrigins::fromSettings(settings)),
        &CursorImageCache::shared() };
}
