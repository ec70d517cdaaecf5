/*
 * Turns the service's JSON replies into typed records, turns users and videos back into JSON, and
 * formats a video's creation date for display. Each reply decoder runs through decodeWith(), which
 * parses the bytes and hands the object to a record-specific step. The field readers and require()
 * throw JsonDecodeError at the first bad value, and decodeWith() turns that into none, so a caller
 * gets a complete record or nothing. The field readers can also be called from outside, where the
 * exception reaches the caller.
 */
#include <QLocale>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include "Cloud/CloudRecords.h"
#include "Model/JsonSupport.h"

namespace CloudRecords {

std::optional<nlohmann::json> parseObject(const QByteArray& bytes)
{
    // The last argument turns parse exceptions off: malformed or empty input gives a discarded
    // value, tested below.
    nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

QString requiredString(const nlohmann::json& object, const char* key)
{
    return QString::fromStdString(JsonRead::required<std::string>(object, key));
}

qint64 requiredInteger(const nlohmann::json& object, const char* key)
{
    return JsonRead::required<std::int64_t>(object, key);
}

std::optional<QString> optionalString(const nlohmann::json& object, const char* key)
{
    const std::optional<std::string> value = JsonRead::optional<std::string>(object, key);
    // The test is on the optional, not on the text, so an empty string that is present stays
    // distinct from an absent one.
    return value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt;
}

// Fails the reply when a record or a list stands where `value` does not hold one.
static void require(bool holds, const char* what)
{
    if (!holds)
        throw JsonDecodeError({}, what);
}

static AuthUser decodeUser(const nlohmann::json& json)
{
    require(json.is_object(), "\"user\" is not an object");
    AuthUser user;
    user.id = requiredInteger(json, "id");
    user.appleSub = optionalString(json, "apple_sub");
    user.email = requiredString(json, "email");
    user.name = requiredString(json, "name");
    user.emailVerified = JsonRead::optional<bool>(json, "email_verified");
    return user;
}

static VideoItem decodeVideo(const nlohmann::json& json)
{
    require(json.is_object(), "a video is not an object");
    VideoItem video;
    video.id = requiredString(json, "id");
    video.title = requiredString(json, "title");
    video.url = requiredString(json, "url");
    video.fileSize = requiredInteger(json, "file_size");
    video.archivedAt = optionalString(json, "archived_at");
    video.viewCount = requiredInteger(json, "view_count");
    // Kept as text and not checked here: an unreadable date does not fail the reply,
    // formattedDate() deals with it.
    video.createdAt = requiredString(json, "created_at");
    return video;
}

template <class Record, class Decode> static std::optional<Record> decodeWith(const QByteArray& bytes, Decode decode)
{
    const auto json = parseObject(bytes);
    if (!json)
        return std::nullopt;
    try {
        return decode(*json);
    } catch (const JsonDecodeError&) {
        // Only decoding failures become none; an exception of another type passes through to the
        // caller.
        return std::nullopt;
    }
}

std::optional<AuthUser> decodeMeResponse(const QByteArray& bytes)
{
    return decodeWith<AuthUser>(bytes, [](const nlohmann::json& json) {
        const nlohmann::json* user = JsonRead::member(json, "user");
        require(user != nullptr, "missing key \"user\"");
        return decodeUser(*user);
    });
}

std::optional<UploadResponse> decodeUploadResponse(const QByteArray& bytes)
{
    return decodeWith<UploadResponse>(bytes, [](const nlohmann::json& json) {
        // The values follow the field order of UploadResponse. The first three are all strings, so
        // swapping two would still compile.
        return UploadResponse { requiredString(json, "id"), requiredString(json, "url"), requiredString(json, "title"),
            requiredInteger(json, "file_size"), requiredString(json, "created_at") };
    });
}

std::optional<VideoListResponse> decodeVideoList(const QByteArray& bytes)
{
    return decodeWith<VideoListResponse>(bytes, [](const nlohmann::json& json) {
        VideoListResponse list;
        const nlohmann::json* videos = JsonRead::member(json, "videos");
        require(videos != nullptr, "missing key \"videos\"");
        // Needed before the loop: nlohmann iterates a null as empty and an object by its values,
        // so neither would fail by itself.
        require(videos->is_array(), "\"videos\" is not an array");
        // One bad video throws and fails the whole list; it is not skipped.
        for (const nlohmann::json& video : *videos)
            list.videos.push_back(decodeVideo(video));
        list.storageUsed = requiredInteger(json, "storage_used");
        list.storageLimit = requiredInteger(json, "storage_limit");
        return list;
    });
}

std::optional<VideoDeleteResponse> decodeVideoDelete(const QByteArray& bytes)
{
    return decodeWith<VideoDeleteResponse>(bytes, [](const nlohmann::json& json) {
        return VideoDeleteResponse { JsonRead::required<bool>(json, "deleted"), requiredInteger(json, "storage_used") };
    });
}

nlohmann::json encode(const AuthUser& user)
{
    nlohmann::json json { { "id", user.id }, { "email", user.email.toStdString() },
        { "name", user.name.toStdString() } };
    if (user.appleSub)
        json["apple_sub"] = user.appleSub->toStdString();
    // Tests presence, so a known false is still written.
    if (user.emailVerified)
        json["email_verified"] = *user.emailVerified;
    return json;
}

nlohmann::json encode(const VideoItem& video)
{
    nlohmann::json json { { "id", video.id.toStdString() }, { "title", video.title.toStdString() },
        { "url", video.url.toStdString() }, { "file_size", video.fileSize }, { "view_count", video.viewCount },
        { "created_at", video.createdAt.toStdString() } };
    if (video.archivedAt)
        json["archived_at"] = video.archivedAt->toStdString();
    return json;
}

} // namespace CloudRecords

QString VideoItem::formattedDate(const QDateTime& now) const
{
    // Qt reads a text without an offset as local time, so the check below also asks for a zone: a
    // final Z, a plus, or a minus after the T. In "2024-03-04T10:00:00-05:00" the last minus is at
    // 19 and the T at 10, so it passes; without "-05:00" the last minus is at 7 and `now` is used.
    QDateTime date = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!date.isValid() || !date.timeZone().isValid()
        || !(createdAt.endsWith(QLatin1Char('Z')) || createdAt.contains(QLatin1Char('+'))
            || createdAt.lastIndexOf(QLatin1Char('-')) > createdAt.indexOf(QLatin1Char('T'))))
        date = now;
    // The local day can differ from the written one: 23:30Z on March 4 shows as March 5 at UTC+2.
    return QLocale().toString(date.toLocalTime(), QStringLiteral("MMM d"));
}
