// The click-sound packs: a folder per pack in "click-sound-packs" holding one
// "click.wav", and the active pack under "clickSoundPackId". The preview and
// the export use the active pack's click, else their bundled one.
//
// Threads: main thread.
#pragma once

#include <optional>

#include "Assets/PackCatalog.h"

class ClickSoundPackCatalog : public PackCatalog {
    Q_OBJECT
public:
    // The user's catalog (AssetCatalogServices::standard()), made on first use.
    static ClickSoundPackCatalog& shared();

    explicit ClickSoundPackCatalog(AssetCatalogServices services, QObject* parent = nullptr);

    // The active pack's "click.wav" when that file exists; none otherwise.
    std::optional<QString> activeClickSoundURL() const;

protected:
    void restoreActivePack(qint64 id) override;
};
