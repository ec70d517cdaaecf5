/*
 * Checks the rules that turn recorded cursor events and rectangles from screen coordinates into
 * those of the captured window, area or display, and how capture modes compare and are named. The
 * window tests feed events and timed frame samples to one remapping function: it picks a sample by
 * time, subtracts its origin, drops what lies outside and shrinks offsets when the window has
 * outgrown its first sample. The area tests do the same with one fixed rectangle. Small builders
 * make the inputs, and most results are compared as bare positions.
 */
#include <gtest/gtest.h>

#include "Recording/Trackers/CaptureMode.h"

namespace {
CursorEvent move(double t, int64_t x, int64_t y)
{
    return { "move", t, x, y, std::nullopt, "arrow" };
}
WindowFrameSample frame(double t, int64_t x, int64_t y, int64_t w, int64_t h)
{
    return { t, x, y, w, h };
}

// Reduces events to their coordinates, in order, so one comparison shows which events were kept as
// well as where they landed.
std::vector<std::pair<int64_t, int64_t>> positions(const std::vector<CursorEvent>& events)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const CursorEvent& e : events)
        out.emplace_back(e.x, e.y);
    return out;
}

DisplayInfo display(uint32_t id)
{
    DisplayInfo d;
    d.id = id;
    d.frame = QRectF(0, 0, 1920, 1080);
    return d;
}

WindowInfo window(uint32_t id, QRectF frame, QString title)
{
    WindowInfo w;
    w.id = id;
    w.frame = frame;
    w.title = std::move(title);
    return w;
}
} // namespace

TEST(CaptureModeTest, WindowRebasingNeedsAUsableFirstSample)
{
    const std::vector<CursorEvent> events = { move(0, 5, 5) };
    // With no samples, or a first sample without width or height, there is no reference size to
    // scale against, so every event is dropped. A later sample of that kind costs only its own
    // events.
    EXPECT_TRUE(remapCursorEventsToWindow(events, {}).empty());
    EXPECT_TRUE(remapCursorEventsToWindow(events, { frame(0, 0, 0, 0, 100) }).empty());
    EXPECT_TRUE(remapCursorEventsToWindow(events, { frame(0, 0, 0, 100, 0) }).empty());
}

TEST(CaptureModeTest, WindowRebasingPicksTheSampleInForce)
{
    // Two samples share the time 2.0, and the later one in the list has to win.
    const std::vector<WindowFrameSample> frames = { frame(1.0, 100, 100, 200, 200), frame(2.0, 300, 300, 200, 200),
        frame(2.0, 500, 500, 200, 200), frame(3.0, 700, 700, 200, 200) };
    const std::vector<CursorEvent> events = {
        move(0.5, 110, 110), // before every sample: the first
        move(1.5, 120, 130), // between the first and the second
        move(2.0, 510, 520), // at t = 2.0: the last sample with that time
        move(9.0, 710, 700), // after the last
    };
    // Each result is the event minus the origin of its sample. At 1.5 the origin is (100, 100), so
    // (120, 130) becomes (20, 30); at 2.0 it is (500, 500), so (510, 520) becomes (10, 20).
    EXPECT_EQ(positions(remapCursorEventsToWindow(events, frames)),
        (std::vector<std::pair<int64_t, int64_t>> { { 10, 10 }, { 20, 30 }, { 10, 20 }, { 10, 0 } }));
}

TEST(CaptureModeTest, WindowRebasingKeepsLeftAndTopEdgesOnly)
{
    const std::vector<WindowFrameSample> frames = { frame(0, 100, 50, 200, 100) };
    const std::vector<CursorEvent> events
        = { move(1, 100, 50), move(1, 299, 149), move(1, 300, 60), move(1, 110, 150), move(1, 99, 60) };
    // The window covers x from 100 to 299 and y from 50 to 149. An event at x = 300 has offset
    // 200, equal to the width, and is dropped, as is y = 150 at the bottom. At x = 99 the offset
    // is negative and the event goes too.
    EXPECT_EQ(positions(remapCursorEventsToWindow(events, frames)),
        (std::vector<std::pair<int64_t, int64_t>> { { 0, 0 }, { 199, 99 } }));
}

TEST(CaptureModeTest, WindowRebasingShrinksOffsetsOfALargerWindowOnly)
{
    // The first sample, 400 x 300, sets the reference size. The scale is 400 divided by the
    // current width, at most 1, and applies to both axes.
    const std::vector<WindowFrameSample> frames = { frame(0, 0, 0, 400, 300), frame(1, 0, 0, 800, 600),
        frame(2, 0, 0, 200, 150), frame(3, 0, 0, 800, 300), frame(4, 0, 0, 400, 0) };
    const std::vector<CursorEvent> events = {
        move(0.5, 101, 101), // same size: unchanged
        move(1.5, 101, 101), // twice the size: 50.5 rounds away from zero to 51
        move(2.5, 101, 101), // smaller: unchanged, never enlarged
        move(3.5, 101, 101), // wider only: scale = 400 / 800, the height ratio (1) is ignored
        move(4.5, 10, 0), // a sample without height only drops events
    };
    EXPECT_EQ(positions(remapCursorEventsToWindow(events, frames)),
        (std::vector<std::pair<int64_t, int64_t>> { { 101, 101 }, { 51, 51 }, { 101, 101 }, { 51, 51 } }));
    // Everything but the position stays.
    const CursorEvent click { "click", 1.5, 200, 200, std::string("left"), std::string("pointingHand") };
    // At 1.5 the window is 800 wide, so the scale is 0.5 and (200, 200) becomes (100, 100).
    const CursorEvent moved = remapCursorEventsToWindow({ click }, frames).front();
    EXPECT_EQ(moved, (CursorEvent { "click", 1.5, 100, 100, std::string("left"), std::string("pointingHand") }));
}

TEST(CaptureModeTest, AreaRebasingTruncatesTheRectangle)
{
    const std::vector<CursorEvent> events = { move(0, 109, 69), move(0, 110, 70), move(0, 10, 20), move(0, 9, 20) };
    // The rectangle is cut to origin (10, 20) and size 100 x 50 before use. So (109, 69) gives
    // (99, 49), the last point inside, while (110, 70) gives (100, 50) and is dropped, and x = 9
    // gives -1 and is dropped.
    EXPECT_EQ(positions(remapCursorEventsToArea(events, QRectF(10.9, 20.2, 100.7, 50.9))),
        (std::vector<std::pair<int64_t, int64_t>> { { 99, 49 }, { 0, 0 } }));
    // A rectangle beyond what integers hold keeps nothing.
    EXPECT_TRUE(remapCursorEventsToArea(events, QRectF(0, 0, std::numeric_limits<double>::infinity(), 10)).empty());
    EXPECT_TRUE(remapCursorEventsToArea(events, QRectF(std::nan(""), 0, 100, 10)).empty());
    EXPECT_TRUE(remapCursorEventsToArea(events, QRectF(0, 0, 1e300, 10)).empty());
}

TEST(CaptureModeTest, ModesAreEqualByIdentityNotByLooks)
{
    // Windows compare by id alone, so a window that was moved, resized or renamed still counts as
    // the same mode.
    EXPECT_EQ(CaptureMode::window(window(7, QRectF(0, 0, 10, 10), "A")),
        CaptureMode::window(window(7, QRectF(50, 50, 99, 99), "B")));
    EXPECT_NE(CaptureMode::window(window(7, QRectF(), "A")), CaptureMode::window(window(8, QRectF(), "A")));
    DisplayInfo moved = display(1);
    moved.frame = QRectF(1920, 0, 1280, 800);
    EXPECT_EQ(CaptureMode::fullScreen(display(1)), CaptureMode::fullScreen(moved));
    EXPECT_NE(CaptureMode::fullScreen(display(1)), CaptureMode::fullScreen(display(2)));
    EXPECT_EQ(CaptureMode::area(display(1), QRectF(10, 10, 100, 100)),
        CaptureMode::area(display(1), QRectF(10, 10, 100, 100)));
    EXPECT_NE(CaptureMode::area(display(1), QRectF(10, 10, 100, 100)),
        CaptureMode::area(display(1), QRectF(10, 10, 100.5, 100)));
    // Areas compare by their rectangle as well as their display, and even a difference of
    // 0.0000001 in width counts.
    EXPECT_NE(CaptureMode::area(display(1), QRectF(10, 10, 100, 100)),
        CaptureMode::area(display(1), QRectF(10, 10, 100.0000001, 100)));
    // An area that covers the whole display is still not the full screen mode: the kind of mode is
    // part of the comparison.
    EXPECT_NE(CaptureMode::fullScreen(display(1)), CaptureMode::area(display(1), QRectF(0, 0, 1920, 1080)));

    // Having no mode at all is named like a full screen recording.
    EXPECT_EQ(captureModeEventName(std::nullopt), "full_screen");
    EXPECT_EQ(captureModeEventName(CaptureMode::fullScreen(display(1))), "full_screen");
    EXPECT_EQ(captureModeEventName(CaptureMode::window(window(1, QRectF(), ""))), "window");
    EXPECT_EQ(captureModeEventName(CaptureMode::area(display(1), QRectF())), "area");
}

TEST(CaptureModeTest, RecordedSpaceStartsAtTheFirstDisplay)
{
    DisplayInfo first = display(1);
    first.frame = QRectF(1280, 0, 1920, 1080);
    DisplayInfo second = display(2);
    second.frame = QRectF(0, 100, 1280, 800);
    // The first display's origin, (1280, 0), is subtracted: 1300 - 1280 = 20. List order decides
    // which display that is, not its place on the desktop, so a display to its left gets negative
    // x, as below.
    EXPECT_EQ(recordedSpaceRect(QRectF(1300, 10, 50, 50), { first, second }), QRectF(20, 10, 50, 50));
    EXPECT_EQ(recordedSpaceRect(QRectF(0, 100, 1280, 800), { first, second }), QRectF(-1280, 100, 1280, 800));
    // Without displays there is no origin to subtract, and the rectangle comes back unchanged.
    EXPECT_EQ(recordedSpaceRect(QRectF(5, 5, 1, 1), {}), QRectF(5, 5, 1, 1));

    EXPECT_EQ(roundedToMillisecond(2.0004), 2.0);
    // Half a millisecond rounds up to a whole one.
    EXPECT_EQ(roundedToMillisecond(0.0005), 0.001);
    // Truncation goes towards zero, so -10.7 gives -10, where rounding down would give -11.
    EXPECT_EQ(truncatedToWholePoint(-10.7), -10);
    EXPECT_EQ(truncatedToWholePoint(100.7), 100);
    EXPECT_EQ(truncatedToWholePoint(std::nan("")), 0);
}
