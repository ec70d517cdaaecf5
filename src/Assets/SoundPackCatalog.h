// The keystroke-sound packs: a folder per pack in "sound-packs" holding one
// "<soundType>.wav" per sound and "manifest.json" ({"sounds":[{"soundType",
// "soundUrl"}]}), and the active pack under "soundPackId". The keystroke sound
// player reads the active pack's folder.
//
// Threads: main thread.
#pragma once

#include "Assets/PackCatalog.h"

class SoundPackCatalog : public PackCatalog {
    Q_OBJECT
public:
    // The user's catalog (AssetCatalogServices::standard()), made on first use.
    static SoundPackCatalog& shared();

    explicit SoundPackCatalog(AssetCatalogServices services, QObject* parent = nullptr);

protected:
    // Reads the pack's manifest; at the first listed sound whose file is in
    // the folder, sets the id again. A missing or unreadable manifest does
    // nothing and says nothing.
    void restoreActivePack(qint64 id) override;
};
