/*
 * Tests the settings object that feeds the compositor. Edits go through the handle that lock()
 * returns, and snapshot() then gives the values and lists a render works from. The lists are kept
 * as they came in, and others are derived from them: moves with smoothed cursor types, enabled
 * clicks, and copies in time order. The remaining tests cover what an earlier snapshot keeps after
 * later edits, the frame rate against a hand-driven clock, and rescaling a snapshot to another
 * render width.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "CompositorTestSupport.h"
#include "Platform/System/Clock.h"

namespace {

std::vector<std::optional<std::string>> typesOf(const std::vector<TimelineCursorEvent>& events)
{
    std::vector<std::optional<std::string>> types;
    for (const auto& event : events)
        types.push_back(event.cursorType);
    return types;
}

// Works on anything iterable whose items have an id, such as a vector or a snapshot's list.
// Comparing ids shows which items are there and in what order, even when two have the same time.
std::vector<Uuid> idsOf(const auto& list)
{
    std::vector<Uuid> ids;
    for (const auto& item : list)
        ids.push_back(item.id);
    return ids;
}

TimelineKeystrokeEvent keystroke(double time, bool enabled = true)
{
    TimelineKeystrokeEvent event;
    event.id = Uuid::random();
    event.time = time;
    event.displayString = "K";
    event.enabled = enabled;
    return event;
}

} // namespace

TEST(ZoomClickCompositorConfigTest, CursorEventsSplitIntoMovesAndEnabledClicks)
{
    ZoomClickCompositorConfig config;
    TimelineCursorEvent disabledMove = moveEvent(0.5);
    disabledMove.enabled = false;
    // The type is compared with its case, so "Click" is not a click and lands among the moves.
    TimelineCursorEvent otherCase = clickEvent(0.7);
    otherCase.type = "Click";
    const std::vector<TimelineCursorEvent> events { moveEvent(0.0), clickEvent(0.2), clickEvent(0.3, 0, 0, false),
        disabledMove, otherCase, clickEvent(0.9) };
    {
        auto fields = config.lock();
        fields->setCursorEvents(events);
        EXPECT_EQ(fields->cursorEvents().items(), events);
        // By index: 0 is a move, 3 the disabled move and 4 the "Click" event. Index 2, the
        // disabled click, is in neither derived list and stays only in cursorEvents().
        EXPECT_EQ(idsOf(fields->moveEvents()), (std::vector { events[0].id, events[3].id, events[4].id }));
        EXPECT_EQ(idsOf(fields->clickEvents()), (std::vector { events[1].id, events[5].id }));
    }
    // An empty list has to clear the derived lists as well, or moves and clicks of the old events
    // would linger in the snapshot.
    config.lock()->setCursorEvents({});
    const CompositorSnapshot snapshot = config.snapshot();
    EXPECT_TRUE(snapshot.cursorEvents.empty());
    EXPECT_TRUE(snapshot.moveEvents.empty());
    EXPECT_TRUE(snapshot.clickEvents.empty());
}

// A run is a stretch of neighbouring events of one type. It lasts from its first event to the
// first event of the next run, and an inner run shorter than 0.5 s takes the type of the kept run
// before it. The first and last runs stay as they are, however short.
TEST(ZoomClickCompositorConfigTest, SmoothCursorTypesRemovesOnlyShortInnerRuns)
{
    using Types = std::vector<std::optional<std::string>>;
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::optional<std::string>>> events;
        Types expected;
    };
    const std::optional<std::string> none;
    // In the first case the iBeam run lasts from 1.8 to 2.0, only 0.2 s, and becomes arrow. In the
    // case of exactly 0.5 s it lasts from 1.0 to 1.5 and stays, so the limit itself counts as long
    // enough.
    const Case cases[] = {
        { "one short inner flicker",
            { { 0, "arrow" }, { 1, "arrow" }, { 1.8, "iBeam" }, { 2.0, "arrow" }, { 3, "arrow" } },
            { "arrow", "arrow", "arrow", "arrow", "arrow" } },
        { "short first run stays", { { 0, "iBeam" }, { 0.1, "arrow" }, { 1.0, "arrow" }, { 2.0, "pointingHand" } },
            { "iBeam", "arrow", "arrow", "pointingHand" } },
        { "short last run stays",
            { { 0, "arrow" }, { 1, "pointingHand" }, { 1.6, "pointingHand" }, { 2.0, "iBeam" }, { 2.05, "iBeam" } },
            { "arrow", "pointingHand", "pointingHand", "iBeam", "iBeam" } },
        { "consecutive short runs take the last long type",
            { { 0, "arrow" }, { 0.5, "arrow" }, { 1.0, "iBeam" }, { 1.1, "pointingHand" }, { 1.2, "pointingHand" },
                { 1.3, "text" }, { 2, "text" } },
            { "arrow", "arrow", "arrow", "arrow", "arrow", "text", "text" } },
        { "two runs are never touched", { { 0, "arrow" }, { 0.1, "iBeam" }, { 0.2, "iBeam" } },
            { "arrow", "iBeam", "iBeam" } },
        { "two events are never touched", { { 0, "arrow" }, { 0.1, "iBeam" } }, { "arrow", "iBeam" } },
        { "a run of exactly 0.5 s keeps its type",
            { { 0, "arrow" }, { 1.0, "iBeam" }, { 1.5, "arrow" }, { 3, "arrow" } },
            { "arrow", "iBeam", "arrow", "arrow" } },
        { "untyped flicker between hands gets the hand",
            { { 0, "pointingHand" }, { 1, "pointingHand" }, { 1.2, none }, { 1.3, none }, { 1.4, "pointingHand" },
                { 3, "pointingHand" } },
            { "pointingHand", "pointingHand", "pointingHand", "pointingHand", "pointingHand", "pointingHand" } },
        { "untyped events of kept runs stay untyped",
            { { 0, none }, { 1, none }, { 1.5, "pointingHand" }, { 2.5, "pointingHand" }, { 3, none } },
            { none, none, "pointingHand", "pointingHand", none } },
        { "a short run after a flicker follows the long run before both",
            { { 0, "arrow" }, { 1, "iBeam" }, { 1.2, "arrow" }, { 1.3, "pointingHand" }, { 3, "iBeam" } },
            { "arrow", "arrow", "arrow", "pointingHand", "iBeam" } },
    };
    for (const Case& c : cases) {
        std::vector<TimelineCursorEvent> events;
        for (const auto& [time, type] : c.events)
            events.push_back(moveEvent(time, 1, 2, type));
        const auto smoothed = ZoomClickCompositorConfig::smoothCursorTypes(events);
        EXPECT_EQ(typesOf(smoothed), c.expected) << c.name;
        // Stops the test on a size mismatch, since the loop below indexes both lists by the size
        // of one.
        ASSERT_EQ(smoothed.size(), events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(smoothed[i].id, events[i].id) << c.name;
            EXPECT_EQ(smoothed[i].time, events[i].time) << c.name;
        }
    }
}

TEST(ZoomClickCompositorConfigTest, MoveEventsAreSmoothed)
{
    ZoomClickCompositorConfig config;
    // The click at 1.1 is not a move, so four events remain. Their iBeam run lasts 0.2 s, from 1.8
    // to 2, and is replaced by arrow.
    config.lock()->setCursorEvents({ moveEvent(0, 0, 0, "arrow"), moveEvent(1, 0, 0, "arrow"), clickEvent(1.1),
        moveEvent(1.8, 0, 0, "iBeam"), moveEvent(2, 0, 0, "arrow") });
    EXPECT_EQ(typesOf(config.snapshot().moveEvents), (std::vector<std::optional<std::string>>(4, "arrow")));
}

TEST(ZoomClickCompositorConfigTest, SortedCopiesAreStableAndKeystrokesFiltered)
{
    ZoomClickCompositorConfig config;
    // Indexes 1 and 3 share time 1 and show whether equal times keep their order; index 2 between
    // them is disabled and has to drop out.
    const std::vector keystrokes { keystroke(2), keystroke(1), keystroke(1, false), keystroke(1), keystroke(0.5) };
    TimelineAnnotation a1, a2, a3;
    a1.id = Uuid::random(), a1.start = 3;
    a2.id = Uuid::random(), a2.start = 1;
    a3.id = Uuid::random(), a3.start = 1;
    TimelineSubtitle s1, s2;
    s1.id = Uuid::random(), s1.start = 5;
    s2.id = Uuid::random(), s2.start = 4;
    TimelineCameraPiPEvent c1, c2, c3;
    c1.id = Uuid::random(), c1.time = 2;
    c2.id = Uuid::random(), c2.time = 2;
    c3.id = Uuid::random(), c3.time = 0;
    {
        auto fields = config.lock();
        fields->setKeystrokeEvents(keystrokes);
        fields->setAnnotations({ a1, a2, a3 });
        fields->setSubtitles({ s1, s2 });
        fields->setCameraPiPEvents({ c1, c2, c3 });
        // The editable lists keep the order they were set in and still count the disabled
        // keystroke; sorting and filtering show in the snapshot.
        EXPECT_EQ(fields->keystrokeEvents().size(), 5u);
        EXPECT_EQ(idsOf(fields->annotations()), (std::vector { a1.id, a2.id, a3.id }));
    }
    const CompositorSnapshot snapshot = config.snapshot();
    EXPECT_EQ(idsOf(snapshot.sortedKeystrokeEvents),
        (std::vector { keystrokes[4].id, keystrokes[1].id, keystrokes[3].id, keystrokes[0].id }));
    EXPECT_EQ(idsOf(snapshot.sortedAnnotations), (std::vector { a2.id, a3.id, a1.id }));
    EXPECT_EQ(idsOf(snapshot.sortedSubtitles), (std::vector { s2.id, s1.id }));
    EXPECT_EQ(idsOf(snapshot.sortedCameraPiPEvents), (std::vector { c3.id, c1.id, c2.id }));
}

TEST(ZoomClickCompositorConfigTest, SnapshotSharesListsAndKeepsWhatItSaw)
{
    ZoomClickCompositorConfig config;
    {
        auto fields = config.lock();
        fields->screenSize = { 2880, 1800 };
        fields->setCursorEvents({ moveEvent(0), clickEvent(1) });
        fields->setZoomRanges({ zoomRange(1, 2) });
        fields->keystrokeOverlayPosition = { 0.3, 0.7 };
        fields->selectedZoomRangeId = Uuid::random();
    }
    const CompositorSnapshot first = config.snapshot();
    const CompositorSnapshot second = config.snapshot();
    EXPECT_EQ(first.cursorSpaceSize, (Size { 2880, 1800 })); // falls back to the screen size
    EXPECT_EQ(first.keystrokeOverlayPosition, (Point { 0.3, 0.7 }));
    EXPECT_EQ(first.renderScale, 1.0);
    // No list was set between the two snapshots, so both refer to the same storage instead of
    // holding a copy each.
    EXPECT_TRUE(first.moveEvents.sharesStorageWith(second.moveEvents));
    EXPECT_TRUE(first.zoomRanges.sharesStorageWith(second.zoomRanges));

    {
        auto fields = config.lock();
        fields->cursorSpaceSize = { 1440, 900 };
        fields->setCursorEvents({});
    }
    // The first snapshot still has its move and click although the config's list is now empty:
    // setting a list must not alter storage that earlier snapshots share.
    EXPECT_EQ(first.cursorEvents.size(), 2u);
    EXPECT_EQ(first.clickEvents.size(), 1u);
    EXPECT_EQ(config.snapshot().cursorSpaceSize, (Size { 1440, 900 }));
}

TEST(ZoomClickCompositorConfigTest, EachCompositionHasItsOwnSettings)
{
    // The editor's player and an export run each own a config; writes to one
    // never reach the other's compositor.
    const auto editor = std::make_shared<ZoomClickCompositorConfig>();
    const auto exporter = std::make_shared<ZoomClickCompositorConfig>();
    {
        auto fields = editor->lock();
        fields->setZoomRanges({ zoomRange(0, 4) });
        fields->background.value = ScreenBackground::SolidColor { 1, 0, 0 };
    }
    const CompositorSnapshot exported = exporter->snapshot();
    EXPECT_TRUE(exported.zoomRanges.empty());
    EXPECT_EQ(exported.background, ScreenBackground {});
    EXPECT_EQ(editor->snapshot().zoomRanges.size(), 1u);
}

TEST(ZoomClickCompositorConfigTest, RecordFrameMeasuresWholeSecondWindows)
{
    ManualClock clock;
    clock.advance(5000); // the media clock is far from 0 at launch
    ZoomClickCompositorConfig config(clock);

    // The first frame already ends a window, one that reaches back thousands of seconds: one frame
    // in 5000 s is 0.0002 per second, within the bounds below.
    config.recordFrame();
    const double first = config.lock()->currentFPS();
    EXPECT_GT(first, 0.0);
    EXPECT_LT(first, 0.001);

    const double windowStart = clock.monotonicSeconds();
    double changedAt = -1;
    // Seventy frames are 70 / 60 = 1.17 s, enough for one whole window to close.
    for (int frame = 1; frame <= 70 && changedAt < 0; ++frame) {
        clock.advance(1.0 / 60.0);
        config.recordFrame();
        if (config.lock()->currentFPS() != first)
            changedAt = clock.monotonicSeconds() - windowStart;
    }
    ASSERT_GT(changedAt, 0);
    EXPECT_GE(changedAt, 1.0);
    // Sixty steps of 1 / 60 can add up to slightly less than 1, and then frame 61 closes the
    // window at about 1.017 s. One and a half frames of allowance, up to 1.025 s, cover that.
    EXPECT_LT(changedAt, 1.0 + 1.5 / 60.0);
    EXPECT_NEAR(config.lock()->currentFPS(), 60.0, 1.0);
}

TEST(ZoomClickCompositorConfigTest, ScaledSnapshotFollowsTheRenderWidth)
{
    CompositorSnapshot s;
    s.outputSize = { 1920, 1080 };
    s.screenRect = { { 192, 108 }, { 1536, 864 } };
    s.screenSize = { 1536, 864 };
    s.cameraSize = { 1280, 720 };
    s.cameraStyling.cornerRadius = 12;
    s.screenCornerRadius = 30;
    s.screenShadowRadius = 15;
    s.screenShadowOpacity = 0.4;
    s.cursorSpaceSize = { 1440, 900 };
    s.cursorScale = 2.0;
    s.selectedAnnotationId = Uuid::random();
    s.selectedZoomRangeId = Uuid::random();
    s.zoomTargetLiveOverride = Point { 0.2, 0.2 };

    // The factor is 1280 / 1920 = 2 / 3: the 1536 wide screen becomes 1024 and the corner radius
    // of 30 becomes 20.
    const CompositorSnapshot scaled = s.scaled({ 1280, 720 });
    const double third = 2.0 / 3.0;
    EXPECT_DOUBLE_EQ(scaled.renderScale, third);
    EXPECT_DOUBLE_EQ(scaled.screenRect.origin.x, 128);
    EXPECT_DOUBLE_EQ(scaled.screenRect.origin.y, 72);
    EXPECT_DOUBLE_EQ(scaled.screenRect.size.width, 1024);
    EXPECT_DOUBLE_EQ(scaled.screenRect.size.height, 576);
    EXPECT_EQ(scaled.outputSize, (Size { 1280, 720 }));
    EXPECT_DOUBLE_EQ(scaled.screenSize.width, 1024);
    EXPECT_DOUBLE_EQ(scaled.cameraSize.height, 480);
    EXPECT_DOUBLE_EQ(scaled.cameraStyling.cornerRadius, 8);
    EXPECT_DOUBLE_EQ(scaled.screenCornerRadius, 20);
    EXPECT_DOUBLE_EQ(scaled.screenShadowRadius, 10);
    // Opacity and cursor scale are ratios, and the cursor space is not measured in output pixels,
    // so the factor leaves them alone.
    EXPECT_EQ(scaled.screenShadowOpacity, 0.4);
    EXPECT_EQ(scaled.cursorSpaceSize, s.cursorSpaceSize);
    EXPECT_EQ(scaled.cursorScale, 2.0);
    EXPECT_FALSE(scaled.selectedAnnotationId);
    EXPECT_FALSE(scaled.selectedZoomRangeId);
    EXPECT_FALSE(scaled.zoomTargetLiveOverride);

    // Only the width ratio counts.
    const CompositorSnapshot half = s.scaled({ 960, 1080 });
    // 960 / 1920 is 0.5 although the height stays 1080; a height ratio would have given 1.
    EXPECT_EQ(half.renderScale, 0.5);
    EXPECT_EQ(half.screenRect, (Rect { { 96, 54 }, { 768, 432 } }));

    // A negative rectangle size comes out positive.
    CompositorSnapshot flipped = s;
    // Only the sign of the size is dropped. The origin stays at 192 * 0.5 = 96; moving it to the
    // opposite corner would have given (192 - 1536) * 0.5 = -672.
    flipped.screenRect = { { 192, 108 }, { -1536, -864 } };
    EXPECT_EQ(flipped.scaled({ 960, 540 }).screenRect, (Rect { { 96, 54 }, { 768, 432 } }));

    for (const Size unchanged : { Size { 1920, 1080 } }) {
        const CompositorSnapshot same = s.scaled(unchanged);
        EXPECT_EQ(same.renderScale, 1.0);
        EXPECT_EQ(same.screenRect, s.screenRect);
        EXPECT_EQ(same.selectedAnnotationId, s.selectedAnnotationId);
    }
    CompositorSnapshot unknown = s;
    // Without an output width there is no ratio to take, so the snapshot stays as it is: scale 1,
    // the size still zero and the live target kept.
    unknown.outputSize = { 0, 0 };
    const CompositorSnapshot kept = unknown.scaled({ 1280, 720 });
    EXPECT_EQ(kept.renderScale, 1.0);
    EXPECT_EQ(kept.outputSize, (Size { 0, 0 }));
    EXPECT_TRUE(kept.zoomTargetLiveOverride);
}
