// What the three pack catalogs (cursor, click-sound and keystroke-sound packs)
// share: a cache folder with one folder per pack, named by its id in decimal,
// and the active pack, kept in the settings store under the catalog's key.
// Every assignment of activePackId stores it (an integer, or the key removed
// for none). At start a stored id of 1 or more is active whether or not its
// files are cached; the catalog then confirms it from its cache.
//
// Threads: main thread.
#pragma once

#include <cstdint>
#include <optional>

#include <QObject>
#include <QString>

#include "Assets/AssetCatalogServices.h"

class PackCatalog : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<qint64> activePackId READ activePackId WRITE setActivePackId NOTIFY activePackIdChanged)
    Q_PROPERTY(std::optional<qint64> activatingPackId READ activatingPackId NOTIFY activatingPackIdChanged)
public:
    std::optional<qint64> activePackId() const { return m_activePackId; }
    // Stores the id (or removes the key) and emits on a change.
    void setActivePackId(std::optional<qint64> id);
    std::optional<qint64> activatingPackId() const { return m_activatingPackId; }
    // Whether the list was asked for in this process.
    bool hasFetched() const { return m_hasFetched; }

    // "<cache root>/<kind>", made when the catalog is.
    QString cacheFolder() const { return m_cacheFolder; }
    // The cache folder plus the id in decimal.
    QString packFolder(qint64 id) const;
    // The active pack's folder; none without an active pack.
    std::optional<QString> activePackFolder() const;

    // No active pack (the key removed).
    virtual void deactivate();

signals:
    void activePackIdChanged();
    void activatingPackIdChanged();

protected:
    // `kind`: the cache folder's name; `settingsKey`: where the active id is kept.
    PackCatalog(AssetCatalogServices services, const QString& kind, QString settingsKey, QObject* parent);

    // Makes a stored id of 1 or more active and calls restoreActivePack() with
    // it. Subclasses call this at the end of their constructor.
    void restoreStoredPack();
    // Confirms a stored pack from the cache; the id stays active either way.
    virtual void restoreActivePack(qint64 id) = 0;

    void setActivatingPackId(std::optional<qint64> id);
    void setHasFetched(bool fetched) { m_hasFetched = fetched; }
    const AssetCatalogServices& services() const { return m_services; }

private:
    AssetCatalogServices m_services;
    QString m_cacheFolder;
    QString m_settingsKey;
    std::optional<qint64> m_activePackId;
    std::optional<qint64> m_activatingPackId;
    bool m_hasFetched = false;
};
