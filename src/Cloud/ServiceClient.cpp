#include <algorithm>
#include <memory>

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include "Cloud/ServiceClient.h"

namespace {
// The reply's own buffer between two reads of the body.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// The statuses that carry a Location to follow.
bool isRedirectStatus(qint64 status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The one bounded exchange under every call: the stall limit, the deadline,
// the reply cap, the redirect rule and what counts as a transport failure.
//
// Redirects are followed here, each hop a request and a reply of its own.
// Qt's own following (its user-verified policy included) is not used: from
// the second hop on it sends the next request more than once, and the
// copies' replies share one reply object, so that one copy's end could hand
// on another's status with an empty body or a buffer it no longer owns.
QCoro::Task<ServiceResult> exchange(QNetworkAccessManager& network, QNetworkRequest request, QByteArray method,
    QByteArray body, Redirects redirects, ExchangeBounds bounds, QPointer<QObject> owner = {})
{
    const QUrl firstUrl = request.url();
    // The stall limit; the deadline below bounds the whole exchange.
    request.setTransferTimeout(bounds.stallMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    int redirectsLeft = request.maximumRedirectsAllowed();

    // The hop under way: what the deadline and the owner's end abort.
    QPointer<QNetworkReply> current;
    // The transfer time-out restarts with every byte; this one does not, and
    // it spans every hop. It belongs to this frame, so it never fires once
    // the call has returned, and neither does anything connected to it.
    bool pastDeadline = false;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &deadlineTimer, [&current, &pastDeadline] {
        pastDeadline = true;
        if (current)
            current->abort();
    });
    deadlineTimer.start(bounds.deadline);
    // A call whose owner goes ends with it: the reply is aborted, so that the
    // calling coroutines run to their end (each finding its owner gone) and
    // nothing of the call is left waiting for a reply that the manager may
    // never finish.
    bool ownerGone = false;
    if (owner)
        QObject::connect(owner, &QObject::destroyed, &deadlineTimer, [&current, &ownerGone] {
            ownerGone = true;
            if (current)
                current->abort();
        });
    const qint64 cap = bounds.maxReplyBytes;

    for (;;) {
        const QUrl hopUrl = request.url();
        const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
            network.sendCustomRequest(request, method, body), [](QNetworkReply* r) { r->deleteLater(); });
        QNetworkReply* raw = reply.get();
        current = raw;
        // The connections below end with this hop, though its reply lives on
        // until its deferred deletion.
        QObject hop;
        // A redirect's body is never wanted: the hop ends at its headers.
        QUrl redirectTarget;
        // The body is taken as it arrives, and the reply's own buffer is kept
        // small, so that no more than the cap (and one buffer) is ever held.
        QByteArray received;
        bool tooLarge = false;
        raw->setReadBufferSize(std::min<qint64>(cap + 1, kReadBufferBytes));
        const auto refuse = [raw, &tooLarge] {
            tooLarge = true;
            raw->abort();
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &hop, [raw, cap, refuse, &redirectTarget] {
            const qint64 status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toLongLong();
            const QUrl target = raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (isRedirectStatus(status) && target.isValid()) {
                redirectTarget = target;
                raw->abort();
                return;
            }
            bool known = false;
            const qint64 declared = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && declared > cap)
                refuse();
        });
        QObject::connect(raw, &QNetworkReply::readyRead, &hop, [raw, cap, refuse, &received, &tooLarge] {
            if (tooLarge)
                return;
            if (received.size() + raw->bytesAvailable() > cap) {
                refuse();
                return;
            }
            received += raw->readAll();
        });
        co_await raw;
        current = nullptr;

        if (ownerGone)
            co_return std::unexpected(ServiceError::transport(QNetworkReply::OperationCanceledError));
        if (pastDeadline)
            co_return std::unexpected(ServiceError::transport(QNetworkReply::TimeoutError));
        if (tooLarge)
            co_return std::unexpected(ServiceError::replyTooLarge(cap));
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (redirectTarget.isValid()) {
            const QUrl target = hopUrl.resolved(redirectTarget);
            // The origin rule holds every hop to the request's own address;
            // the scheme rule holds each hop to the one before it.
            const QUrl from = redirects == Redirects::sameOrigin ? firstUrl : hopUrl;
            if (!followsRedirect(redirects, from, target))
                co_return HttpReply { status.toLongLong(), {}, raw->rawHeaderPairs() };
            if (redirectsLeft-- <= 0)
                co_return std::unexpected(ServiceError::transport(QNetworkReply::TooManyRedirectsError));
            request.setUrl(target);
            // 307 and 308 repeat the request as it was; the others ask for
            // the target with GET (HEAD stays HEAD), and no body.
            if (status.toLongLong() != 307 && status.toLongLong() != 308) {
                if (method != "HEAD")
                    method = "GET";
                body.clear();
                request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
                request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
            }
            continue;
        }
        // An HTTP error status also sets an error code (a content, protocol or
        // server error): only failures without a status are transport failures,
        // and failures of the connection itself (codes below those) even after
        // the status came: a reply that stalled or broke off mid-body is no reply.
        QNetworkReply::NetworkError code = raw->error();
        const bool connectionFailed = code < QNetworkReply::ContentAccessDenied;
        if (code != QNetworkReply::NoError && (!status.isValid() || connectionFailed)) {
            // The transfer time-out aborts the reply; nothing else left here does.
            if (code == QNetworkReply::OperationCanceledError)
                code = QNetworkReply::TimeoutError;
            co_return std::unexpected(ServiceError::transport(code));
        }
        if (received.size() + raw->bytesAvailable() > cap)
            co_return std::unexpected(ServiceError::replyTooLarge(cap));
        received += raw->readAll();
        co_return HttpReply { status.isValid() ? status.toLongLong() : 0, std::move(received), raw->rawHeaderPairs() };
    }
}
} // namespace

bool followsRedirect(Redirects rule, const QUrl& from, const QUrl& to)
{
    switch (rule) {
    case Redirects::none:
        return false;
    case Redirects::sameOrigin:
        return ServiceClient::sameOrigin(from, to);
    case Redirects::noLessSafe:
        return to.scheme() == QLatin1String("https")
            || (to.scheme() == QLatin1String("http") && from.scheme() == QLatin1String("http"));
    }
    return false;
}

ServiceClient::ServiceClient(QNetworkAccessManager& network, ServiceOrigins origins, int timeoutMs,
    qint64 maxReplyBytes, qint64 minUploadBytesPerSecond)
    : m_network(&network)
    , m_origins(std::move(origins))
    , m_timeoutMs(timeoutMs)
    , m_maxReplyBytes(maxReplyBytes)
    , m_minUploadBytesPerSecond(minUploadBytesPerSecond)
{
}

void ServiceClient::endCallsWith(QObject* owner)
{
    m_owner = owner;
}

bool ServiceClient::isBearerToken(const QString& token)
{
    qsizetype end = token.size();
    while (end > 0 && token[end - 1] == u'=')
        --end;
    if (end == 0)
        return false;
    return std::all_of(token.begin(), token.begin() + end, [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'.' || c == u'_' || c == u'~' || c == u'+' || c == u'/';
    });
}

bool ServiceClient::isPathSegment(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'_' || c == u'~' || c == u'-';
    });
}

bool ServiceClient::sameOrigin(const QUrl& from, const QUrl& to)
{
    const auto defaultPort
        = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0
        && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && defaultPort(from) == defaultPort(to);
}

std::chrono::milliseconds ServiceClient::deadline(qint64 bodyBytes) const
{
    const qint64 rate = std::max<qint64>(m_minUploadBytesPerSecond, 1);
    return std::chrono::milliseconds(m_timeoutMs)
        + std::chrono::milliseconds(std::max<qint64>(bodyBytes, 0) * 1000 / rate);
}

QCoro::Task<ServiceResult> ServiceClient::send(
    QByteArray method, QUrl url, QString bearer, QByteArray body, QByteArray contentType) const
{
    if (!url.isValid())
        co_return std::unexpected(ServiceError::refused(QStringLiteral("Invalid request address")));
    // An empty token goes out as before and is answered as unauthorised.
    if (!bearer.isEmpty() && !isBearerToken(bearer))
        co_return std::unexpected(ServiceError::refused(QStringLiteral("Invalid sign-in token")));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    const ExchangeBounds bounds { m_timeoutMs, deadline(body.size()), m_maxReplyBytes };
    co_return co_await exchange(*m_network, request, method, body, Redirects::sameOrigin, bounds, m_owner);
}

QCoro::Task<ServiceResult> ServiceClient::get(QUrl url) const
{
    const ExchangeBounds bounds { m_timeoutMs, deadline(0), m_maxReplyBytes };
    co_return co_await boundedGet(*m_network, url, bounds, Redirects::none);
}

QCoro::Task<ServiceResult> boundedGet(
    QNetworkAccessManager& network, QUrl url, ExchangeBounds bounds, Redirects redirects)
{
    if (!url.isValid())
        co_return std::unexpected(ServiceError::refused(QStringLiteral("Invalid request address")));
    const QNetworkRequest request(url);
    const QByteArray method = "GET";
    const QByteArray noBody;
    co_return co_await exchange(network, request, method, noBody, redirects, bounds);
}

ServiceResult ServiceClient::classify(ServiceResult result)
{
    if (!result)
        return result;
    const qint64 status = result->statusCode;
    if (status == 401)
        return std::unexpected(ServiceError::unauthorized());
    if (status >= 200 && status <= 299)
        return result;
    return std::unexpected(ServiceError::httpError(status, std::move(result->body)));
}

QCoro::Task<ServiceResult> ServiceClient::api(
    QByteArray method, QString path, QString token, QByteArray body, QByteArray contentType) const
{
    // Every argument of a co_await'ed call is a named object in this code:
    // GCC 12 destroys some temporaries of a co_await expression twice.
    const QUrl url = m_origins.apiUrl(path);
    ServiceResult reply = co_await send(method, url, token, body, contentType);
    co_return classify(std::move(reply));
}

QCoro::Task<ServiceResult> ServiceClient::postJSON(QString path, nlohmann::json body, QString token) const
{
    QByteArray bytes;
    try {
        bytes = QByteArray::fromStdString(body.dump());
    } catch (const nlohmann::json::exception&) {
        co_return std::unexpected(ServiceError::encoding());
    }
    const QByteArray method = "POST";
    const QByteArray contentType = "application/json";
    co_return co_await api(method, path, token, bytes, contentType);
}

bool decodeUtf8(const QByteArray& bytes, QString& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString utf8OrEmpty(const QByteArray& bytes)
{
    QString text;
    return decodeUtf8(bytes, text) ? text : QString();
}

QString errorBodyText(const QByteArray& bytes)
{
    const QString text = utf8OrEmpty(bytes);
    if (text.trimmed().startsWith(u'<'))
        return {};
    return text;
}
