// The failures of uploading a video, with the texts the share sheet shows,
// and the one type every upload step fails with: an UploadError, or a failure
// of a service call (ServiceError: an API error of the completion, a
// transport failure, a reply that does not decode). Plain values.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <QString>

#include "Cloud/ServiceError.h"

class UploadError {
public:
    enum class Kind {
        quotaExceeded,
        uploadFailed,
        notAuthenticated,
        fileTooLarge,
        serverUnavailable,
        cancelled,
        presignedUrlExpired,
    };

    static UploadError quotaExceeded(QString message) { return { Kind::quotaExceeded, std::move(message) }; }
    static UploadError uploadFailed(QString message) { return { Kind::uploadFailed, std::move(message) }; }
    static UploadError notAuthenticated() { return { Kind::notAuthenticated, {} }; }
    static UploadError fileTooLarge() { return { Kind::fileTooLarge, {} }; }
    static UploadError serverUnavailable() { return { Kind::serverUnavailable, {} }; }
    static UploadError cancelled() { return { Kind::cancelled, {} }; }
    static UploadError presignedUrlExpired() { return { Kind::presignedUrlExpired, {} }; }

    // The failure of the create call to the API, as an upload error: 507,
    // 503, 413, other statuses and 401 have their own; anything else (a
    // transport or encoding failure) stays what it was.
    static std::variant<UploadError, ServiceError> fromCreateFailure(const ServiceError& failure);

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // "Not signed in", "File too large (max 2 GB)", ... or the message itself.
    QString errorDescription() const;

    static constexpr std::string_view typeName = "UploadError";
    std::string debugDescription() const;

private:
    UploadError(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }
    Kind m_kind;
    QString m_message;
};

using UploadFailure = std::variant<UploadError, ServiceError>;
QString describe(const UploadFailure& failure);
