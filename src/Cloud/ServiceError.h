// The ways a call to the Norvella service or to its upload worker fails, with
// the text each shows. The two kinds of a completed exchange that did not
// succeed are the service's own (`httpError`, `unauthorized`); the others are
// this client's: a transport failure keeps only its network error code (never
// the transport's message, which holds the URL and with it the ids), a reply
// that does not hold the expected record, and a request refused before
// anything was sent. A plain value, safe to pass between threads.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

class ServiceError {
public:
    enum class Kind {
        httpError, // a non-2xx reply, or (status 0) not an HTTP reply
        unauthorized, // a 401 reply; its body is dropped
        transport, // no complete exchange: network, time-out, cancellation
        decoding, // the reply's body is not the expected record
        encoding, // the request's body could not be written; nothing was sent
        refused, // an unsafe or invalid request; nothing was sent
        replyTooLarge, // the reply's body passed the client's cap; it was dropped unread
    };

    static ServiceError httpError(qint64 statusCode, QByteArray data);
    static ServiceError unauthorized();
    static ServiceError transport(QNetworkReply::NetworkError code);
    static ServiceError decoding();
    static ServiceError encoding();
    static ServiceError refused(QString message);
    static ServiceError replyTooLarge(qint64 limitBytes);

    Kind kind() const { return m_kind; }
    // The HTTP status of `httpError` (0 when not an HTTP reply); 0 otherwise.
    qint64 statusCode() const { return m_statusCode; }
    // The reply body of `httpError`; empty otherwise.
    const QByteArray& data() const { return m_data; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    bool isApiError() const { return m_kind == Kind::httpError || m_kind == Kind::unauthorized; }

    // The user-readable text: "HTTP error 503", "Unauthorized", "The request
    // timed out.", ...
    QString description() const;

    // For error reports: the kind and its code, without any message text.
    static constexpr std::string_view typeName = "ServiceError";
    std::string debugDescription() const;

private:
    Kind m_kind = Kind::transport;
    qint64 m_statusCode = 0;
    QByteArray m_data;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    QString m_message;
    qint64 m_limitBytes = 0; // replyTooLarge
};

// What a transport failure was, read from its network error code alone: the
// one reading of those codes, for the service's calls, the catalogs and the
// share run's messages.
enum class NetworkFailure {
    timedOut, // no answer in time (also a proxy's time-out)
    hostNotFound,
    noConnection, // refused, closed, dropped, no network, a proxy that failed
    insecure, // no secure connection could be made
    cancelled,
    other,
};
NetworkFailure networkFailure(QNetworkReply::NetworkError code);

// The text of a transport failure, made from its code alone.
QString transportErrorText(QNetworkReply::NetworkError code);
