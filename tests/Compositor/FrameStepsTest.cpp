// The pure steps of a composed frame, each from a snapshot and a time (and
// what the steps before it gave) to its value: the cursor, the zoom, the click
// indicator, the cursor's placement, the camera bubble and the face it
// follows, the annotation records and the zoom-target marker.
#include <vector>

#include <gtest/gtest.h>

#include "Compositor/FrameSteps.h"
#include "CompositorTestSupport.h"

namespace {

// A 1000 x 500 cursor space drawn 1:1 at (100, 50) of the frame.
CompositorSnapshot plainSnapshot()
{
    // With equal sizes the mapping only shifts and flips: x becomes 100 + x and y becomes 550 - y,
    // so (500, 250) lands on (600, 300). The expected centres below rest on this.
    CompositorSnapshot s;
    s.screenSize = { 1000, 500 };
    s.cursorSpaceSize = { 1000, 500 };
    s.screenRect = { { 100, 50 }, { 1000, 500 } };
    return s;
}

// Copies the snapshot's spaces and leaves the zoom fields at their defaults, which gives an
// unzoomed mapping without going through frameZoom.
FrameMapping plainMapping(const CompositorSnapshot& s)
{
    FrameMapping m;
    m.cursorSpaceSize = s.cursorSpaceSize;
    m.screenRect = s.screenRect;
    m.cropRect = s.cropRect;
    return m;
}

// The curve shapes the segment that leaves this keyframe, not the one that arrives at it. Without
// one, that segment uses the default curve.
TimelineCameraPiPEvent keyframe(double time, double x, double y, std::optional<EasingCurve> curve = std::nullopt)
{
    TimelineCameraPiPEvent event;
    event.id = Uuid::random();
    event.time = time;
    event.x = x;
    event.y = y;
    event.outCurve = curve;
    return event;
}

// The default span of 0 to 10 s keeps the tests' time of 1.0 clear of the fades at both ends, so
// such an annotation is fully opaque unless a test narrows its span.
TimelineAnnotation shown(AnnotationShape shape, double start = 0, double end = 10)
{
    TimelineAnnotation a;
    a.id = Uuid::random();
    a.shape = shape;
    a.start = start;
    a.end = end;
    return a;
}

} // namespace

TEST(FrameStepsTest, TheCursorIsFoundWhenItIsDrawnOrAZoomMayFollowIt)
{
    struct Case {
        const char* what;
        bool showCursor, applyZoom, withMoves;
        std::optional<Point> expected;
    };
    const Case cases[] = {
        { "shown", true, false, true, Point { 150, 75 } },
        { "hidden, but a zoom may follow it", false, true, true, Point { 150, 75 } },
        { "hidden and no zoom", false, false, true, std::nullopt },
        { "no move events", true, true, false, std::nullopt },
    };
    for (const Case& c : cases) {
        CompositorSnapshot s = plainSnapshot();
        s.showCursor = c.showCursor;
        s.applyZoom = c.applyZoom;
        if (c.withMoves)
            s.moveEvents = SharedList(std::vector { moveEvent(1, 100, 50, "iBeam"), moveEvent(2, 200, 100, "arrow") });
        // The time 1.5 lies halfway between the two moves, so the position is the mean of (100,
        // 50) and (200, 100), that is (150, 75). The type cannot be blended and has to come from
        // one of the events.
        const std::optional<FrameCursor> cursor = frameCursor(1.5, s);
        // A failed ASSERT leaves the whole test, so the dereferences below are reached only when
        // both sides hold a value or both are empty.
        ASSERT_EQ(cursor.has_value(), c.expected.has_value()) << c.what;
        if (cursor) {
            EXPECT_EQ(cursor->position, *c.expected) << c.what;
            EXPECT_EQ(cursor->type, "iBeam") << c.what; // the earlier event's
        }
    }
}

TEST(FrameStepsTest, TheZoomGivesItsProgressAndTheMappingOfRecordedPoints)
{
    struct Case {
        const char* what;
        // The rows fill this in order with whether the zoom is active, its full scale, its current
        // scale, its centre and one more point, which no expected value here uses.
        ZoomFocus::Frame focus;
        bool applyZoom;
        double parallax;
        // Progress is the share of the way from 1 to the full scale: (1.5 - 1) / (2 - 1) = 0.5.
        // With a full scale of 1 that divisor would be zero, so the progress is 0.
        double scale, progress;
        std::optional<Point> mappedCentre;
        // A parallax of zero leaves the slack empty instead of setting it to zero; edgeClamp gives
        // the same plain limit for both.
        std::optional<double> slack;
    };
    const Case cases[] = {
        { "no zoom", {}, true, 0, 1.0, 0.0, std::nullopt, std::nullopt },
        { "half way to 2x", { true, 2.0, 1.5, Point { 0.3, 0.4 }, Point { 400, 300 } }, true, 0, 1.5, 0.5,
            Point { 0.3, 0.4 }, std::nullopt },
        { "fully in, with parallax", { true, 3.0, 3.0, Point { 0.5, 0.5 }, Point { 600, 300 } }, true, 0.25, 3.0, 1.0,
            Point { 0.5, 0.5 }, 0.25 },
        { "a full scale of 1 has no progress", { true, 1.0, 1.0, Point { 0.5, 0.5 }, Point { 600, 300 } }, true, 0, 1.0,
            0.0, Point { 0.5, 0.5 }, std::nullopt },
        // The spring's centre of an inactive frame is not used.
        { "inactive", { false, 2.0, 1.5, Point { 0.3, 0.4 }, std::nullopt }, true, 0, 1.0, 0.0, std::nullopt,
            std::nullopt },
        { "zoom off", {}, false, 0, 1.0, 0.0, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        CompositorSnapshot s = plainSnapshot();
        // A crop other than the whole screen shows that frameZoom really passes the snapshot's
        // crop on to the mapping.
        s.cropRect = { { 0.1, 0.1 }, { 0.8, 0.8 } };
        s.applyZoom = c.applyZoom;
        s.parallaxAmount = c.parallax;
        const FrameZoom zoom = frameZoom(c.focus, s);
        EXPECT_EQ(zoom.scale, c.scale) << c.what;
        EXPECT_EQ(zoom.progress, c.progress) << c.what;
        EXPECT_EQ(zoom.mapping.zoomScale, c.scale) << c.what;
        EXPECT_EQ(zoom.mapping.zoomCenter, c.mappedCentre) << c.what;
        // The mapping repeats the snapshot's switch even when no zoom is active. In those rows the
        // scale of 1 and the missing centre are what keep framePoint from zooming.
        EXPECT_EQ(zoom.mapping.zoomEnabled, c.applyZoom) << c.what;
        EXPECT_EQ(zoom.mapping.slack, c.slack) << c.what;
        EXPECT_EQ(zoom.mapping.cropRect, s.cropRect) << c.what;
        EXPECT_EQ(zoom.mapping.screenRect, s.screenRect) << c.what;
        EXPECT_EQ(zoom.mapping.cursorSpaceSize, s.cursorSpaceSize) << c.what;
    }
}

TEST(FrameStepsTest, RecentClickIsTheLastInTheLastThreeTenths)
{
    CompositorSnapshot snapshot;
    std::vector<TimelineCursorEvent> clicks;
    for (double time : { 1.0, 1.2, 2.0 })
        clicks.push_back(clickEvent(time));
    snapshot.clickEvents = SharedList(clicks);
    // Both 1.0 and 1.2 lie within the last 0.3 s here, and the later one wins.
    EXPECT_DOUBLE_EQ(recentClick(1.25, snapshot)->time, 1.2);
    // The window includes its far end. In doubles 1.5 - 1.2 comes out slightly above 0.3, so a
    // plain comparison of the click's age with 0.3 would lose this click.
    EXPECT_DOUBLE_EQ(recentClick(1.5, snapshot)->time, 1.2);
    // By now 1.2 is too old, and 2.0 is still to come: a click later than the asked time does not
    // count.
    EXPECT_FALSE(recentClick(1.51, snapshot));
    EXPECT_FALSE(recentClick(0.9, snapshot));
}

TEST(FrameStepsTest, TheClickIndicatorGrowsAndFadesForThreeTenthsAfterAClick)
{
    struct Case {
        const char* what;
        double t;
        double frameWidth;
        bool indicatorsOn;
        Size cursorSpace;
        // The base is 20 at a frame width of 1920 and grows with the width, so 3840 gives 40. It
        // then grows by half of the progress used up: at 1.15 the progress is 0.5 and the size 20
        // * (1 + 0.5 * 0.5) = 25. Unlike recentClick, whose window includes its end, the indicator
        // is already gone at 0.3 s.
        std::optional<double> size; // none: no indicator
        double progress;
    };
    const Case cases[] = {
        { "at the click: the base size", 1.0, 1920, true, { 1000, 500 }, 20.0, 1.0 },
        { "half way: a quarter larger", 1.15, 1920, true, { 1000, 500 }, 25.0, 0.5 },
        { "the base size follows the frame's width", 1.0, 3840, true, { 1000, 500 }, 40.0, 1.0 },
        { "gone 0.3 s after", 1.3, 1920, true, { 1000, 500 }, std::nullopt, 0 },
        { "before the click", 0.9, 1920, true, { 1000, 500 }, std::nullopt, 0 },
        { "indicators off", 1.0, 1920, false, { 1000, 500 }, std::nullopt, 0 },
        { "no cursor space", 1.0, 1920, true, { 1000, 0 }, std::nullopt, 0 },
    };
    for (const Case& c : cases) {
        CompositorSnapshot s = plainSnapshot();
        s.clickIndicatorScale = 1;
        s.applyClickIndicators = c.indicatorsOn;
        s.cursorSpaceSize = c.cursorSpace;
        s.clickEvents = SharedList(std::vector { clickEvent(1.0, 500, 250) });
        // The mapping comes from a fresh snapshot, not from the changed one. The row without a
        // cursor space therefore tests the check on the snapshot's own size, with a mapping that
        // is still usable.
        const auto click = clickIndicator(c.t, s, c.frameWidth, plainMapping(plainSnapshot()));
        ASSERT_EQ(click.has_value(), c.size.has_value()) << c.what;
        // The ASSERT above has shown that a missing indicator was expected, so there is nothing
        // more to compare in this row.
        if (!click)
            continue;
        EXPECT_NEAR(click->size, *c.size, 1e-9) << c.what;
        EXPECT_NEAR(click->outerRadius, 0.5 * *c.size, 1e-9) << c.what;
        EXPECT_NEAR(click->progress, c.progress, 1e-9) << c.what;
        EXPECT_EQ(click->center, (Point { 600, 300 })) << c.what;
    }

    // Without clicks in the snapshot, none; through a zoom the centre goes
    // where the zoomed screen puts the click.
    CompositorSnapshot s = plainSnapshot();
    s.clickIndicatorScale = 1;
    EXPECT_FALSE(clickIndicator(1.0, s, 1920, plainMapping(s)));
    s.clickEvents = SharedList(std::vector { clickEvent(1.0, 250, 125) });
    FrameMapping zoomed = plainMapping(s);
    zoomed.zoomEnabled = true;
    zoomed.zoomScale = 2;
    zoomed.zoomCenter = Point { 0.5, 0.5 };
    EXPECT_EQ(clickIndicator(1.0, s, 1920, zoomed)->center, framePoint({ 250, 125 }, zoomed));
    // Unzoomed, the click is at (350, 425), which is 250 left of and 125 above the middle (600,
    // 300). Doubled, that gives 600 - 500 and 300 + 250. The fixed numbers also hold framePoint
    // itself to account, which the line before cannot do.
    EXPECT_EQ(clickIndicator(1.0, s, 1920, zoomed)->center, (Point { 100, 550 }));
}

TEST(FrameStepsTest, TheCursorIsSqueezedByAClickAndGrowsByHalfTheZoom)
{
    // The hot spot is given as a share of the image, a quarter across and half way down, so it has
    // to be scaled along with the drawn size.
    const CursorImageCache::CachedCursor image { QPointF(0.25, 0.5), QSizeF(16, 32), QSizeF(16, 32) };
    const FrameCursor cursor { { 500, 250 }, "arrow" };
    const ZoomFocus::Frame fullyZoomed { true, 3.0, 3.0, Point { 0.5, 0.5 }, Point { 600, 300 } };
    struct Case {
        const char* what;
        double t;
        ZoomFocus::Frame focus;
        bool applyZoom;
        Size screenSize;
        // The width is 16 times the cursor scale of 2, times the screen's size over the cursor
        // space's, times the squeeze, times the zoom's growth. A 3x zoom adds half of its extra
        // scale: 1 + (3 - 1) / 2 = 2, so 32 becomes 64.
        double width; // drawn width; the height is twice it
    };
    const Case cases[] = {
        { "plain: the cursor scale", 0.5, {}, true, { 1000, 500 }, 32 },
        // An image recorded in a cursor space half the screen's size.
        { "screen twice the cursor space", 0.5, {}, true, { 2000, 1000 }, 64 },
        { "at the bottom of a click's squeeze", 1.08, {}, true, { 1000, 500 }, 32 * 0.8 },
        { "a 3x zoom grows it 2x", 0.5, fullyZoomed, true, { 1000, 500 }, 64 },
        { "zoom off: no growth", 0.5, fullyZoomed, false, { 1000, 500 }, 32 },
    };
    for (const Case& c : cases) {
        CompositorSnapshot s = plainSnapshot();
        s.screenSize = c.screenSize;
        s.cursorScale = 2;
        s.applyZoom = c.applyZoom;
        // The click is at 1.0, so the rows at 0.5 come before it and stay unsqueezed, while 1.08
        // is 0.08 s into the squeeze, where the factor is 0.8.
        s.cursorEvents = SharedList(std::vector { moveEvent(0, 500, 250, "arrow"), clickEvent(1.0, 500, 250) });
        s.clickEvents = SharedList(std::vector { clickEvent(1.0, 500, 250) });
        // The zoom has to be worked out first: cursorPlacement takes both the growth and the
        // mapping for the position from it.
        const FrameZoom zoom = frameZoom(c.focus, s);
        const auto placed = cursorPlacement(c.t, s, cursor, zoom, image);
        ASSERT_TRUE(placed) << c.what;
        EXPECT_NEAR(placed->size.width, c.width, 1e-9) << c.what;
        EXPECT_NEAR(placed->size.height, 2 * c.width, 1e-9) << c.what;
        EXPECT_NEAR(placed->hotSpot.x, 0.25 * c.width, 1e-9) << c.what;
        // Half of a height that is twice the width is the width itself.
        EXPECT_NEAR(placed->hotSpot.y, c.width, 1e-9) << c.what;
        EXPECT_EQ(placed->position, framePoint(cursor.position, zoom.mapping)) << c.what;
    }

    // No cursor: hidden, none recorded, none at t, no cursor space to place
    // it in; or it would be drawn but has no image.
    struct Missing {
        const char* what;
        // Each row but the last switches off a single condition, so a check that was dropped would
        // show up in its own row.
        bool showCursor, recorded, atT, cursorSpace;
        bool draws;
    };
    const Missing missing[] = {
        { "hidden", false, true, true, true, false },
        { "no cursor events", true, false, true, true, false },
        { "no cursor at t", true, true, false, true, false },
        { "no cursor space", true, true, true, false, false },
        { "no image", true, true, true, true, true },
    };
    for (const Missing& m : missing) {
        CompositorSnapshot s = plainSnapshot();
        s.showCursor = m.showCursor;
        if (m.recorded)
            s.cursorEvents = SharedList(std::vector { moveEvent(0, 500, 250, "arrow") });
        if (!m.cursorSpace)
            s.cursorSpaceSize = { 0, 500 };
        const std::optional<FrameCursor> at = m.atT ? std::optional(cursor) : std::nullopt;
        // drawsCursor answers without being given an image, so it says yes in the last row
        // although nothing can be placed there.
        EXPECT_EQ(drawsCursor(s, at), m.draws) << m.what;
        // Rows that should fail for another reason do get an image; otherwise its absence alone
        // would explain the empty placement.
        const auto imageIfAny = m.draws ? std::nullopt : std::optional(image);
        EXPECT_FALSE(cursorPlacement(0.5, s, at, frameZoom({}, s), imageIfAny)) << m.what;
    }
}

TEST(FrameStepsTest, CameraPositionFollowsItsKeyframes)
{
    CompositorSnapshot snapshot;
    // Without keyframes there is no position, which leaves the bubble to its corner.
    EXPECT_FALSE(cameraPosition(1.0, snapshot));
    // Control points on the diagonal make the easing linear, so 1.5 gives the plain mean of the
    // first two keyframes, (0.4, 0.5). The keyframe at 2.0 has no curve; a linear one would reach
    // 0.6 + 0.1 * 0.3 = 0.63 at 2.1, which is the bound used below.
    const EasingCurve linear { 0, 0, 1, 1 };
    snapshot.sortedCameraPiPEvents
        = SharedList(std::vector { keyframe(1.0, 0.2, 0.2, linear), keyframe(2.0, 0.6, 0.8), keyframe(3.0, 0.9, 0.9) });
    // Before the first keyframe its position already holds, and after the last one that position
    // stays; nothing is extrapolated.
    EXPECT_EQ(cameraPosition(0.5, snapshot), (Point { 0.2, 0.2 }));
    const Point middle = *cameraPosition(1.5, snapshot);
    EXPECT_NEAR(middle.x, 0.4, 1e-9);
    EXPECT_NEAR(middle.y, 0.5, 1e-9);
    // The second segment eases with the default curve: slower than linear at first.
    EXPECT_LT(cameraPosition(2.1, snapshot)->x, 0.63);
    EXPECT_EQ(cameraPosition(4.0, snapshot), (Point { 0.9, 0.9 }));
}

TEST(FrameStepsTest, TheCameraBubbleIsLaidOutOnlyForAShownCamera)
{
    struct Case {
        const char* what;
        bool hasCamera, muted;
        // Only the margin is scaled: 20 * 0.5 = 10 puts the bubble at x = 1920 - 10 - 384 = 1526.
        // Its size is a share of the frame's width and stays 384 x 216.
        double renderScale;
        bool keyframed;
        std::optional<Rect> bubble;
    };
    // A 1920 x 1080 frame, a 20 % wide bubble of a 16:9 camera: 384 x 216.
    const Case cases[] = {
        { "in its corner", true, false, 1.0, false, Rect { { 1516, 20 }, { 384, 216 } } },
        { "the margin follows the render scale", true, false, 0.5, false, Rect { { 1526, 10 }, { 384, 216 } } },
        { "at its keyframe", true, false, 1.0, true, Rect { { 768, 432 }, { 384, 216 } } },
        { "muted", true, true, 1.0, false, std::nullopt },
        { "no camera", false, false, 1.0, false, std::nullopt },
    };
    for (const Case& c : cases) {
        CompositorSnapshot s;
        s.hasCamera = c.hasCamera;
        s.isCameraMuted = c.muted;
        s.cameraSize = { 1280, 720 };
        s.cameraPiPCorner = CameraPiPCorner::bottomRight;
        s.cameraStyling.maskShape = CameraMaskShape::roundedRect;
        s.cameraStyling.sizePercent = 20;
        // The keyframe at 0 still holds at the asked time of 1.0 and wins over the corner. Centred
        // on (960, 540), a bubble of 384 x 216 starts at (768, 432).
        if (c.keyframed)
            s.sortedCameraPiPEvents = SharedList(std::vector { keyframe(0, 0.5, 0.5) });
        const auto bubble = cameraBubble(1.0, s, { 1920, 1080, c.renderScale });
        // cameraShown and cameraBubble have to agree in every row: a camera that is shown has a
        // bubble, and one that is not has none.
        EXPECT_EQ(cameraShown(s), c.bubble.has_value()) << c.what;
        ASSERT_EQ(bubble.has_value(), c.bubble.has_value()) << c.what;
        if (bubble) {
            EXPECT_TRUE(rectNear(bubble->bubbleRect, *c.bubble)) << c.what;
        }
    }
}

TEST(FrameStepsTest, TheFollowedFaceMovesAStepTowardsThePersonWhileTheBackgroundIsTreated)
{
    // A 16 x 16 mask lit at one pixel on the sampling grid: its centre is (0.75, 0.25).
    const int side = 16;
    std::vector<std::uint8_t> pixels(4 * side * side, 0);
    // This is row 4, column 12, and the red byte, the one maskCentroid reads. 12 / 16 and 4 / 16
    // give the centre.
    pixels[4 * (4 * side + 12) + 2] = 255;
    const PixelBufferView mask { pixels.data(), side, side, std::size_t(4 * side) };
    const Point previous { 0.5, 0.5 };
    // One call covers 0.15 of the distance to the mask's centre: 0.25 to the right and 0.25 up
    // from the middle gives (0.5375, 0.4625). Moving only part of the way keeps the framing from
    // jumping with each new mask.
    const Point step { 0.5 + 0.15 * 0.25, 0.5 - 0.15 * 0.25 };
    struct Case {
        const char* what;
        bool withMask, muted;
        CameraBackgroundMode mode;
        // An unset value counts as on; only an explicit false turns the following off.
        std::optional<bool> autoFrameFace;
        Point expected;
    };
    const Case cases[] = {
        { "blurred, faces followed by default", true, false, CameraBackgroundMode::blur, std::nullopt, step },
        { "transparent", true, false, CameraBackgroundMode::transparent, true, step },
        { "no mask", false, false, CameraBackgroundMode::blur, true, { 0.5, 0.5 } },
        { "no background treatment", true, false, CameraBackgroundMode::none, true, { 0.5, 0.5 } },
        { "faces not followed", true, false, CameraBackgroundMode::blur, false, { 0.5, 0.5 } },
        { "muted camera", true, true, CameraBackgroundMode::blur, true, { 0.5, 0.5 } },
    };
    for (const Case& c : cases) {
        CompositorSnapshot s;
        s.hasCamera = true;
        s.isCameraMuted = c.muted;
        s.cameraStyling.backgroundMode = c.mode;
        s.cameraStyling.autoFrameFace = c.autoFrameFace;
        const Point face = followedFace(previous, s, c.withMask ? std::optional(mask) : std::nullopt);
        EXPECT_NEAR(face.x, c.expected.x, 1e-12) << c.what;
        EXPECT_NEAR(face.y, c.expected.y, 1e-12) << c.what;
    }
    // It carries on from where the last frame left it: a reset face starts
    // over from the middle.
    CompositorSnapshot s;
    s.hasCamera = true;
    s.cameraStyling.backgroundMode = CameraBackgroundMode::blur;
    // The distance is measured anew from the previous result, so the steps get shorter: x goes
    // from 0.5375 to 0.5375 + 0.15 * 0.2125 = 0.569375.
    const Point second = followedFace(step, s, mask);
    EXPECT_NEAR(second.x, step.x + 0.15 * (0.75 - step.x), 1e-12);
    EXPECT_NEAR(second.y, step.y + 0.15 * (0.25 - step.y), 1e-12);
}

TEST(FrameStepsTest, AnnotationsBecomeRecordsInTheCropWithTheirFade)
{
    CompositorSnapshot s;
    // Positions are moved by the crop's origin and divided by its size, while sizes are only
    // divided. The box at (0.5, 0.625) becomes (0.25 / 0.5, 0.125 / 0.25) = (0.5, 0.5), and the
    // blurred box's size of 0.1 x 0.1 becomes 0.2 x 0.4.
    s.cropRect = { { 0.25, 0.5 }, { 0.5, 0.25 } };
    TimelineAnnotation arrow = shown(AnnotationShape::arrow({ 0.25, 0.5 }, { 0.75, 0.75 }));
    arrow.strokeWidth = 4;
    arrow.color = { 1, 0, 0, 0.5 };
    TimelineAnnotation box = shown(AnnotationShape::rectangle({ 0.5, 0.625 }, { 0.25, 0.125 }), 0.9, 1.5);
    box.backgroundColor = AnnotationColor { 0, 0, 1, 0.25 };
    box.textCornerRadius = 6;
    TimelineAnnotation blurred = shown(AnnotationShape::rectangle({ 0.25, 0.5 }, { 0.1, 0.1 }));
    blurred.blurFill = true;
    blurred.backgroundColor = AnnotationColor { 0, 1, 0, 1 }; // the blur wins
    TimelineAnnotation text = shown(AnnotationShape::text({ 0.5, 0.5 }, { 0.25, 0.25 }));
    text.text = "Hi";
    const TimelineAnnotation later = shown(AnnotationShape::arrow({ 0, 0 }, { 1, 1 }), 2, 3);
    s.sortedAnnotations = SharedList(std::vector { arrow, box, blurred, text, later });
    // The selection is matched by id and has to mark one record alone, the third.
    s.selectedAnnotationId = blurred.id;

    const FrameAnnotations frame = frameAnnotations(1.0, s, 0.5);
    ASSERT_EQ(frame.records.size(), 4u); // the later arrow is not shown yet
    struct Expected {
        const char* what;
        int shapeType;
        // For an arrow these are its two ends; for a rectangle or a text box p1 is the size, not
        // the opposite corner.
        Shaders::Float2 p0, p1;
        // An annotation fades in over 0.15 s. The box starts at 0.9, so at 1.0 it has reached 0.1
        // / 0.15, about two thirds.
        float opacity;
        // The values stand for no fill (0), a background colour (1) and a blur (2).
        int fillType;
        int selected;
    };
    const Expected expected[] = {
        { "arrow", 0, { 0, 0 }, { 1, 1 }, 1.0f, 0, 0 },
        { "box fading in", 1, { 0.5f, 0.5f }, { 0.5f, 0.5f }, float(0.1 / 0.15), 1, 0 },
        { "blurred box", 1, { 0, 0 }, { 0.2f, 0.4f }, 1.0f, 2, 1 },
        { "text box", 2, { 0.5f, 0 }, { 0.5f, 1 }, 1.0f, 0, 0 },
    };
    // The records keep the order of the snapshot's list, so they can be compared by index.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const Shaders::AnnotationData& r = frame.records[i];
        EXPECT_EQ(r.shapeType, e.shapeType) << e.what;
        EXPECT_FLOAT_EQ(r.p0.x, e.p0.x) << e.what;
        EXPECT_FLOAT_EQ(r.p0.y, e.p0.y) << e.what;
        EXPECT_FLOAT_EQ(r.p1.x, e.p1.x) << e.what;
        EXPECT_FLOAT_EQ(r.p1.y, e.p1.y) << e.what;
        EXPECT_FLOAT_EQ(r.opacity, e.opacity) << e.what;
        EXPECT_EQ(r.fillType, e.fillType) << e.what;
        EXPECT_EQ(r.selected, e.selected) << e.what;
    }
    // Pixel lengths follow the render scale.
    EXPECT_FLOAT_EQ(frame.records[0].strokeWidth, 2);
    EXPECT_FLOAT_EQ(frame.records[0].color.w, 0.5f);
    // The text corner radius also rounds the fill of a plain rectangle, here 6 * 0.5 = 3.
    EXPECT_FLOAT_EQ(frame.records[1].fillCornerRadius, 3);
    EXPECT_FLOAT_EQ(frame.records[1].fillColor.z, 1);
    EXPECT_FLOAT_EQ(frame.records[1].fillColor.w, 0.25f);
    EXPECT_FLOAT_EQ(frame.records[2].fillColor.w, 1);
    // The blurred box was given a green background; a zero here shows that its colour did not
    // reach the record.
    EXPECT_FLOAT_EQ(frame.records[2].fillColor.y, 0);

    // The text box also goes to the text overlay, moved into the crop.
    ASSERT_EQ(frame.textBoxes.size(), 1u);
    EXPECT_EQ(frame.textBoxes[0].first.id, text.id);
    EXPECT_EQ(frame.textBoxes[0].first.shape, AnnotationShape::text({ 0.5, 0 }, { 0.5, 1 }));
    EXPECT_EQ(frame.textBoxes[0].second, 1.0f);
    // Without a crop it goes as it is.
    s.cropRect = { { 0, 0 }, { 1, 1 } };
    // The whole annotation is compared, so this also shows that no other field is altered on the
    // way to the overlay.
    EXPECT_EQ(frameAnnotations(1.0, s, 1).textBoxes[0].first, text);
    // At its end an annotation has faded out and is not drawn.
    EXPECT_EQ(frameAnnotations(1.5, s, 1).records.size(), 3u);
}

TEST(FrameStepsTest, RecordsStopAtTheLimitButEveryTextBoxReachesTheOverlay)
{
    CompositorSnapshot s;
    std::vector<TimelineAnnotation> many;
    for (int i = 0; i < Shaders::kMaxAnnotations; ++i)
        many.push_back(shown(AnnotationShape::rectangle({ 0.01 * i, 0 }, { 0.01, 0.01 })));
    // The rectangles before it have used up the records, so this text box gets none and can reach
    // the frame only through the list of text boxes.
    TimelineAnnotation text = shown(AnnotationShape::text({ 0.5, 0.5 }, { 0.1, 0.1 }));
    text.text = "past the limit";
    many.push_back(text);
    s.sortedAnnotations = SharedList(many);
    const FrameAnnotations frame = frameAnnotations(1.0, s, 1);
    EXPECT_EQ(frame.records.size(), std::size_t(Shaders::kMaxAnnotations));
    // The last record is the last rectangle, so the ones kept are the first in the list and
    // whatever comes after the limit is dropped.
    EXPECT_EQ(frame.records.back().p0.x, float(0.01 * (Shaders::kMaxAnnotations - 1)));
    ASSERT_EQ(frame.textBoxes.size(), 1u);
    EXPECT_EQ(frame.textBoxes[0].first.id, text.id);
}

TEST(FrameStepsTest, TheZoomTargetMarkerShowsTheSelectedRangesTargetInTheEditor)
{
    TimelineZoomRange range = zoomRange(1, 3);
    range.targetOffset = Point { 0.75, 0.25 };
    // All three ranges cover the same time, so the marker can be told apart only by the selected
    // id. This one has a target of its own, which leaves the disabled flag as the only reason to
    // show nothing.
    TimelineZoomRange disabled = zoomRange(1, 3);
    disabled.targetOffset = Point { 0.1, 0.1 };
    disabled.enabled = false;
    const TimelineZoomRange followsTheCursor = zoomRange(1, 3);
    struct Case {
        const char* what;
        bool editOverlays;
        std::optional<Uuid> selected;
        double t;
        // A drag replaces the stored target while it lasts, but it does not create one: a range
        // that follows the cursor shows no marker even with a drag position set.
        std::optional<Point> liveDrag;
        std::optional<Point> expected;
    };
    const Case cases[] = {
        { "selected, inside the range", true, range.id, 2, std::nullopt, Point { 0.75, 0.25 } },
        { "at the range's end", true, range.id, 3, std::nullopt, Point { 0.75, 0.25 } },
        { "being dragged", true, range.id, 2, Point { 0.2, 0.3 }, Point { 0.2, 0.3 } },
        { "export", false, range.id, 2, std::nullopt, std::nullopt },
        { "nothing selected", true, std::nullopt, 2, std::nullopt, std::nullopt },
        { "outside the range", true, range.id, 3.01, std::nullopt, std::nullopt },
        { "a disabled range", true, disabled.id, 2, std::nullopt, std::nullopt },
        { "a range without a target", true, followsTheCursor.id, 2, Point { 0.2, 0.3 }, std::nullopt },
        { "a selection that is gone", true, Uuid::random(), 2, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        CompositorSnapshot s;
        s.zoomRanges = SharedList(std::vector { range, disabled, followsTheCursor });
        s.selectedZoomRangeId = c.selected;
        s.zoomTargetLiveOverride = c.liveDrag;
        // The range's end counts as inside, so 3 still shows the marker and 3.01 does not. An id
        // that matches no range gives no marker rather than falling back to a range that covers
        // the time.
        EXPECT_EQ(zoomTargetMarker(c.t, s, c.editOverlays), c.expected) << c.what;
    }
}
