// Whole frames from the compositor's settings: what each styling and event
// puts where, probed at known pixels of the 320 x 180 test canvas.
#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTemporaryDir>

#include "Compositor/FrameGeometry.h"
#include "Model/Uuid.h"
#include "RenderingTestSupport.h"

namespace {

TimelineZoomRange zoomRange(double start, double end, double scale, Point target)
{
    TimelineZoomRange range;
    range.id = Uuid::random();
    range.start = start;
    range.end = end;
    range.scale = scale;
    range.targetOffset = target;
    return range;
}

// Where a normalised point of the recorded screen lands on the frame, in
// top-left pixels, for a zoom of scale k about the normalised centre.
QPointF landing(Point normalised, double k, Point centre)
{
    FrameMapping mapping;
    mapping.cursorSpaceSize = { kScreenWidth, kScreenHeight };
    mapping.screenRect = { { 32, 18 }, { kScreenWidth, kScreenHeight } };
    mapping.zoomScale = k;
    mapping.zoomCenter = centre;
    mapping.zoomEnabled = true;
    const Point p = framePoint({ normalised.x * kScreenWidth, normalised.y * kScreenHeight }, mapping);
    return { p.x, kFrameHeight - p.y };
}

QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            image.setPixel(x, y, (x / 2) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

} // namespace

using CanvasFrameTest = CompositorRenderingTest;

TEST_F(CanvasFrameTest, BackgroundFillsTheCanvasAroundTheScreen)
{
    QTemporaryDir folder;
    // 40 x 20, a one-pixel-wide stripe at each end that covering the 16:9 frame crops away.
    QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 20, 20, QColor(200, 180, 20));
    painter.fillRect(20, 0, 20, 20, QColor(20, 180, 200));
    painter.fillRect(0, 0, 1, 20, Qt::magenta);
    painter.fillRect(39, 0, 1, 20, Qt::magenta);
    painter.end();
    const QString picturePath = folder.filePath("background.png");
    ASSERT_TRUE(picture.save(picturePath));

    struct Probe {
        int x;
        int y;
        QColor colour;
    };
    struct Case {
        const char* what;
        ScreenBackground background;
        std::vector<Probe> probes;
        int backgroundType;
    };
    const Case cases[] = {
        { "solid", { ScreenBackground::SolidColor { 0.2, 0.4, 0.6 } }, { { 5, 5, QColor(51, 102, 153) } }, 1 },
        { "gradient left to right", { ScreenBackground::Gradient { 1, 0, 0, 0, 0, 1, 0 } },
            { { 0, 90, QColor(255, 0, 0) }, { 319, 90, QColor(0, 0, 255) }, { 160, 4, QColor(128, 0, 128) } }, 2 },
        { "gradient top to bottom", { ScreenBackground::Gradient { 0, 1, 0, 1, 1, 1, 90 } },
            { { 160, 0, QColor(0, 255, 0) }, { 160, 179, QColor(255, 255, 255) } }, 2 },
        { "image covers the frame, centred", { ScreenBackground::Image { picturePath.toStdString() } },
            { { 0, 5, QColor(200, 180, 20) }, { 319, 5, QColor(20, 180, 200) } }, 3 },
        { "unreadable image", { ScreenBackground::Image { folder.filePath("missing.png").toStdString() } },
            { { 5, 5, QColor(0, 0, 0) } }, 3 },
    };
    for (const Case& c : cases) {
        settings()->background = c.background;
        const QImage image = frame(1.0);
        for (const Probe& probe : c.probes)
            EXPECT_PIXEL_NEAR(image, probe.x, probe.y, probe.colour, 3) << c.what;
        EXPECT_PIXEL_NEAR(image, 60, 40, QColor(Qt::red), 1) << c.what << ": the screen on top";
        EXPECT_EQ(m_compositor->lastUniforms().backgroundType, c.backgroundType) << c.what;
    }
    // An image that cannot be read is still announced, without coordinates.
    EXPECT_EQ(m_compositor->lastUniforms().backgroundUVScale.x, 0.0f);
    EXPECT_EQ(m_compositor->lastUniforms().backgroundUVOffset.y, 0.0f);
}

TEST_F(CanvasFrameTest, CropRoundedCornersAndAnEvenShadow)
{
    {
        auto s = settings();
        s->cropRect = { { 0.5, 0 }, { 0.5, 0.5 } }; // the green top-right quadrant fills the screen rectangle
        s->screenCornerRadius = 20;
        s->screenShadowRadius = 16;
        s->screenShadowOpacity = 0.8;
    }
    const QImage image = frame(1.0);
    image.save(artifactPath("test_crop_corners_shadow.png"));
    for (auto [x, y] : { std::pair { 45, 31 }, { 160, 90 }, { 280, 150 } })
        EXPECT_PIXEL_NEAR(image, x, y, QColor(Qt::green), 1);
    // The rounded corner leaves the rectangle's corner pixel to the canvas.
    EXPECT_GT(channelDistance(image.pixel(33, 19), QColor(Qt::green)), 100);
    EXPECT_GT(channelDistance(image.pixel(286, 160), QColor(Qt::green)), 100);

    // The shadow darkens the canvas next to the screen, the same on every side
    // (no offset), and is gone far from it.
    const int left = qRed(image.pixel(27, 90));
    const int right = qRed(image.pixel(292, 90));
    const int above = qRed(image.pixel(160, 13));
    const int below = qRed(image.pixel(160, 166));
    EXPECT_LT(left, kCanvasColour.red() * 0.8);
    EXPECT_NEAR(left, right, 2);
    EXPECT_NEAR(above, below, 2);
    EXPECT_NEAR(left, above, 2);
    EXPECT_PIXEL_NEAR(image, 2, 90, kCanvasColour, 2);
}

TEST_F(CanvasFrameTest, ZoomCentresTheTargetAndReportsItsGeometry)
{
    {
        auto s = settings();
        s->applyZoom = true;
        s->setZoomRanges({ zoomRange(0, 10, 2.0, { 0.25, 0.25 }) }); // the middle of the red quadrant
    }
    const QImage image = frame(5.0);
    // The red quadrant fills the whole screen rectangle; the canvas is zoomed with it.
    for (auto [x, y] : { std::pair { 34, 20 }, { 160, 90 }, { 286, 160 } })
        EXPECT_PIXEL_NEAR(image, x, y, QColor(Qt::red), 1);
    EXPECT_PIXEL_NEAR(image, 2, 2, kCanvasColour, 1);

    const auto& u = m_compositor->lastUniforms();
    EXPECT_EQ(u.zoomEnabled, 1);
    EXPECT_FLOAT_EQ(u.zoomScale, 2.0f);
    auto s = settings();
    EXPECT_TRUE(s->lastZoomEnabled);
    EXPECT_DOUBLE_EQ(s->lastZoomScale, 2.0);
    EXPECT_NEAR(s->lastZoomCenter.x, 96, 1e-3); // top-left pixels of the focus
    EXPECT_NEAR(s->lastZoomCenter.y, 54, 1e-3);
    EXPECT_EQ(s->lastOutputSize, (Size { kFrameWidth, kFrameHeight }));
}

// A rehearsed frame (drawn while idle, so that a person's first seek finds
// what drawing takes already made) is drawn like any other, yet the zoom's
// spring, the reported geometry and the frames after it stay as they were.
TEST_F(CanvasFrameTest, ARehearsedFrameLeavesNoTraceOnTheFramesAfterIt)
{
    {
        auto s = settings();
        s->applyZoom = true;
        s->showCursor = true;
        TimelineZoomRange following = zoomRange(0, 10, 2.0, {});
        following.targetOffset.reset(); // the spring follows the cursor
        s->setZoomRanges({ following });
        s->setCursorEvents({ cursorEvent("move", 0, 40, 40), cursorEvent("move", 4.9, 200, 100),
            cursorEvent("move", 8, 20, 130), cursorEvent("move", 10, 20, 130) });
    }
    rehearse(8.0);
    EXPECT_NE(m_compositor->canvasRenderer(), nullptr) << "the renderer is made by a rehearsal";
    EXPECT_EQ(m_compositor->frameCount(), 0);
    EXPECT_FALSE(settings()->lastZoomEnabled);

    // The spring is on its way to the cursor's new place when the far-off
    // frame is rehearsed.
    const std::vector<double> times = { 5.0, 5.0 + 1.0 / 60, 5.0 + 2.0 / 60 };
    std::vector<QImage> rehearsed;
    rehearsed.push_back(frame(times[0]));
    const Point centre = settings()->lastZoomCenter;
    const auto uniforms = m_compositor->lastUniforms();
    rehearse(8.0);
    EXPECT_EQ(settings()->lastZoomCenter, centre);
    EXPECT_EQ(m_compositor->lastUniforms().zoomCenter.x, uniforms.zoomCenter.x);
    EXPECT_EQ(m_compositor->lastUniforms().cursorPosition.x, uniforms.cursorPosition.x);
    EXPECT_EQ(m_compositor->frameCount(), 1);
    rehearsed.push_back(frame(times[1]));
    rehearsed.push_back(frame(times[2]));

    expectDrawnAfresh(times, rehearsed);
    EXPECT_EQ(settings()->lastZoomCenter.x, m_compositor->lastUniforms().zoomCenter.x);
}

// The camera bubble's followed face carries on from frame to frame like the
// zoom's spring: a rehearsed frame whose person stands elsewhere leaves it,
// and the frames after it, as they were.
TEST_F(CanvasFrameTest, ARehearsalWithThePersonElsewhereLeavesTheFollowedFaceAsItWas)
{
    m_cameraTrack = true;
    m_maskTrack = true;
    // Every column of the camera picture its own colour, so that where the
    // round bubble crops it shows.
    QImage camera(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 48; ++y)
            camera.setPixel(x, y, qRgb(x * 4, 255 - x * 4, (x * 37) % 256));
    m_camera = camera;
    auto personAt = [](int left) {
        QImage mask = solidImage(64, 48, Qt::black);
        QPainter painter(&mask);
        painter.fillRect(left, 0, 16, 48, Qt::white);
        return mask;
    };
    {
        auto s = settings();
        s->hasCamera = true;
        s->cameraSize = { 64, 48 };
        s->cameraStyling.sizePercent = 25;
        s->cameraStyling.maskShape = CameraMaskShape::circle;
        s->cameraStyling.backgroundMode = CameraBackgroundMode::blur;
        s->cameraStyling.backgroundBlurAmount = 2;
        s->cameraStyling.autoFrameFace = std::nullopt; // the face is followed
    }
    const QImage onTheLeft = personAt(4), onTheRight = personAt(44);
    const std::vector<double> times = { 1.0, 1.0 + 1.0 / 60, 1.0 + 2.0 / 60 };
    std::vector<QImage> rehearsed;
    m_mask = onTheLeft;
    rehearsed.push_back(frame(times[0]));
    const Point face = m_compositor->smoothedCropCenter();
    ASSERT_LT(face.x, 0.5) << "the face is followed";
    m_mask = onTheRight; // where the person stands at the rehearsed time
    rehearse(8.0);
    EXPECT_EQ(m_compositor->smoothedCropCenter().x, face.x) << "the followed face after the rehearsal";
    m_mask = onTheLeft;
    rehearsed.push_back(frame(times[1]));
    rehearsed.push_back(frame(times[2]));

    expectDrawnAfresh(times, rehearsed);
}

TEST_F(CanvasFrameTest, CursorIsDrawnWithItsHotSpotOnThePointer)
{
    {
        auto s = settings();
        s->showCursor = true;
        s->setCursorEvents({ cursorEvent("move", 0, 64, 36), cursorEvent("move", 10, 64, 36) });
    }
    const QImage image = frame(1.0);
    // Cursor space (64, 36) is frame pixel (96, 54); the 16 x 16 image has
    // its hot spot 4 right and 2 down from its corner.
    const QColor cursor(10, 20, 30);
    EXPECT_PIXEL_NEAR(image, 92, 52, cursor, 2);
    EXPECT_PIXEL_NEAR(image, 107, 67, cursor, 2);
    EXPECT_PIXEL_NEAR(image, 91, 52, QColor(Qt::red), 2);
    EXPECT_PIXEL_NEAR(image, 92, 51, QColor(Qt::red), 2);
    EXPECT_PIXEL_NEAR(image, 108, 68, QColor(Qt::red), 2);
    EXPECT_FLOAT_EQ(m_compositor->lastUniforms().cursorHotspot.x, 4.0f);

    // A new screen picture shows around the cursor too (where the GPU draws
    // the screen under it), not the last frame's.
    m_screen.fill(Qt::blue);
    const QImage next = frame(1.0);
    EXPECT_PIXEL_NEAR(next, 91, 52, QColor(Qt::blue), 2);
    EXPECT_PIXEL_NEAR(next, 108, 68, QColor(Qt::blue), 2);
    EXPECT_PIXEL_NEAR(next, 107, 67, cursor, 2);
    m_screen.fill(Qt::red);

    settings()->showCursor = false;
    EXPECT_PIXEL_NEAR(frame(1.0), 100, 60, QColor(Qt::red), 1);
}

TEST_F(CanvasFrameTest, ClickIndicatorStyles)
{
    {
        auto s = settings();
        s->applyClickIndicators = true;
        s->clickIndicatorScale = 12; // base 40 px at 320 wide: radii 12 and 20 at the click
        s->setCursorEvents(
            { cursorEvent("move", 0, 64, 36), cursorEvent("click", 1.0, 64, 36), cursorEvent("move", 5, 64, 36) });
    }
    const QImage before = frame(0.5);
    EXPECT_EQ(m_compositor->lastUniforms().clickActive, 0);

    struct Case {
        int style;
        const char* what;
        QPoint lit; // brighter than without the click
        QPoint untouched;
    };
    const Case cases[] = {
        { 0, "ring", { 96 + 16, 54 }, { 96, 54 } },
        { 2, "crosshair", { 96 + 10, 54 }, { 96 + 10, 54 + 10 } },
        { 3, "ripple", { 96 + 12, 54 }, { 96 + 4, 54 } },
    };
    for (const Case& c : cases) {
        settings()->clickIndicatorStyle = c.style;
        const QImage image = frame(1.0);
        EXPECT_EQ(m_compositor->lastUniforms().clickStyle, c.style);
        EXPECT_GT(qGreen(image.pixel(c.lit)), qGreen(before.pixel(c.lit)) + 100) << c.what;
        EXPECT_LE(channelDistance(image.pixel(c.untouched), QColor(before.pixel(c.untouched))), 2) << c.what;
    }
    // Spotlight: the frame away from the click is dimmed.
    settings()->clickIndicatorStyle = 4;
    const QImage spotlight = frame(1.0);
    EXPECT_LT(qRed(spotlight.pixel(280, 150)), qRed(before.pixel(280, 150)) * 0.7);
    EXPECT_PIXEL_NEAR(spotlight, 96, 54, QColor(before.pixel(96, 54)), 2);

    // Halfway through, the indicator has grown by a quarter; 0.3 s after the
    // click it is gone.
    settings()->clickIndicatorStyle = 0;
    frame(1.15);
    EXPECT_NEAR(m_compositor->lastUniforms().clickOuterRadius, 25, 0.01);
    EXPECT_NEAR(m_compositor->lastUniforms().clickProgress, 0.5, 1e-3);
    const QImage after = frame(1.31);
    EXPECT_EQ(m_compositor->lastUniforms().clickActive, 0);
    EXPECT_LE(meanDifference(after, before, after.rect()), 0.01);
}

TEST_F(CanvasFrameTest, CameraBubbleShapes)
{
    m_cameraTrack = true;
    m_camera = solidImage(64, 48, QColor(250, 120, 0));
    {
        auto s = settings();
        s->hasCamera = true;
        s->cameraSize = { 64, 48 };
        s->cameraPiPCorner = CameraPiPCorner::bottomRight;
        s->cameraStyling.sizePercent = 25; // 80 px wide, 20 px off the right and bottom edges
        s->cameraStyling.cornerRadius = 8;
    }
    const QColor camera(250, 120, 0);
    struct Case {
        CameraMaskShape shape;
        const char* what;
        int top; // first row of the bubble
        std::vector<QPoint> inside;
        std::vector<QPoint> outside;
    };
    const Case cases[] = {
        { CameraMaskShape::roundedRect, "rounded rectangle, camera aspect", 100, { { 260, 130 }, { 230, 110 } },
            { { 220, 100 }, { 259, 98 }, { 301, 130 } } },
        { CameraMaskShape::circle, "circle", 80, { { 260, 120 }, { 260, 83 } }, { { 222, 82 }, { 297, 158 } } },
        { CameraMaskShape::square, "square", 80, { { 260, 83 }, { 224, 84 } }, { { 260, 78 } } },
        { CameraMaskShape::portrait, "portrait", 40, { { 260, 45 }, { 260, 150 } }, { { 260, 38 } } },
    };
    for (const Case& c : cases) {
        settings()->cameraStyling.maskShape = c.shape;
        const QImage image = frame(1.0);
        image.save(artifactPath(QString("test_camera_%1.png").arg(int(c.shape))));
        EXPECT_EQ(m_compositor->lastUniforms().cameraEnabled, 1);
        EXPECT_NEAR(m_compositor->lastUniforms().cameraRect.y, c.top, 0.01) << c.what;
        for (QPoint p : c.inside)
            EXPECT_PIXEL_NEAR(image, p.x(), p.y(), camera, 2) << c.what;
        for (QPoint p : c.outside)
            EXPECT_GT(channelDistance(image.pixel(p), camera), 60) << c.what << " at " << p.x() << ", " << p.y();
    }

    // A muted camera draws no bubble and forgets the face.
    settings()->isCameraMuted = true;
    const QImage muted = frame(1.0);
    EXPECT_EQ(m_compositor->lastUniforms().cameraEnabled, 0);
    EXPECT_PIXEL_NEAR(muted, 260, 130, QColor(Qt::white), 1);
}

TEST_F(CanvasFrameTest, PersonMaskCutsOutOrBlursTheCameraBackground)
{
    m_cameraTrack = true;
    m_maskTrack = true;
    // The person fills the left half of the camera image; the right half is a
    // fine black and white pattern that a blur turns grey.
    QImage camera(64, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&camera);
    painter.fillRect(0, 0, 32, 48, QColor(250, 120, 0));
    painter.drawImage(32, 0, stripes(32, 48));
    painter.end();
    m_camera = camera;
    m_mask = solidImage(64, 48, Qt::black);
    QPainter maskPainter(&m_mask);
    maskPainter.fillRect(0, 0, 32, 48, Qt::white);
    maskPainter.end();
    {
        auto s = settings();
        s->hasCamera = true;
        s->cameraSize = { 64, 48 };
        s->cameraStyling.sizePercent = 25; // bubble x 220...300, rows 100...160
        s->cameraStyling.cornerRadius = 0;
        s->cameraStyling.backgroundMode = CameraBackgroundMode::transparent;
        s->cameraStyling.autoFrameFace = false;
    }
    QImage image = frame(1.0);
    EXPECT_PIXEL_NEAR(image, 235, 130, QColor(250, 120, 0), 2);
    EXPECT_PIXEL_NEAR(image, 285, 130, QColor(Qt::white), 2); // the screen behind shows through
    EXPECT_EQ(m_compositor->lastUniforms().cameraBackgroundTransparent, 1);

    settings()->cameraStyling.backgroundMode = CameraBackgroundMode::blur;
    settings()->cameraStyling.backgroundBlurAmount = 6;
    image = frame(1.0);
    EXPECT_PIXEL_NEAR(image, 235, 130, QColor(250, 120, 0), 2);
    for (int x = 278; x < 286; ++x)
        EXPECT_NEAR(qGreen(image.pixel(x, 130)), 128, 40) << "blurred pattern at " << x;

    // With face framing on, the centre follows the person by 15 % per frame.
    settings()->cameraStyling.autoFrameFace = std::nullopt;
    frame(1.0);
    EXPECT_LT(m_compositor->smoothedCropCenter().x, 0.5);
    EXPECT_GT(m_compositor->smoothedCropCenter().x, 0.45);
    settings()->cameraStyling.backgroundMode = CameraBackgroundMode::none;
    frame(1.0);
    EXPECT_EQ(m_compositor->smoothedCropCenter(), (Point { 0.5, 0.5 }));
}

// A camera slower than the composition hands the same picture to several
// frames, which reuse its upload and its blurred background; a new picture,
// a new mask or another blur amount is drawn anew, never from the last one.
TEST_F(CanvasFrameTest, ACameraPictureIsReusedOnlyWhileItAndItsBlurStayTheSame)
{
    m_cameraTrack = true;
    m_maskTrack = true;
    // The person on the left half; wide stripes on the right stay stripes
    // under a small blur and turn grey under a large one.
    auto cameraPicture = [](QColor person, bool striped) {
        QImage camera(64, 48, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&camera);
        painter.fillRect(0, 0, 32, 48, person);
        for (int x = 32; x < 64; x += 8)
            painter.fillRect(x, 0, 4, 48, QColor(Qt::white));
        for (int x = 36; x < 64; x += 8)
            painter.fillRect(x, 0, 4, 48, striped ? QColor(Qt::black) : QColor(Qt::white));
        return camera;
    };
    auto personMask = [](int personWidth) {
        QImage mask = solidImage(64, 48, Qt::black);
        QPainter painter(&mask);
        painter.fillRect(0, 0, personWidth, 48, Qt::white);
        return mask;
    };
    {
        auto s = settings();
        s->hasCamera = true;
        s->cameraSize = { 64, 48 };
        s->cameraStyling.sizePercent = 25; // bubble x 220...300, rows 100...160
        s->cameraStyling.cornerRadius = 0;
        s->cameraStyling.backgroundMode = CameraBackgroundMode::blur;
        s->cameraStyling.backgroundBlurAmount = 6;
        s->cameraStyling.autoFrameFace = false;
    }
    // The spread of the background's greens: large for stripes, small once blurred.
    auto backgroundSpread = [](const QImage& image) {
        int low = 255, high = 0;
        for (int x = 266; x < 296; ++x) {
            low = std::min(low, qGreen(image.pixel(x, 130)));
            high = std::max(high, qGreen(image.pixel(x, 130)));
        }
        return high - low;
    };
    const QColor orange(250, 120, 0), blue(0, 60, 240);
    m_camera = cameraPicture(orange, true);
    m_mask = personMask(32);
    QImage image = frame(1.0);
    EXPECT_PIXEL_NEAR(image, 235, 130, orange, 2);
    EXPECT_LT(backgroundSpread(image), 100) << "blurred";
    image = frame(1.0 + 1 / 60.0); // the same picture again
    EXPECT_PIXEL_NEAR(image, 235, 130, orange, 2);
    EXPECT_LT(backgroundSpread(image), 100);

    // A new picture: its own person and its own (plain white) background.
    m_camera = cameraPicture(blue, false);
    image = frame(1.0 + 2 / 60.0);
    EXPECT_PIXEL_NEAR(image, 235, 130, blue, 2);
    EXPECT_PIXEL_NEAR(image, 285, 130, QColor(Qt::white), 2);

    // The same picture with a smaller blur, then with a new mask that takes
    // the whole picture for the person.
    m_camera = cameraPicture(blue, true);
    frame(1.0 + 3 / 60.0);
    settings()->cameraStyling.backgroundBlurAmount = 0.5;
    image = frame(1.0 + 4 / 60.0);
    EXPECT_GT(backgroundSpread(image), 150) << "hardly blurred";
    settings()->cameraStyling.backgroundBlurAmount = 6;
    m_mask = personMask(64);
    image = frame(1.0 + 5 / 60.0);
    EXPECT_GT(backgroundSpread(image), 150) << "the person's own pixels, not blurred";
}

TEST_F(CanvasFrameTest, ArrowsRectanglesAndBlurFills)
{
    QImage screen = quadrants();
    QPainter painter(&screen);
    painter.drawImage(128, 72, stripes(128, 72)); // the bottom-right quadrant becomes a fine pattern
    painter.end();
    m_screen = screen;
    const AnnotationColor orange { 1, 0.6, 0, 1 };
    const AnnotationColor yellow { 1, 1, 0, 1 };
    TimelineAnnotation blurred = annotation(AnnotationShape::rectangle({ 0.55, 0.55 }, { 0.3, 0.3 }), yellow, 0);
    blurred.blurFill = true;
    settings()->setAnnotations({
        annotation(AnnotationShape::arrow({ 0.1, 0.25 }, { 0.45, 0.25 }), orange, 6),
        annotation(AnnotationShape::rectangle({ 0.1, 0.55 }, { 0.3, 0.3 }), yellow, 4),
        blurred,
    });
    const QImage image = frame(1.0);
    image.save(artifactPath("test_annotations.png"));

    // The arrow's shaft runs along row 54 from x 57.6 to its head at 147.2.
    EXPECT_PIXEL_NEAR(image, 90, 54, QColor(255, 153, 0), 2);
    EXPECT_PIXEL_NEAR(image, 140, 54, QColor(255, 153, 0), 2);
    EXPECT_PIXEL_NEAR(image, 90, 62, QColor(Qt::red), 2);
    // The rectangle's stroke on its left edge (x 57.6, rows 97.2...140.4), the blue screen inside.
    EXPECT_PIXEL_NEAR(image, 57, 120, QColor(255, 255, 0), 2);
    EXPECT_PIXEL_NEAR(image, 96, 120, QColor(Qt::blue), 2);
    // The blur fill turns the pattern grey inside its box (x 172.8...249.6) and nowhere else.
    for (int x = 225; x < 231; ++x)
        EXPECT_NEAR(qGreen(image.pixel(x, 125)), 128, 30) << x;
    EXPECT_GT(std::abs(qGreen(image.pixel(260, 120)) - qGreen(image.pixel(262, 120))), 150);
    EXPECT_EQ(m_compositor->lastUniforms().hasBlurAnnotations, 1);
    EXPECT_EQ(m_compositor->lastUniforms().annotationCount, 3);
}

TEST_F(CanvasFrameTest, AnnotationsFadeAndAreCappedAtThirtyTwoRecords)
{
    std::vector<TimelineAnnotation> many;
    for (int i = 0; i < 33; ++i) {
        TimelineAnnotation a = annotation(AnnotationShape::text({ 0.02 * i, 0.1 }, { 0.05, 0.05 }), { 1, 1, 1, 1 });
        a.text = "x";
        a.start = 1.0;
        a.end = 1.2;
        many.push_back(a);
    }
    settings()->setAnnotations(many);
    frame(1.1);
    EXPECT_EQ(m_compositor->lastUniforms().annotationCount, 32);
    EXPECT_NEAR(m_compositor->lastAnnotations().front().opacity, 0.667, 1e-3);
    EXPECT_EQ(m_compositor->lastUniforms().hasTextAnnotations, 1);
    frame(1.25);
    EXPECT_EQ(m_compositor->lastUniforms().annotationCount, 0);
    EXPECT_EQ(m_compositor->lastUniforms().hasTextAnnotations, 0);
}

TEST_F(CanvasFrameTest, TextAnnotationsStayOnTheirBoxesDuringAZoom)
{
    TimelineAnnotation box = annotation(AnnotationShape::text({ 0.5, 0.5 }, { 0.25, 0.25 }), { 1, 1, 1, 1 });
    box.text = "Hi";
    box.fontSize = 8;
    box.textAlignment = AnnotationTextAlignment::left;
    box.verticalAlignment = AnnotationVerticalAlignment::top;
    box.backgroundColor = AnnotationColor { 1, 0, 1, 1 };
    {
        auto s = settings();
        s->applyZoom = true;
        s->setZoomRanges({ zoomRange(0, 10, 2.0, { 0.6, 0.6 }) });
        s->setAnnotations({ box });
    }
    const QImage image = frame(5.0);
    image.save(artifactPath("test_text_annotation_zoomed.png"));
    ASSERT_EQ(m_compositor->lastUniforms().zoomEnabled, 1);
    // The box's corners land where the zoom takes those points of the screen.
    const QPointF topLeft = landing({ 0.5, 0.5 }, 2.0, { 0.6, 0.6 });
    const QPointF bottomRight = landing({ 0.75, 0.75 }, 2.0, { 0.6, 0.6 });
    const QColor magenta(255, 0, 255);
    EXPECT_PIXEL_NEAR(image, int(bottomRight.x()) - 2, int(bottomRight.y()) - 2, magenta, 2);
    EXPECT_PIXEL_NEAR(image, int(bottomRight.x()) + 2, int(bottomRight.y()) + 2, QColor(Qt::white), 2);
    EXPECT_PIXEL_NEAR(image, int(bottomRight.x()) - 2, int(topLeft.y()) - 2, QColor(Qt::green), 2);
    EXPECT_PIXEL_NEAR(image, int(topLeft.x()) - 2, int(bottomRight.y()) - 2, QColor(Qt::blue), 2);
    EXPECT_PIXEL_NEAR(image, int(topLeft.x()) + 2, int(bottomRight.y()) - 2, magenta, 2);
}

TEST_F(CanvasFrameTest, ATextBoxBackgroundIsFilledOnce)
{
    TimelineAnnotation box = annotation(AnnotationShape::text({ 0.05, 0.05 }, { 0.4, 0.4 }), { 1, 1, 1, 1 });
    box.text = "i";
    box.fontSize = 8;
    box.textAlignment = AnnotationTextAlignment::left;
    box.verticalAlignment = AnnotationVerticalAlignment::top;
    box.backgroundColor = AnnotationColor { 0, 0, 1, 0.5 };
    settings()->setAnnotations({ box });
    const QImage image = frame(1.0);
    // Half blue over the red quadrant, once: (128, 0, 128), not (64, 0, 191).
    EXPECT_PIXEL_NEAR(image, 120, 70, QColor(128, 0, 128), 2);
    EXPECT_EQ(m_compositor->lastAnnotations().front().fillType, 1);
}

TEST_F(CanvasFrameTest, ThePictureDoesNotDependOnTheRenderSize)
{
    // One styled composition at 1920 x 1080, rendered at 1280 x 720 and at
    // 1920 x 1080 scaled down: every element keeps its place and size.
    m_screen = quadrants(1600, 900);
    m_cameraTrack = true;
    m_camera = solidImage(64, 48, QColor(250, 120, 0));
    TimelineAnnotation text = annotation(AnnotationShape::text({ 0.55, 0.1 }, { 0.35, 0.2 }), { 1, 1, 1, 1 });
    text.text = "Resolution independent";
    text.fontSize = 40;
    text.backgroundColor = AnnotationColor { 0, 0, 0, 0.7 };
    text.textCornerRadius = 12;
    TimelineSubtitle subtitle;
    subtitle.id = Uuid::random();
    subtitle.start = 0;
    subtitle.end = 10;
    subtitle.text = "Every size, one picture";
    subtitle.fontSize = 48;
    TimelineKeystrokeEvent key;
    key.id = Uuid::random();
    key.time = 0.9;
    key.displayString = "Cmd+Shift+A";
    {
        auto s = settings();
        s->outputSize = { 1920, 1080 };
        s->screenSize = { 1600, 900 };
        s->cursorSpaceSize = { 1600, 900 };
        s->screenRect = { { 160, 90 }, { 1600, 900 } };
        s->screenCornerRadius = 24;
        s->screenShadowRadius = 40;
        s->screenShadowOpacity = 0.6;
        s->background.value = ScreenBackground::Gradient { 0.3, 0.2, 0.6, 0.9, 0.4, 0.3, 45 };
        s->showCursor = true;
        s->cursorScale = 3;
        s->applyClickIndicators = true;
        s->clickIndicatorScale = 3;
        s->setCursorEvents({ cursorEvent("move", 0, 400, 300), cursorEvent("click", 0.95, 400, 300),
            cursorEvent("move", 5, 400, 300) });
        s->setAnnotations({ annotation(AnnotationShape::arrow({ 0.1, 0.8 }, { 0.3, 0.6 }), { 1, 0.6, 0, 1 }, 10),
            annotation(AnnotationShape::rectangle({ 0.6, 0.6 }, { 0.2, 0.2 }), { 1, 1, 0, 1 }, 8), text });
        s->setSubtitles({ subtitle });
        s->keystrokeOverlayEnabled = true;
        s->keystrokeOverlayScale = 2;
        s->setKeystrokeEvents({ key });
        s->hasCamera = true;
        s->cameraSize = { 64, 48 };
        s->cameraPiPCorner = CameraPiPCorner::topLeft;
        s->cameraStyling.maskShape = CameraMaskShape::circle;
        s->cameraStyling.shadowRadius = 30;
        s->cameraStyling.shadowOpacity = 0.6;
    }
    const QImage small = frame(1.0, QSize(1280, 720));
    const QImage large = frame(1.0, QSize(1920, 1080));
    const QImage scaledDown = large.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    small.save(artifactPath("test_resolution_1280.png"));
    scaledDown.save(artifactPath("test_resolution_1920_scaled.png"));

    // Text is rasterised anew at each size (glyph edges fall on other pixels),
    // so its regions get a wider margin; an element drawn at the wrong size
    // differs by several times more.
    const struct {
        const char* what;
        QRect area;
        double tolerance;
    } regions[] = {
        { "whole frame", small.rect(), 2 },
        { "click indicator and cursor", QRect(340, 225, 80, 80), 4 },
        { "text annotation", QRect(680, 110, 400, 140), 8 },
        { "subtitle", QRect(128, 560, 1024, 95), 8 },
        { "keystroke pills", QRect(0, 620, 300, 60), 8 },
        { "camera bubble and its shadow", QRect(0, 0, 310, 310), 4 },
        { "arrow", QRect(190, 400, 260, 160), 4 },
    };
    for (const auto& region : regions)
        EXPECT_LT(meanDifference(small, scaledDown, region.area), region.tolerance) << region.what;
}
