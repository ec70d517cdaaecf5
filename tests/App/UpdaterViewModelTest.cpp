/*
 * Runs the updater against local HTTP servers and checks what it makes of the feed that comes
 * back. Canned XML goes through the parser directly, or over a real socket into an updater whose
 * alerts land in a fake dialog object and whose opened links land in a list. A check is
 * asynchronous: it starts with checkForUpdates, and the event loop must turn until isChecking is
 * false before alerts are read.
 */
#include <chrono>

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "App/UpdaterViewModel.h"
#include "AppFakes.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
// Answers every request with one canned HTTP response, on 127.0.0.1.
class FeedServer : public QObject {
public:
    // Both fields are read when a reply is written, so a test can change them between checks and
    // keep the same server and port.
    QByteArray status = "200 OK";
    QByteArray body;

    FeedServer()
    {
        // Port 0 lets the system pick a free port, which url() then reads back from the listening
        // server.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // The length is taken from the body as it is now, so the client can tell a
                // complete reply. disconnectFromHost sends what is still buffered before it
                // closes, as the Connection header announces.
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/xml\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort())); }

private:
    QTcpServer server;
};

// The highest version stands last and carries a javascript link, so taking the first item, or
// keeping any link, would show up in the test. The 0.1.5 item has its version only as an enclosure
// attribute.
const QByteArray kAppcast = R"(<?xml version="1.0"?>
<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle" version="2.0">
 <channel>
  <item><title>0.2.0</title><sparkle:version>20</sparkle:version>
   <sparkle:shortVersionString>0.2.0</sparkle:shortVersionString>
   <link>https://norvella.app/releases/0.2.0</link></item>
  <item><title>0.1.5</title>
   <enclosure url="https://norvella.app/dl/0.1.5.tar.gz" sparkle:shortVersionString="0.1.5"/></item>
  <item><title>bad</title><link>javascript:alert(1)</link><sparkle:shortVersionString>0.3.0</sparkle:shortVersionString></item>
 </channel>
</rss>)";
} // namespace

TEST(UpdaterViewModelTest, NewestReleaseOfAnAppcast)
{
    const auto newest = UpdaterViewModel::newestRelease(kAppcast);
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->version, "0.3.0");
    EXPECT_TRUE(newest->releaseNotes.isEmpty()) << "only web links are kept";
    // A well-formed feed without items and a truncated document both give no release.
    EXPECT_FALSE(UpdaterViewModel::newestRelease("<rss><channel></channel></rss>").has_value());
    EXPECT_FALSE(UpdaterViewModel::newestRelease("<rss><item>").has_value());
}

TEST(UpdaterViewModelTest, CheckShowsTheOutcome)
{
    FeedServer feed;
    QNetworkAccessManager network;
    FakeDialogs dialogs;
    QList<QUrl> opened;
    struct Case {
        const char* name;
        QByteArray status;
        QByteArray body;
        QString current;
        const char* message;
        bool opens;
    };
    const QByteArray oneRelease = R"(<rss xmlns:sparkle="s"><channel><item>
        <sparkle:shortVersionString>0.2.0</sparkle:shortVersionString>
        <link>https://norvella.app/releases/0.2.0</link></item></channel></rss>)";
    // The "newer here" case needs numeric comparison: 10 is above 2, so 0.10.0 is newer than
    // 0.2.0, though as text it would sort lower. The "past the cap" body is the valid feed plus
    // kMaxFeedBytes spaces, so it exceeds the limit by the length of the feed, and only its size
    // can make it fail.
    const Case cases[] = {
        { "newer", "200 OK", oneRelease, "0.1.0", "A new version of Norvella is available!", true },
        { "same", "200 OK", oneRelease, "0.2.0", "You're up to date!", false },
        { "newer here", "200 OK", oneRelease, "0.10.0", "You're up to date!", false },
        { "server error", "500 Internal Server Error", oneRelease, "0.1.0", "Update Error!", false },
        { "not a feed", "200 OK", "<html>", "0.1.0", "Update Error!", false },
        { "past the cap", "200 OK", oneRelease + QByteArray(UpdaterViewModel::kMaxFeedBytes, ' '), "0.1.0",
            "Update Error!", false },
    };
    for (const Case& c : cases) {
        feed.status = c.status;
        feed.body = c.body;
        // The dialogs and the list outlive each case, so leftovers would spoil the counts below.
        dialogs.alerts.clear();
        opened.clear();
        UpdaterViewModel updater(network, feed.url(), c.current, dialogs, [&](const QUrl& url) { opened.append(url); });
        ASSERT_TRUE(updater.isAvailable());
        updater.checkForUpdates();
        updater.checkForUpdates(); // ignored while the first runs
        ASSERT_TRUE(processEventsUntil([&] { return !updater.isChecking(); })) << c.name;
        // One alert after two calls shows that the second call started no check of its own.
        ASSERT_EQ(dialogs.alerts.size(), 1u) << c.name;
        EXPECT_EQ(dialogs.alerts[0].request.message, c.message) << c.name;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.name;
        if (c.opens) {
            EXPECT_EQ(opened[0], QUrl("https://norvella.app/releases/0.2.0"));
        }
    }
    FakeDialogs unused;
    // An empty URL means there is no feed: the check is refused at once, without the event loop
    // running.
    UpdaterViewModel none(network, QUrl(), "0.1.0", unused, {});
    EXPECT_FALSE(none.isAvailable());
    none.checkForUpdates();
    EXPECT_FALSE(none.isChecking());
}

// A feed whose host moved it is still read.
TEST(UpdaterViewModelTest, AMovedFeedIsFollowed)
{
    FakeHttpService feed;
    QNetworkAccessManager network;
    // The Location is a bare path, so it has to be resolved against the address of the old feed.
    feed.on("GET", "/old.xml", FakeHttpService::Reply(301, {}, { { "Location", "/appcast.xml" } }));
    feed.on("GET", "/appcast.xml", FakeHttpService::Reply(200, kAppcast));
    FakeDialogs dialogs;
    UpdaterViewModel updater(network, QUrl(feed.origin() + QStringLiteral("/old.xml")), "0.1.0", dialogs, {});
    updater.checkForUpdates();
    ASSERT_TRUE(processEventsUntil([&] { return !updater.isChecking(); }));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].request.message, "A new version of Norvella is available!");
}

// A feed that sends a byte every half second, never silent for long enough to
// stall, or stops after its headers, holds no check open: the whole fetch has
// a deadline, and a check cut short by it says it timed out.
TEST(UpdaterViewModelTest, NoCheckWaitsForEver)
{
    FakeHttpService feed;
    QNetworkAccessManager network;
    // At one byte per 500 ms, a feed of several hundred bytes would take minutes, far beyond the
    // 300 ms allowed below.
    feed.on("GET", "/drip.xml", FakeHttpService::Reply::dripping(kAppcast, std::chrono::milliseconds(500)));
    feed.on("GET", "/stall.xml", FakeHttpService::Reply::stalledAfterHeaders(kAppcast.size()));
    for (const char* path : { "/drip.xml", "/stall.xml" }) {
        SCOPED_TRACE(path);
        FakeDialogs dialogs;
        UpdaterViewModel updater(network, QUrl(feed.origin() + QString::fromUtf8(path)), "0.1.0", dialogs, {}, nullptr,
            std::chrono::milliseconds(300));
        updater.checkForUpdates();
        ASSERT_TRUE(processEventsUntil([&] { return !updater.isChecking(); }));
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].request.message, "Update Error!");
        // The message is the same for other failures, so only this text shows that the deadline
        // ended the check.
        EXPECT_EQ(dialogs.alerts[0].request.informativeText,
            "Retrieving update information timed out. Please try again later.");
    }
}
