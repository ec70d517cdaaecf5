#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "Assets/AssetContent.h"
#include "Assets/CursorPackCatalog.h"
#include "Compositor/CursorImageCache.h"
#include "Platform/System/Log.h"

namespace {
std::vector<CursorImageCache::PackEntry> packEntries(const std::vector<CursorManifestEntry>& manifest)
{
    std::vector<CursorImageCache::PackEntry> entries;
    for (const CursorManifestEntry& entry : manifest)
        entries.push_back({ entry.cursorType, entry.hotspotX, entry.hotspotY });
    return entries;
}
} // namespace

CursorPackCatalog& CursorPackCatalog::shared()
{
    static CursorPackCatalog* instance = new CursorPackCatalog(AssetCatalogServices::standard());
    return *instance;
}

CursorPackCatalog::CursorPackCatalog(AssetCatalogServices services, QObject* parent)
    : PackCatalog(std::move(services), QStringLiteral("cursor-packs"), QStringLiteral("cursorPackId"), parent)
{
    restoreStoredPack();
}

QCoro::Task<bool> CursorPackCatalog::fetchPacks()
{
    const char* const failure = "Failed to fetch cursor packs: ";
    QPointer<CursorPackCatalog> self(this);
    const auto body = co_await fetchList(QStringLiteral("/api/cursor-packs"), failure);
    if (!self || !body)
        co_return false;
    std::string error;
    auto list = decodeAssetList<RemoteCursorPack>(body->toStdString(), error);
    if (!list) {
        listFailed(failure, QString::fromStdString(error));
        co_return false;
    }
    m_packs = std::move(*list);
    emit packsChanged();
    for (const RemoteCursorPack& pack : m_packs)
        loadPreview(pack);
    if (const auto active = activePackId())
        for (const RemoteCursorPack& pack : m_packs)
            if (pack.id == *active) {
                co_await activate(pack);
                break;
            }
    co_return true;
}

void CursorPackCatalog::loadPreview(const RemoteCursorPack& pack)
{
    const auto arrow = std::find_if(
        pack.cursors.begin(), pack.cursors.end(), [](const RemoteCursorImage& c) { return c.cursorType == "arrow"; });
    if (arrow == pack.cursors.end())
        return;
    const std::optional<QUrl> url = fetcher().assetUrl(arrow->imageUrl);
    if (!url)
        return;
    const QString file = QDir(packFolder(pack.id)).filePath(QStringLiteral("arrow.png"));
    const QImage cached(file);
    if (!cached.isNull()) {
        setPreview(pack.id, cached);
        return;
    }
    downloadPreview(pack.id, *url, file);
}

QCoro::Task<> CursorPackCatalog::downloadPreview(qint64 id, QUrl url, QString file)
{
    QPointer<CursorPackCatalog> self(this);
    ++m_pendingPreviews;
    auto bytes = co_await fetcher().get(url);
    if (!self)
        co_return;
    std::optional<QString> error;
    if (!bytes) {
        error = bytes.error;
    } else {
        // Only an image is kept: the cached file is the pack's arrow later.
        error = co_await checkAssetContent(AssetContentKind::image, *bytes);
        if (!self)
            co_return;
        if (!error) {
            makeFolder(QFileInfo(file).absolutePath());
            error = writeFile(file, *bytes);
        }
    }
    --m_pendingPreviews;
    if (error) {
        qCCritical(Log::exporting(), "Failed to download cursor preview for pack %lld: %s", static_cast<long long>(id),
            qUtf8Printable(*error));
        co_return;
    }
    const QImage image = QImage::fromData(*bytes);
    if (!image.isNull())
        setPreview(id, image);
}

void CursorPackCatalog::setPreview(qint64 id, const QImage& image)
{
    m_previews[id] = image;
    emit previewsChanged();
}

QCoro::Task<> CursorPackCatalog::activate(RemoteCursorPack pack)
{
    QPointer<CursorPackCatalog> self(this);
    bool madeFolder = false;
    const quint64 ticket = beginActivation(pack.id, &madeFolder);
    const QString folder = packFolder(pack.id);
    // A cursor type names a file: one that is not a plain name would lead
    // outside the pack's folder, so it is neither fetched, listed nor installed.
    std::vector<CursorManifestEntry> manifest;
    std::vector<const RemoteCursorImage*> cursors;
    for (const RemoteCursorImage& cursor : pack.cursors) {
        if (!CursorImageCache::isPlainCursorName(cursor.cursorType)) {
            qCCritical(Log::exporting(), "Skipped a cursor of pack %lld whose type is not a plain name",
                static_cast<long long>(pack.id));
            continue;
        }
        manifest.push_back({ cursor.cursorType, cursor.hotspotX, cursor.hotspotY });
        cursors.push_back(&cursor);
    }
    // An image that does not arrive is fetched again at the next activation;
    // one that arrives but is no image fails the whole activation, and
    // nothing of it is stored.
    std::vector<std::pair<QString, QByteArray>> downloaded;
    for (const RemoteCursorImage* cursor : cursors) {
        const QString target
            = QDir(folder).filePath(QString::fromStdString(cursor->cursorType) + QStringLiteral(".png"));
        if (QFileInfo::exists(target))
            continue;
        const std::optional<QUrl> url = fetcher().assetUrl(cursor->imageUrl);
        if (!url) {
            qCCritical(Log::exporting(), "Skipped cursor %s for pack %lld: not an https URL",
                cursor->cursorType.c_str(), static_cast<long long>(pack.id));
            continue;
        }
        auto bytes = co_await fetcher().get(*url);
        if (!self)
            co_return;
        if (!bytes) {
            qCCritical(Log::exporting(), "Failed to download cursor %s for pack %lld: %s", cursor->cursorType.c_str(),
                static_cast<long long>(pack.id), qUtf8Printable(bytes.error));
            continue;
        }
        const std::optional<QString> problem = co_await checkAssetContent(AssetContentKind::image, *bytes);
        if (!self)
            co_return;
        if (problem) {
            qCCritical(Log::exporting(), "Failed to activate cursor pack %lld: cursor %s is %s",
                static_cast<long long>(pack.id), cursor->cursorType.c_str(), qUtf8Printable(*problem));
            failActivation(ticket, pack.id, madeFolder);
            co_return;
        }
        downloaded.emplace_back(target, *bytes);
    }
    for (const auto& [target, bytes] : downloaded)
        if (const std::optional<QString> error = writeFile(target, bytes))
            qCCritical(Log::exporting(), "Failed to download cursor %s for pack %lld: %s",
                qUtf8Printable(QFileInfo(target).completeBaseName()), static_cast<long long>(pack.id),
                qUtf8Printable(*error));
    Json json = Json::object();
    json["cursors"] = JsonWrite::value(manifest);
    writeFile(QDir(folder).filePath(QStringLiteral("manifest.json")), QByteArray::fromStdString(json.dump()));
    if (isLatest(ticket) && services().cursorImages)
        services().cursorImages->loadCursorPack(folder, packEntries(manifest));
    finishActivation(ticket, pack.id, true);
}

void CursorPackCatalog::deactivate()
{
    if (services().cursorImages)
        services().cursorImages->resetToSystemCursors();
    PackCatalog::deactivate();
}

void CursorPackCatalog::clearCache()
{
    deactivate();
    QDir(cacheFolder()).removeRecursively();
    makeFolder(cacheFolder());
    m_previews.clear();
    emit previewsChanged();
    m_packs.clear();
    emit packsChanged();
    setHasFetched(false);
}

void CursorPackCatalog::restoreActivePack(qint64 id)
{
    const QString folder = packFolder(id);
    QFile file(QDir(folder).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    std::vector<CursorManifestEntry> manifest;
    try {
        const Json parsed = Json::parse(bytes.begin(), bytes.end());
        JsonRead::required(JsonRead::object(parsed), "cursors", manifest);
    } catch (const std::exception&) {
        return;
    }
    // The cache itself skips names that are not plain.
    if (!manifest.empty() && services().cursorImages)
        services().cursorImages->loadCursorPack(folder, packEntries(manifest));
}
