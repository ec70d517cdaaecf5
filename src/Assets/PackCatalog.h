// What the three pack catalogs (cursor, click-sound and keystroke-sound packs)
// share: the list of the service, fetched once per process (again after a
// failure or a cleared cache), a cache folder with one folder per pack, named by
// its id in decimal, and the active pack, kept in the settings store under the
// catalog's key. Every assignment of activePackId stores it (an integer, or the
// key removed for none). At start a stored id of 1 or more is active whether or
// not its files are cached; the catalog then confirms it from its cache.
//
// The latest choice wins: an activation overtaken by a later activate(),
// deactivate() or assignment of activePackId keeps the files it fetched but
// neither installs its pack nor makes it active; activatingPackId is cleared
// only by the activation it names.
//
// Threads: main thread; the asynchronous operations resume there.
#pragma once

#include <cstdint>
#include <optional>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "Assets/AssetCatalogServices.h"

class PackCatalog : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<qint64> activePackId READ activePackId WRITE setActivePackId NOTIFY activePackIdChanged)
    Q_PROPERTY(std::optional<qint64> activatingPackId READ activatingPackId NOTIFY activatingPackIdChanged)
public:
    std::optional<qint64> activePackId() const { return m_activePackId; }
    // Stores the id (or removes the key) and emits on a change. Overtakes any
    // running activation.
    void setActivePackId(std::optional<qint64> id);
    std::optional<qint64> activatingPackId() const { return m_activatingPackId; }
    // Whether the list was asked for and has not failed since.
    bool hasFetched() const { return m_hasFetched; }

    // When the list has not been asked for: asks for it (returns at once).
    void fetchIfNeeded();
    // Fetches and publishes the list, then activates the active pack again
    // when the list holds it. A failure is logged and lets the next
    // fetchIfNeeded() ask again; the result says whether the list came.
    virtual QCoro::Task<bool> fetchPacks() = 0;

    // "<cache root>/<kind>", made when the catalog is.
    QString cacheFolder() const { return m_cacheFolder; }
    // The cache folder plus the id in decimal.
    QString packFolder(qint64 id) const;
    // The active pack's folder; none without an active pack.
    std::optional<QString> activePackFolder() const;

    // No active pack (the key removed); overtakes any running activation.
    virtual void deactivate();

signals:
    void activePackIdChanged();
    void activatingPackIdChanged();
    void packsChanged();

protected:
    // `kind`: the cache folder's name; `settingsKey`: where the active id is kept.
    PackCatalog(AssetCatalogServices services, const QString& kind, QString settingsKey, QObject* parent);

    // Makes a stored id of 1 or more active and calls restoreActivePack() with
    // it. Subclasses call this at the end of their constructor.
    void restoreStoredPack();
    // Confirms a stored pack from the cache; the id stays active either way.
    virtual void restoreActivePack(qint64 id) = 0;

    // An activation's bracket: begin() sets activatingPackId and returns the
    // activation's ticket; isLatest() tells whether no later choice came
    // since; finish() makes the pack active when asked and still latest, and
    // clears activatingPackId when it still names this activation.
    // `madeFolder`, when given, tells whether begin() created the pack folder.
    // fail() ends an activation that stored nothing usable: it removes the
    // pack folder when this activation made it, so a failed activation leaves
    // no folder behind, and makes nothing active.
    quint64 beginActivation(qint64 id, bool* madeFolder = nullptr);
    bool isLatest(quint64 ticket) const { return ticket == m_choice; }
    void finishActivation(quint64 ticket, qint64 id, bool makeActive);
    void failActivation(quint64 ticket, qint64 id, bool madeFolder);

    // The list request of this catalog's `path`; none after a failure, which
    // is logged after `failurePrefix` ("Failed to fetch sound packs: ") and clears hasFetched.
    QCoro::Task<std::optional<QByteArray>> fetchList(QString path, const char* failurePrefix);
    void listFailed(const char* failurePrefix, const QString& error);

    // Creates the folder, ignoring a failure.
    static void makeFolder(const QString& folder);
    // `bytes` into `path` through a temporary file; the error in words.
    static std::optional<QString> writeFile(const QString& path, const QByteArray& bytes);

    void setHasFetched(bool fetched) { m_hasFetched = fetched; }
    const AssetCatalogServices& services() const { return m_services; }
    const AssetFetcher& fetcher() const { return m_services.fetcher; }

private:
    void storeActivePackId(std::optional<qint64> id);

    AssetCatalogServices m_services;
    QString m_cacheFolder;
    QString m_settingsKey;
    std::optional<qint64> m_activePackId;
    std::optional<qint64> m_activatingPackId;
    quint64 m_activatingTicket = 0;
    quint64 m_choice = 0; // bumped by every choice
    bool m_hasFetched = false;
};
