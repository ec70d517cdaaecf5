#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "Cloud/ServiceClient.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
ServiceResult run(QCoro::Task<ServiceResult> task)
{
    return QCoro::waitFor(std::move(task));
}

// Keeps what `call` returns in `into` once it ends.
QCoro::Task<> keepResult(QCoro::Task<ServiceResult> call, std::optional<ServiceResult>* into)
{
    *into = co_await std::move(call);
}

struct ClientFixture {
    FakeHttpService service;
    QNetworkAccessManager network;
    ServiceClient client { network, { service.origin(), service.origin() } };
};
} // namespace

TEST(ServiceClient, ClassifiesRepliesByStatus)
{
    ClientFixture f;
    struct Case {
        int status;
        QByteArray body;
        std::optional<ServiceError::Kind> failure;
        const char* text;
    };
    const Case cases[] = {
        { 200, "{}", std::nullopt, "" },
        { 204, "", std::nullopt, "" },
        { 299, "ok", std::nullopt, "" },
        { 300, "moved", ServiceError::Kind::httpError, "HTTP error 300" },
        { 401, R"({"error":"expired"})", ServiceError::Kind::unauthorized, "Unauthorized" },
        { 403, "no", ServiceError::Kind::httpError, "HTTP error 403" },
        { 404, "", ServiceError::Kind::httpError, "HTTP error 404" },
        { 413, "big", ServiceError::Kind::httpError, "HTTP error 413" },
        { 500, "boom", ServiceError::Kind::httpError, "HTTP error 500" },
        { 503, "later", ServiceError::Kind::httpError, "HTTP error 503" },
        { 507, "full", ServiceError::Kind::httpError, "HTTP error 507" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        f.service.queue("GET", "/api/x", FakeHttpService::Reply(c.status, c.body));
        const ServiceResult result = run(f.client.api("GET", QStringLiteral("/api/x"), QStringLiteral("tok")));
        if (!c.failure) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->statusCode, c.status);
            EXPECT_EQ(result->body, c.body);
            continue;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), *c.failure);
        EXPECT_EQ(result.error().description(), QString::fromUtf8(c.text));
        EXPECT_EQ(result.error().data(), *c.failure == ServiceError::Kind::httpError ? c.body : QByteArray());
    }
    EXPECT_EQ(ServiceError::httpError(0, {}).description(), QStringLiteral("HTTP error 0"));
}

TEST(ServiceClient, PostJsonSendsTheAuthorisedRequestAsWritten)
{
    ClientFixture f;
    f.service.on("POST", "/api/bug-report", FakeHttpService::Reply(201));
    ASSERT_TRUE(run(f.client.postJSON(QStringLiteral("/api/bug-report"), { { "description", " a b\n" } }, QString())));
    const auto sent = f.service.requests("POST", "/api/bug-report");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer "); // an empty token keeps the space
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_EQ(sent[0].body, R"({"description":" a b\n"})");
}

TEST(ServiceClient, TransportFailuresAreNotApiErrorsAndCarryNoAddress)
{
    QNetworkAccessManager network;
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    const ServiceClient refused(network, { origin, origin });
    const ServiceResult noServer
        = run(refused.api("GET", QStringLiteral("/api/videos/SECRET-ID"), QStringLiteral("t")));
    ASSERT_FALSE(noServer.has_value());
    EXPECT_EQ(noServer.error().kind(), ServiceError::Kind::transport);
    EXPECT_FALSE(noServer.error().isApiError());
    EXPECT_TRUE(noServer.error().description().contains(QLatin1String("network")));
    EXPECT_FALSE(noServer.error().description().contains(QLatin1String("SECRET")));

    FakeHttpService service;
    service.on("GET", "/api/slow", FakeHttpService::Reply());
    service.hold();
    const ServiceClient impatient(network, { service.origin(), service.origin() }, 300);
    const ServiceResult late = run(impatient.api("GET", QStringLiteral("/api/slow"), QStringLiteral("t")));
    service.release();
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().kind(), ServiceError::Kind::transport);
    EXPECT_EQ(late.error().description(), QStringLiteral("The request timed out."));
}

// A peer that sends a byte now and then, or stops after its headers, holds
// no call open: the whole exchange has a deadline, and what it cut short is a
// time-out, never a short body passed on as the reply.
TEST(ServiceClient, NoCallWaitsForEver)
{
    FakeHttpService service;
    // Each byte comes well within the time-out; the whole body would take 8 s.
    service.on(
        "GET", "/api/drip", FakeHttpService::Reply::dripping(QByteArray(400, ' '), std::chrono::milliseconds(20)));
    service.on("GET", "/api/stall", FakeHttpService::Reply::stalledAfterHeaders(100));
    // About 1 s of reply: past the time-out, well within what 20 KiB earn at 1 KiB/s.
    const QByteArray receipt = R"({"etag":"e"})" + QByteArray(40, ' ');
    service.on("PUT", "/w/part", FakeHttpService::Reply::dripping(receipt, std::chrono::milliseconds(20)));
    QNetworkAccessManager network;
    const ServiceClient client(network, { service.origin(), service.origin() }, 300);
    for (const char* path : { "/api/drip", "/api/stall" }) {
        SCOPED_TRACE(path);
        const ServiceResult result = run(client.api("GET", QString::fromUtf8(path), QStringLiteral("t")));
        ASSERT_FALSE(result.has_value()) << result->body.size() << " bytes";
        EXPECT_EQ(result.error().kind(), ServiceError::Kind::transport);
        EXPECT_EQ(result.error().description(), QStringLiteral("The request timed out."));
    }
    // A request's body earns it time by its size, and no more.
    const ServiceClient uploads(
        network, { service.origin(), service.origin() }, 300, ServiceClient::kMaxReplyBytes, 1024);
    const QUrl part(service.origin() + QStringLiteral("/w/part"));
    const ServiceResult sent = run(uploads.send("PUT", part, QStringLiteral("t"), QByteArray(20 * 1024, 'x')));
    ASSERT_TRUE(sent.has_value()) << sent.error().description().toStdString();
    EXPECT_EQ(sent->body, receipt);
    const ServiceResult small = run(uploads.send("PUT", part, QStringLiteral("t"), QByteArray(10, 'x')));
    ASSERT_FALSE(small.has_value());
    EXPECT_EQ(small.error().description(), QStringLiteral("The request timed out."));
}

// A call of a client whose owner goes ends at once, inside the owner's
// destruction, rather than wait for a reply that the network manager may
// never finish (destroying a manager ends none of its replies).
TEST(ServiceClient, ACallEndsWithItsOwner)
{
    ClientFixture f;
    f.service.hold();
    auto owner = std::make_unique<QObject>();
    f.client.endCallsWith(owner.get());
    std::optional<ServiceResult> result;
    const QByteArray method = "GET";
    const QString path = QStringLiteral("/api/auth/me");
    const QString token = QStringLiteral("t");
    QCoro::Task<> call = keepResult(f.client.api(method, path, token), &result);
    ASSERT_TRUE(f.service.waitForRequests(1));
    EXPECT_FALSE(result.has_value());
    owner.reset();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().kind(), ServiceError::Kind::transport);
    f.service.release();
}

TEST(ServiceClient, RedirectsAreFollowedOnlyWithinTheOrigin)
{
    ClientFixture f;
    FakeHttpService elsewhere;
    elsewhere.on("GET", "/steal", FakeHttpService::Reply());
    f.service.on("GET", "/api/old", FakeHttpService::Reply(302, {}, { { "Location", "/api/new" } }));
    f.service.on("GET", "/api/new", FakeHttpService::json(200, "{}"));
    f.service.on("DELETE", "/api/videos/x",
        FakeHttpService::Reply(307, {}, { { "Location", (elsewhere.origin() + QStringLiteral("/steal")).toUtf8() } }));

    ASSERT_TRUE(run(f.client.api("GET", QStringLiteral("/api/old"), QStringLiteral("T"))));
    ASSERT_EQ(f.service.requests("GET", "/api/new").size(), 1u);
    EXPECT_EQ(f.service.requests("GET", "/api/new")[0].header("authorization"), "Bearer T");

    const ServiceResult crossed = run(f.client.api("DELETE", QStringLiteral("/api/videos/x"), QStringLiteral("T")));
    ASSERT_FALSE(crossed.has_value());
    EXPECT_EQ(crossed.error().kind(), ServiceError::Kind::httpError);
    EXPECT_EQ(crossed.error().statusCode(), 307);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// Each hop of a chain is asked once, in the method its status calls for: 307
// and 308 repeat the request with its body, 302 asks with GET. A chain that
// never ends is given up after the request's redirect allowance.
TEST(ServiceClient, EachHopOfARedirectChainIsAskedOnce)
{
    ClientFixture f;
    const auto to = [](int status, const char* path) {
        return FakeHttpService::Reply(status, {}, { { "Location", path } });
    };
    f.service.on("POST", "/api/a", to(307, "/api/b"));
    f.service.on("POST", "/api/b", to(308, "/api/c"));
    f.service.on("POST", "/api/c", to(302, "/api/d"));
    f.service.on("GET", "/api/d", FakeHttpService::json(200, R"({"at":"d"})"));
    const ServiceResult reached = run(f.client.postJSON(QStringLiteral("/api/a"), { { "n", 1 } }, QStringLiteral("T")));
    ASSERT_TRUE(reached.has_value()) << reached.error().description().toStdString();
    EXPECT_EQ(reached->statusCode, 200);
    EXPECT_EQ(reached->body, R"({"at":"d"})");
    std::vector<QByteArray> asked;
    for (const FakeHttpService::Request& request : f.service.requests()) {
        asked.push_back(request.method + ' ' + request.path);
        EXPECT_EQ(request.header("authorization"), "Bearer T") << asked.back().constData();
        EXPECT_EQ(request.body, request.method == "POST" ? R"({"n":1})" : "") << asked.back().constData();
    }
    ASSERT_EQ(asked, (std::vector<QByteArray> { "POST /api/a", "POST /api/b", "POST /api/c", "GET /api/d" }));

    f.service.clearRequests();
    f.service.on("GET", "/api/loop", to(302, "/api/loop"));
    const ServiceResult looped = run(f.client.api("GET", QStringLiteral("/api/loop"), QStringLiteral("T")));
    ASSERT_FALSE(looped.has_value());
    EXPECT_EQ(looped.error().kind(), ServiceError::Kind::transport);
    EXPECT_EQ(f.service.requestCount(), std::size_t(QNetworkRequest().maximumRedirectsAllowed() + 1));
}

TEST(ServiceClient, RedirectRules)
{
    const QUrl https("https://a.example/x");
    const QUrl http("http://a.example/x");
    struct Case {
        Redirects rule;
        QUrl from;
        QUrl to;
        bool followed;
    };
    const Case cases[] = {
        { Redirects::none, https, QUrl("https://a.example/y"), false },
        { Redirects::sameOrigin, https, QUrl("https://a.example/y"), true },
        { Redirects::sameOrigin, https, QUrl("https://b.example/y"), false },
        { Redirects::sameOrigin, https, QUrl("http://a.example/y"), false },
        { Redirects::noLessSafe, https, QUrl("https://b.example/y"), true },
        { Redirects::noLessSafe, https, QUrl("http://a.example/y"), false },
        { Redirects::noLessSafe, http, QUrl("http://b.example/y"), true },
        { Redirects::noLessSafe, http, QUrl("https://b.example/y"), true },
        { Redirects::noLessSafe, https, QUrl("file:///etc/passwd"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(followsRedirect(c.rule, c.from, c.to), c.followed)
            << int(c.rule) << " " << c.from.toString().toStdString() << " -> " << c.to.toString().toStdString();
}

// The scheme rule holds each hop of a chain to the hop before it, not to the
// first address: a feed sent from http up to https is never followed back
// down to http, though the hop down is from an address the first one's
// scheme would allow; up to https it is followed to the end.
TEST(ServiceClient, NoLessSafeRedirectsHoldEachHopToTheOneBefore)
{
    const FakeHttpService::TrustedCertificate trusted;
    FakeHttpService plain;
    FakeHttpService secure(FakeHttpService::Transport::https);
    const auto to = [](const FakeHttpService& service, const char* path) {
        return FakeHttpService::Reply(302, {}, { { "Location", (service.origin() + QLatin1String(path)).toUtf8() } });
    };
    plain.on("GET", "/feed", to(plain, "/moved"));
    plain.on("GET", "/moved", to(secure, "/latest"));
    secure.on("GET", "/latest", FakeHttpService::Reply(200, "the feed"));
    plain.on("GET", "/old-feed", to(secure, "/up"));
    secure.on("GET", "/up", to(plain, "/down"));
    plain.on("GET", "/down", FakeHttpService::Reply(200, "sent in the clear"));

    QNetworkAccessManager network;
    const auto get = [&](const char* path) {
        return run(
            boundedGet(network, QUrl(plain.origin() + QLatin1String(path)), ExchangeBounds {}, Redirects::noLessSafe));
    };
    const ServiceResult followed = get("/feed");
    ASSERT_TRUE(followed.has_value()) << followed.error().description().toStdString();
    EXPECT_EQ(followed->statusCode, 200);
    EXPECT_EQ(followed->body, "the feed");

    const ServiceResult refused = get("/old-feed");
    ASSERT_TRUE(refused.has_value()) << refused.error().description().toStdString();
    EXPECT_EQ(refused->statusCode, 302) << "the hop down is not taken";
    EXPECT_TRUE(refused->body.isEmpty());
    EXPECT_EQ(secure.requests("GET", "/up").size(), 1u);
    EXPECT_TRUE(plain.requests("GET", "/down").empty());
}

namespace {
// The process's resident memory in bytes: now, or its peak since the last
// resetPeakMemory().
qint64 residentBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').front().toLongLong() * 1024;
    return -1;
}
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A peer that answers every request with `total` bytes of "[" and no length:
// an HTTP/1.0-style body that ends when the connection closes, produced as
// the socket drains so that the peer itself holds little.
class BracketStream : public QObject {
public:
    explicit BracketStream(qint64 total)
        : m_total(total)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            auto left = std::make_shared<qint64>(m_total);
            const auto pump = [socket, left] {
                while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                    const qint64 n = std::min<qint64>(*left, 64 * 1024);
                    socket->write(QByteArray(int(n), '['));
                    *left -= n;
                }
                if (*left == 0 && socket->bytesToWrite() == 0)
                    socket->disconnectFromHost();
            };
            connect(socket, &QTcpSocket::readyRead, socket, [socket, pump] {
                if (!socket->property("answered").toBool() && socket->readAll().contains("\r\n\r\n")) {
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                    pump();
                }
            });
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket, pump] {
                if (socket->property("answered").toBool())
                    pump();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    qint64 m_total;
};
} // namespace

// Every reply is held to the cap: one that says it is larger is refused at
// its headers, one that does not say is refused once it passes the cap,
// without ever holding the whole body.
TEST(ServiceClient, RepliesOverTheCapAreRefusedWithoutBeingHeld)
{
    ClientFixture f;
    const ServiceClient small(f.network, { f.service.origin(), f.service.origin() }, ServiceClient::kTimeoutMs, 1024);
    f.service.on("GET", "/api/fits", FakeHttpService::json(200, QByteArray(1024, ' ')));
    f.service.on("GET", "/api/big", FakeHttpService::json(200, QByteArray(1025, ' ')));
    EXPECT_TRUE(run(small.api("GET", QStringLiteral("/api/fits"), QStringLiteral("t"))));
    const ServiceResult big = run(small.api("GET", QStringLiteral("/api/big"), QStringLiteral("t")));
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().kind(), ServiceError::Kind::replyTooLarge);
    EXPECT_FALSE(big.error().isApiError());

    // 50 MB of "[" without a length, to a client with the standard cap.
    BracketStream stream(50LL * 1024 * 1024);
    const ServiceClient client(f.network, { stream.origin(), stream.origin() });
    const qint64 before = residentBytes("VmRSS:");
    resetPeakMemory();
    const ServiceResult flood = run(client.api("GET", QStringLiteral("/api/videos"), QStringLiteral("t")));
    const qint64 peakGrowth = residentBytes("VmHWM:") - before;
    std::printf("peak memory grew by %.1f MB while refusing a 50 MB reply (cap %lld MB)\n",
        double(peakGrowth) / (1024 * 1024), ServiceClient::kMaxReplyBytes / (1024 * 1024));
    ASSERT_FALSE(flood.has_value());
    EXPECT_EQ(flood.error().kind(), ServiceError::Kind::replyTooLarge);
    EXPECT_EQ(flood.error().description(), QStringLiteral("The service's reply was larger than 4 MB and was refused."));
    // The body grows by doubling and the network layer keeps buffers of its
    // own: well over the cap, far under the 50 MB that holding it all takes.
    EXPECT_LT(peakGrowth, 32LL * 1024 * 1024) << "the whole body was held";
}

// A token that is no plain bearer token never reaches a header: a line
// break in it would add a header line of its own.
TEST(ServiceClient, ATokenThatIsNoPlainBearerTokenIsNeverSent)
{
    EXPECT_TRUE(ServiceClient::isBearerToken(QStringLiteral("abc-._~+/XYZ019==")));
    for (const char* token : { "abc\r\nX-Injected: yes", "a b", "a\tb", "=abc", "ab=c", "é", "a;b", "a,b", "\"a\"" })
        EXPECT_FALSE(ServiceClient::isBearerToken(QString::fromUtf8(token))) << token;

    ClientFixture f;
    f.service.on("GET", "/api/auth/me", FakeHttpService::json(200, "{}"));
    const ServiceResult result
        = run(f.client.api("GET", QStringLiteral("/api/auth/me"), QStringLiteral("abc\r\nX-Injected: yes")));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ServiceError::Kind::refused);
    EXPECT_EQ(f.service.requestCount(), 0u);
}

// The message of an error reply shows its text, never a web page.
TEST(ServiceClient, AnErrorPageIsNoMessage)
{
    EXPECT_EQ(errorBodyText("Quota of 5 GB reached"), QStringLiteral("Quota of 5 GB reached"));
    EXPECT_EQ(errorBodyText("  <!DOCTYPE html><html><body>502 Bad Gateway</body></html>"), QString());
    EXPECT_EQ(errorBodyText("<html>"), QString());
    EXPECT_EQ(errorBodyText("\xff\xfe"), QString());
}
