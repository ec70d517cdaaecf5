// The service's background pictures: the list ("/api/backgrounds"), fetched
// once per process (again after a failure or clearCache()), each picture's
// thumbnail cached as "backgrounds/thumbs/<id>.jpg" and its full image, once
// picked, as "backgrounds/<id>.<ext>".
//
// Threads: main thread; the asynchronous operations resume there.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Assets/AssetCatalog.h"
#include "Assets/RemoteAssets.h"

class BackgroundCatalog : public AssetCatalog {
    Q_OBJECT
    Q_PROPERTY(std::vector<RemoteBackground> backgrounds READ backgrounds NOTIFY backgroundsChanged)
    Q_PROPERTY(std::map<qint64, QImage> thumbnails READ thumbnails NOTIFY thumbnailsChanged)
    Q_PROPERTY(std::set<qint64> downloading READ downloading NOTIFY downloadingChanged)
public:
    explicit BackgroundCatalog(AssetCatalogServices services, QObject* parent = nullptr);

    const std::vector<RemoteBackground>& backgrounds() const { return m_backgrounds; }
    const std::map<qint64, QImage>& thumbnails() const { return m_thumbnails; }
    const std::set<qint64>& downloading() const { return m_downloading; }

    // Fetches and publishes the list, then each thumbnail. A failure is
    // logged and lets the next fetchIfNeeded() ask again; the result says
    // whether the list came.
    QCoro::Task<bool> fetchCatalog();
    // Thumbnail downloads still running.
    int pendingThumbnails() const { return m_pendingThumbnails; }
    // The thumbnail from the cache at once, else downloaded in the background.
    void loadThumbnail(const RemoteBackground& background);
    // The path of the cached full image, downloaded first when missing (the id
    // is in `downloading` meanwhile). Fails with the reason in words; writes no
    // message.
    QCoro::Task<AssetResult<QString>> downloadImage(RemoteBackground background);
    // Where the full image is or would be cached: "<id>.<ext>", the extension
    // that of the URL's file name when it is 0 to 16 ASCII letters or digits,
    // else "jpg". Does not touch the disk.
    QString localImageURL(const RemoteBackground& background) const;
    // Deletes every cached file and forgets the list and the thumbnails; the
    // next fetchIfNeeded() asks again.
    void clearCache();

signals:
    void backgroundsChanged();
    void thumbnailsChanged();
    void downloadingChanged();

private:
    QCoro::Task<bool> fetchOperation() override { return fetchCatalog(); }
    QString thumbsFolder() const;
    QCoro::Task<> downloadThumbnail(RemoteBackground background, QString file);
    void setDownloading(qint64 id, bool downloading);

    std::vector<RemoteBackground> m_backgrounds;
    std::map<qint64, QImage> m_thumbnails;
    std::set<qint64> m_downloading;
    int m_pendingThumbnails = 0;
};
