/*
 * Checks CloudRecords in both directions: hand-written replies are decoded and compared with the
 * expected record, and encoded records are put into a reply and decoded again. Everything runs on
 * byte arrays in memory, with no service or event loop. A refused reply is an empty optional, so
 * the tests look for nullopt or false where a reply is malformed.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Cloud/CloudRecords.h"

namespace {
// Turns the value into text, so that the decoder has to parse it as it would a real reply.
QByteArray bytes(const nlohmann::json& json)
{
    return QByteArray::fromStdString(json.dump());
}
} // namespace

// A reply is read whole or not at all: optional keys may be absent or null,
// any value of another JSON type fails the reply.
TEST(CloudRecords, MeResponseOptionalAndMistypedFields)
{
    struct Case {
        const char* name;
        const char* reply;
        std::optional<AuthUser> expected;
    };
    const AuthUser full { 7, QStringLiteral("sub.1"), QStringLiteral("a@example.com"), QStringLiteral("Ann"), true };
    // Null and absent optional keys must both give this one value.
    const AuthUser bare { 7, std::nullopt, QStringLiteral("a@example.com"), QStringLiteral("Ann"), std::nullopt };
    // An id of 7.5 is refused rather than cut down to 7, while an unknown key such as x is passed
    // over.
    const Case cases[] = {
        { "all fields",
            R"({"user":{"id":7,"apple_sub":"sub.1","email":"a@example.com","name":"Ann","email_verified":true}})",
            full },
        { "optional fields null",
            R"({"user":{"id":7,"apple_sub":null,"email":"a@example.com","name":"Ann","email_verified":null}})", bare },
        { "optional fields absent, unknown key", R"({"user":{"id":7,"email":"a@example.com","name":"Ann","x":[1]}})",
            bare },
        { "verified as a string", R"({"user":{"id":7,"email":"a@example.com","name":"Ann","email_verified":"yes"}})",
            std::nullopt },
        { "apple_sub as a number", R"({"user":{"id":7,"apple_sub":5,"email":"a@example.com","name":"Ann"}})",
            std::nullopt },
        { "id as a fraction", R"({"user":{"id":7.5,"email":"a@example.com","name":"Ann"}})", std::nullopt },
        { "id as a string", R"({"user":{"id":"7","email":"a@example.com","name":"Ann"}})", std::nullopt },
        { "name missing", R"({"user":{"id":7,"email":"a@example.com"}})", std::nullopt },
        { "user not an object", R"({"user":[7]})", std::nullopt },
        { "not an object", R"([{"user":{}}])", std::nullopt },
        { "not JSON", R"({"user":)", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CloudRecords::decodeMeResponse(QByteArray(c.reply)), c.expected);
    }
    EXPECT_EQ(CloudRecords::decodeMeResponse(bytes({ { "user", CloudRecords::encode(full) } })), full);
    // With both optional fields empty, whatever encode() writes for them must read back as empty.
    EXPECT_EQ(CloudRecords::decodeMeResponse(bytes({ { "user", CloudRecords::encode(bare) } })), bare);
}

TEST(CloudRecords, VideoListReadsEveryVideoOrNothing)
{
    VideoItem archived { QStringLiteral("V1"), QStringLiteral("One"), QStringLiteral("https://x.example/v/V1"), 1000,
        QStringLiteral("2025-03-05T10:00:00Z"), 3, QStringLiteral("2025-03-04T09:15:30Z") };
    // Differs from archived only in its id and the missing archive date, yet isArchived() must
    // tell the two apart.
    VideoItem live = archived;
    live.id = QStringLiteral("V2");
    live.archivedAt.reset();
    const nlohmann::json listed { { "videos", { CloudRecords::encode(archived), CloudRecords::encode(live) } },
        { "storage_used", 100 }, { "storage_limit", 1000 } };
    const std::optional<VideoListResponse> list = CloudRecords::decodeVideoList(bytes(listed));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->videos, (std::vector<VideoItem> { archived, live }));
    EXPECT_TRUE(list->videos[0].isArchived());
    EXPECT_FALSE(list->videos[1].isArchived());
    EXPECT_EQ(list->storageUsed, 100);
    EXPECT_EQ(list->storageLimit, 1000);

    // Each call changes its own copy of the good reply, so one fault at a time is tested.
    const auto broken = [&](auto change) {
        nlohmann::json json = listed;
        change(json);
        return CloudRecords::decodeVideoList(bytes(json));
    };
    EXPECT_FALSE(broken([](nlohmann::json& j) { j["videos"] = nlohmann::json::object(); }));
    // The first video is still good here, but one bad entry fails the whole list rather than being
    // left out.
    EXPECT_FALSE(broken([](nlohmann::json& j) { j["videos"][1] = "V2"; }));
    EXPECT_FALSE(broken([](nlohmann::json& j) { j["videos"][1]["archived_at"] = 1; }));
    EXPECT_FALSE(broken([](nlohmann::json& j) { j["videos"][0].erase("view_count"); }));
    EXPECT_FALSE(broken([](nlohmann::json& j) { j["storage_limit"] = "1000"; }));
}
