// Authorised HTTP calls to the Norvella service and to its upload worker.
// Every request carries "Authorization: Bearer <token>" (the token exactly as
// stored, nothing trimmed or encoded), a 60-second time-out and the default
// cache policy. A JSON body carries "Content-Type: application/json".
//
// No call waits for ever. The time-out holds twice over: no byte for that
// long fails the call, and so does the whole exchange outlasting it, so that
// a peer that drips a byte now and then cannot hold a call open. A request
// with a body is given its size at a minimum rate on top
// (kMinUploadBytesPerSecond: a 10 MiB part gets 60 s + 320 s). A reply that
// stops or is cut off after its headers is a time-out or a transport failure,
// never a short body handed on as if it were the reply.
//
// Because every request bears a token, a redirect is followed only when it
// stays on the request's own origin (same scheme, host and port, so never
// https to http); any other redirect is not followed and its 3xx reply is
// what gets classified.
//
// Every reply is read as it arrives and held to a cap (kMaxReplyBytes: the
// service answers with small JSON records, and a body of megabytes of
// brackets must not become gigabytes of parsed document): a reply that
// declares or delivers more is aborted and fails with replyTooLarge.
//
// A bearer token that is not a plain RFC 6750 token (letters, digits and
// "-._~+/", then "=" padding) is never put in a header: such a request is
// refused before anything is sent, so a token can never add a header line.
//
// A client is a small value bound to one QNetworkAccessManager: use it only
// on the thread that owns that manager (the main thread's shared manager, or
// the upload monitor's own). Each call suspends the calling coroutine until
// the whole reply has arrived; the thread's event loop stays free.
#pragma once

#include <chrono>
#include <expected>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "Cloud/ServiceError.h"
#include "Cloud/ServiceOrigins.h"

class QNetworkAccessManager;
class QNetworkRequest;

struct HttpReply {
    qint64 statusCode = 0; // 0 when the reply was not an HTTP reply
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
};

using ServiceResult = std::expected<HttpReply, ServiceError>;

class ServiceClient {
public:
    static constexpr int kTimeoutMs = 60000;
    static constexpr qint64 kMaxReplyBytes = 4'000'000; // "4 MB", in the app's one unit system
    // The slowest upload a call still waits for: 256 kbit/s, a poor mobile
    // uplink, so that a slow but working connection is never cut off.
    static constexpr qint64 kMinUploadBytesPerSecond = 32 * 1024;

    ServiceClient(QNetworkAccessManager& network, ServiceOrigins origins, int timeoutMs = kTimeoutMs,
        qint64 maxReplyBytes = kMaxReplyBytes, qint64 minUploadBytesPerSecond = kMinUploadBytesPerSecond);

    // The authorised calls made from now on (send(), api(), postJSON()) end
    // when `owner` is destroyed: the request is aborted and the call returns
    // a transport failure (OperationCanceledError) at once, inside the
    // owner's destruction, where the caller finds its owner gone. Without an
    // owner a call lasts until its reply ends, even past the object that
    // started it; a call whose manager is destroyed first would then wait
    // for ever.
    void endCallsWith(QObject* owner);

    const ServiceOrigins& origins() const { return m_origins; }
    QNetworkAccessManager& network() const { return *m_network; }

    // Sends one authorised request to `url` and returns whatever HTTP reply
    // came back, or a transport failure. No classification.
    QCoro::Task<ServiceResult> send(
        QByteArray method, QUrl url, QString bearer, QByteArray body = {}, QByteArray contentType = {}) const;

    // A plain GET of `url`, without authorisation, bounded like every call.
    // No redirect is followed: its 3xx reply is what comes back. For the
    // service's public lists and the files they name. No classification.
    QCoro::Task<ServiceResult> get(QUrl url) const;

    // How long a whole exchange whose request carries `bodyBytes` may take.
    std::chrono::milliseconds deadline(qint64 bodyBytes) const;

    // An authorised call to the API origin followed by `path`, classified:
    // 401 -> unauthorized; 2xx -> the reply; other statuses -> httpError.
    QCoro::Task<ServiceResult> api(
        QByteArray method, QString path, QString token, QByteArray body = {}, QByteArray contentType = {}) const;

    // `body` written compact as the request's JSON and POSTed to the API
    // origin followed by `path`, classified as api() does.
    QCoro::Task<ServiceResult> postJSON(QString path, nlohmann::json body, QString token) const;

    // The classification of a reply to an authorised API call.
    static ServiceResult classify(ServiceResult result);

    // True when `text` may stand as one segment of a request path: only
    // [A-Za-z0-9._~-], at least one character, and neither "." nor "..".
    // Service-issued ids are checked with it before they enter a path.
    static bool isPathSegment(const QString& text);

    // True when `to` is on the same origin as `from` (scheme, host, port).
    static bool sameOrigin(const QUrl& from, const QUrl& to);

    // True when `token` is a plain bearer token (RFC 6750 b64token): one or
    // more of [A-Za-z0-9-._~+/], followed by any number of "=".
    static bool isBearerToken(const QString& token);

private:
    QNetworkAccessManager* m_network;
    QPointer<QObject> m_owner;
    ServiceOrigins m_origins;
    int m_timeoutMs;
    qint64 m_maxReplyBytes;
    qint64 m_minUploadBytesPerSecond;
};

// How long one exchange may take and how much it may bring back.
struct ExchangeBounds {
    int stallMs = ServiceClient::kTimeoutMs; // no byte for this long fails it
    std::chrono::milliseconds deadline { ServiceClient::kTimeoutMs }; // the whole exchange
    qint64 maxReplyBytes = ServiceClient::kMaxReplyBytes;
};

// Which redirects an exchange follows; a refused one's 3xx reply is what
// comes back. sameOrigin: only to the request's own origin (a request that
// bears a token). noLessSafe: anywhere but from https down to http (a public
// file whose host may move it).
enum class Redirects { none, sameOrigin, noLessSafe };

// Whether `rule` lets a hop from `from` to `to` be followed.
bool followsRedirect(Redirects rule, const QUrl& from, const QUrl& to);

// A plain GET of `url` on `network`, without authorisation: the one bounded
// exchange under every call of this folder. A stall or the deadline fails it
// with a transport failure of TimeoutError; a reply that declares or delivers
// more than the cap fails with replyTooLarge; redirects are followed by
// `redirects`; a reply cut off after its headers is a transport failure,
// never a short body. No classification of the status.
// Use it on the thread that owns `network`.
QCoro::Task<ServiceResult> boundedGet(
    QNetworkAccessManager& network, QUrl url, ExchangeBounds bounds, Redirects redirects);

// The text of a reply body as UTF-8; empty when it is not valid UTF-8.
QString utf8OrEmpty(const QByteArray& bytes);
// The body of an error reply as a message a person may read: its UTF-8 text,
// or empty when it is not UTF-8 or is a web page (markup from a proxy or a
// server's error page, which is no message).
QString errorBodyText(const QByteArray& bytes);
// Whether `bytes` are valid UTF-8; `text` receives them decoded.
bool decodeUtf8(const QByteArray& bytes, QString& text);
