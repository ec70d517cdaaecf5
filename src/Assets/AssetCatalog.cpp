/*
 * Runs the shared fetch paths of the catalogs as coroutines. fetchIfNeeded() starts a subclass's
 * fetchOperation(), whose list body comes through fetchListBody(); a failure there ends in
 * listFailed(), which clears m_hasFetched again. Files take another path: fetchChecked() downloads
 * and decodes, and fetchPicture() adds the storing. A catalog can be destroyed while a request is
 * out, so a QPointer to it is tested after such an await before its members are used again.
 */
#include <QDir>
#include <QFileInfo>

#include "Assets/AssetCatalog.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Log.h"
#include "Platform/System/Paths.h"

AssetCatalog::AssetCatalog(AssetCatalogServices services, const QString& kind, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_cacheFolder(QDir(m_services.cacheRoot).filePath(kind))
{
    makeFolder(m_cacheFolder);
}

void AssetCatalog::fetchIfNeeded()
{
    if (m_hasFetched)
        return;
    // Set before the start, because the operation runs at once and can fail before it first
    // suspends, for instance on an unusable origin. listFailed() then clears the flag; setting it
    // afterwards would block the retry.
    m_hasFetched = true;
    fetchOperation();
}

QCoro::Task<std::optional<QByteArray>> AssetCatalog::fetchListBody(QString path, const char* failurePrefix)
{
    const std::optional<QUrl> url = fetcher().apiUrl(path);
    if (!url) {
        listFailed(failurePrefix, QStringLiteral("The API origin does not form a URL."));
        co_return std::nullopt;
    }
    QPointer<AssetCatalog> self(this);
    auto body = co_await fetcher().get(*url);
    if (!self)
        co_return std::nullopt;
    if (!body) {
        listFailed(failurePrefix, body.error);
        co_return std::nullopt;
    }
    co_return *body;
}

void AssetCatalog::listFailed(const char* failurePrefix, const QString& error)
{
    qCCritical(Log::exporting(), "%s%s", failurePrefix, qUtf8Printable(error));
    // Asked again at the next showing of a picker, not never again.
    m_hasFetched = false;
}

QCoro::Task<CheckedAsset> AssetCatalog::fetchChecked(QUrl url, AssetContentKind kind)
{
    QPointer<AssetCatalog> self(this);
    auto bytes = co_await fetcher().get(url);
    if (!self)
        co_return CheckedAsset { std::nullopt, QStringLiteral("The catalog went away."), false };
    if (!bytes)
        co_return CheckedAsset { std::nullopt, bytes.error, false };
    // Only what decodes as what it claims is stored: an error page or anything
    // else the service sent never becomes "click.wav" or "15.png".
    const std::optional<QString> problem = co_await checkAssetContent(kind, *bytes);
    if (problem)
        co_return CheckedAsset { std::nullopt, *problem, true };
    co_return CheckedAsset { *bytes, {}, false };
}

QCoro::Task<AssetResult<QImage>> AssetCatalog::fetchPicture(QUrl url, QString file)
{
    QPointer<AssetCatalog> self(this);
    const CheckedAsset asset = co_await fetchChecked(url, AssetContentKind::image);
    if (!self || !asset.bytes)
        co_return AssetResult<QImage>::failure(asset.error);
    // Made at this point because clearing the cache during the download removes it. A failed write
    // fails the picture even though its bytes decoded.
    makeFolder(QFileInfo(file).absolutePath());
    if (const std::optional<QString> error = writeFile(file, *asset.bytes))
        co_return AssetResult<QImage>::failure(*error);
    co_return QImage::fromData(*asset.bytes);
}

void AssetCatalog::makeFolder(const QString& folder)
{
    Paths::ensureFolder(folder);
}

std::optional<QString> AssetCatalog::writeFile(const QString& path, const QByteArray& bytes)
{
    // The size is passed along, so a zero byte inside the data does not cut the file short.
    auto written = writeFileAtomically(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!written)
        return QString::fromStdString(written.error().message());
    return std::nullopt;
}
