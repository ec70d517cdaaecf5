/*
 * Publishes the picture list, fills in thumbnails as they arrive and fetches a full image only
 * when asked. fetchCatalog() replaces m_backgrounds, signals, and hands each entry to
 * loadThumbnail(), which uses the cached file or starts downloadThumbnail() without waiting for
 * it. downloadImage() works apart from that: localImageURL() fixes the file name, an existing file
 * ends the work, and otherwise the checked bytes are written there. m_downloading and
 * m_pendingThumbnails track the running work, so an exit added after they are set must undo them.
 */
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "Assets/BackgroundCatalog.h"
#include "Platform/System/Log.h"

namespace {
// A file extension from a list may only be a short plain word: "png", not
// "png/../../x".
bool isPlainExtension(const QString& extension)
{
    if (extension.size() > 16)
        return false;
    // The ASCII bound is needed because QChar::isLetter() accepts letters of other scripts. An
    // empty extension passes, as all_of() over nothing is true.
    return std::all_of(
        extension.begin(), extension.end(), [](QChar c) { return c.unicode() < 128 && (c.isLetter() || c.isDigit()); });
}
} // namespace

BackgroundCatalog::BackgroundCatalog(AssetCatalogServices services, QObject* parent)
    : AssetCatalog(std::move(services), QStringLiteral("backgrounds"), parent)
{
}

QString BackgroundCatalog::thumbsFolder() const
{
    return QDir(cacheFolder()).filePath(QStringLiteral("thumbs"));
}

QCoro::Task<bool> BackgroundCatalog::fetchCatalog()
{
    QPointer<BackgroundCatalog> self(this);
    std::optional<std::vector<RemoteBackground>> list = co_await fetchList<RemoteBackground>(
        QStringLiteral("/api/backgrounds"), "Failed to fetch background catalog: ");
    // fetchList() has already logged the failure and cleared the fetched flag, so nothing is left
    // to do here.
    if (!self || !list)
        co_return false;
    m_backgrounds = std::move(*list);
    emit backgroundsChanged();
    for (const RemoteBackground& background : m_backgrounds)
        loadThumbnail(background);
    co_return true;
}

void BackgroundCatalog::loadThumbnail(const RemoteBackground& background)
{
    makeFolder(thumbsFolder());
    const QString file = QDir(thumbsFolder()).filePath(QString::number(background.id) + QStringLiteral(".jpg"));
    // A missing or undecodable file both give a null image, so a damaged thumbnail is downloaded
    // again and replaced.
    const QImage cached(file);
    if (!cached.isNull()) {
        m_thumbnails[background.id] = cached;
        emit thumbnailsChanged();
        return;
    }
    downloadThumbnail(background, file);
}

// Takes its arguments by value: loadThumbnail() does not await it, and the list entry it came from
// may be gone before the download ends.
QCoro::Task<> BackgroundCatalog::downloadThumbnail(RemoteBackground background, QString file)
{
    const std::optional<QUrl> url = fetcher().assetUrl(background.thumbUrl);
    if (!url) {
        qCCritical(Log::exporting(), "Skipped thumbnail for background %lld: not an https URL",
            static_cast<long long>(background.id));
        co_return;
    }
    QPointer<BackgroundCatalog> self(this);
    ++m_pendingThumbnails;
    // Only an image is cached; anything else is asked for again next time.
    const AssetResult<QImage> image = co_await fetchPicture(*url, file);
    if (!self)
        co_return;
    // Counted down before the result is looked at, so failure and success both balance the
    // increment.
    --m_pendingThumbnails;
    if (!image) {
        qCCritical(Log::exporting(), "Failed to download thumbnail for background %lld: %s",
            static_cast<long long>(background.id), qUtf8Printable(image.error));
        co_return;
    }
    if (image->isNull())
        co_return;
    m_thumbnails[background.id] = *image;
    emit thumbnailsChanged();
}

QString BackgroundCatalog::localImageURL(const RemoteBackground& background) const
{
    QString extension = QStringLiteral("jpg");
    const QUrl url(QString::fromStdString(background.imageUrl), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QString name = url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString fromUrl = dot < 0 ? QString() : name.mid(dot + 1);
        if (isPlainExtension(fromUrl))
            extension = fromUrl;
    }
    return QDir(cacheFolder()).filePath(QString::number(background.id) + QLatin1Char('.') + extension);
}

QCoro::Task<AssetResult<QString>> BackgroundCatalog::downloadImage(RemoteBackground background)
{
    const QString target = localImageURL(background);
    // Found by name alone, without a request or another decode.
    if (QFileInfo::exists(target))
        co_return target;
    const std::optional<QUrl> url = fetcher().assetUrl(background.imageUrl);
    if (!url) {
        qCCritical(Log::exporting(), "Skipped image for background %lld: not an https URL",
            static_cast<long long>(background.id));
        co_return AssetResult<QString>::failure(QStringLiteral("The image's address is not an https URL."));
    }
    setDownloading(background.id, true);
    QPointer<BackgroundCatalog> self(this);
    // Only an image becomes the canvas's background file.
    const CheckedAsset image = co_await fetchChecked(*url, AssetContentKind::image);
    if (!self)
        co_return AssetResult<QString>::failure(QStringLiteral("The catalog went away."));
    // Cleared before the outcome is examined, so a failed download does not leave the id marked as
    // running.
    setDownloading(background.id, false);
    if (!image.bytes)
        co_return AssetResult<QString>::failure(
            image.notWhatItClaims ? QStringLiteral("The downloaded background is ") + image.error : image.error);
    // The cache folder may have been cleared meanwhile.
    makeFolder(cacheFolder());
    if (const auto error = writeFile(target, *image.bytes))
        co_return AssetResult<QString>::failure(*error);
    co_return target;
}

void BackgroundCatalog::setDownloading(qint64 id, bool downloading)
{
    // insert() and erase() report whether the set really changed, so a repeated call emits no
    // signal.
    const bool changed = downloading ? m_downloading.insert(id).second : m_downloading.erase(id) > 0;
    if (changed)
        emit downloadingChanged();
}

void BackgroundCatalog::clearCache()
{
    // The thumbnails lie inside this folder, so one removal takes them too and both folders are
    // made again. Running downloads are not cancelled.
    QDir(cacheFolder()).removeRecursively();
    makeFolder(cacheFolder());
    makeFolder(thumbsFolder());
    m_thumbnails.clear();
    emit thumbnailsChanged();
    m_backgrounds.clear();
    emit backgroundsChanged();
    setHasFetched(false);
}
