/*
 * Builds the URLs the catalogs may ask for and performs the GET. apiUrl() serves the list requests
 * and assetUrl() filters addresses found in those lists; get() does not repeat that filter, so
 * callers pass it a URL from one of the two.
 */
#include "Assets/AssetFetch.h"
#include "Cloud/ServiceClient.h"

AssetFetcher::AssetFetcher(QNetworkAccessManager* network, ServiceOrigins origins, AssetFetchLimits limits)
    : m_network(network)
    , m_origins(std::move(origins))
    , m_limits(limits)
{
}

std::optional<QUrl> AssetFetcher::apiUrl(const QString& path) const
{
    // An empty origin would leave "/api/backgrounds", which is a valid relative URL, so scheme and
    // host are tested as well.
    const QUrl url(m_origins.api + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> AssetFetcher::assetUrl(const std::string& text) const
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http") && ServiceOrigins::isLoopbackHost(url.host()) && m_origins.apiIsLoopback())
        return url;
    return std::nullopt;
}

QCoro::Task<AssetResult<QByteArray>> AssetFetcher::get(QUrl url) const
{
    if (!m_network)
        co_return AssetResult<QByteArray>::failure(QStringLiteral("no network access"));
    // The service's own bounded exchange, without a token: no redirect is
    // followed (it could leave the checked origin), so one counts as a failure.
    const ServiceClient client(
        *m_network, m_origins, static_cast<int>(m_limits.timeout.count()), m_limits.maxBodyBytes);
    const ServiceResult reply = co_await client.get(url);
    if (!reply) {
        // Worded here to name the limit, by default 50 * 1024 * 1024 = 52428800 bytes.
        if (reply.error().kind() == ServiceError::Kind::replyTooLarge)
            co_return AssetResult<QByteArray>::failure(
                QStringLiteral("The reply is larger than %1 bytes.").arg(m_limits.maxBodyBytes));
        co_return AssetResult<QByteArray>::failure(reply.error().description());
    }
    // A 302 or 404 is a completed exchange for the client, so the status is judged separately.
    if (reply->statusCode < 200 || reply->statusCode > 299)
        co_return AssetResult<QByteArray>::failure(
            QStringLiteral("The service answered with HTTP status %1.").arg(reply->statusCode));
    co_return reply->body;
}
