/*
 * Moves a hand-driven clock forward and checks the order its timers fire in, and that time still
 * advances once none is left.
 */
#include <gtest/gtest.h>

#include "Platform/System/Clock.h"

TEST(ManualClockTest, FiresDueTimersInOrderAndStopsWithTheHandle)
{
    ManualClock clock;
    std::vector<std::string> fired;
    // Adding 0.5 rounds to the nearest tenth, so a time just under 0.3 still reads tick@3.
    auto tick = clock.start(
        0.1, true, [&] { fired.push_back("tick@" + std::to_string(int(clock.monotonicSeconds() * 10 + 0.5))); });
    auto once = clock.start(0.25, false, [&] { fired.push_back("once"); });
    clock.advance(0.3);
    EXPECT_EQ(fired, (std::vector<std::string> { "tick@1", "tick@2", "once", "tick@3" }));
    tick.reset();
    clock.advance(1.0);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(clock.activeTimerCount(), 0u);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 1), QTime(12, 0, 1, 300), Qt::UTC));
}
