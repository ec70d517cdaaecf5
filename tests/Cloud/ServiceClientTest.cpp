#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "Cloud/ServiceClient.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
ServiceResult run(QCoro::Task<ServiceResult> task)
{
    return QCoro::waitFor(std::move(task));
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
