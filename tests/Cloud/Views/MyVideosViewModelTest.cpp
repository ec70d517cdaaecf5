/*
 * Drives MyVideosViewModel against a fake HTTP service, a hand-moved clock and a fake account, and
 * checks the date text of VideoItem on its own. A typical network test builds a ModelFixture,
 * registers a canned reply for a method and path, triggers an action and then runs the event loop
 * until the outcome shows, because replies arrive asynchronously. Registering the same method and
 * path again changes the answer for later requests, so service.on has to come before the action it
 * serves. The copy and open callbacks only append to lists in the fixture, which the tests then
 * compare.
 */
#include <QNetworkAccessManager>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "Cloud/FakeAccountControl.h"
#include "Cloud/Views/MyVideosViewModel.h"
#include "Platform/System/Clock.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
// `extra` is spliced in between two fields, so it must be empty or end with a comma. The default
// sends an explicit null for archived_at; video("B", "") leaves the key out altogether. The id
// goes in unescaped.
QByteArray video(const char* id, const char* extra = R"("archived_at":null,)")
{
    return QByteArray(R"({"id":")") + id + R"(","title":"T )" + id + R"(","url":"https://x.example/v/)" + id
        + R"(","file_size":1000,)" + extra + R"("view_count":1,"created_at":"2025-03-04T09:15:30Z"})";
}

// `videos` holds objects already joined with commas; an empty value gives "videos":[].
QByteArray list(const QByteArray& videos, qint64 used = 100, qint64 limit = 1000)
{
    return R"({"videos":[)" + videos + R"(],"storage_used":)" + QByteArray::number(used) + R"(,"storage_limit":)"
        + QByteArray::number(limit) + "}";
}

VideoItem item(const QString& id, const QString& url = {})
{
    VideoItem video;
    video.id = id;
    video.url = url;
    return video;
}

// The order of the members matters: the account needs the service's origin, and the model is built
// from the account, the network and the clock. Destruction runs the other way, so the model goes
// first, while everything it was given still exists.
struct ModelFixture {
    FakeHttpService service;
    QNetworkAccessManager network;
    ManualClock clock;
    FakeAccountControl account { { service.origin(), QStringLiteral("https://web.example") } };
    QStringList copied;
    QList<QUrl> opened;
    // The callbacks capture `this`, so a fixture has to stay where it was built.
    MyVideosViewModel model { account,
        { &network, &clock, [this](const QString& text) { copied << text; }, [this](const QUrl& url) { opened << url; },
            5000 } };

    // Tests begin signed in; one that needs no token resets account.token itself.
    ModelFixture() { account.signInAs(QStringLiteral("Ann"), QStringLiteral("a@example.com")); }

    bool load()
    {
        // The count is taken before the call because isLoading() alone could end the wait too
        // early, before any request has left. It also means that load() can only succeed when a
        // request is really sent, so the test without a token calls loadVideos() directly.
        const std::size_t before = service.requestCount();
        model.loadVideos();
        return processEventsUntil([&] { return service.requestCount() > before && !model.isLoading(); });
    }
    // Deletes `item` and waits for `outcome`, the model's answer to the reply.
    bool remove(const VideoItem& item, const std::function<bool()>& outcome)
    {
        model.deleteVideo(item);
        return processEventsUntil(outcome);
    }
};
} // namespace

TEST(MyVideosViewModel, LoadsTheListAndTheStorageFigures)
{
    ModelFixture f;
    // B has no archived_at key at all and is still accepted. 600 used of 500 gives 1.2: the
    // fraction is not capped at 1.
    f.service.on("GET", "/api/videos", FakeHttpService::json(200, list(video("A") + "," + video("B", ""), 600, 500)));
    ASSERT_TRUE(f.load());
    ASSERT_EQ(f.model.videos().size(), 2u);
    EXPECT_FALSE(f.model.videos()[0].isArchived());
    EXPECT_DOUBLE_EQ(f.model.storageFraction(), 1.2);
    EXPECT_EQ(f.account.storageUsed(), 600); // the account sheet shows the same figures
    EXPECT_EQ(f.account.storageLimit(), 500);
    EXPECT_EQ(f.service.requests()[0].header("authorization"), "Bearer tok");

    // A limit of 0 must give a fraction of 0.0 and not a division by zero, even with 500 in use.
    f.service.on("GET", "/api/videos", FakeHttpService::json(200, list("", 500, 0)));
    ASSERT_TRUE(f.load());
    EXPECT_TRUE(f.model.videos().empty());
    EXPECT_DOUBLE_EQ(f.model.storageFraction(), 0.0);
}

TEST(MyVideosViewModel, ListFailuresKeepThePreviousList)
{
    ModelFixture f;
    f.service.on("GET", "/api/videos", FakeHttpService::json(200, list(video("A"))));
    ASSERT_TRUE(f.load());
    // `error` is the text expected after the load, with nullopt for no error; `signedOut` tells
    // whether that reply ends the session.
    struct Case {
        FakeHttpService::Reply reply;
        std::optional<QString> error;
        bool signedOut;
    };
    // The second reply has status 200, but its only entry lacks view_count, and the whole reply is
    // refused. The 401 comes last because signOutCount adds up over the loop: it has to be 0 for
    // the first three rows and 1 after the fourth. That row also shows that a load clears the
    // error left by the row before.
    const Case cases[] = {
        { FakeHttpService::Reply(503), QStringLiteral("Failed to load videos (503)"), false },
        { FakeHttpService::json(200, list(R"({"id":"A","title":"","url":"u","file_size":1,"created_at":"x"})")),
            QStringLiteral("The data couldn't be read because it isn't in the correct format."), false },
        { FakeHttpService::Reply::dropped(),
            QStringLiteral("Could not connect to the server. Check your network connection."), false },
        { FakeHttpService::Reply(401), std::nullopt, true },
    };
    for (const Case& c : cases) {
        f.service.on("GET", "/api/videos", c.reply);
        ASSERT_TRUE(f.load());
        EXPECT_EQ(f.model.error(), c.error);
        EXPECT_EQ(f.model.videos().size(), 1u);
        EXPECT_EQ(f.account.signOutCount, c.signedOut ? 1 : 0);
    }
}

TEST(MyVideosViewModel, WithoutATokenListingSignsOutAndDeletingDoesNothing)
{
    ModelFixture f;
    // Only the token goes; signOut() is not called, so the count starts at 0 and the single
    // sign-out below comes from the model.
    f.account.token.reset();
    f.model.loadVideos();
    ASSERT_TRUE(processEventsUntil([&] { return f.account.signOutCount == 1; }));
    EXPECT_FALSE(f.model.isLoading());
    f.model.deleteVideo(item(QStringLiteral("A")));
    // A delete without a token changes nothing that could be waited for, so the loop runs until
    // idle before the counts are compared.
    ASSERT_TRUE(processEventsUntilIdle()); // the fake keyring's answer
    EXPECT_EQ(f.service.requestCount(), 0u);
    EXPECT_EQ(f.account.signOutCount, 1);
}

TEST(MyVideosViewModel, DeleteOutcomes)
{
    ModelFixture f;
    f.service.on("GET", "/api/videos", FakeHttpService::json(200, list(video("A") + "," + video("B"))));
    ASSERT_TRUE(f.load());
    const VideoItem a = f.model.videos()[0];

    // The status is 200 and `deleted` is true, but storage_used is absent: the reply counts as
    // unreadable and the video stays in the list.
    f.service.on("DELETE", "/api/videos/A", FakeHttpService::json(200, R"({"deleted":true})"));
    const QString unreadable = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    ASSERT_TRUE(f.remove(a, [&] { return f.model.error() == unreadable; }));
    EXPECT_EQ(f.model.videos().size(), 2u);

    // Each step waits for a state that the step before did not leave behind; otherwise the wait
    // would end at once on the old value.
    f.service.on("DELETE", "/api/videos/A", FakeHttpService::Reply(404));
    ASSERT_TRUE(f.remove(a, [&] { return f.model.error() == QStringLiteral("HTTP error 404"); }));

    // With storage_used present the video is removed although `deleted` is false, and the used
    // storage becomes the 40 from the reply.
    f.service.on("DELETE", "/api/videos/A", FakeHttpService::json(200, R"({"deleted":false,"storage_used":40})"));
    ASSERT_TRUE(f.remove(a, [&] { return f.model.videos().size() == 1u; }));
    EXPECT_EQ(f.model.videos()[0].id, QStringLiteral("B"));
    EXPECT_EQ(f.model.storageUsed(), 40);
    EXPECT_EQ(f.model.error(), QStringLiteral("HTTP error 404")); // a success does not clear it

    // A 401 signs out without an error text of its own, so the older 404 text is still there.
    f.service.on("DELETE", "/api/videos/B", FakeHttpService::Reply(401));
    ASSERT_TRUE(f.remove(f.model.videos()[0], [&] { return f.account.signOutCount == 1; }));
    EXPECT_EQ(f.model.error(), QStringLiteral("HTTP error 404"));
}

TEST(MyVideosViewModel, HostileIdsAndLinksSendAndOpenNothing)
{
    ModelFixture f;
    // Put into the request path, these ids would lead to another address: "..", a slash or a
    // question mark changes the path, and an empty id leaves only the list's own. The model has to
    // refuse them before a request is made.
    for (const char* id : { "../auth/me", "..", ".", "a/b", "a?b", "" }) {
        f.model.deleteVideo(item(QString::fromUtf8(id)));
        ASSERT_TRUE(processEventsUntil([&] { return f.model.error() == QStringLiteral("Invalid video ID"); }));
    }
    EXPECT_EQ(f.service.requestCount(), 0u);

    // Neither other schemes nor an http link that does not parse may reach the open callback.
    for (const char* url : { "file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "http://[bad" })
        f.model.openInBrowser(item(QStringLiteral("A"), QString::fromUtf8(url)));
    EXPECT_TRUE(f.opened.isEmpty());
    f.model.openInBrowser(item(QStringLiteral("A"), QStringLiteral("https://x.example/v/A")));
    EXPECT_EQ(f.opened, QList<QUrl> { QUrl(QStringLiteral("https://x.example/v/A")) });
}

TEST(MyVideosViewModel, AListArrivingAfterSignOutIsDropped)
{
    ModelFixture f;
    f.service.on("GET", "/api/videos", FakeHttpService::json(200, list(video("A"))));
    // The reply is held and the request awaited before signing out, so that the sign-out falls
    // between request and reply. Without the wait, the request might not have left yet and another
    // path would be tested.
    f.service.hold();
    f.model.loadVideos();
    ASSERT_TRUE(f.service.waitForRequests(1));
    f.account.signOut();
    f.service.release();
    ASSERT_TRUE(processEventsUntil([&] { return !f.model.isLoading(); }));
    EXPECT_TRUE(f.model.videos().empty());
    // The dropped reply carried a limit of 1000, the default of list(); 0 shows that its storage
    // figures were not taken over either.
    EXPECT_EQ(f.account.storageLimit(), 0);
}

TEST(MyVideosViewModel, TheCopiedMarkClearsTwoSecondsAfterTheLatestCopy)
{
    ModelFixture f;
    const VideoItem a = item(QStringLiteral("A"), QStringLiteral("https://x.example/v/A"));
    const VideoItem b = item(QStringLiteral("B"), QStringLiteral("https://x.example/v/B"));
    f.model.copyLink(a);
    EXPECT_EQ(f.model.copiedVideoId(), QStringLiteral("A"));
    // A is copied at 0 s and B at 1 s. At 2.999 s the mark is still on B, although A's two seconds
    // ended at 2 s, so the second copy restarted the time. At 3 s the mark goes.
    f.clock.advance(1.0);
    f.model.copyLink(b);
    EXPECT_EQ(f.model.copiedVideoId(), QStringLiteral("B"));
    f.clock.advance(1.999);
    EXPECT_EQ(f.model.copiedVideoId(), QStringLiteral("B"));
    f.clock.advance(0.001);
    EXPECT_EQ(f.model.copiedVideoId(), std::nullopt);
    EXPECT_EQ(f.copied, (QStringList { a.url, b.url }));
}

TEST(VideoItem, FormattedDateReadsBothTimestampFormsAndFallsBackToToday)
{
    // The month name depends on the locale and the day on the time zone, so both are fixed; the
    // setting stays for the rest of the process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    qputenv("TZ", "UTC");
    VideoItem video;
    video.createdAt = QStringLiteral("2025-03-04T09:15:30.250Z");
    EXPECT_EQ(video.formattedDate(), QStringLiteral("Mar 4"));
    video.createdAt = QStringLiteral("2025-03-04T09:15:30Z");
    EXPECT_EQ(video.formattedDate(), QStringLiteral("Mar 4"));
    // Text that is no timestamp falls back to the current day, which is passed in here so that the
    // result does not depend on when the test runs.
    video.createdAt = QStringLiteral("yesterday");
    const QDateTime now(QDate(2026, 7, 9), QTime(12, 0));
    EXPECT_EQ(video.formattedDate(now), QStringLiteral("Jul 9"));
}
