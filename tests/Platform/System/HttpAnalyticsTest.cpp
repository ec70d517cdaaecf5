#include <QUrl>

#include <gtest/gtest.h>

#include "Platform/System/HttpAnalytics.h"
#include "Support/FakeHttpService.h"
#include "Support/TestHome.h"

// A host that answers a byte at a time never lets the transfer stall, yet it
// holds no batch: the batch is given up at its deadline.
TEST(HttpAnalytics, ABatchTheHostDripsIsGivenUpAtTheDeadline)
{
    FakeHttpService host;
    // 40 s of answer, a byte every 20 ms.
    host.on("POST", "/batch/", FakeHttpService::Reply::dripping(QByteArray(2000, ' '), std::chrono::milliseconds(20)));
    HttpAnalytics analytics(QStringLiteral("key"), QUrl(host.origin()), nullptr, std::chrono::milliseconds(300));
    analytics.capture(QStringLiteral("app_started"));
    analytics.flush();
    ASSERT_TRUE(host.waitForRequests(1));
    EXPECT_TRUE(host.requests()[0].body.contains("app_started"));
    EXPECT_EQ(analytics.pendingBatches(), 1);
    EXPECT_TRUE(processEventsUntil([&] { return analytics.pendingBatches() == 0; }, 20000));
}
