/*
 * Pins down how NotificationCenter delivers. A post from the main thread reaches its observers
 * before it returns, while a post from another thread waits in the queue until the main event loop
 * runs. An observer belongs to one name and ends when its token is removed or its context object
 * is destroyed. The tests have to run on the main thread, since they pump its events themselves.
 */
#include <atomic>
#include <thread>

#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include "Platform/System/Notifications.h"
#include "Support/TestHome.h"

TEST(NotificationsTest, DeliversOnTheMainThreadWhenPostedElsewhere)
{
    NotificationCenter center;
    QObject context;
    std::atomic<int> calls { 0 };
    QThread* deliveredOn = nullptr;
    QVariantMap received;
    center.addObserver(NotificationName::maskGenerationProgress, &context, [&](const QVariantMap& info) {
        deliveredOn = QThread::currentThread();
        received = info;
        ++calls;
    });
    const QVariantMap info { { "folder", QUrl::fromLocalFile("/tmp/s") }, { "progress", 0.5 } };
    std::thread poster([&] { center.post(NotificationName::maskGenerationProgress, info); });
    // Once the poster is joined the post is complete, so a count of 0 means the delivery was
    // queued and not merely late.
    poster.join();
    EXPECT_EQ(calls.load(), 0) << "delivery must wait for the main thread";
    ASSERT_TRUE(processEventsUntil([&] { return calls.load() == 1; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(received, info);
}

TEST(NotificationsTest, PostOnMainThreadDeliversOnlyToThatName)
{
    NotificationCenter center;
    QObject context;
    int zoomIn = 0, zoomOut = 0;
    center.addObserver(NotificationName::timelineZoomIn, &context, [&](const QVariantMap&) { ++zoomIn; });
    center.addObserver(NotificationName::timelineZoomOut, &context, [&](const QVariantMap&) { ++zoomOut; });
    // No events are pumped before the checks, so the delivery must happen inside post() itself.
    center.post(NotificationName::timelineZoomIn);
    EXPECT_EQ(zoomIn, 1);
    EXPECT_EQ(zoomOut, 0);
}

TEST(NotificationsTest, RemovedObserversGetNothingEvenWhenAlreadyQueued)
{
    NotificationCenter center;
    QObject context;
    int calls = 0;
    const auto token
        = center.addObserver(NotificationName::timelineUndo, &context, [&](const QVariantMap&) { ++calls; });
    // After the join the delivery is already waiting in the queue. Removing the observer must
    // cancel it too, which processEvents() then puts to the test.
    std::thread([&] { center.post(NotificationName::timelineUndo); }).join();
    center.removeObserver(token);
    QCoreApplication::processEvents();
    center.post(NotificationName::timelineUndo);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center.observerCount(NotificationName::timelineUndo), 0u);
}

TEST(NotificationsTest, DestroyedContextEndsTheObserver)
{
    NotificationCenter center;
    int calls = 0;
    {
        // The inner scope destroys the context while the center lives on; no removeObserver() call
        // is needed.
        QObject context;
        center.addObserver(NotificationName::timelineRedo, &context, [&](const QVariantMap&) { ++calls; });
        EXPECT_EQ(center.observerCount(NotificationName::timelineRedo), 1u);
    }
    EXPECT_EQ(center.observerCount(NotificationName::timelineRedo), 0u);
    center.post(NotificationName::timelineRedo);
    EXPECT_EQ(calls, 0);
}

TEST(NotificationsTest, NotificationsAreNotRemembered)
{
    NotificationCenter center;
    // Posted before anyone observes, so an observer that joins later has to ask for the current
    // state elsewhere.
    center.post(NotificationName::maskGenerationComplete, { { "folder", QUrl::fromLocalFile("/tmp/a") } });
    QObject context;
    int calls = 0;
    center.addObserver(NotificationName::maskGenerationComplete, &context, [&](const QVariantMap&) { ++calls; });
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(NotificationsTest, NamesAreSpelledAsStored)
{
    EXPECT_EQ(NotificationName::maskGenerationProgress, "maskGenerationProgress");
    EXPECT_EQ(NotificationName::maskGenerationComplete, "maskGenerationComplete");
    EXPECT_EQ(NotificationName::timelineFitAll, "timelineFitAll");
    EXPECT_EQ(NotificationName::timelineExport, "timelineExport");
    EXPECT_EQ(NotificationName::timelineShare, "timelineShare");
}
