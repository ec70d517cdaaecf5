// The user's presets and asset catalogs inside a test's own home: a settings
// file and a data folder there, and no service to fetch from, so nothing one
// test stores is seen by the next.
#pragma once

#include <QString>

#include "Assets/UserAssets.h"
#include "Platform/System/SettingsStore.h"

struct TestUserAssets {
    explicit TestUserAssets(const QString& home)
        : settings(home + QStringLiteral("/.config/Norvella/Norvella.conf"))
        , assets(AssetCatalogServices { &settings, home + QStringLiteral("/.local/share/Norvella"), {}, nullptr })
    {
    }

    SettingsStore settings;
    UserAssets assets;
};
