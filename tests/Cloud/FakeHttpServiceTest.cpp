/*
 * Checks the scripted HTTP fake over real network requests, since other tests rely on its replies
 * and its record of requests. send() makes one request and runs the event loop until it ends; a
 * test then checks what came back and what the service recorded. The hold test starts its request
 * by hand instead, because send() would wait for a reply that is being held.
 */
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

namespace {
struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

Fetched send(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url, const QByteArray& body = {})
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer abc");
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
    EXPECT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error() };
}
} // namespace

TEST(FakeHttpService, AnswersScriptedRepliesInOrderAndRecordsEveryRequest)
{
    FakeHttpService service;
    QNetworkAccessManager network;
    service.on("PUT", "/part", FakeHttpService::json(200, R"({"etag":"standing"})"));
    // A queued reply is used once and goes ahead of the standing one, so the first PUT gets 500
    // and the second gets 200.
    service.queue("PUT", "/part", FakeHttpService::Reply(500, "first"));

    const QUrl part(service.origin() + QStringLiteral("/part?uploadId=U%2F1&partNumber=2"));
    EXPECT_EQ(send(network, "PUT", part, "abc").body, "first");
    const Fetched second = send(network, "PUT", part, QByteArray(3 * 1024 * 1024, 'x'));
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, R"({"etag":"standing"})");
    // Nothing is scripted for this path: the fake answers 404 and still counts the request, giving
    // 3 in all.
    const Fetched missing = send(network, "GET", QUrl(service.origin() + QStringLiteral("/nowhere")));
    EXPECT_EQ(missing.status, 404);

    const auto parts = service.requests("PUT", "/part");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].body, "abc");
    EXPECT_EQ(parts[1].body.size(), 3 * 1024 * 1024);
    EXPECT_EQ(parts[0].header("authorization"), "Bearer abc");
    // queryItem() decodes U%2F1 to U/1, while target keeps the escapes as sent.
    EXPECT_EQ(parts[0].queryItem(QStringLiteral("uploadId")), QStringLiteral("U/1"));
    EXPECT_EQ(parts[0].target, "/part?uploadId=U%2F1&partNumber=2");
    EXPECT_EQ(service.requestCount(), 3u);
}

TEST(FakeHttpService, HeldRepliesWaitForReleaseAndDroppedOnesFailTheTransport)
{
    FakeHttpService service;
    QNetworkAccessManager network;
    service.on("GET", "/slow", FakeHttpService::Reply(204));
    service.on("GET", "/drop", FakeHttpService::Reply::dropped());

    service.hold();
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(service.origin() + QStringLiteral("/slow")))));
    // The request has arrived by now, so an unfinished reply shows that it is held and not merely
    // on its way.
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_FALSE(reply->isFinished());
    service.release();
    ASSERT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);

    EXPECT_NE(send(network, "GET", QUrl(service.origin() + QStringLiteral("/drop"))).error, QNetworkReply::NoError);
}
