/*
 * Gives upload failures their texts and translates a failed create call into upload terms. A
 * service error first passes through the translation, which either names an upload failure or
 * hands the error back unchanged; the result can then be shown through one function that accepts
 * both types.
 */
#include "Cloud/ServiceClient.h"
#include "Cloud/UploadError.h"

QString UploadError::errorDescription() const
{
    switch (m_kind) {
    case Kind::quotaExceeded:
    case Kind::uploadFailed:
        return m_message;
    case Kind::notAuthenticated:
        return QStringLiteral("Not signed in");
    case Kind::fileTooLarge:
        return QStringLiteral("File too large (max 2 GB)");
    case Kind::serverUnavailable:
        return QStringLiteral("Server unavailable");
    case Kind::cancelled:
        return QStringLiteral("Upload cancelled");
    case Kind::presignedUrlExpired:
        return QStringLiteral("Upload link expired. Please try again.");
    }
    return {};
}

std::string UploadError::debugDescription() const
{
    switch (m_kind) {
    case Kind::quotaExceeded:
        return "quotaExceeded";
    case Kind::uploadFailed:
        return "uploadFailed(" + m_message.toStdString() + ")";
    case Kind::notAuthenticated:
        return "notAuthenticated";
    case Kind::fileTooLarge:
        return "fileTooLarge";
    case Kind::serverUnavailable:
        return "serverUnavailable";
    case Kind::cancelled:
        return "cancelled";
    case Kind::presignedUrlExpired:
        return "presignedUrlExpired";
    }
    return {};
}

// The order matters: unauthorized carries no status, so it is matched by kind before the status
// switch, and the second test keeps errors without an HTTP status, such as a time-out, out of that
// switch.
std::variant<UploadError, ServiceError> UploadError::fromCreateFailure(const ServiceError& failure)
{
    if (failure.kind() == ServiceError::Kind::unauthorized)
        return notAuthenticated();
    if (failure.kind() != ServiceError::Kind::httpError)
        return failure;
    // Empty for a web page or invalid UTF-8, which is why the cases below need a fallback: a 502
    // with an HTML page gives "Upload failed (502)", while a plain text body is shown as it is.
    const QString text = errorBodyText(failure.data());
    switch (failure.statusCode()) {
    case 507:
        return quotaExceeded(text.isEmpty() ? QStringLiteral("Storage quota exceeded") : text);
    case 503:
        return serverUnavailable();
    case 413:
        return fileTooLarge();
    default:
        return uploadFailed(text.isEmpty() ? QStringLiteral("Upload failed (%1)").arg(failure.statusCode()) : text);
    }
}

QString describe(const UploadFailure& failure)
{
    return std::visit(
        [](const auto& error) {
            // The test must be made at compile time, because the two error types name their text
            // methods differently and the untaken branch would not compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, UploadError>)
                return error.errorDescription();
            else
                return error.description();
        },
        failure);
}
