/*
 * Keeps one pack chosen and turns a plan of files into an installed pack. An assignment, a
 * deactivation and a new activation each raise m_choice, and an activation keeps the value it got
 * as its ticket. activatePack() collects downloads in memory across its suspensions, then writes,
 * installs and finishes without suspending again, comparing the ticket with m_choice to see
 * whether it was overtaken. Changes of the active id pass through storeActivePackId(), which keeps
 * the settings and the signal in step.
 */
#include <QDir>
#include <QFileInfo>

#include "Assets/PackCatalog.h"
#include "Compositor/CursorImageCache.h"
#include "Platform/System/Log.h"
#include "Platform/System/SettingsStore.h"

PackCatalog::PackCatalog(AssetCatalogServices services, const QString& kind, QString settingsKey, QObject* parent)
    : AssetCatalog(std::move(services), kind, parent)
    , m_settingsKey(std::move(settingsKey))
{
}

void PackCatalog::restoreStoredPack()
{
    bool ok = false;
    SettingsStore* settings = services().settings;
    const qint64 stored = settings ? settings->value(m_settingsKey).toLongLong(&ok) : 0;
    if (!ok || stored < 1)
        return;
    // Bypasses setActivePackId(): restoring is not a new choice, so m_choice stays as it is.
    storeActivePackId(stored);
    restoreActivePack(stored);
}

void PackCatalog::setActivePackId(std::optional<qint64> id)
{
    ++m_choice;
    storeActivePackId(id);
}

// The setting is written before the comparison, so choosing the same id again rewrites the key but
// emits nothing.
void PackCatalog::storeActivePackId(std::optional<qint64> id)
{
    if (SettingsStore* settings = services().settings) {
        if (id)
            settings->setValue(m_settingsKey, *id);
        else
            settings->remove(m_settingsKey);
    }
    if (m_activePackId == id)
        return;
    m_activePackId = id;
    emit activePackIdChanged();
}

quint64 PackCatalog::beginActivation(qint64 id, bool* madeFolder)
{
    // The ticket is renewed even when the same pack is activated twice in a row; the signal is
    // emitted only when the id differs.
    m_activatingTicket = ++m_choice;
    if (m_activatingPackId != id) {
        m_activatingPackId = id;
        emit activatingPackIdChanged();
    }
    // Looked up before makeFolder(), because failActivation() may delete only a folder that this
    // activation created; one holding files from earlier stays.
    const QString folder = packFolder(id);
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

// The two tests differ on purpose. If pack 7 starts with ticket 1 and pack 9 with ticket 2, the
// end of 7 changes nothing, since both m_choice and m_activatingTicket are 2. If deactivate()
// raises m_choice to 2 instead, 7 does not become active, but m_activatingTicket is still 1, so
// activatingPackId is cleared.
void PackCatalog::finishActivation(quint64 ticket, qint64 id, bool makeActive)
{
    if (makeActive && isLatest(ticket))
        storeActivePackId(id);
    if (m_activatingTicket == ticket && m_activatingPackId) {
        m_activatingPackId.reset();
        emit activatingPackIdChanged();
    }
}

QString PackCatalog::packFolder(qint64 id) const
{
    return QDir(cacheFolder()).filePath(QString::number(id));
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

// For the noun "cursor", type "arrow" and extension ".png" this adds the label "cursor arrow" and
// the file "arrow.png". The result is false when the item was left out.
bool PackCatalog::addPlainFile(PackPlan& plan, qint64 id, const char* itemNoun, const std::string& type,
    const QString& extension, const std::string& url)
{
    if (!CursorImageCache::isPlainCursorName(type)) {
        const QString line = QStringLiteral("Skipped a %1 of pack %2 whose type is not a plain name")
                                 .arg(QLatin1String(itemNoun))
                                 .arg(id);
        qCCritical(Log::exporting(), "%s", qUtf8Printable(line));
        plan.skipped << line;
        return false;
    }
    const QString name = QString::fromStdString(type);
    plan.files.push_back({ QLatin1String(itemNoun) + QLatin1Char(' ') + name, name + extension, url });
    return true;
}

QCoro::Task<std::optional<QString>> PackCatalog::activatePack(qint64 id, PackPlan plan)
{
    QPointer<PackCatalog> self(this);
    bool madeFolder = false;
    const quint64 ticket = beginActivation(id, &madeFolder);
    const QDir folder(packFolder(id));
    std::optional<QString> firstProblem;
    if (!plan.skipped.isEmpty())
        firstProblem = plan.skipped.first();
    const auto note = [&firstProblem](const QString& line) {
        qCCritical(Log::exporting(), "%s", qUtf8Printable(line));
        if (!firstProblem)
            firstProblem = line;
    };
    const auto missing = [&](const PackFile& file, const QString& why) {
        return QStringLiteral("Failed to download %1 for pack %2: %3").arg(file.label).arg(id).arg(why);
    };

    // 1. Fetch and check what is missing; nothing is stored yet.
    std::vector<std::pair<const PackFile*, QByteArray>> arrived;
    // A file already in the folder counts as in place by its existence alone and is not checked
    // again. `arrived` points into plan.files, which lives in the coroutine and must not change
    // until the files are written.
    for (const PackFile& file : plan.files) {
        if (QFileInfo::exists(folder.filePath(file.fileName)))
            continue;
        const std::optional<QUrl> url = fetcher().assetUrl(file.url);
        std::optional<QString> failure;
        if (!url) {
            failure = QStringLiteral("Skipped %1 for pack %2: not an https URL").arg(file.label).arg(id);
        } else {
            // The catalog may be destroyed during this wait; after it, only locals may be touched
            // until `self` has been tested.
            const CheckedAsset asset = co_await fetchChecked(*url, plan.kind);
            if (!self)
                co_return firstProblem;
            if (asset.notWhatItClaims) {
                note(QStringLiteral("Failed to activate %1 %2: %3 is %4")
                         .arg(plan.packNoun)
                         .arg(id)
                         .arg(file.label, asset.error));
                // This ends the activation even when needsEveryFile is false; earlier downloads
                // are still only in `arrived`, so none of them reaches the folder.
                failActivation(ticket, id, madeFolder);
                co_return firstProblem;
            }
            if (asset.bytes)
                arrived.emplace_back(&file, *asset.bytes);
            else
                failure = missing(file, asset.error);
        }
        if (failure) {
            // A file that did not arrive is fetched again at the next activation.
            note(*failure);
            if (plan.needsEveryFile) {
                failActivation(ticket, id, madeFolder);
                co_return firstProblem;
            }
        }
    }

    // 2. Store it, whole or not at all, file by file.
    for (const auto& [file, bytes] : arrived) {
        if (const std::optional<QString> error = writeFile(folder.filePath(file->fileName), bytes)) {
            note(missing(*file, *error));
            if (plan.needsEveryFile) {
                failActivation(ticket, id, madeFolder);
                co_return firstProblem;
            }
        }
    }
    if (plan.manifest)
        writeFile(folder.filePath(QStringLiteral("manifest.json")), *plan.manifest);

    // 3. Install and make it active, unless a later choice came meanwhile.
    if (isLatest(ticket) && plan.install)
        plan.install(folder.path());
    finishActivation(ticket, id, true);
    co_return firstProblem;
}
