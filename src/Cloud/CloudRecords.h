// The records the Norvella service sends and receives, with their JSON
// forms. Decoding follows the service's rules: every listed key is required
// unless marked optional, a value of another JSON type fails the whole reply,
// unknown keys are ignored. Encoding leaves absent optional fields out.
#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// The signed-in user ("/api/auth/me" replies {"user": AuthUser}).
struct AuthUser {
    qint64 id = 0;
    std::optional<QString> appleSub; // "apple_sub", optional or null
    QString email;
    QString name;
    std::optional<bool> emailVerified; // "email_verified", optional or null

    bool operator==(const AuthUser&) const = default;
};

// The video record a completed upload returns.
struct UploadResponse {
    QString id;
    QString url;
    QString title;
    qint64 fileSize = 0; // "file_size"
    QString createdAt; // "created_at", kept as the service wrote it
};

// One uploaded video of "/api/videos".
struct VideoItem {
    QString id;
    QString title;
    QString url;
    qint64 fileSize = 0; // "file_size"
    std::optional<QString> archivedAt; // "archived_at": only its presence matters
    qint64 viewCount = 0; // "view_count"
    QString createdAt; // "created_at", ISO 8601

    bool isArchived() const { return archivedAt.has_value(); }
    // The creation date as a row shows it ("Mar 4"), in the local time zone;
    // an unreadable date shows `now`'s.
    QString formattedDate(const QDateTime& now = QDateTime::currentDateTime()) const;
    bool operator==(const VideoItem&) const = default;
};

struct VideoListResponse {
    std::vector<VideoItem> videos;
    qint64 storageUsed = 0; // "storage_used"
    qint64 storageLimit = 0; // "storage_limit"
};

struct VideoDeleteResponse {
    bool deleted = false;
    qint64 storageUsed = 0; // "storage_used"
};

// Each returns none when the bytes are not that record.
namespace CloudRecords {
std::optional<AuthUser> decodeMeResponse(const QByteArray& bytes);
std::optional<UploadResponse> decodeUploadResponse(const QByteArray& bytes);
std::optional<VideoListResponse> decodeVideoList(const QByteArray& bytes);
std::optional<VideoDeleteResponse> decodeVideoDelete(const QByteArray& bytes);

nlohmann::json encode(const AuthUser& user);
nlohmann::json encode(const VideoItem& video);

// Field readers shared by the service's replies, over the model's strict
// reader: they throw JsonDecodeError on a missing key or another JSON type.
QString requiredString(const nlohmann::json& object, const char* key);
qint64 requiredInteger(const nlohmann::json& object, const char* key);
std::optional<QString> optionalString(const nlohmann::json& object, const char* key);
// Parses `bytes` as a JSON object; none when they are not one.
std::optional<nlohmann::json> parseObject(const QByteArray& bytes);
} // namespace CloudRecords
