// The click-sound packs: a folder per pack in "click-sound-packs" holding one
// "click.wav", and the active pack under "clickSoundPackId". The preview and
// the export use the active pack's click, else their bundled one.
//
// Threads: main thread.
#pragma once

#include <optional>
#include <vector>

#include "Assets/PackCatalog.h"
#include "Assets/RemoteAssets.h"

class ClickSoundPackCatalog : public PackCatalog {
    Q_OBJECT
    Q_PROPERTY(std::vector<RemoteClickSoundPack> packs READ packs NOTIFY packsChanged)
public:
    explicit ClickSoundPackCatalog(AssetCatalogServices services, QObject* parent = nullptr);

    const std::vector<RemoteClickSoundPack>& packs() const { return m_packs; }

    // "/api/click-sound-packs"; then the active pack again when listed.
    QCoro::Task<bool> fetchPacks() override;
    // Makes the pack active once its "click.wav" is cached: at once when the
    // file is there, else after downloading it. A failed download is logged
    // and leaves the active pack as it was; the result is that line, none
    // when the sound is in place.
    QCoro::Task<std::optional<QString>> activate(RemoteClickSoundPack pack);

    // The active pack's "click.wav" when that file exists; none otherwise.
    std::optional<QString> activeClickSoundURL() const;

protected:
    void restoreActivePack(qint64 id) override;

private:
    std::vector<RemoteClickSoundPack> m_packs;
};
