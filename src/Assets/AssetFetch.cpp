#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcorosignal.h>

#include "Assets/AssetFetch.h"

AssetFetcher::AssetFetcher(QNetworkAccessManager* network, ServiceOrigins origins, AssetFetchLimits limits)
    : m_network(network)
    , m_origins(std::move(origins))
    , m_limits(limits)
{
}

std::optional<QUrl> AssetFetcher::apiUrl(const QString& path) const
{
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
    QNetworkRequest request(url);
    // A redirect could leave the checked origin: it counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    const qint64 cap = m_limits.maxBodyBytes;
    bool tooLarge = false;
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, cap, &tooLarge](qint64 received, qint64 total) {
            if (received > cap || total > cap) {
                tooLarge = true;
                reply->abort();
            }
        });
    if (!reply->isFinished()) {
        const auto finished = co_await qCoro(reply, &QNetworkReply::finished, m_limits.timeout);
        if (!finished) {
            reply->disconnect();
            reply->abort();
            co_return AssetResult<QByteArray>::failure(QStringLiteral("The request timed out."));
        }
    }
    if (tooLarge)
        co_return AssetResult<QByteArray>::failure(QStringLiteral("The reply is larger than %1 bytes.").arg(cap));
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        co_return AssetResult<QByteArray>::failure(reply->errorString());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        co_return AssetResult<QByteArray>::failure(
            QStringLiteral("The service answered with HTTP status %1.").arg(status));
    QByteArray body = reply->readAll();
    if (body.size() > cap)
        co_return AssetResult<QByteArray>::failure(QStringLiteral("The reply is larger than %1 bytes.").arg(cap));
    co_return body;
}
