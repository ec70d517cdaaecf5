// The cursor packs: a folder per pack in "cursor-packs" holding one
// "<cursorType>.png" per cursor and "manifest.json" ({"cursors":[{"cursorType",
// "hotspotX","hotspotY"}]}), the active pack under "cursorPackId", installed in
// the shared cursor image cache. A pack's preview is its "arrow.png".
//
// Threads: main thread.
#pragma once

#include <map>
#include <vector>

#include <QImage>

#include "Assets/PackCatalog.h"
#include "Assets/RemoteAssets.h"

class CursorPackCatalog : public PackCatalog {
    Q_OBJECT
    Q_PROPERTY(std::vector<RemoteCursorPack> packs READ packs NOTIFY packsChanged)
    Q_PROPERTY(std::map<qint64, QImage> previews READ previews NOTIFY previewsChanged)
public:
    explicit CursorPackCatalog(AssetCatalogServices services, QObject* parent = nullptr);

    const std::vector<RemoteCursorPack>& packs() const { return m_packs; }
    const std::map<qint64, QImage>& previews() const { return m_previews; }

    // "/api/cursor-packs"; then every pack's preview, then the active pack
    // again when listed.
    QCoro::Task<bool> fetchPacks() override;
    // The pack's preview from its cached "arrow.png" at once, else downloaded
    // in the background. Returns at once.
    void loadPreview(const RemoteCursorPack& pack);
    // Preview downloads still running.
    int pendingPreviews() const { return m_pendingPreviews; }
    // Downloads the images missing from the pack's folder (a cursor type that
    // is not a plain file name is skipped with an error line), writes the
    // manifest, installs the pack in the cursor image cache and makes it
    // active, however many images failed. The result: the first thing that
    // went wrong, as logged; none when every image is in place.
    QCoro::Task<std::optional<QString>> activate(RemoteCursorPack pack);
    // The system cursors again (through the cursor image cache's own reset),
    // and no active pack.
    void deactivate() override;
    // deactivate(), then an empty cache folder, no previews, no list, and the
    // next fetchIfNeeded() asks again.
    void clearCache();

signals:
    void previewsChanged();

protected:
    // Installs the pack's cached manifest (when it lists a cursor).
    void restoreActivePack(qint64 id) override;
    // Every pack's preview.
    void listPublished() override;

private:
    QCoro::Task<> downloadPreview(qint64 id, QUrl url, QString file);
    void setPreview(qint64 id, const QImage& image);

    std::vector<RemoteCursorPack> m_packs;
    std::map<qint64, QImage> m_previews;
    int m_pendingPreviews = 0;
};
