#include "Assets/UserAssets.h"

UserAssets::UserAssets(const AssetCatalogServices& services)
    : presets(services.cacheRoot, *services.settings)
    , backgrounds(services)
    , soundPacks(services)
    , clickSoundPacks(services)
    , cursorPacks(services)
{
}
