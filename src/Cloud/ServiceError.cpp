/*
 * Builds the error values of service calls, with one maker for each kind, and turns them into
 * text. A maker sets the kind and the fields that belong to it; the others keep the neutral
 * defaults of the class, so a reader must look at the kind first. Text for a transport failure
 * takes two steps: its network code is reduced to a small set of causes, and the cause then picks
 * the sentence.
 */
#include "Cloud/ServiceError.h"

ServiceError ServiceError::httpError(qint64 statusCode, QByteArray data)
{
    ServiceError error;
    error.m_kind = Kind::httpError;
    error.m_statusCode = statusCode;
    error.m_data = std::move(data);
    return error;
}

// Leaves statusCode() at 0, not 401, and data() empty, so callers have to recognise this case by
// kind().
ServiceError ServiceError::unauthorized()
{
    ServiceError error;
    error.m_kind = Kind::unauthorized;
    return error;
}

ServiceError ServiceError::transport(QNetworkReply::NetworkError code)
{
    ServiceError error;
    error.m_kind = Kind::transport;
    error.m_networkError = code;
    return error;
}

ServiceError ServiceError::decoding()
{
    ServiceError error;
    error.m_kind = Kind::decoding;
    return error;
}

ServiceError ServiceError::encoding()
{
    ServiceError error;
    error.m_kind = Kind::encoding;
    return error;
}

ServiceError ServiceError::refused(QString message)
{
    ServiceError error;
    error.m_kind = Kind::refused;
    error.m_message = std::move(message);
    return error;
}

ServiceError ServiceError::replyTooLarge(qint64 limitBytes)
{
    ServiceError error;
    error.m_kind = Kind::replyTooLarge;
    error.m_limitBytes = limitBytes;
    return error;
}

// The refused text is the caller's own, passed through unchanged. The switch has no default label,
// so a compiler that checks enum switches can point out a kind added without a text here.
QString ServiceError::description() const
{
    switch (m_kind) {
    case Kind::httpError:
        return QStringLiteral("HTTP error %1").arg(m_statusCode);
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized");
    case Kind::transport:
        return transportErrorText(m_networkError);
    case Kind::decoding:
        return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    case Kind::encoding:
        return QStringLiteral("The data couldn't be written because it isn't in the correct format.");
    case Kind::refused:
        return m_message;
    // Whole-number division in decimal megabytes: a cap of 4,000,000 bytes reads "4 MB", and so
    // would 4,999,999, because the fraction is dropped.
    case Kind::replyTooLarge:
        return QStringLiteral("The service's reply was larger than %1 MB and was refused.")
            .arg(m_limitBytes / 1'000'000);
    }
    return {};
}

// Numbers are written exactly here: a time-out, whose Qt code is 4, gives "transport(4)", and a
// cap gives its full byte count where description() rounds it down to megabytes.
std::string ServiceError::debugDescription() const
{
    switch (m_kind) {
    case Kind::httpError:
        return "httpError(" + std::to_string(m_statusCode) + ")";
    case Kind::unauthorized:
        return "unauthorized";
    case Kind::transport:
        return "transport(" + std::to_string(static_cast<int>(m_networkError)) + ")";
    case Kind::decoding:
        return "decoding";
    case Kind::encoding:
        return "encoding";
    case Kind::refused:
        return "refused(" + m_message.toStdString() + ")";
    case Kind::replyTooLarge:
        return "replyTooLarge(" + std::to_string(m_limitBytes) + ")";
    }
    return {};
}

// Folds many Qt codes into few causes, so that callers need not know the codes. A proxy's failure
// counts as the same cause as the server's own: ProxyTimeoutError gives timedOut just as
// TimeoutError does.
NetworkFailure networkFailure(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkFailure::timedOut;
    case QNetworkReply::HostNotFoundError:
        return NetworkFailure::hostNotFound;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return NetworkFailure::noConnection;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkFailure::insecure;
    case QNetworkReply::OperationCanceledError:
        return NetworkFailure::cancelled;
    // Takes the codes not listed above, among them the ones Qt derives from HTTP statuses, and
    // NoError as well.
    default:
        return NetworkFailure::other;
    }
}

// The cause chooses the sentence, but the original code is kept for the last line:
// ContentAccessDenied (201) has no cause of its own and reads "error 201".
QString transportErrorText(QNetworkReply::NetworkError code)
{
    switch (networkFailure(code)) {
    case NetworkFailure::timedOut:
        return QStringLiteral("The request timed out.");
    case NetworkFailure::hostNotFound:
        return QStringLiteral(
            "A server with the specified hostname could not be found. Check your network connection.");
    case NetworkFailure::noConnection:
        return QStringLiteral("Could not connect to the server. Check your network connection.");
    case NetworkFailure::insecure:
        return QStringLiteral("A secure connection to the server could not be made.");
    case NetworkFailure::cancelled:
        return QStringLiteral("The request was cancelled.");
    case NetworkFailure::other:
        break;
    }
    return QStringLiteral("The network request failed (error %1).").arg(static_cast<int>(code));
}
