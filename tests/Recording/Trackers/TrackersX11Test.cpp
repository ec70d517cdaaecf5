// The cursor and keystroke trackers on the real X server, with XTest input.
#include <gtest/gtest.h>

#include "Platform/Capture/X11CursorSource.h"
#include "Platform/Capture/X11InputMonitor.h"
#include "Platform/Capture/XcursorTheme.h"
#include "Platform/System/Clock.h"
#include "Recording/Trackers/CursorTracker.h"
#include "Recording/Trackers/KeystrokeTracker.h"
#include "Recording/Trackers/WindowFrameTracker.h"
#include "Support/TestHome.h"
#include "X11TestDriver.h"

namespace {
// The real timers, counting how often they have fired: a test waits for a
// tracker to have looked again rather than for a time.
class CountingTimers final : public TimerSource {
public:
    std::unique_ptr<TimerHandle> start(double intervalSeconds, bool repeats, std::function<void()> fire) override
    {
        return TimerSource::system().start(intervalSeconds, repeats, [this, fire = std::move(fire)] {
            fire();
            ++m_fired;
        });
    }
    // Runs the event loop until the timers have fired `count` more times.
    bool fireAgain(int count = 2)
    {
        const int target = m_fired + count;
        return processEventsUntil([&] { return m_fired >= target; }, kHangDeadlineMs);
    }

private:
    int m_fired = 0;
};

class TrackersX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
        auto monitor = X11InputMonitor::create();
        ASSERT_TRUE(monitor.has_value());
        input = std::move(*monitor);
        auto source = X11CursorSource::create();
        ASSERT_TRUE(source.has_value());
        cursor = std::move(*source);
    }
    // Becomes true once the input monitor has handed over a key event that
    // `matches`. The monitor hands each event to every handler before the
    // next one, so by then the trackers have had it and all before it.
    std::unique_ptr<MonitorHandle> witness(bool& seen, std::function<bool(const KeyEvent&)> matches)
    {
        seen = false;
        return input->addKeyMonitor(
            [&seen, matches = std::move(matches)](const KeyEvent& event) { seen = seen || matches(event); });
    }

    X11TestDriver driver;
    CountingTimers timers;
    std::unique_ptr<X11InputMonitor> input;
    std::unique_ptr<X11CursorSource> cursor;
    XcursorTheme theme { "default", 24, 1.0 };
};
} // namespace

TEST_F(TrackersX11Test, PointerMovesAndClicksBecomeCursorEvents)
{
    const uint32_t button
        = driver.createWindow(QRect(400, 300, 200, 100), QColor(50, 50, 50), X11TestDriver::Owner::OtherProcess);
    driver.setNamedCursor(button, "hand2");
    driver.movePointer(QPoint(100, 100));

    CursorTracker tracker(*input, *cursor, theme, Clock::system(), timers, [] { return true; });
    auto recorded = [&](size_t count) {
        return processEventsUntil([&] { return tracker.events().size() >= count; }, kHangDeadlineMs);
    };
    tracker.start();
    ASSERT_TRUE(recorded(1));
    driver.movePointer(QPoint(101, 101)); // under the threshold
    ASSERT_TRUE(timers.fireAgain()); // the tracker has seen it
    driver.movePointer(QPoint(250, 180));
    ASSERT_TRUE(recorded(2));
    driver.movePointer(QPoint(450, 320)); // onto the window with the hand cursor
    ASSERT_TRUE(recorded(3));
    driver.click(1);
    ASSERT_TRUE(recorded(4));
    driver.click(3);
    ASSERT_TRUE(recorded(5));
    ASSERT_TRUE(timers.fireAgain()); // and records nothing more
    tracker.stop();
    driver.movePointer(QPoint(10, 10));
    // A stopped tracker has no timer left to wait for: nothing it could still
    // record would take longer than this window to show.
    processEventsUntil([] { return false; }, 100);

    const std::vector<CursorEvent>& events = tracker.events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].type, "move");
    using Point = std::pair<int64_t, int64_t>;
    EXPECT_EQ(Point(events[0].x, events[0].y), Point(100, 100));
    EXPECT_EQ(Point(events[1].x, events[1].y), Point(250, 180));
    EXPECT_EQ(Point(events[2].x, events[2].y), Point(450, 320));
    EXPECT_EQ(events[2].cursorType, "pointingHand");
    EXPECT_EQ(
        events[3], (CursorEvent { "click", events[3].t, 450, 320, std::string("left"), std::string("pointingHand") }));
    EXPECT_EQ(events[4].button, "right");
    for (size_t i = 1; i < events.size(); ++i)
        EXPECT_GE(events[i].t, events[i - 1].t);
    EXPECT_GT(events[1].t, events[0].t);
}

TEST_F(TrackersX11Test, KeyPressesBecomeKeystrokeEventsWithStoredCodes)
{
    const uint32_t editor
        = driver.createWindow(QRect(400, 300, 200, 100), QColor(50, 50, 50), X11TestDriver::Owner::OtherProcess);
    driver.movePointer(QPoint(450, 320));
    driver.setInputFocus(editor);

    KeystrokeTracker tracker(*input, Clock::system(), [] { return true; });
    tracker.start();
    bool leftPressed = false;
    auto watch = witness(leftPressed, [](const KeyEvent& e) { return e.isDown && e.keyCode == 123; });
    driver.key('h', true);
    driver.key('h', false);
    driver.key(0xffe3, true); // Control_L
    driver.key(0xffe1, true); // Shift_L
    driver.key('z', true);
    driver.key('z', false);
    driver.key(0xffe1, false);
    driver.key(0xffe3, false);
    driver.key(0xff0d, true); // Return
    driver.key(0xff0d, false);
    driver.key(0xffff, true); // Delete: forward delete
    driver.key(0xffff, false);
    driver.key(0xff51, true); // Left, held when the recording stops
    ASSERT_TRUE(processEventsUntil([&] { return leftPressed; }, kHangDeadlineMs));
    tracker.stop();
    driver.key(0xff51, false);

    struct Expected {
        uint16_t code;
        std::string display;
        std::string type;
        std::optional<std::string> modifiers;
    };
    const Expected expected[] = {
        { 4, "H", "key", std::nullopt },
        { 6, "Ctrl+Shift+Z", "key", std::string("ctrl+shift") },
        { 36, "Return", "enter", std::nullopt },
        { 117, "Fwd Delete", "delete", std::nullopt },
        { 123, "Left", "key", std::nullopt },
    };
    const std::vector<KeystrokeEvent>& events = tracker.events();
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].keyCode, expected[i].code);
        EXPECT_EQ(events[i].displayString, expected[i].display);
        EXPECT_EQ(events[i].keyType, expected[i].type);
        EXPECT_EQ(events[i].modifiers, expected[i].modifiers);
    }
    EXPECT_EQ(events.back().velocity, 0.5);

    // Without permission, keys typed into another application are not recorded.
    KeystrokeTracker gated(*input, Clock::system(), [] { return false; });
    gated.start();
    bool qReleased = false;
    watch = witness(qReleased, [](const KeyEvent& e) { return !e.isDown && e.charactersIgnoringModifiers == "q"; });
    driver.key('q', true);
    driver.key('q', false);
    ASSERT_TRUE(processEventsUntil([&] { return qReleased; }, kHangDeadlineMs));
    gated.stop();
    EXPECT_TRUE(gated.events().empty());
}

TEST_F(TrackersX11Test, WindowFrameTrackerFollowsAReconfiguredWindow)
{
    const uint32_t window
        = driver.createWindow(QRect(100, 100, 300, 200), QColor(50, 50, 50), X11TestDriver::Owner::OtherProcess);
    WindowFrameTracker tracker(window, QRectF(100, 100, 300, 200), *input, Clock::system(), timers);
    auto sampled = [&](size_t count) {
        return processEventsUntil([&] { return tracker.samples().size() >= count; }, kHangDeadlineMs);
    };
    tracker.start();
    ASSERT_TRUE(timers.fireAgain()); // it has looked at the unmoved window
    driver.moveWindow(window, QPoint(400, 300));
    ASSERT_TRUE(sampled(2));
    driver.resizeWindow(window, QSize(500, 250));
    ASSERT_TRUE(sampled(3));
    driver.destroyWindow(window);
    ASSERT_TRUE(timers.fireAgain()); // it has looked for the window gone
    tracker.stop();
    const auto& samples = tracker.samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0], (WindowFrameSample { 0, 100, 100, 300, 200 }));
    EXPECT_EQ((WindowFrameSample { 0, samples[1].x, samples[1].y, samples[1].width, samples[1].height }),
        (WindowFrameSample { 0, 400, 300, 300, 200 }));
    EXPECT_EQ((WindowFrameSample { 0, samples[2].x, samples[2].y, samples[2].width, samples[2].height }),
        (WindowFrameSample { 0, 400, 300, 500, 250 }));
    EXPECT_GT(samples[2].t, samples[1].t);
}
