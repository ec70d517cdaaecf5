#include <QDir>

#include "Assets/PackCatalog.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"

AssetCatalogServices AssetCatalogServices::standard()
{
    return { &SettingsStore::standard(), Paths::applicationDataFolder() };
}

PackCatalog::PackCatalog(AssetCatalogServices services, const QString& kind, QString settingsKey, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_cacheFolder(QDir(m_services.cacheRoot).filePath(kind))
    , m_settingsKey(std::move(settingsKey))
{
    Paths::ensureFolder(m_cacheFolder);
}

void PackCatalog::restoreStoredPack()
{
    bool ok = false;
    const qint64 stored = m_services.settings ? m_services.settings->value(m_settingsKey).toLongLong(&ok) : 0;
    if (!ok || stored < 1)
        return;
    setActivePackId(stored);
    restoreActivePack(stored);
}

void PackCatalog::setActivePackId(std::optional<qint64> id)
{
    if (m_services.settings) {
        if (id)
            m_services.settings->setValue(m_settingsKey, *id);
        else
            m_services.settings->remove(m_settingsKey);
    }
    if (m_activePackId == id)
        return;
    m_activePackId = id;
    emit activePackIdChanged();
}

void PackCatalog::setActivatingPackId(std::optional<qint64> id)
{
    if (m_activatingPackId == id)
        return;
    m_activatingPackId = id;
    emit activatingPackIdChanged();
}

QString PackCatalog::packFolder(qint64 id) const
{
    return QDir(m_cacheFolder).filePath(QString::number(id));
}

std::optional<QString> PackCatalog::activePackFolder() const
{
    if (!m_activePackId)
        return std::nullopt;
    return packFolder(*m_activePackId);
}

void PackCatalog::deactivate()
{
    setActivePackId(std::nullopt);
}
