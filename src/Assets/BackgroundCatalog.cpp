#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "Assets/AssetContent.h"
#include "Assets/BackgroundCatalog.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Log.h"
#include "Platform/System/Paths.h"

namespace {
std::optional<QString> writeFile(const QString& path, const QByteArray& bytes)
{
    auto written = writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!written)
        return QString::fromStdString(written.error().message());
    return std::nullopt;
}

// A file extension from a list may only be a short plain word: "png", not
// "png/../../x".
bool isPlainExtension(const QString& extension)
{
    if (extension.size() > 16)
        return false;
    return std::all_of(
        extension.begin(), extension.end(), [](QChar c) { return c.unicode() < 128 && (c.isLetter() || c.isDigit()); });
}
} // namespace

BackgroundCatalog& BackgroundCatalog::shared()
{
    static BackgroundCatalog* instance = new BackgroundCatalog(AssetCatalogServices::standard());
    return *instance;
}

BackgroundCatalog::BackgroundCatalog(AssetCatalogServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_cacheFolder(QDir(m_services.cacheRoot).filePath(QStringLiteral("backgrounds")))
{
    Paths::ensureFolder(m_cacheFolder);
}

QString BackgroundCatalog::thumbsFolder() const
{
    return QDir(m_cacheFolder).filePath(QStringLiteral("thumbs"));
}

void BackgroundCatalog::fetchIfNeeded()
{
    if (m_hasFetched)
        return;
    m_hasFetched = true;
    fetchCatalog();
}

QCoro::Task<bool> BackgroundCatalog::fetchCatalog()
{
    QPointer<BackgroundCatalog> self(this);
    const auto fail = [this](const QString& error) {
        qCCritical(Log::exporting(), "Failed to fetch background catalog: %s", qUtf8Printable(error));
        m_hasFetched = false;
    };
    const std::optional<QUrl> url = m_services.fetcher.apiUrl(QStringLiteral("/api/backgrounds"));
    if (!url) {
        fail(QStringLiteral("The API origin does not form a URL."));
        co_return false;
    }
    auto body = co_await m_services.fetcher.get(*url);
    if (!self)
        co_return false;
    if (!body) {
        fail(body.error);
        co_return false;
    }
    std::string error;
    auto list = decodeAssetList<RemoteBackground>(body->toStdString(), error);
    if (!list) {
        fail(QString::fromStdString(error));
        co_return false;
    }
    m_backgrounds = std::move(*list);
    emit backgroundsChanged();
    for (const RemoteBackground& background : m_backgrounds)
        loadThumbnail(background);
    co_return true;
}

void BackgroundCatalog::loadThumbnail(const RemoteBackground& background)
{
    Paths::ensureFolder(thumbsFolder());
    const QString file = QDir(thumbsFolder()).filePath(QString::number(background.id) + QStringLiteral(".jpg"));
    const QImage cached(file);
    if (!cached.isNull()) {
        m_thumbnails[background.id] = cached;
        emit thumbnailsChanged();
        return;
    }
    downloadThumbnail(background, file);
}

QCoro::Task<> BackgroundCatalog::downloadThumbnail(RemoteBackground background, QString file)
{
    const std::optional<QUrl> url = m_services.fetcher.assetUrl(background.thumbUrl);
    if (!url) {
        qCCritical(Log::exporting(), "Skipped thumbnail for background %lld: not an https URL",
            static_cast<long long>(background.id));
        co_return;
    }
    QPointer<BackgroundCatalog> self(this);
    ++m_pendingThumbnails;
    auto bytes = co_await m_services.fetcher.get(*url);
    if (!self)
        co_return;
    std::optional<QString> error;
    if (!bytes) {
        error = bytes.error;
    } else {
        // Only an image is cached; anything else is asked for again next time.
        error = co_await checkAssetContent(AssetContentKind::image, *bytes);
        if (!self)
            co_return;
        if (!error)
            error = writeFile(file, *bytes);
    }
    --m_pendingThumbnails;
    if (error) {
        qCCritical(Log::exporting(), "Failed to download thumbnail for background %lld: %s",
            static_cast<long long>(background.id), qUtf8Printable(*error));
        co_return;
    }
    const QImage image = QImage::fromData(*bytes);
    if (image.isNull())
        co_return;
    m_thumbnails[background.id] = image;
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
    return QDir(m_cacheFolder).filePath(QString::number(background.id) + QLatin1Char('.') + extension);
}

QCoro::Task<AssetResult<QString>> BackgroundCatalog::downloadImage(RemoteBackground background)
{
    const QString target = localImageURL(background);
    if (QFileInfo::exists(target))
        co_return target;
    const std::optional<QUrl> url = m_services.fetcher.assetUrl(background.imageUrl);
    if (!url) {
        qCCritical(Log::exporting(), "Skipped image for background %lld: not an https URL",
            static_cast<long long>(background.id));
        co_return AssetResult<QString>::failure(QStringLiteral("The image's address is not an https URL."));
    }
    setDownloading(background.id, true);
    QPointer<BackgroundCatalog> self(this);
    auto bytes = co_await m_services.fetcher.get(*url);
    if (!self)
        co_return AssetResult<QString>::failure(QStringLiteral("The catalog went away."));
    setDownloading(background.id, false);
    if (!bytes)
        co_return AssetResult<QString>::failure(bytes.error);
    // Only an image becomes the canvas's background file.
    const std::optional<QString> problem = co_await checkAssetContent(AssetContentKind::image, *bytes);
    if (!self)
        co_return AssetResult<QString>::failure(QStringLiteral("The catalog went away."));
    if (problem)
        co_return AssetResult<QString>::failure(QStringLiteral("The downloaded background is ") + *problem);
    // The cache folder may have been cleared meanwhile.
    Paths::ensureFolder(m_cacheFolder);
    if (const auto error = writeFile(target, *bytes))
        co_return AssetResult<QString>::failure(*error);
    co_return target;
}

void BackgroundCatalog::setDownloading(qint64 id, bool downloading)
{
    const bool changed = downloading ? m_downloading.insert(id).second : m_downloading.erase(id) > 0;
    if (changed)
        emit downloadingChanged();
}

void BackgroundCatalog::clearCache()
{
    QDir(m_cacheFolder).removeRecursively();
    Paths::ensureFolder(m_cacheFolder);
    Paths::ensureFolder(thumbsFolder());
    m_thumbnails.clear();
    emit thumbnailsChanged();
    m_backgrounds.clear();
    emit backgroundsChanged();
    m_hasFetched = false;
}
