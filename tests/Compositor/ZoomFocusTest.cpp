/*
 * Tests how the zoom picks its centre and scale from frame to frame. Each update() takes a time, a
 * snapshot and an optional cursor position; the target comes from the range, the cursor or the
 * clicks and is clamped to what the scale can show. The spring's centre, velocity and time stay in
 * the ZoomFocus object between calls, so the order of updates matters: the first active frame
 * lands on the target, later ones move towards it, and an inactive frame clears the state.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Compositor/FrameGeometry.h"
#include "Compositor/ZoomFocus.h"
#include "CompositorTestSupport.h"

namespace {

// A snapshot with one long zoom range of `scale` (fully faded in from 1 s to
// 9 s) towards `target`, or towards the cursor when there is none.
CompositorSnapshot snapshotWith(
    double scale, std::optional<Point> target = std::nullopt, std::optional<double> panDuration = std::nullopt)
{
    CompositorSnapshot s;
    // Cursor space and screen are both 1000 wide and high, so a cursor at x 600 is a centre of 0.6
    // and a focus of 600.
    s.cursorSpaceSize = { 1000, 1000 };
    s.screenRect = { { 0, 0 }, { 1000, 1000 } };
    TimelineZoomRange range = zoomRange(0, 10, scale);
    range.targetOffset = target;
    if (panDuration)
        range.panDuration = *panDuration;
    s.zoomRanges = SharedList(std::vector { range });
    return s;
}

void expectPoint(const std::optional<Point>& actual, Point expected, double tolerance = 1e-9)
{
    // Guards the dereferences below. It leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(actual);
    EXPECT_NEAR(actual->x, expected.x, tolerance);
    EXPECT_NEAR(actual->y, expected.y, tolerance);
}

// The spring's position after one step from p towards q from rest.
double springStep(double p, double q, double dt, double panSeconds)
{
    // The velocity changes first, and the position then uses the new one. At rest there is no
    // damping to count, and the mass cancels out. From 0.5 towards 0.6 with a 0.25 s pan, one 60
    // Hz frame gives w = 16, v = 256 * 0.1 / 60 = 0.427 and a position of 0.5071.
    const double m = 2.25, w = 4 / panSeconds, k = m * w * w;
    const double v = dt * (-k * (p - q)) / m;
    return p + dt * v;
}

} // namespace

TEST(ZoomFocusTest, InactiveFramesClearTheSpring)
{
    ZoomFocus focus;
    CompositorSnapshot s = snapshotWith(2.0, Point { 0.4, 0.4 });
    EXPECT_TRUE(focus.update(5, s, std::nullopt).isActive);
    EXPECT_TRUE(focus.springZoomCenter());

    const ZoomFocus::Frame after = focus.update(12, s, std::nullopt); // past the range
    EXPECT_FALSE(after.isActive);
    EXPECT_EQ(after.zoomScale, 1.0);
    EXPECT_FALSE(after.focus);
    EXPECT_FALSE(focus.springZoomCenter());
    EXPECT_FALSE(focus.lastZoomTime());

    // Starts the spring again, so that switching the zoom off inside the range has something to
    // clear.
    focus.update(5, s, std::nullopt);
    s.applyZoom = false;
    EXPECT_FALSE(focus.update(5.1, s, std::nullopt).isActive);
    EXPECT_FALSE(focus.springZoomCenter());
}

TEST(ZoomFocusTest, FirstActiveFrameStartsOnTheClampedTarget)
{
    ZoomFocus focus;
    // At scale 2 the view is half the frame wide, so its centre must stay between 0.25 and 0.75:
    // 0.1 becomes 0.25 and 0.6 stays.
    const ZoomFocus::Frame frame = focus.update(5, snapshotWith(2.0, Point { 0.1, 0.6 }), std::nullopt);
    EXPECT_TRUE(frame.isActive);
    EXPECT_EQ(frame.fullScale, 2.0);
    EXPECT_EQ(frame.zoomScale, 2.0);
    expectPoint(frame.springCenter, { 0.25, 0.6 });
    EXPECT_EQ(focus.springZoomVelocity(), (Point { 0, 0 }));
    EXPECT_EQ(focus.lastZoomTime(), 5.0);
    // Focus in frame coordinates (y up): x at the clamped left, y mirrored.
    expectPoint(frame.focus, { 250, 400 });
}

TEST(ZoomFocusTest, TargetsAreClampedToWhatTheZoomCanShow)
{
    struct Case {
        double scale;
        Point target;
        double parallax;
        Point expected;
    };
    // A parallax of 0.5 halves the margin from 0.25 to 0.125. At scale 1 or less only the middle
    // is left.
    const Case cases[] = {
        { 2.0, { 0, 0 }, 0, { 0.25, 0.25 } },
        { 2.0, { 1, 1 }, 0, { 0.75, 0.75 } },
        { 2.0, { 0, 0 }, 0.5, { 0.125, 0.125 } },
        { 1.0, { 0.1, 0.9 }, 0, { 0.5, 0.5 } },
        { 0.8, { 0.1, 0.9 }, 0, { 0.5, 0.5 } },
    };
    for (const Case& c : cases) {
        ZoomFocus focus;
        CompositorSnapshot s = snapshotWith(c.scale, c.target);
        s.parallaxAmount = c.parallax;
        focus.update(5, s, std::nullopt);
        // The second frame shows that a spring resting on the clamped target does not drift off
        // towards the raw one.
        const ZoomFocus::Frame frame = focus.update(5 + 1.0 / 60, s, std::nullopt);
        expectPoint(frame.springCenter, c.expected);
    }
}

TEST(ZoomFocusTest, CursorTargetGoesThroughTheCrop)
{
    ZoomFocus focus;
    CompositorSnapshot s = snapshotWith(4.0);
    // The crop turns 0.5 into (0.5 - 0.25) / 0.5 = 0.5 and 0.625 into 0.75.
    s.cropRect = { { 0.25, 0.25 }, { 0.5, 0.5 } };
    expectPoint(focus.update(5, s, Point { 500, 625 }).springCenter, { 0.5, 0.75 });
    // No cursor: the middle, uncropped.
    ZoomFocus noCursor;
    expectPoint(noCursor.update(5, s, std::nullopt).springCenter, { 0.5, 0.5 });
    // The snapshot's move events give the cursor.
    s.moveEvents = SharedList(std::vector { moveEvent(0, 375, 375) });
    EXPECT_EQ(ZoomFocus::cursorPosition(5, s), (Point { 375, 375 }));
    EXPECT_FALSE(ZoomFocus::cursorPosition(5, snapshotWith(2.0)));
}

TEST(ZoomFocusTest, SpringFollowsAMovingTargetWithTheTimeStepLimits)
{
    struct Case {
        const char* name;
        double secondTime;
        double dt;
    };
    const Case cases[] = {
        { "one frame", 5 + 1.0 / 60, 1.0 / 60 },
        { "a pause counts as 0.1 s", 8.0, 0.1 },
        { "a backwards seek barely moves", 4.0, 0.001 },
    };
    for (const Case& c : cases) {
        ZoomFocus focus;
        const CompositorSnapshot s = snapshotWith(4.0);
        focus.update(5, s, Point { 500, 500 });
        const ZoomFocus::Frame frame = focus.update(c.secondTime, s, Point { 600, 400 });
        const double x = springStep(0.5, 0.6, c.dt, 0.25);
        const double y = springStep(0.5, 0.4, c.dt, 0.25);
        expectPoint(frame.springCenter, { x, y });
        // The real time is stored even when the step was limited, so the next step counts from
        // there.
        EXPECT_EQ(focus.lastZoomTime(), c.secondTime) << c.name;
    }
}

TEST(ZoomFocusTest, PanDurationSetsTheSpringPeriod)
{
    const auto centreAfterStep = [](std::optional<double> pan) {
        ZoomFocus focus;
        const CompositorSnapshot s = snapshotWith(4.0, std::nullopt, pan);
        focus.update(5, s, Point { 500, 500 });
        return focus.update(5 + 1.0 / 60, s, Point { 700, 500 }).springCenter->x;
    };
    const double dt = 1.0 / 60;
    // Pan times outside 0.05 to 2 s are pulled to the nearer limit.
    EXPECT_NEAR(centreAfterStep(0.01), springStep(0.5, 0.7, dt, 0.05), 1e-12);
    EXPECT_NEAR(centreAfterStep(5.0), springStep(0.5, 0.7, dt, 2.0), 1e-12);
    EXPECT_NEAR(centreAfterStep(1.0), springStep(0.5, 0.7, dt, 1.0), 1e-12);

    // Without zoom ranges the clicks drive the zoom, aiming at their cluster.
    ZoomFocus focus;
    CompositorSnapshot s;
    s.cursorSpaceSize = { 1000, 1000 };
    s.screenRect = { { 0, 0 }, { 1000, 1000 } };
    s.maxZoomScale = 4.0;
    focus.update(10, s, std::nullopt); // no clicks: inactive
    EXPECT_FALSE(focus.springZoomCenter());
    s.clickEvents = SharedList(std::vector { clickEvent(10, 500, 500), clickEvent(10.5, 700, 500) });
    // The middle of 500 and 700 is 600, so the click still ahead at 10.5 s already counts at 10.2
    // s.
    expectPoint(focus.update(10.2, s, std::nullopt).springCenter, { 0.6, 0.5 });
}

TEST(ZoomFocusTest, SnapPlacesTheCentreAtOnce)
{
    ZoomFocus focus;
    CompositorSnapshot s = snapshotWith(2.0);
    s.snapZoomCenter = true;
    focus.update(5, s, Point { 500, 500 });
    // Without the snap this second frame would move by only one spring step.
    const ZoomFocus::Frame frame = focus.update(5 + 1.0 / 60, s, Point { 700, 300 });
    expectPoint(frame.springCenter, { 0.7, 0.3 });
    EXPECT_EQ(focus.springZoomVelocity(), (Point { 0, 0 }));
}

TEST(ZoomFocusTest, ZoomScaleFollowsProgress)
{
    ZoomFocus focus;
    CompositorSnapshot s = snapshotWith(3.0, Point { 0.5, 0.5 });
    TimelineZoomRange range = s.zoomRanges[0];
    range.fadeInCurve = EasingCurve { 0, 0, 1, 1 };
    range.fadeInDuration = 1.0;
    s.zoomRanges = SharedList(std::vector { range });
    const ZoomFocus::Frame frame = focus.update(0.25, s, std::nullopt);
    // The curve is a straight line, so 0.25 s into a 1 s fade gives 1 + (3 - 1) * 0.25 = 1.5.
    EXPECT_NEAR(frame.zoomScale, 1.5, 1e-12);
    EXPECT_EQ(frame.fullScale, 3.0);
    expectPoint(frame.focus, { 500, 500 });
}
