// What the four asset catalogs (backgrounds, cursor packs, click-sound and
// keystroke-sound packs) share: a cache folder named after the catalog's kind
// in the cache root; the service's list, asked for once per process (again
// after a failure or a cleared cache) and decoded whole or not at all; and
// the one way a file of theirs arrives: fetched, checked to be what it
// claims (an image or a sound), then stored whole. Failures go to the export
// log at error level.
//
// Threads: main thread; the asynchronous operations resume there.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Assets/AssetCatalogServices.h"
#include "Assets/AssetContent.h"
#include "Assets/RemoteAssets.h"

// A file from a list once fetched and checked: its bytes, or what went wrong
// in words, and whether that was the content (it arrived, and is not what it
// claims to be) rather than the transfer.
struct CheckedAsset {
    std::optional<QByteArray> bytes;
    QString error;
    bool notWhatItClaims = false;
};

class AssetCatalog : public QObject {
    Q_OBJECT
public:
    // Whether the list was asked for and has not failed since.
    bool hasFetched() const { return m_hasFetched; }
    // When the list has not been asked for: asks for it (returns at once).
    void fetchIfNeeded();
    // "<cache root>/<kind>", made when the catalog is.
    QString cacheFolder() const { return m_cacheFolder; }

protected:
    AssetCatalog(AssetCatalogServices services, const QString& kind, QObject* parent);

    // The catalog's fetch operation, which fetchIfNeeded() starts.
    virtual QCoro::Task<bool> fetchOperation() = 0;

    // The list at the API origin followed by `path`, decoded whole; none
    // after a failure, which is logged after `failurePrefix` ("Failed to fetch
    // sound packs: ") and lets the next fetchIfNeeded() ask again.
    template <class Entry>
    QCoro::Task<std::optional<std::vector<Entry>>> fetchList(QString path, const char* failurePrefix);

    // `url` fetched and checked to be `kind`.
    QCoro::Task<CheckedAsset> fetchChecked(QUrl url, AssetContentKind kind);
    // A picture of the catalog's views (a thumbnail, a pack's preview):
    // fetched, checked, stored in `file` (its folder made) and read back; what
    // went wrong in words otherwise.
    QCoro::Task<AssetResult<QImage>> fetchPicture(QUrl url, QString file);

    void setHasFetched(bool fetched) { m_hasFetched = fetched; }
    const AssetCatalogServices& services() const { return m_services; }
    const AssetFetcher& fetcher() const { return m_services.fetcher; }

    // Creates the folder, ignoring a failure.
    static void makeFolder(const QString& folder);
    // `bytes` into `path` through a temporary file; the error in words.
    static std::optional<QString> writeFile(const QString& path, const QByteArray& bytes);

private:
    QCoro::Task<std::optional<QByteArray>> fetchListBody(QString path, const char* failurePrefix);
    void listFailed(const char* failurePrefix, const QString& error);

    AssetCatalogServices m_services;
    QString m_cacheFolder;
    bool m_hasFetched = false;
};

template <class Entry>
QCoro::Task<std::optional<std::vector<Entry>>> AssetCatalog::fetchList(QString path, const char* failurePrefix)
{
    QPointer<AssetCatalog> self(this);
    const std::optional<QByteArray> body = co_await fetchListBody(path, failurePrefix);
    if (!self || !body)
        co_return std::nullopt;
    std::string error;
    std::optional<std::vector<Entry>> list = decodeAssetList<Entry>(body->toStdString(), error);
    if (!list)
        listFailed(failurePrefix, QString::fromStdString(error));
    co_return list;
}
