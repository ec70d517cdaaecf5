#include <gtest/gtest.h>

#include "Platform/Capture/FakeCursorSource.h"
#include "Platform/Capture/FakeInputMonitor.h"
#include "Platform/System/Clock.h"
#include "Recording/Trackers/CursorTracker.h"

namespace {

CursorShape shape(std::string name, QPointF hotSpot, QSizeF size, uint64_t serial = 1)
{
    return CursorShape { serial, std::move(name), hotSpot, size };
}

struct Fixture {
    ManualClock clock;
    FakeInputMonitor input;
    FakeCursorSource cursor;
    FakeCursorTheme theme { 24, 1.0 };
    bool mayObserve = true;
    CursorTracker tracker { input, cursor, theme, clock, clock, [this] { return mayObserve; } };

    Fixture()
    {
        theme.add("left_ptr", QSize(24, 24), QPointF(4, 4));
        theme.add("xterm", QSize(24, 24), QPointF(12, 12));
        // The same fingerprint as the I-beam: the earlier case (iBeam) wins.
        theme.add("crosshair", QSize(24, 24), QPointF(12, 12));
        theme.add("hand2", QSize(32, 32), QPointF(10, 2));
        cursor.setCursor(shape("", QPointF(4, 4), QSizeF(24, 24)));
        input.setPointerLocation(QPointF(100, 200));
    }
    void tick() { clock.advance(CursorTracker::sampleRate); }
};

} // namespace

TEST(CursorTrackerTest, FirstTickRecordsAMoveThenOnlyRealMovesCount)
{
    Fixture f;
    f.tracker.start();
    f.tick();
    ASSERT_EQ(f.tracker.events().size(), 1u);
    EXPECT_EQ(f.tracker.events()[0], (CursorEvent { "move", 0.017, 100, 200, std::nullopt, std::string("arrow") }));

    // 2.9 points a tick: nothing until three points from the last recorded move.
    f.input.setPointerLocation(QPointF(102.9, 200));
    f.tick();
    EXPECT_EQ(f.tracker.events().size(), 1u);
    f.input.setPointerLocation(QPointF(105.8, 200));
    f.tick();
    ASSERT_EQ(f.tracker.events().size(), 2u);
    EXPECT_EQ(f.tracker.events()[1].x, 105);
    f.input.setPointerLocation(QPointF(108.7, 200));
    f.tick();
    EXPECT_EQ(f.tracker.events().size(), 2u);

    // A new shape without a move records a move at the same place.
    f.cursor.setCursor(shape("xterm", QPointF(12, 12), QSizeF(24, 24), 2));
    f.tick();
    ASSERT_EQ(f.tracker.events().size(), 3u);
    EXPECT_EQ(f.tracker.events()[2].x, 108);
    EXPECT_EQ(f.tracker.events()[2].cursorType, "iBeam");

    f.tracker.stop();
    EXPECT_FALSE(f.tracker.isSampling());
    f.input.setPointerLocation(QPointF(500, 500));
    f.clock.advance(1);
    EXPECT_EQ(f.tracker.events().size(), 3u);
    EXPECT_EQ(f.clock.activeTimerCount(), 0u);
    EXPECT_EQ(f.input.mouseMonitorCount(), 0);
}

TEST(CursorTrackerTest, PositionsAreMeasuredFromTheFirstDisplay)
{
    Fixture f;
    // The first display sits right of another one: points left of it are
    // negative, truncated toward zero.
    f.input.setFirstDisplayFrame(QRectF(1920, 0, 1920, 1080));
    f.input.setPointerLocation(QPointF(1909.3, 40.5));
    f.tracker.start();
    f.tick();
    ASSERT_EQ(f.tracker.events().size(), 1u);
    EXPECT_EQ(f.tracker.events()[0].x, -10);
    EXPECT_EQ(f.tracker.events()[0].y, 40);

    // Without any display, positions stay where the window system puts them.
    Fixture g;
    g.input.setFirstDisplayFrame(std::nullopt);
    g.input.setPointerLocation(QPointF(7.9, 3.2));
    g.tracker.start();
    g.tick();
    EXPECT_EQ(g.tracker.events()[0].x, 7);
    EXPECT_EQ(g.tracker.events()[0].y, 3);

    // No pointer on this screen: the tick records nothing.
    g.input.setPointerLocation(std::nullopt);
    g.cursor.setCursor(shape("xterm", QPointF(12, 12), QSizeF(24, 24), 2));
    g.tick();
    EXPECT_EQ(g.tracker.events().size(), 1u);
}

TEST(CursorTrackerTest, ClicksRecordButtonShapeAndPlaceWithoutTouchingTheThreshold)
{
    Fixture f;
    f.tracker.start();
    f.tick();
    f.cursor.setCursor(shape("hand2", QPointF(10, 2), QSizeF(32, 32), 3));
    f.input.setPointerLocation(QPointF(101, 201));
    f.input.press({ MouseButton::Left, false });
    f.input.press({ MouseButton::Right, false });
    f.input.press({ MouseButton::Other, true });
    ASSERT_EQ(f.tracker.events().size(), 4u);
    EXPECT_EQ(f.tracker.events()[1],
        (CursorEvent { "click", 0.017, 101, 201, std::string("left"), std::string("pointingHand") }));
    EXPECT_EQ(f.tracker.events()[2].button, "right");
    EXPECT_EQ(f.tracker.events()[3].button, "other");

    // The click did not move the threshold: the next tick compares with the
    // last move (and the shape changed, so it records).
    f.tick();
    ASSERT_EQ(f.tracker.events().size(), 5u);
    EXPECT_EQ(f.tracker.events()[4].type, "move");
    f.tick();
    EXPECT_EQ(f.tracker.events().size(), 5u);
}

TEST(CursorTrackerTest, WithoutPermissionOnlyClicksOnOwnWindowsCount)
{
    Fixture f;
    f.mayObserve = false;
    f.tracker.start();
    EXPECT_FALSE(f.tracker.hasAccessibilityPermission());
    f.input.press({ MouseButton::Left, false });
    EXPECT_TRUE(f.tracker.events().empty());
    f.input.press({ MouseButton::Left, true });
    ASSERT_EQ(f.tracker.events().size(), 1u);
    // Moves are sampled regardless.
    f.tick();
    EXPECT_EQ(f.tracker.events().size(), 2u);

    // The gate is asked at start.
    Fixture g;
    g.tracker.start();
    g.mayObserve = false;
    g.input.press({ MouseButton::Left, false });
    EXPECT_EQ(g.tracker.events().size(), 1u);
}

TEST(CursorTrackerTest, RecognisesShapesByNameThenByFingerprint)
{
    Fixture f;
    f.tracker.buildCursorTypeCache();
    ASSERT_EQ(f.tracker.cursorTypeCache().size(), 4u); // arrow, iBeam, pointingHand, crosshair: the theme's
    EXPECT_EQ(f.theme.lastRequestedPixelSize(), 24);

    struct Case {
        std::optional<CursorShape> shape;
        std::string expected;
    };
    const Case cases[] = {
        { std::nullopt, "arrow" }, // no cursor at all
        { shape("grabbing", QPointF(0, 0), QSizeF(5, 5)), "closedHand" }, // by name
        { shape("sb_v_double_arrow", QPointF(0, 0), QSizeF(5, 5)), "resizeUpDown" },
        { shape("", QPointF(4.9, 3.1), QSizeF(24.9, 23.1)), "arrow" }, // within a point
        { shape("", QPointF(5.0, 4), QSizeF(24, 24)), "custom" }, // a whole point off
        { shape("", QPointF(12, 12), QSizeF(24, 24)), "iBeam" }, // shared with crosshair
        { shape("my-own-cursor", QPointF(10, 2), QSizeF(32, 32)), "pointingHand" }, // unknown name, known image
        { shape("my-own-cursor", QPointF(1, 1), QSizeF(64, 64)), "custom" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        f.cursor.setCursor(c.shape);
        EXPECT_EQ(f.tracker.currentCursorType(), c.expected);
    }

    // Fingerprints are in points: at scale 2 a 48-pixel theme cursor is 24 points.
    Fixture hiDpi;
    FakeCursorTheme theme(48, 2.0);
    theme.add("left_ptr", QSize(48, 48), QPointF(8, 8));
    CursorTracker tracker(hiDpi.input, hiDpi.cursor, theme, hiDpi.clock, hiDpi.clock, [] { return true; });
    tracker.buildCursorTypeCache();
    ASSERT_EQ(tracker.cursorTypeCache().size(), 1u);
    EXPECT_EQ(tracker.cursorTypeCache()[0].imageSize, QSizeF(24, 24));
    EXPECT_EQ(tracker.cursorTypeCache()[0].hotSpot, QPointF(4, 4));
}
