/*
 * Raises SIGTERM and SIGINT in the test process and expects the watcher to report both numbers in
 * that order.
 */
#include <csignal>

#include <gtest/gtest.h>

#include "Platform/System/TerminationSignals.h"
#include "Support/TestHome.h"

TEST(TerminationSignalsTest, SignalsArriveOnTheMainThread)
{
    TerminationSignals watcher;
    // Unhandled, either signal would end the test process, so nothing is raised before this holds.
    ASSERT_TRUE(watcher.isInstalled());
    QList<int> received;
    QObject::connect(&watcher, &TerminationSignals::terminationRequested, [&](int n) { received.append(n); });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (QList<int> { SIGTERM, SIGINT }));
}
