/*
 * Checks how the window frame tracker turns polled frames into samples. The constructor takes the
 * first frame and start() records it at time 0; a repeating timer then asks the monitor for the
 * window's frame and records it once it differs enough from the last recorded one. Samples hold
 * whole points measured from the first display and times rounded to the millisecond, while
 * comparisons use the exact frame. The last test covers the samples' JSON form.
 */
#include <gtest/gtest.h>

#include "Platform/Capture/FakeInputMonitor.h"
#include "Platform/System/Clock.h"
#include "Recording/Trackers/WindowFrameTracker.h"

namespace {
constexpr uint32_t kWindow = 42;

// The one manual clock is passed to the tracker twice, as time source and as timer source, so
// advancing it both moves the time and fires the polls that fall due.
struct Fixture {
    ManualClock clock;
    FakeInputMonitor input;
};
} // namespace

TEST(WindowFrameTrackerTest, StartsWithTheInitialFrameAndRecordsOnlyRealMoves)
{
    Fixture f;
    f.input.setWindowFrame(kWindow, QRectF(100, 100, 800, 600));
    WindowFrameTracker tracker(kWindow, QRectF(100, 100, 800, 600), f.input, f.clock, f.clock);
    tracker.start();
    ASSERT_EQ(tracker.samples(), (std::vector<WindowFrameSample> { { 0, 100, 100, 800, 600 } }));
    EXPECT_TRUE(tracker.isPolling());

    // A still window adds nothing.
    f.clock.advance(1.0);
    EXPECT_EQ(tracker.samples().size(), 1u);

    // Half a point, then another half in the same direction: the second poll
    // records the frame a whole point from the last recorded one.
    f.input.setWindowFrame(kWindow, QRectF(100.5, 100, 800, 600));
    // Despite its name, pollRate is the interval between polls in seconds, so this advance brings
    // one poll.
    f.clock.advance(WindowFrameTracker::pollRate);
    EXPECT_EQ(tracker.samples().size(), 1u);
    f.input.setWindowFrame(kWindow, QRectF(101, 100, 800, 600));
    f.clock.advance(WindowFrameTracker::pollRate);
    ASSERT_EQ(tracker.samples().size(), 2u);
    EXPECT_EQ(tracker.samples().back().x, 101);

    // Exactly one point wider: one sample.
    f.input.setWindowFrame(kWindow, QRectF(101, 100, 801, 600));
    f.clock.advance(WindowFrameTracker::pollRate);
    // The second poll sees the width already recorded, so it must not add a sample.
    f.clock.advance(WindowFrameTracker::pollRate);
    ASSERT_EQ(tracker.samples().size(), 3u);
    EXPECT_EQ(tracker.samples().back().width, 801);

    // Closed: polls record nothing and the last sample stays.
    f.input.setWindowFrame(kWindow, std::nullopt);
    f.clock.advance(0.5);
    EXPECT_EQ(tracker.samples().size(), 3u);

    tracker.stop();
    EXPECT_FALSE(tracker.isPolling());
    // A frame this far away would surely be recorded by a poll that was still running, so the
    // unchanged count shows that stop() ended them.
    f.input.setWindowFrame(kWindow, QRectF(500, 500, 300, 300));
    f.clock.advance(1.0);
    EXPECT_EQ(tracker.samples().size(), 3u);
    EXPECT_EQ(f.clock.activeTimerCount(), 0u);
}

TEST(WindowFrameTrackerTest, RecordTruncatesFramesAndRoundsTimes)
{
    Fixture f;
    WindowFrameTracker tracker(kWindow, QRectF(), f.input, f.clock, f.clock);
    // Called directly, record() needs no start() and compares nothing: it keeps both frames in
    // call order, even though the second time is earlier. Coordinates are cut toward zero, so
    // -20.4 becomes -20 and not -21, while times are rounded, so 0.0005 becomes 0.001.
    tracker.record(QRectF(100.7, -20.4, 800.9, 600.2), 2.0004);
    tracker.record(QRectF(0, 0, 1, 1), 0.0005);
    EXPECT_EQ(
        tracker.samples(), (std::vector<WindowFrameSample> { { 2.0, 100, -20, 800, 600 }, { 0.001, 0, 0, 1, 1 } }));
}

TEST(WindowFrameTrackerTest, PollTimesAreSecondsSinceStartAndComparisonsUseTheUnroundedFrame)
{
    Fixture f;
    f.input.setWindowFrame(kWindow, QRectF(10.6, 10, 100, 100));
    WindowFrameTracker tracker(kWindow, QRectF(10.6, 10, 100, 100), f.input, f.clock, f.clock);
    tracker.start();
    // 0.9 points from the last recorded 10.6 is no move, though the whole
    // points differ (10 and 11).
    f.input.setWindowFrame(kWindow, QRectF(11.5, 10, 100, 100));
    // Covers the first seven polls, the last at 7/30 s, or about 0.233.
    f.clock.advance(0.25);
    EXPECT_EQ(tracker.samples().size(), 1u);
    // Exactly one point from the unrounded 10.6, which is enough to record. Had the stored 10 been
    // the reference, 11.5 would already have counted as a move of 1.5.
    f.input.setWindowFrame(kWindow, QRectF(11.6, 10, 100, 100));
    f.clock.advance(0.05);
    ASSERT_EQ(tracker.samples().size(), 2u);
    EXPECT_EQ(tracker.samples()[1].x, 11);
    EXPECT_EQ(tracker.samples()[1].t, 0.267); // the eighth poll, at 8/30 s
}

TEST(WindowFrameTrackerTest, FramesAreKeptInRecordedSpace)
{
    Fixture f;
    f.input.setFirstDisplayFrame(QRectF(1280, 0, 1920, 1080));
    f.input.setWindowFrame(kWindow, QRectF(1400, 50, 300, 200));
    // The initial frame differs from the monitor's on purpose. The first sample comes from the
    // constructor, 1300 - 1280 = 20, and the second from the first poll, 1400 - 1280 = 120 at 1/30
    // s; later polls find no change.
    WindowFrameTracker tracker(kWindow, QRectF(1300, 50, 300, 200), f.input, f.clock, f.clock);
    tracker.start();
    f.clock.advance(0.1);
    EXPECT_EQ(
        tracker.samples(), (std::vector<WindowFrameSample> { { 0, 20, 50, 300, 200 }, { 0.033, 120, 50, 300, 200 } }));
}

TEST(WindowFrameTrackerTest, SamplesEncodeWithExactlyTheirFiveKeys)
{
    const Json json = WindowFrameSample { 1.5, 10, -20, 300, 200 };
    EXPECT_EQ(json, Json::parse(R"({"t":1.5,"x":10,"y":-20,"width":300,"height":200})"));
    EXPECT_EQ(json.get<WindowFrameSample>(), (WindowFrameSample { 1.5, 10, -20, 300, 200 }));
    // Unknown keys are ignored when decoding, and t may be written as a whole number.
    EXPECT_EQ(Json::parse(R"({"t":1,"x":1,"y":2,"width":3,"height":4,"other":true})").get<WindowFrameSample>(),
        (WindowFrameSample { 1, 1, 2, 3, 4 }));
    // Decoding is strict otherwise: a missing height, a fractional x (which is not truncated as in
    // record()) and a number written as a string all throw.
    EXPECT_THROW(Json::parse(R"({"t":1,"x":1,"y":2,"width":3})").get<WindowFrameSample>(), JsonDecodeError);
    EXPECT_THROW(
        Json::parse(R"({"t":1,"x":1.5,"y":2,"width":3,"height":4})").get<WindowFrameSample>(), JsonDecodeError);
    EXPECT_THROW(
        Json::parse(R"({"t":"1","x":1,"y":2,"width":3,"height":4})").get<WindowFrameSample>(), JsonDecodeError);
}
