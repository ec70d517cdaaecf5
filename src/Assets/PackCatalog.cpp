#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "Assets/PackCatalog.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Log.h"
#include "Platform/System/Paths.h"
#include "Platform/System/SettingsStore.h"

PackCatalog::PackCatalog(AssetCatalogServices services, const QString& kind, QString settingsKey, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_cacheFolder(QDir(m_services.cacheRoot).filePath(kind))
    , m_settingsKey(std::move(settingsKey))
{
    makeFolder(m_cacheFolder);
}

void PackCatalog::restoreStoredPack()
{
    bool ok = false;
    const qint64 stored = m_services.settings ? m_services.settings->value(m_settingsKey).toLongLong(&ok) : 0;
    if (!ok || stored < 1)
        return;
    storeActivePackId(stored);
    restoreActivePack(stored);
}

void PackCatalog::setActivePackId(std::optional<qint64> id)
{
    ++m_choice;
    storeActivePackId(id);
}

void PackCatalog::storeActivePackId(std::optional<qint64> id)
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

void PackCatalog::fetchIfNeeded()
{
    if (m_hasFetched)
        return;
    m_hasFetched = true;
    fetchPacks();
}

quint64 PackCatalog::beginActivation(qint64 id, bool* madeFolder)
{
    m_activatingTicket = ++m_choice;
    if (m_activatingPackId != id) {
        m_activatingPackId = id;
        emit activatingPackIdChanged();
    }
    const QString folder = packFolder(id);
    if (madeFolder)
        *madeFolder = !QFileInfo::exists(folder);
    makeFolder(folder);
    return m_activatingTicket;
}

void PackCatalog::failActivation(quint64 ticket, qint64 id, bool madeFolder)
{
    if (madeFolder)
        QDir(packFolder(id)).removeRecursively();
    finishActivation(ticket, id, false);
}

void PackCatalog::finishActivation(quint64 ticket, qint64 id, bool makeActive)
{
    if (makeActive && isLatest(ticket))
        storeActivePackId(id);
    if (m_activatingTicket == ticket && m_activatingPackId) {
        m_activatingPackId.reset();
        emit activatingPackIdChanged();
    }
}

QCoro::Task<std::optional<QByteArray>> PackCatalog::fetchList(QString path, const char* failurePrefix)
{
    const std::optional<QUrl> url = fetcher().apiUrl(path);
    if (!url) {
        listFailed(failurePrefix, QStringLiteral("The API origin does not form a URL."));
        co_return std::nullopt;
    }
    QPointer<PackCatalog> self(this);
    auto body = co_await fetcher().get(*url);
    if (!self)
        co_return std::nullopt;
    if (!body) {
        listFailed(failurePrefix, body.error);
        co_return std::nullopt;
    }
    co_return *body;
}

void PackCatalog::listFailed(const char* failurePrefix, const QString& error)
{
    qCCritical(Log::exporting(), "%s%s", failurePrefix, qUtf8Printable(error));
    // Asked again at the next showing of a picker, not never again.
    m_hasFetched = false;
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

void PackCatalog::makeFolder(const QString& folder)
{
    Paths::ensureFolder(folder);
}

std::optional<QString> PackCatalog::writeFile(const QString& path, const QByteArray& bytes)
{
    auto written = writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!written)
        return QString::fromStdString(written.error().message());
    return std::nullopt;
}
