/*
 * Checks the frame's geometry against numbers worked out by hand: limiting a zoom's offset,
 * mapping a recorded cursor point into the frame, fitting content into bounds, laying out the
 * camera bubble and finding the middle of a mask. Each test passes plain values and compares what
 * comes back, so no state carries over between tests. Recorded and normalized points count y down
 * from the top, while rectangles of the frame count it up from the bottom, which is why many
 * expected y values look flipped.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Compositor/FrameGeometry.h"
#include "CompositorTestSupport.h"

// The offset is held within plus or minus the limit, and slack widens that limit by its own share:
// 0.25 with slack 0.5 allows 0.25 * 1.5 = 0.375, so 0.6 becomes 0.375. A limit of zero stays zero
// even with slack, and a negative limit counts as zero.
TEST(FrameGeometryTest, EdgeClamp)
{
    struct Case {
        double offset, limit;
        std::optional<double> slack;
        double expected;
    };
    const Case cases[] = {
        { 0.3, 0.25, std::nullopt, 0.25 },
        { -0.3, 0.25, std::nullopt, -0.25 },
        { 0.2, 0.25, std::nullopt, 0.2 },
        { 0.3, 0.25, 0.1, 0.275 },
        { -0.3, 0.25, 2.0, -0.3 },
        { 0.6, 0.25, 0.5, 0.375 },
        { 0.3, 0.25, 0.0, 0.25 },
        { 0.3, 0.0, 0.5, 0.0 },
        { -7.0, 0.0, std::nullopt, 0.0 },
        { 0.3, -1.0, std::nullopt, 0.0 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(edgeClamp(c.offset, c.limit, c.slack), c.expected, 1e-12)
            << c.offset << " " << c.limit << " " << c.slack.value_or(-1);
}

// A point becomes a share of the cursor space, then of the crop, and is then scaled into the
// screen rectangle with y flipped. (500, 250) is (0.5, 0.5) of both, so x = 100 + 0.5 * 800 and y
// = 450 - 0.5 * 400.
TEST(FrameGeometryTest, FramePointMapsThroughCropAndZoom)
{
    FrameMapping m;
    m.cursorSpaceSize = { 1000, 500 };
    m.screenRect = { { 100, 50 }, { 800, 400 } };
    m.cropRect = { { 0.25, 0.25 }, { 0.5, 0.5 } };

    // The crop's corner lands on the screen rectangle's top-left (y up).
    EXPECT_EQ(framePoint({ 250, 125 }, m), (Point { 100, 450 }));
    EXPECT_EQ(framePoint({ 500, 250 }, m), (Point { 500, 250 }));

    // No zoom unless enabled, centred and above 1.001.
    for (const auto& [enabled, scale, center] : { std::tuple { false, 2.0, std::optional<Point> { { 0.5, 0.5 } } },
             std::tuple { true, 1.001, std::optional<Point> { { 0.5, 0.5 } } },
             std::tuple { true, 2.0, std::optional<Point> {} } }) {
        FrameMapping z = m;
        z.zoomEnabled = enabled;
        z.zoomScale = scale;
        z.zoomCenter = center;
        // An off-centre point is needed here: the middle maps to itself at any scale and would not
        // show an applied zoom.
        EXPECT_EQ(framePoint({ 250, 125 }, z), (Point { 100, 450 }));
    }

    // A centred zoom scales about the middle of the screen rectangle.
    FrameMapping centred = m;
    centred.zoomEnabled = true;
    centred.zoomScale = 2;
    centred.zoomCenter = Point { 0.5, 0.5 };
    EXPECT_EQ(framePoint({ 500, 250 }, centred), (Point { 500, 250 }));
    // Unzoomed, this point is 400 left of and 200 above the middle (500, 250). Doubled, that gives
    // 500 - 800 and 250 + 400; a result outside the screen rectangle is not clipped.
    EXPECT_EQ(framePoint({ 250, 125 }, centred), (Point { -300, 650 }));

    // A zoom towards the corner stops at the edge: the corner stays put.
    FrameMapping corner = centred;
    // At 2x half of the screen is visible, so the view can move 0.25 from the centre before its
    // edge meets the screen's. The wanted offset of -0.5 is held at -0.25.
    corner.cropRect = { { 0, 0 }, { 1, 1 } };
    corner.zoomCenter = Point { 0, 0 };
    EXPECT_EQ(framePoint({ 0, 0 }, corner), (Point { 100, 450 }));
    // With slack it may look past the edge by up to the slack's share.
    corner.slack = 0.5;
    // Slack 0.5 raises the limit to 0.375, so the view starts 0.125 before the corner: 100 of the
    // 800 across and 50 of the 400 down, both doubled by the zoom.
    EXPECT_EQ(framePoint({ 0, 0 }, corner), (Point { 100 + 2 * 100, 450 - 2 * 50 }));

    const ClickIndicatorGeometry atClick = clickIndicatorGeometry({ 500, 250 }, 1.0, 40, centred);
    EXPECT_EQ(atClick.center, (Point { 500, 250 }));
    EXPECT_EQ(atClick.size, 40);
    EXPECT_EQ(atClick.innerRadius, 12);
    EXPECT_EQ(atClick.outerRadius, 20);
    EXPECT_EQ(atClick.progress, 1.0);
    // Progress falls from 1 at the click to 0 at the end, while the size grows by up to half: 40
    // becomes 60.
    const ClickIndicatorGeometry faded = clickIndicatorGeometry({ 250, 125 }, 0.0, 40, centred);
    EXPECT_EQ(faded.size, 60);
    EXPECT_EQ(faded.center, (Point { -300, 650 }));
}

TEST(FrameGeometryTest, AspectFitAndNormalizedPoint)
{
    EXPECT_EQ(aspectFitRect({ 0, 1080 }, { { 0, 0 }, { 800, 600 } }), Rect {});
    EXPECT_EQ(aspectFitRect({ 1920, 1080 }, { { 0, 0 }, { 0, 600 } }), Rect {});
    EXPECT_TRUE(rectNear(aspectFitRect({ 1920, 1080 }, { { 0, 0 }, { 800, 600 } }), { { 0, 75 }, { 800, 450 } }));
    // The height decides: 800 / 1920 * 1080 = 450 wide, and half of the remaining 350 is 175. The
    // bounds' origin of 10 is not added to the result.
    EXPECT_TRUE(rectNear(aspectFitRect({ 1080, 1920 }, { { 10, 10 }, { 800, 800 } }), { { 175, 0 }, { 450, 800 } }));

    const Size content { 1600, 900 }; // a scale of exactly 0.5
    const Rect bounds { { 0, 0 }, { 800, 600 } };
    // The content covers y 75 to 525 of the bounds. Its edges count as inside, and y flips: the
    // lower edge gives 1, the upper 0.
    EXPECT_EQ(normalizedPoint({ 0, 75 }, content, bounds), (Point { 0, 1 }));
    EXPECT_EQ(normalizedPoint({ 800, 525 }, content, bounds), (Point { 1, 0 }));
    EXPECT_EQ(normalizedPoint({ 400, 300 }, content, bounds), (Point { 0.5, 0.5 }));
    EXPECT_FALSE(normalizedPoint({ -1, 300 }, content, bounds));
    EXPECT_FALSE(normalizedPoint({ 400, 74 }, content, bounds));
    EXPECT_FALSE(normalizedPoint({ 400, 300 }, { 0, 0 }, bounds));
}

TEST(FrameGeometryTest, CameraBubbleLayout)
{
    // A size of 20 % makes the bubble 384 wide. The height is 0.5625 of that for the rounded
    // rectangle, equal to it for circle and square, and 1.5 times it for portrait. A position,
    // where given, wins over the corner.
    const Size frame { 1920, 1080 };
    struct Case {
        const char* name;
        std::optional<Point> position;
        CameraPiPCorner corner;
        CameraMaskShape shape;
        double sizePercent;
        Rect bubble;
    };
    const Case cases[] = {
        { "bottom right", std::nullopt, CameraPiPCorner::bottomRight, CameraMaskShape::roundedRect, 20,
            { { 1516, 20 }, { 384, 216 } } },
        { "top left", std::nullopt, CameraPiPCorner::topLeft, CameraMaskShape::circle, 20,
            { { 20, 676 }, { 384, 384 } } },
        { "top right", std::nullopt, CameraPiPCorner::topRight, CameraMaskShape::square, 20,
            { { 1516, 676 }, { 384, 384 } } },
        { "bottom left portrait", std::nullopt, CameraPiPCorner::bottomLeft, CameraMaskShape::portrait, 20,
            { { 20, 20 }, { 384, 576 } } },
        { "keyframe at the origin hugs the top-left margin", Point { 0, 0 }, CameraPiPCorner::bottomRight,
            CameraMaskShape::portrait, 20, { { 20, 484 }, { 384, 576 } } },
        { "keyframe in the middle is centred", Point { 0.5, 0.5 }, CameraPiPCorner::bottomRight,
            CameraMaskShape::square, 20, { { 768, 348 }, { 384, 384 } } },
        { "a bubble wider than the frame starts at the margin", Point { 0.5, 0.5 }, CameraPiPCorner::bottomRight,
            CameraMaskShape::square, 150, { { 20, 20 }, { 2880, 2880 } } },
    };
    for (const Case& c : cases) {
        const CameraPiPLayout layout
            = cameraPiPLayout(c.position, c.corner, c.shape, frame, 0.5625, c.sizePercent, 20, 0, 8);
        EXPECT_EQ(layout.bubbleRect, c.bubble) << c.name;
        EXPECT_EQ(layout.innerRect, c.bubble) << c.name;
        EXPECT_EQ(layout.innerCornerRadius, 8) << c.name;
    }

    // The padding is a percentage of the bubble: 5 % of 384 insets each side by 19.2, and the
    // radius shrinks by the same amount, 30 - 19.2 = 10.8.
    const CameraPiPLayout padded
        = cameraPiPLayout(std::nullopt, CameraPiPCorner::bottomLeft, CameraMaskShape::square, frame, 1, 20, 20, 5, 30);
    EXPECT_TRUE(rectNear(padded.innerRect, { { 39.2, 39.2 }, { 345.6, 345.6 } }));
    EXPECT_NEAR(padded.innerCornerRadius, 10.8, 1e-9);
    // An inset of 60 % would pass the middle, so it stops at half the bubble: 20 + 192 = 212 with
    // no size left, and the radius stops at 0.
    const CameraPiPLayout swallowed
        = cameraPiPLayout(std::nullopt, CameraPiPCorner::bottomLeft, CameraMaskShape::square, frame, 1, 20, 20, 60, 30);
    EXPECT_EQ(swallowed.innerRect, (Rect { { 212, 212 }, { 0, 0 } }));
    EXPECT_EQ(swallowed.innerCornerRadius, 0);
}

TEST(FrameGeometryTest, MaskCentroid)
{
    const int width = 32, height = 24;
    const std::size_t bytesPerRow = 4 * width + 16; // rows may be padded
    std::vector<std::uint8_t> pixels(bytesPerRow * height, 0);
    const PixelBufferView view { pixels.data(), width, height, bytesPerRow };

    // Without any weight there is nothing to average, so a black mask and an empty view both give
    // the middle.
    EXPECT_EQ(maskCentroid(view, 4), (Point { 0.5, 0.5 }));
    EXPECT_EQ(maskCentroid(PixelBufferView {}, 4), (Point { 0.5, 0.5 }));

    // Only the red byte (third of B, G, R, A) counts.
    pixels[12 * bytesPerRow + 4 * 8 + 0] = 255;
    pixels[12 * bytesPerRow + 4 * 8 + 3] = 255;
    EXPECT_EQ(maskCentroid(view, 4), (Point { 0.5, 0.5 }));
    pixels[12 * bytesPerRow + 4 * 8 + 2] = 200;
    EXPECT_EQ(maskCentroid(view, 4), (Point { 8.0 / width, 12.0 / height }));

    // Off the sampling grid: not seen at step 4, seen at step 1.
    std::fill(pixels.begin(), pixels.end(), 0);
    pixels[13 * bytesPerRow + 4 * 9 + 2] = 255;
    EXPECT_EQ(maskCentroid(view, 4), (Point { 0.5, 0.5 }));
    EXPECT_EQ(maskCentroid(view, 1), (Point { 9.0 / width, 13.0 / height }));

    // Weighted by value.
    std::fill(pixels.begin(), pixels.end(), 0);
    pixels[0 * bytesPerRow + 4 * 0 + 2] = 100;
    pixels[0 * bytesPerRow + 4 * 16 + 2] = 300 / 3;
    pixels[8 * bytesPerRow + 4 * 16 + 2] = 200;
    const Point weighted = maskCentroid(view, 4);
    // The weights 100, 100 and 200 add up to 400: x is column 12 of 32, and y is row 4 of 24.
    EXPECT_NEAR(weighted.x, (16.0 * 100 + 16.0 * 200) / 400 / width, 1e-12);
    EXPECT_NEAR(weighted.y, (8.0 * 200) / 400 / height, 1e-12);
}
