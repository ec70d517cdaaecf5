// The keystroke-sound packs: a folder per pack in "sound-packs" holding one
// "<soundType>.wav" per sound and "manifest.json" ({"sounds":[{"soundType",
// "soundUrl"}]}), and the active pack under "soundPackId". The keystroke sound
// player reads the active pack's folder.
//
// Threads: main thread.
#pragma once

#include <vector>

#include "Assets/PackCatalog.h"
#include "Assets/RemoteAssets.h"

class SoundPackCatalog : public PackCatalog {
    Q_OBJECT
    Q_PROPERTY(std::vector<RemoteSoundPack> packs READ packs NOTIFY packsChanged)
public:
    explicit SoundPackCatalog(AssetCatalogServices services, QObject* parent = nullptr);

    const std::vector<RemoteSoundPack>& packs() const { return m_packs; }

    // "/api/sound-packs"; then the active pack again when listed.
    QCoro::Task<bool> fetchPacks() override;
    // Downloads the sounds missing from the pack's folder (a sound type that is
    // not a plain file name is skipped with an error line), writes the manifest
    // and makes the pack active, however many sounds failed. The result: the
    // first thing that went wrong, as logged; none when every sound is in place.
    QCoro::Task<std::optional<QString>> activate(RemoteSoundPack pack);

protected:
    // Reads the pack's manifest; at the first listed sound whose file is in
    // the folder, sets the id again. A missing or unreadable manifest does
    // nothing and says nothing.
    void restoreActivePack(qint64 id) override;

private:
    std::vector<RemoteSoundPack> m_packs;
};
