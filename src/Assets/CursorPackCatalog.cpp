/*
 * Shows an arrow preview for the listed cursor packs and puts the chosen pack's images into the
 * cursor image cache. listPublished() starts the previews, each read from disk or downloaded on
 * its own. activate() builds a plan of files, a manifest and an install step; restoreActivePack()
 * later reads that manifest back and loads the same entries without the service's list. The image
 * cache pointer may be null, so each use of it is guarded.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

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

CursorPackCatalog::CursorPackCatalog(AssetCatalogServices services, QObject* parent)
    : PackCatalog(std::move(services), QStringLiteral("cursor-packs"), QStringLiteral("cursorPackId"), parent)
{
    restoreStoredPack();
}

QCoro::Task<bool> CursorPackCatalog::fetchPacks()
{
    return fetchPackList(
        this, QStringLiteral("/api/cursor-packs"), "Failed to fetch cursor packs: ", &CursorPackCatalog::m_packs);
}

void CursorPackCatalog::listPublished()
{
    for (const RemoteCursorPack& pack : m_packs)
        loadPreview(pack);
}

void CursorPackCatalog::loadPreview(const RemoteCursorPack& pack)
{
    // A pack without an "arrow" cursor, or whose arrow address is refused below, simply gets no
    // preview.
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
    // The stored file is the pack's arrow later: only an image is kept.
    const AssetResult<QImage> image = co_await fetchPicture(url, file);
    if (!self)
        co_return;
    // Counted down ahead of the error check, so a failed preview does not stay pending.
    --m_pendingPreviews;
    if (!image) {
        qCCritical(Log::exporting(), "Failed to download cursor preview for pack %lld: %s", static_cast<long long>(id),
            qUtf8Printable(image.error));
        co_return;
    }
    if (!image->isNull())
        setPreview(id, *image);
}

void CursorPackCatalog::setPreview(qint64 id, const QImage& image)
{
    m_previews[id] = image;
    emit previewsChanged();
}

QCoro::Task<std::optional<QString>> CursorPackCatalog::activate(RemoteCursorPack pack)
{
    PackPlan plan;
    plan.packNoun = QStringLiteral("cursor pack");
    plan.kind = AssetContentKind::image;
    std::vector<CursorManifestEntry> manifest;
    // A cursor that addPlainFile() turns down is left out of the manifest as well, so the manifest
    // lists only cursors that are in the plan.
    for (const RemoteCursorImage& cursor : pack.cursors)
        if (addPlainFile(plan, pack.id, "cursor", cursor.cursorType, QStringLiteral(".png"), cursor.imageUrl))
            manifest.push_back({ cursor.cursorType, cursor.hotspotX, cursor.hotspotY });
    // The shape is an object with a "cursors" list, which restoreActivePack() reads back; change
    // both together.
    Json json = Json::object();
    json["cursors"] = JsonWrite::value(manifest);
    plan.manifest = QByteArray::fromStdString(json.dump());
    // Captures the cache pointer and the entries by value and not the catalog, so the step does
    // not depend on this function's locals. The image cache itself must still exist when it runs.
    plan.install = [cursorImages = services().cursorImages, entries = packEntries(manifest)](const QString& folder) {
        if (cursorImages)
            cursorImages->loadCursorPack(folder, entries);
    };
    return activatePack(pack.id, std::move(plan));
}

void CursorPackCatalog::deactivate()
{
    if (services().cursorImages)
        services().cursorImages->resetToSystemCursors();
    // Qualified to reach the base version; a plain call would recurse.
    PackCatalog::deactivate();
}

void CursorPackCatalog::clearCache()
{
    // Comes first, so the system cursors are back before the active pack's files are deleted.
    deactivate();
    QDir(cacheFolder()).removeRecursively();
    makeFolder(cacheFolder());
    m_previews.clear();
    emit previewsChanged();
    m_packs.clear();
    emit packsChanged();
    setHasFetched(false);
}

// Reloads a pack from its folder alone. A manifest that is missing, malformed or empty ends the
// call with the image cache untouched.
void CursorPackCatalog::restoreActivePack(qint64 id)
{
    const QString folder = packFolder(id);
    QFile file(QDir(folder).filePath(QStringLiteral("manifest.json")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    std::vector<CursorManifestEntry> manifest;
    // One catch covers both a file that is not JSON and one whose "cursors" cannot be read, so a
    // damaged cache file does not throw into the caller.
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
