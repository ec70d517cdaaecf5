// The preview canvas's geometry: where the compositor's marks are found on the
// widget and what a pointer position maps back to, on worked examples.
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

#include <gtest/gtest.h>

#include "Editor/PreviewGeometry.h"

using namespace PreviewGeometry;

namespace {

// The tolerance for values that come straight from a few multiplications and divisions. The
// rectangle and point helpers default to a looser 1e-6, and the easing check needs a looser one
// still.
constexpr double kEps = 1e-9;

// Takes an optional so that a result can be passed in unopened; a plain Rect converts to one by
// itself.
void expectRect(const std::optional<Rect>& actual, Rect expected, double eps = 1e-6)
{
    // A fatal assertion in a helper returns from the helper and not from the test. It keeps the
    // lines below from reading an empty optional, while the calling test runs on and reports its
    // other cases.
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR(actual->origin.x, expected.origin.x, eps);
    EXPECT_NEAR(actual->origin.y, expected.origin.y, eps);
    EXPECT_NEAR(actual->size.width, expected.size.width, eps);
    EXPECT_NEAR(actual->size.height, expected.size.height, eps);
}

void expectPoint(const std::optional<Point>& actual, Point expected, double eps = 1e-6)
{
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR(actual->x, expected.x, eps);
    EXPECT_NEAR(actual->y, expected.y, eps);
}

// Scaling by 0.5 fits this frame to the width of kView and leaves strips of (600 - 540) / 2 = 30
// points above and below. The expectations below rest on these numbers. View y grows upward while
// output and normalised y grow downward, so output y = 0 lies at view y = 570 and output y = 1080
// at view y = 30.
const Size k1080 { 1920, 1080 };
const Size kView { 960, 600 };

// A 1920 x 1080 frame whose screen fills it, unzoomed.
LastFrame fullFrame()
{
    // The zoom fields keep the defaults of LastFrame, and the tests rely on those meaning no zoom.
    // Assigning a new fullFrame() is also how a test drops a zoom it set earlier.
    LastFrame f;
    f.outputSize = k1080;
    f.screenRect = { { 0, 0 }, k1080 };
    return f;
}

// The two boxes (or arrows) of one case within rounding.
void expectShape(const std::optional<AnnotationShape>& actual, const AnnotationShape& expected)
{
    // Both assertions must come before the values are read: the first guards the dereference, the
    // second stops a rectangle from passing as a text box with the same four numbers.
    ASSERT_TRUE(actual.has_value());
    ASSERT_EQ(actual->value.index(), expected.value.index());
    const auto values = [](const AnnotationShape& s) {
        return std::visit(
            [](const auto& v) -> std::array<double, 4> {
                // An arrow gives its two end points and the other alternatives their origin and
                // size. A new alternative without those members would fail to compile here, so it
                // needs a branch of its own.
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, AnnotationShape::Arrow>)
                    return { v.from.x, v.from.y, v.to.x, v.to.y };
                else
                    return { v.origin.x, v.origin.y, v.size.width, v.size.height };
            },
            s.value);
    };
    // Four numbers per shape let one loop compare any kind; a failure prints the index, where 0
    // and 1 are the origin or the arrow's start.
    const auto a = values(*actual);
    const auto e = values(expected);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], e[i], 1e-9) << i;
}

} // namespace

// The bubble's numbers: 20 % of 1920 is 384 output pixels. Its centre would be (1728, 972), but
// the 20 pixel margin pulls it back to (1708, 868). The left edge is then 1516 pixels, or 758
// points, and the gap of 20 pixels below it puts its lower edge at 30 + 10 = 40.
TEST(PreviewGeometryTest, FittedRectangleAndCameraBubble)
{
    expectRect(aspectFitRect(k1080, kView), { { 0, 30 }, { 960, 540 } });
    // A frame without width cannot be fitted, and the result is an empty rectangle here, not an
    // empty optional.
    EXPECT_EQ(aspectFitRect({ 0, 1080 }, kView), Rect {});

    // 20 %, circle, centre (0.9, 0.9): kept 20 output pixels from the edges.
    expectRect(cameraPiPViewRect({ { 0.9, 0.9 }, 20, CameraMaskShape::circle, 0.75 }, k1080, kView),
        { { 758, 40 }, { 192, 192 } });

    // The same camera aspect goes in with four shapes. The rounded rectangle takes its height from
    // that aspect, while portrait is fixed at 1.5 and square and circle at 1.
    struct Case {
        CameraMaskShape shape;
        double aspect;
        double heightOverWidth;
    };
    for (const Case& c :
        { Case { CameraMaskShape::roundedRect, 0.5625, 0.5625 }, Case { CameraMaskShape::portrait, 0.5625, 1.5 },
            Case { CameraMaskShape::square, 0.5625, 1.0 }, Case { CameraMaskShape::circle, 0.5625, 1.0 } }) {
        const auto r = cameraPiPViewRect({ { 0.5, 0.5 }, 20, c.shape, c.aspect }, k1080, kView);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->size.height / r->size.width, c.heightOverWidth, kEps) << int(c.shape);
    }

    // Wider than the video less 40 pixels: the left margin wins.
    const auto wide = cameraPiPViewRect({ { 0.5, 0.5 }, 99, CameraMaskShape::roundedRect, 0.1 }, k1080, kView);
    // 99 % of 1920 is 1900.8 pixels, more than the 1880 left between the two margins, so both
    // cannot hold. The left one does: 20 pixels are 10 points.
    ASSERT_TRUE(wide);
    EXPECT_NEAR(wide->origin.x, 10, kEps);
    EXPECT_FALSE(cameraPiPViewRect({ { 0.5, 0.5 }, 20, CameraMaskShape::circle, 1 }, { 0, 0 }, kView));
}

// Between two keyframes the centre follows an ease and not a straight line: halfway in time, at t
// = 2, it has covered 0.8024 of the way from 0.2 to 0.8, which is x = 0.68144. Before the first
// keyframe and after the last it holds their positions.
TEST(PreviewGeometryTest, CameraBubbleCentreEasesBetweenKeyframes)
{
    const std::vector<TimelineCameraPiPEvent> keyframes {
        { Uuid::random(), 1.0, 0.2, 0.5, std::nullopt },
        { Uuid::random(), 3.0, 0.8, 0.5, std::nullopt },
    };
    struct Case {
        double t;
        double x;
    };
    for (const Case& c : { Case { 2.0, 0.2 + 0.6 * 0.8024 }, Case { 3.0, 0.8 }, Case { 0.5, 0.2 }, Case { 10, 0.8 },
             Case { 1.0, 0.2 } }) {
        const auto centre = cameraPiPCenter(keyframes, c.t);
        ASSERT_TRUE(centre);
        // The tolerance is wide because 0.8024 is a rounded figure for the curve's value.
        EXPECT_NEAR(centre->x, c.x, 5e-4) << c.t;
    }
    // Without keyframes there is no centre to return, so a caller has to supply its own.
    EXPECT_FALSE(cameraPiPCenter({}, 1.0));
}

TEST(PreviewGeometryTest, KeystrokeOverlayAndDraggedCentres)
{
    // The expected sizes are in view points at scale 1, 125 x 17 for a row and 40 x 75 for a
    // column. Half of each is taken off the view's centre, (480, 300), to give the origin.
    expectRect(keystrokeOverlayViewRect({ { 0.5, 0.5 }, 1, KeystrokeLayoutDirection::horizontal }, k1080, kView),
        { { 480 - 62.5, 300 - 8.5 }, { 125, 17 } });
    expectRect(keystrokeOverlayViewRect({ { 0.5, 0.5 }, 1, KeystrokeLayoutDirection::vertical }, k1080, kView),
        { { 480 - 20, 300 - 37.5 }, { 40, 75 } });
    // Past the left edge gives x = 0, past the bottom y = 1; no margin applies.
    expectPoint(draggedCenter({ -50, 10 }, { 0, 0 }, k1080, kView), { 0, 1 });
    // The second argument is the grab offset, subtracted from the pointer first: (490, 320) - (10,
    // 20) = (480, 300), the centre of the video. Without it the overlay would jump to the pointer
    // when a drag starts.
    expectPoint(draggedCenter({ 490, 320 }, { 10, 20 }, k1080, kView), { 0.5, 0.5 });
    EXPECT_FALSE(draggedCenter({ 1, 1 }, {}, { 0, 0 }, kView));
}

// Vertical positions are not plain fractions of the height. They run from -0.5 at the frame's top
// edge to 1.5 at its bottom edge, with 1.0 being the usual place near the bottom, and
// subtitleVerticalPosition has to undo what subtitleBandCenterY does.
TEST(PreviewGeometryTest, SubtitleBandsScalesAndPositions)
{
    struct Band {
        double fontSize;
        double fraction;
    };
    // These values fit fontSize / 400 held between 0.08 and 0.25: 64 gives 0.16, 24 would give
    // 0.06 and is raised, 300 would give 0.75 and is cut.
    for (const Band& b : { Band { 24, 0.08 }, Band { 64, 0.16 }, Band { 100, 0.25 }, Band { 300, 0.25 } })
        EXPECT_NEAR(subtitleBandHeightFraction(b.fontSize), b.fraction, kEps) << b.fontSize;
    // The step to scale 2 comes just after 2000, so 2000 itself still belongs to scale 1.
    EXPECT_EQ(subtitleTextScale(2000), 1);
    EXPECT_EQ(subtitleTextScale(2001), 2);

    const Rect S { { 0, 0 }, k1080 };
    // Two steps of 43.2 pixels up from the bottom give a centre at 993.6.
    const double bottom = 1080 - 0.04 * 1080 - 0.04 * 1080;
    EXPECT_NEAR(subtitleBandCenterY(-0.5, S, 1080), 0, kEps); // the frame's top edge
    EXPECT_NEAR(subtitleBandCenterY(1.5, S, 1080), 1080, kEps); // its bottom edge
    EXPECT_NEAR(subtitleBandCenterY(1.0, S, 1080), bottom, kEps);

    // The box of a measured text, centred in its band, in view space.
    TimelineSubtitle subtitle;
    // A font size of 32 also serves as the horizontal padding below: the text may be 0.8 * 1920 -
    // 32 = 1504 wide, and a box is its text's width plus 32, here 200 + 32 = 232.
    subtitle.fontSize = 32;
    subtitle.verticalPosition = 1.0;
    const auto band = subtitleBand(subtitle, fullFrame());
    ASSERT_TRUE(band);
    EXPECT_NEAR(band->measureWidth, 0.8 * 1920 - 32, kEps);
    const Rect box = subtitleBox(*band, { { 200, 40 }, 40 });
    EXPECT_NEAR(box.size.width, 232, kEps);
    EXPECT_NEAR(box.origin.y + box.size.height / 2, bottom, kEps);
    // Wrapped lines grow the box upward from a one-line box's bottom edge,
    // as the compositor draws it.
    const Rect grown = subtitleBox(*band, { { 1200, 200 }, 40 });
    // The box adds 16 to the text's height. One line makes 40 + 16 = 56, so its bottom edge is 28
    // below the band's centre, at 1021.6. Text 200 high makes 216 and keeps that bottom edge,
    // which leaves its top at 805.6.
    EXPECT_NEAR(grown.size.height, 216, kEps);
    EXPECT_NEAR(grown.origin.y + grown.size.height, bottom + 28, kEps);
    const auto view = outputRectToView(box, k1080, k1080, kView);
    ASSERT_TRUE(view);
    EXPECT_NEAR(view->size.width, 116, kEps);
    // The flip between the two y axes: the centre at 993.6 pixels from the top is 496.8 points
    // below the video's top edge at 570, so at 73.2.
    EXPECT_NEAR(view->origin.y + view->size.height / 2, 30 + 540 - bottom / 2, kEps);

    // Dragging far above or below the frame, and with no frame rendered yet.
    EXPECT_EQ(subtitleVerticalPosition(10000, fullFrame(), k1080, kView), -0.5);
    EXPECT_EQ(subtitleVerticalPosition(-10000, fullFrame(), k1080, kView), 1.5);
    // With an empty frame there is no screen rectangle to measure against, and the position falls
    // back to 1.0 whatever the pointer says.
    EXPECT_EQ(subtitleVerticalPosition(300, LastFrame {}, k1080, kView), 1.0);
    // The band's own centre maps back to its position in the middle segment.
    const double y = 30 + 540 - subtitleBandCenterY(0.3, S, 1080) / 2;
    // A round trip through both functions. If the segments of one are changed without the other, a
    // subtitle would shift as soon as it is dragged.
    EXPECT_NEAR(subtitleVerticalPosition(y, fullFrame(), k1080, kView), 0.3, 1e-9);
}

// The list is ordered by start time and a subtitle covers its start but not its end, so two that
// touch do not both claim the shared moment. The result is a pointer, null when nothing covers the
// time.
TEST(PreviewGeometryTest, SubtitleAtATime)
{
    TimelineSubtitle a;
    a.start = 1;
    a.end = 2;
    a.text = "a";
    TimelineSubtitle b = a;
    b.start = 1.5;
    b.end = 3;
    b.text = "b";
    const std::vector<TimelineSubtitle> sorted { a, b };
    EXPECT_EQ(subtitleAt(sorted, 1.7)->text, "a"); // the first of two covering t
    EXPECT_EQ(subtitleAt(sorted, 2.0)->text, "b"); // a's end is not in it
    EXPECT_EQ(subtitleAt(sorted, 3.0), nullptr);
}

TEST(PreviewGeometryTest, RecordedScreenRectangleIsFlippedToTopLeft)
{
    // The recorded y counts from the bottom of a screen 1000 high. The rectangle's top edge is at
    // 100 + 300 = 400 there, which is 1000 - 400 = 600 from the top.
    expectRect(screenRectTopLeft({ { 10, 100 }, { 500, 300 } }, 1000), { { 10, 600 }, { 500, 300 } });
}

TEST(PreviewGeometryTest, ZoomTargetFollowsTheZoomAndTheCrop)
{
    ContentMapping m { { { 0, 0 }, { 1, 1 } }, { { 0, 0 }, { 1, 1 } }, fullFrame(), k1080, kView };
    expectPoint(zoomTargetViewPoint({ 0.5, 0.5 }, m), { 480, 300 });
    // The target (0, 0) is the top-left of the content, hence the high view y of 570.
    expectPoint(zoomTargetViewPoint({ 0, 0 }, m), { 0, 570 });

    m.frame.zoomEnabled = true;
    m.frame.zoomScale = 2;
    // The zoom centre is in output pixels, not normalised: 480 / 1920 and 270 / 1080 are both
    // 0.25, which is why the target (0.25, 0.25) lands in the middle.
    m.frame.zoomCenter = { 480, 270 };
    // (480, 270) is shown at the screen's centre; the inverse returns it.
    expectPoint(zoomTargetViewPoint({ 0.25, 0.25 }, m), { 480, 300 });
    expectPoint(zoomTargetOffset({ 480, 300 }, m), { 0.25, 0.25 });

    // A stored target sits in the cropped content the frame shows.
    m.frame = fullFrame();
    // The target is stored relative to the uncropped content. The crop's origin therefore shows at
    // the video's top-left corner, and the middle of the view maps back to 0.25 + 0.5 * 0.5 = 0.5.
    m.crop = { { 0.25, 0.25 }, { 0.5, 0.5 } };
    expectPoint(zoomTargetViewPoint({ 0.25, 0.25 }, m), { 0, 570 });
    expectPoint(zoomTargetOffset({ 480, 300 }, m), { 0.5, 0.5 });
    expectPoint(clampedUnit({ -0.2, 1.3 }), { 0, 1 });
    // A default frame has no size to map through, so there is no view point.
    m.frame = {};
    EXPECT_FALSE(zoomTargetViewPoint({ 0.5, 0.5 }, m));
}

TEST(PreviewGeometryTest, AnnotationSpaceThroughCropAndZoom)
{
    // R (0.1, 0.1, 0.8, 0.8), crop (0.25, 0.25, 0.5, 0.5): a stored point shows
    // at (p - crop.origin) / crop.size of R, and maps back.
    ContentMapping m { { { 0.1, 0.1 }, { 0.8, 0.8 } }, { { 0.25, 0.25 }, { 0.5, 0.5 } }, fullFrame(), k1080, kView };
    expectPoint(Point { viewPointFromAnnotation({ 0.5, 0.5 }, m) }, { 480, 300 });
    // The crop's origin falls on the origin of R: 0.1 * 960 = 96 across, and 0.1 * 540 = 54 down
    // from the top edge at 570.
    expectPoint(Point { viewPointFromAnnotation({ 0.25, 0.25 }, m) }, { 96, 570 - 54 });
    expectPoint(annotationPointFromView({ 96, 516 }, m), { 0.25, 0.25 });
    EXPECT_FALSE(annotationPointFromView({ 480, 10 }, m)); // outside the video

    m.frame.zoomEnabled = true;
    m.frame.zoomScale = 1.5;
    // At scale 1.5 the video shows 1280 x 720 pixels around this centre, x from 60 to 1340 and y
    // from 40 to 760. Both test points must stay inside that window, since a pointer outside the
    // video maps to nothing.
    m.frame.zoomCenter = { 700, 400 };
    for (const Point a : { Point { 0.3, 0.4 }, Point { 0.6, 0.55 } }) {
        const Point v = viewPointFromAnnotation(a, m);
        expectPoint(annotationPointFromView(v, m), a);
    }
    m.frame.outputSize = {};
    EXPECT_FALSE(annotationPointFromView({ 480, 300 }, m)); // zoomed but no frame size
}

TEST(PreviewGeometryTest, DrawnShapes)
{
    EXPECT_FALSE(drawnShape(AnnotationTool::rectangle, { 0.5, 0.5 }, { 0.5, 0.5 })); // a click
    // A drag of 0.015 still counts as a click and 0.03 makes a shape. Enough movement on one axis
    // will do, so the next case yields a rectangle of zero height.
    EXPECT_FALSE(drawnShape(AnnotationTool::rectangle, { 0.5, 0.5 }, { 0.515, 0.5 }));
    expectShape(drawnShape(AnnotationTool::rectangle, { 0.5, 0.5 }, { 0.53, 0.5 }),
        AnnotationShape::rectangle({ 0.5, 0.5 }, { 0.03, 0 }));
    // A text box drawn from bottom-right to top-left.
    const auto text = drawnShape(AnnotationTool::text, { 0.6, 0.7 }, { 0.2, 0.3 });
    // Origin and size are sorted out from the two corners, so the size comes out positive
    // whichever way the drag went.
    ASSERT_TRUE(text);
    const auto& box = std::get<AnnotationShape::Text>(text->value);
    EXPECT_NEAR(box.origin.x, 0.2, kEps);
    EXPECT_NEAR(box.origin.y, 0.3, kEps);
    EXPECT_NEAR(box.size.width, 0.4, kEps);
    EXPECT_NEAR(box.size.height, 0.4, kEps);
    // Without a chosen tool the drag draws a rectangle.
    EXPECT_EQ(drawnShape(std::nullopt, { 0, 0 }, { 0.1, 0.1 }), AnnotationShape::rectangle({ 0, 0 }, { 0.1, 0.1 }));
    EXPECT_EQ(drawnShape(AnnotationTool::arrow, { 0, 0 }, { 0.1, 0 }), AnnotationShape::arrow({ 0, 0 }, { 0.1, 0 }));

    // Arrow previews shorter than 10 points have no head; text previews are dashed.
    EXPECT_EQ(drawingPreview(AnnotationTool::arrow, { 0, 0 }, { 9, 0 }).strokes.size(), 1u);
    // The shaft is stroke 0 and the two sides of the head follow. For this arrow the head reaches
    // 12 points back from the tip and 6 to either side: (100 - 12, -6) and (100 - 12, 6).
    const DrawingPreview arrow = drawingPreview(AnnotationTool::arrow, { 0, 0 }, { 100, 0 });
    ASSERT_EQ(arrow.strokes.size(), 3u);
    expectPoint(arrow.strokes[1][1], { 88, -6 });
    expectPoint(arrow.strokes[2][1], { 88, 6 });
    EXPECT_TRUE(drawingPreview(AnnotationTool::text, { 0, 0 }, { 9, 9 }).dashed);
    EXPECT_FALSE(drawingPreview(AnnotationTool::rectangle, { 0, 0 }, { 9, 9 }).dashed);
}

TEST(PreviewGeometryTest, AnnotationHandleDrags)
{
    const AnnotationShape box = AnnotationShape::rectangle({ 0.2, 0.2 }, { 0.4, 0.4 });
    // The opposite corner, (0.6, 0.6), stays put. Dragging past it turns the box over instead of
    // giving a negative size, so the result runs from (0.6, 0.6) to (0.7, 0.7).
    expectShape(annotationShapeForDrag(box, AnnotationEditHandle::rectTopLeft, { 0.2, 0.2 }, { 0.7, 0.7 }),
        AnnotationShape::rectangle({ 0.6, 0.6 }, { 0.1, 0.1 }));
    // A body drag moves the shape by the pointer's travel, here (0.1, 0.2), and keeps its size.
    expectShape(annotationShapeForDrag(box, AnnotationEditHandle::body, { 0.3, 0.3 }, { 0.4, 0.5 }),
        AnnotationShape::rectangle({ 0.3, 0.4 }, { 0.4, 0.4 }));
    // A handle that does not belong to the kind of shape gives no result; the arrow below is
    // checked the same way with a rectangle's corner.
    EXPECT_FALSE(annotationShapeForDrag(box, AnnotationEditHandle::arrowFrom, {}, {}));
    const AnnotationShape text = AnnotationShape::text({ 0.2, 0.2 }, { 0.4, 0.4 });
    // The corner goes to the pointer itself and the start point plays no part. Adding the travel
    // of (0.3, 0.3) to the old corner would have given 0.9 instead of 0.3.
    expectShape(annotationShapeForDrag(text, AnnotationEditHandle::rectBottomRight, {}, { 0.3, 0.3 }),
        AnnotationShape::text({ 0.2, 0.2 }, { 0.1, 0.1 }));

    const AnnotationShape arrow = AnnotationShape::arrow({ 0.1, 0.1 }, { 0.5, 0.5 });
    expectShape(annotationShapeForDrag(arrow, AnnotationEditHandle::body, { 0.3, 0.3 }, { 0.4, 0.2 }),
        AnnotationShape::arrow({ 0.2, 0.0 }, { 0.6, 0.4 }));
    expectShape(annotationShapeForDrag(arrow, AnnotationEditHandle::arrowTo, {}, { 0.9, 0.9 }),
        AnnotationShape::arrow({ 0.1, 0.1 }, { 0.9, 0.9 }));
    EXPECT_FALSE(annotationShapeForDrag(arrow, AnnotationEditHandle::rectTopLeft, {}, {}));
}

TEST(PreviewGeometryTest, AnnotationHandleHitTest)
{
    // 1920 x 1080 in 960 x 600: an annotation unit is 960 x 540 points.
    ContentMapping m { { { 0, 0 }, { 1, 1 } }, { { 0, 0 }, { 1, 1 } }, fullFrame(), k1080, kView };
    const AnnotationShape box = AnnotationShape::rectangle({ 0.2, 0.2 }, { 0.4, 0.4 });
    // This corner is at (192, 462) in the view, and the box extends right to 576 and down to 246.
    const Point topLeft = viewPointFromAnnotation({ 0.2, 0.2 }, m);
    EXPECT_EQ(annotationHandleAt({ topLeft.x + 9.9, topLeft.y }, box, m), AnnotationEditHandle::rectTopLeft);
    // Outside the corner's 10 point reach the body takes over. It also reaches a little beyond the
    // outline, as the next point, 8 points left of the edge, still hits; 30 points away nothing
    // does.
    EXPECT_EQ(annotationHandleAt({ topLeft.x + 15, topLeft.y - 3 }, box, m), AnnotationEditHandle::body);
    EXPECT_EQ(annotationHandleAt({ topLeft.x - 8, topLeft.y - 60 }, box, m), AnnotationEditHandle::body);
    EXPECT_FALSE(annotationHandleAt({ topLeft.x - 30, topLeft.y }, box, m));
    // Two corners within 10 points: the first in the order wins.
    const AnnotationShape tiny = AnnotationShape::rectangle({ 0.5, 0.5 }, { 0.01, 0.01 });
    // The box is 9.6 x 5.4 points, so its middle is about 5.5 points from each corner and the
    // order of the tests decides.
    const Point middle = viewPointFromAnnotation({ 0.505, 0.505 }, m);
    EXPECT_EQ(annotationHandleAt(middle, tiny, m), AnnotationEditHandle::rectTopLeft);

    const AnnotationShape arrow = AnnotationShape::arrow({ 0.1, 0.5 }, { 0.6, 0.5 });
    const Point mid = viewPointFromAnnotation({ 0.35, 0.5 }, m);
    // An arrow's body is hit by distance from its line, here level at view y = 300: 9 points away
    // hits and 11 misses. At the tip the end handle is preferred to the body.
    EXPECT_EQ(annotationHandleAt({ mid.x, mid.y + 9 }, arrow, m), AnnotationEditHandle::body);
    EXPECT_FALSE(annotationHandleAt({ mid.x, mid.y + 11 }, arrow, m));
    EXPECT_EQ(annotationHandleAt(viewPointFromAnnotation({ 0.6, 0.5 }, m), arrow, m), AnnotationEditHandle::arrowTo);

    // Zoomed: the corner is found where the zoomed frame shows it, and the
    // pointer maps back to unzoomed annotation space.
    m.frame.zoomEnabled = true;
    m.frame.zoomScale = 2;
    m.frame.zoomCenter = { 384, 216 }; // the box's top-left corner in output pixels
    expectPoint(Point { viewPointFromAnnotation({ 0.2, 0.2 }, m) }, { 480, 300 });
    EXPECT_EQ(annotationHandleAt({ 485, 300 }, box, m), AnnotationEditHandle::rectTopLeft);
    // The place where the corner was before the zoom is now well outside the enlarged box.
    EXPECT_EQ(annotationHandleAt(topLeft, box, m), std::nullopt);
    expectPoint(annotationPointFromView({ 480, 300 }, m), { 0.2, 0.2 });
}

TEST(PreviewGeometryTest, CropDrags)
{
    const Rect start { { 0.2, 0.2 }, { 0.5, 0.5 } };
    // The pointer's start for each case. The crop moves by the travel from here and does not jump
    // to the pointer.
    const Point p { 0.5, 0.5 };
    // Edges are held to two rules, a smallest size of 0.05 and the content's range of 0 to 1. A
    // left drag by 1.0 stops at 0.7 - 0.05 = 0.65. When the rules clash the smallest size wins, so
    // 0.97 + 0.05 may pass 1. An edge handle ignores travel along the other axis.
    struct Case {
        const char* name;
        CropEditHandle handle;
        Rect startRect;
        Point to;
        Rect expected;
    };
    const Case cases[] = {
        { "left stops at the minimum width", CropEditHandle::left, start, { 1.5, 0.5 },
            { { 0.65, 0.2 }, { 0.05, 0.5 } } },
        { "right stops at the content's edge", CropEditHandle::right, start, { 2.0, 0.5 },
            { { 0.2, 0.2 }, { 0.8, 0.5 } } },
        { "body stops at the edges", CropEditHandle::body, start, { -1.0, 3.0 }, { { 0, 0.5 }, { 0.5, 0.5 } } },
        { "minimum wins over the right limit", CropEditHandle::right, { { 0.97, 0.2 }, { 0.03, 0.5 } }, { 0.5, 0.5 },
            { { 0.97, 0.2 }, { 0.05, 0.5 } } },
        { "topLeft", CropEditHandle::topLeft, start, { 0.4, 0.3 }, { { 0.1, 0.0 }, { 0.6, 0.7 } } },
        { "topRight", CropEditHandle::topRight, start, { 0.6, 0.6 }, { { 0.2, 0.3 }, { 0.6, 0.4 } } },
        { "bottomLeft", CropEditHandle::bottomLeft, start, { 0.6, 0.6 }, { { 0.3, 0.2 }, { 0.4, 0.6 } } },
        { "bottomRight", CropEditHandle::bottomRight, start, { 0.6, 0.6 }, { { 0.2, 0.2 }, { 0.6, 0.6 } } },
        { "top", CropEditHandle::top, start, { 0.9, 0.4 }, { { 0.2, 0.1 }, { 0.5, 0.6 } } },
        { "bottom", CropEditHandle::bottom, start, { 0.9, 0.4 }, { { 0.2, 0.2 }, { 0.5, 0.4 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(cropRectForDrag(c.handle, c.startRect, p, c.to), c.expected);
    }
}

TEST(PreviewGeometryTest, CropSpaceHandlesAndOutline)
{
    const Rect F = aspectFitRect(k1080, kView);
    // The whole crop outlines exactly the screen content, not the video.
    const Rect R { { 0.1, 0.1 }, { 0.8, 0.8 } };
    // R is applied inside the fitted video: 0.1 * 960 = 96, 30 + 0.1 * 540 = 84, and 0.8 of each
    // side.
    expectRect(cropViewRect({ { 0, 0 }, { 1, 1 } }, R, F), { { 96, 84 }, { 768, 432 } });
    expectPoint(cropPointFromView({ 96, 516 }, R, F), { 0, 0 });
    // Content without width would mean dividing by zero, so no point comes back.
    EXPECT_FALSE(cropPointFromView({ 1, 1 }, { { 0, 0 }, { 0, 1 } }, F));

    const Rect V { { 100, 100 }, { 200, 100 } };
    // The points are told apart by index, so their order matters to callers. Index 0 is the
    // rectangle's origin, the lower left on screen as view y grows upward, 5 the middle of the top
    // edge and 7 the middle of the right one.
    const auto points = cropHandlePoints(V);
    expectPoint(points[0], { 100, 100 });
    expectPoint(points[5], { 200, 200 });
    expectPoint(points[7], { 300, 150 });
    struct Case {
        Point p;
        std::optional<CropEditHandle> handle;
    };
    for (const Case& c :
        { Case { { 105, 195 }, CropEditHandle::topLeft }, Case { { 300, 100 }, CropEditHandle::bottomRight },
            Case { { 200, 191 }, CropEditHandle::top }, Case { { 291, 150 }, CropEditHandle::right },
            Case { { 150, 150 }, CropEditHandle::body }, Case { { 50, 150 }, std::nullopt } })
        EXPECT_EQ(cropHandleAt(c.p, V), c.handle) << c.p.x << "," << c.p.y;
    // On a crop narrower than 20 points the top corner wins over the top edge.
    EXPECT_EQ(cropHandleAt({ 108, 200 }, { { 100, 100 }, { 16, 100 } }), CropEditHandle::topLeft);
}

TEST(PreviewGeometryTest, ScreenContentRectangles)
{
    ScreenStyling plain;
    const Rect unit { { 0, 0 }, { 1, 1 } };
    EXPECT_EQ(screenContentRect(plain, std::nullopt), unit);
    ScreenStyling padded;
    padded.paddingPercent = 10;
    // 10 % of 1920 is 192, added on all four sides: the canvas becomes 2304 x 1464, and the result
    // is the screen's share of it.
    expectRect(screenContentRect(padded, k1080), { { 192.0 / 2304, 192.0 / 1464 }, { 1920.0 / 2304, 1080.0 / 1464 } });
    EXPECT_EQ(screenContentRect(padded, std::nullopt), unit);
    padded.paddingPercent = 2.5;
    expectRect(
        screenContentRect(padded, Size { 1000, 500 }), { { 25.0 / 1050, 25.0 / 550 }, { 1000.0 / 1050, 500.0 / 550 } });
    // 2.5 % of 1020 is 25.5, and the padding becomes a whole 26 pixels before the canvas is sized.
    expectRect(
        screenContentRect(padded, Size { 1020, 500 }), { { 26.0 / 1072, 26.0 / 552 }, { 1020.0 / 1072, 500.0 / 552 } });

    // While the crop is edited the uncropped formula; otherwise the last frame;
    // before it, the formula on the cropped size.
    ScreenStyling cropped = padded;
    cropped.paddingPercent = 10;
    cropped.cropRect = { { 0.25, 0.25 }, { 0.5, 0.5 } };
    expectRect(previewContentRect(true, cropped, k1080, fullFrame()), screenContentRect(cropped, k1080));
    LastFrame frame;
    frame.outputSize = { 1000, 500 };
    frame.screenRect = { { 100, 50 }, { 800, 400 } };
    // The frame's own rectangle divided by its output size, 100 / 1000 and 50 / 500, takes
    // precedence over the styling.
    expectRect(previewContentRect(false, cropped, k1080, frame), { { 0.1, 0.1 }, { 0.8, 0.8 } });
    expectRect(previewContentRect(false, cropped, k1080, {}), screenContentRect(cropped, Size { 960, 540 }));
}

TEST(PreviewGeometryTest, AspectRatioSelectionAndBadge)
{
    // The first size is used if it has an area, then the second, and 16:9 when neither does, so
    // the ratio does not divide by zero.
    EXPECT_NEAR(previewAspectRatio(Size { 1440, 1080 }, k1080), 4.0 / 3.0, kEps);
    EXPECT_NEAR(previewAspectRatio(Size { 0, 0 }, Size { 1440, 1080 }), 4.0 / 3.0, kEps);
    EXPECT_NEAR(previewAspectRatio(std::nullopt, Size { 0, 1080 }), 16.0 / 9.0, kEps);

    TimelineAnnotation a;
    a.id = Uuid::random();
    a.start = 1;
    a.end = 4;
    // The end time counts as inside here, unlike for subtitles, so an annotation stays selected
    // with the playhead on its last moment.
    EXPECT_TRUE(selectedAnnotationAtPlayhead({ a }, a.id, 4.0));
    EXPECT_TRUE(selectedAnnotationAtPlayhead({ a }, a.id, 1.0));
    EXPECT_FALSE(selectedAnnotationAtPlayhead({ a }, a.id, 4.01));
    EXPECT_FALSE(selectedAnnotationAtPlayhead({ a }, Uuid::random(), 2.0));
    EXPECT_FALSE(selectedAnnotationAtPlayhead({ a }, std::nullopt, 2.0));

    struct Case {
        double fps;
        const char* text;
        FpsLevel level;
    };
    // The text is rounded but the level is judged on the raw value: 49.7 reads "50 fps" and is
    // still medium.
    for (const Case& c : { Case { 0, "0 fps", FpsLevel::low }, Case { 29.6, "30 fps", FpsLevel::low },
             Case { 49.7, "50 fps", FpsLevel::medium }, Case { 50.0, "50 fps", FpsLevel::high } }) {
        EXPECT_EQ(fpsText(c.fps), c.text);
        EXPECT_EQ(fpsLevel(c.fps), c.level) << c.fps;
    }
}

TEST(PreviewGeometryTest, AClickSelectsTheTopmostAnnotationThenTheNextOneBelow)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    struct Case {
        std::vector<Uuid> under;
        std::optional<Uuid> selected, expected;
    };
    // The ids under the pointer are listed topmost first. A selection found in the list passes to
    // the one after it, wrapping round; one that is not in the list starts again at the top.
    for (const Case& k : std::vector<Case> {
             { {}, std::nullopt, std::nullopt }, { { a }, std::nullopt, a },
             { { a }, a, std::nullopt }, // the only one, selected already
             { { c, b, a }, std::nullopt, c }, { { c, b, a }, c, b }, { { c, b, a }, b, a },
             { { c, b, a }, a, c }, // from the bottom back to the top
             { { c, b }, a, c }, // the selected one elsewhere
         })
        EXPECT_EQ(annotationToSelect(k.under, k.selected), k.expected);

    // Drawn by start, later ones on top; equal starts in list order.
    TimelineAnnotation first, second, third;
    first.id = a, first.start = 2, first.end = 5;
    second.id = b, second.start = 1, second.end = 4;
    third.id = c, third.start = 2, third.end = 5;
    std::vector<Uuid> shown;
    for (const TimelineAnnotation& t : annotationsAtPlayhead({ first, second, third }, 3))
        shown.push_back(t.id);
    // This list runs from bottom to top, the reverse of what annotationToSelect is given above.
    // The first and third both start at 2 and keep their list order, which puts the third on top.
    EXPECT_EQ(shown, (std::vector<Uuid> { b, a, c }));
    EXPECT_TRUE(annotationsAtPlayhead({ first, second, third }, 5.5).empty());
}
