// The preview canvas widget: which mark a press grabs, what each drag reports,
// the frame and outlines it paints, and that events it does not handle reach
// its parent.
// Runs offscreen on a fake player's surface and a compositor settings object
// holding a recorded 1920 x 1080 frame.
#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Editor/PlayerLayerView.h"
#include "Platform/Media/FakePlayer.h"
#include "Platform/Media/PixelBuffer.h"
#include "Platform/Media/PlayerSurface.h"

namespace {

// Counts the presses that reach it.
class Parent : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class PlayerLayerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(960, 600);
        view = new PlayerLayerView(&parent);
        view->setGeometry(0, 0, 960, 600);
        config = std::make_shared<ZoomClickCompositorConfig>();
        {
            auto f = config->lock();
            f->lastOutputSize = { 1920, 1080 };
            f->lastScreenRect = { { 0, 0 }, { 1920, 1080 } };
        }
        view->setCompositorConfig(config);
        surface = std::make_unique<PlayerSurface>(&player);
        view->setPlayerSurface(surface.get());
        in.videoSize = { 1920, 1080 };
        parent.show();
    }
    void apply()
    {
        view->setInputs(in);
        view->updateHighlight();
        view->updateCropOverlay();
    }
    // A subtitle from 0 to 10 s, the band at the bottom of the screen.
    void addSubtitle()
    {
        TimelineSubtitle s;
        s.start = 0;
        s.end = 10;
        s.text = "Hello there";
        s.fontSize = 48;
        config->lock()->setSubtitles({ s });
    }
    static Point centre(const Rect& r) { return { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 }; }

    FakePlayer player;
    std::unique_ptr<PlayerSurface> surface;
    Parent parent;
    PlayerLayerView* view = nullptr;
    std::shared_ptr<ZoomClickCompositorConfig> config;
    PlayerLayerView::Inputs in;
};

} // namespace

TEST_F(PlayerLayerViewTest, APressGrabsTheFirstMarkInTheFixedOrder)
{
    // Bubble, keystroke overlay, subtitle and zoom target stacked at one point.
    in.hasCameraPiP = true;
    in.cameraPiPNormalizedCenter = Point { 0.5, 0.8 };
    in.keystrokeOverlayEnabled = true;
    in.keystrokeOverlayScale = 1;
    config->lock()->keystrokeOverlayPosition = { 0.5, 0.8 };
    in.zoomTargetOffset = Point { 0.5, 0.8 };
    apply();
    const Point target = *view->zoomTargetViewPoint();
    EXPECT_NEAR(target.x, 480, 1e-9);
    EXPECT_NEAR(target.y, 30 + 0.2 * 540, 1e-9);

    // 18 points from the target does not grab it; 17.9 does.
    EXPECT_TRUE(view->handleMouseDown({ target.x + 18, target.y }));
    EXPECT_FALSE(view->isDraggingZoomTarget());
    EXPECT_TRUE(view->isDraggingKeystrokeOverlay()); // the overlay lies under it
    view->handleMouseUp({ target.x + 18, target.y });
    EXPECT_TRUE(view->handleMouseDown({ target.x + 17.9, target.y }));
    EXPECT_TRUE(view->isDraggingZoomTarget());
    EXPECT_TRUE(config->lock()->snapZoomCenter);
    view->handleMouseUp({ target.x + 17.9, target.y });
    EXPECT_FALSE(config->lock()->snapZoomCenter);

    // Without the target and the overlay, the subtitle comes before the bubble.
    addSubtitle();
    in.zoomTargetOffset.reset();
    in.keystrokeOverlayEnabled = false;
    in.subtitleTime = 1;
    apply();
    const auto subtitle = view->subtitleViewRect();
    ASSERT_TRUE(subtitle);
    in.cameraPiPNormalizedCenter = PreviewGeometry::normalizedFromViewPoint(centre(*subtitle), view->fittedRect());
    apply();
    EXPECT_TRUE(view->handleMouseDown(centre(*subtitle)));
    EXPECT_TRUE(view->isDraggingSubtitle());
    EXPECT_FALSE(view->isDragging());
    view->handleMouseUp(centre(*subtitle));

    // With a drawing tool armed a press on the bubble starts a drawing.
    in.activeAnnotationTool = AnnotationTool::rectangle;
    apply();
    EXPECT_TRUE(view->handleMouseDown(centre(*view->cameraPiPViewRect())));
    EXPECT_TRUE(view->isDrawingAnnotation());
    EXPECT_FALSE(view->isDragging());
}

TEST_F(PlayerLayerViewTest, BubbleAndOverlayDragsReportClampedCentres)
{
    std::vector<Point> live;
    std::vector<Point> ended;
    in.hasCameraPiP = true;
    in.cameraPiPNormalizedCenter = Point { 0.5, 0.5 };
    in.onPiPDragChanged = [&](Point p) { live.push_back(p); };
    in.onPiPDragEnded = [&](Point p) { ended.push_back(p); };
    apply();
    const Point start = centre(*view->cameraPiPViewRect());
    view->handleMouseMoved(start);
    EXPECT_TRUE(view->isHovering());
    ASSERT_TRUE(view->handleMouseDown({ start.x + 5, start.y }));
    EXPECT_TRUE(view->handleMouseDragged({ -200, 10 })); // past the left and the bottom edge
    EXPECT_TRUE(view->handleMouseUp({ -200, 10 }));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].x, 0);
    EXPECT_EQ(live[0].y, 1);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].x, 0);
    // After the drag the outline is back in its hover style and the cursor is the open hand.
    EXPECT_FALSE(view->highlightPath().isEmpty());
    EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);

    // The keystroke overlay's end reports its centre; its outline clears.
    std::vector<Point> overlayEnded;
    in.keystrokeOverlayEnabled = true;
    in.keystrokeOverlayScale = 1;
    in.onKeystrokeOverlayDragEnded = [&](Point p) { overlayEnded.push_back(p); };
    config->lock()->keystrokeOverlayPosition = { 0.1, 0.9 };
    apply();
    const Point overlay = centre(*view->keystrokeOverlayViewRect());
    view->handleMouseMoved(overlay);
    EXPECT_FALSE(view->keystrokeHighlightPath().isEmpty());
    ASSERT_TRUE(view->handleMouseDown(overlay));
    view->handleMouseDragged({ 480, 300 });
    view->handleMouseUp({ 480, 300 });
    ASSERT_EQ(overlayEnded.size(), 1u);
    EXPECT_NEAR(overlayEnded[0].x, 0.5, 1e-9);
    EXPECT_NEAR(overlayEnded[0].y, 0.5, 1e-9);
    EXPECT_TRUE(view->keystrokeHighlightPath().isEmpty());
}

TEST_F(PlayerLayerViewTest, SubtitleDragFollowsTheSettingsAndStaysInRange)
{
    addSubtitle();
    in.subtitleTime = 2;
    std::vector<double> live;
    double ended = 0;
    in.onSubtitleDragChanged = [&](double v) {
        live.push_back(v);
        auto f = config->lock();
        std::vector<TimelineSubtitle> subtitles = f->subtitles();
        for (auto& s : subtitles)
            s.verticalPosition = v;
        f->setSubtitles(subtitles);
    };
    in.onSubtitleDragEnded = [&](double v) { ended = v; };
    apply();
    const Rect before = *view->subtitleViewRect();
    // A subtitle whose end is the time is not outlined.
    in.subtitleTime = 10;
    apply();
    EXPECT_FALSE(view->subtitleViewRect());
    in.subtitleTime = 2;
    apply();

    ASSERT_TRUE(view->handleMouseDown(centre(before)));
    view->handleMouseDragged({ centre(before).x, 300 });
    const Rect during = *view->subtitleViewRect();
    EXPECT_NEAR(centre(during).y, 300, 1.0); // the outline follows the live value
    view->handleMouseDragged({ 480, 5000 });
    view->handleMouseUp({ 480, -5000 });
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1], -0.5);
    EXPECT_EQ(ended, 1.5);
}

TEST_F(PlayerLayerViewTest, DrawingAddsOneShapeFromTheLastPointInsideTheVideo)
{
    std::vector<AnnotationShape> drawn;
    in.activeAnnotationTool = AnnotationTool::text;
    in.onAnnotationDrawn = [&](const AnnotationShape& s) { drawn.push_back(s); };
    apply();
    // A click makes nothing.
    ASSERT_TRUE(view->handleMouseDown({ 480, 300 }));
    view->handleMouseUp({ 480, 300 });
    EXPECT_TRUE(drawn.empty());

    // Bottom-right to top-left, then out of the preview: the box ends at the
    // last point inside the video.
    ASSERT_TRUE(view->handleMouseDown({ 480, 300 }));
    view->handleMouseDragged({ 240, 435 });
    EXPECT_FALSE(view->drawingPath().isEmpty());
    view->handleMouseDragged({ -100, 2000 });
    view->handleMouseUp({ -100, 2000 });
    EXPECT_TRUE(view->drawingPath().isEmpty());
    ASSERT_EQ(drawn.size(), 1u);
    const auto& box = std::get<AnnotationShape::Text>(drawn[0].value);
    EXPECT_NEAR(box.origin.x, 0.25, 1e-9);
    EXPECT_NEAR(box.origin.y, 0.25, 1e-9);
    EXPECT_NEAR(box.size.width, 0.25, 1e-9);
    EXPECT_NEAR(box.size.height, 0.25, 1e-9);
}

TEST_F(PlayerLayerViewTest, HandleDragReportsLiveShapesAndOneCommit)
{
    TimelineAnnotation a;
    a.id = Uuid::random();
    a.shape = AnnotationShape::rectangle({ 0.2, 0.2 }, { 0.4, 0.4 });
    in.selectedAnnotation = a;
    int changed = 0;
    std::vector<AnnotationShape> committed;
    in.onAnnotationShapeChanged = [&](const Uuid& id, const AnnotationShape&) { changed += id == a.id; };
    in.onAnnotationShapeCommitted = [&](const Uuid&, const AnnotationShape& s) { committed.push_back(s); };
    in.activeAnnotationTool = AnnotationTool::arrow; // a handle wins over the armed tool
    apply();
    const Point body = view->viewPointFromAnnotation({ 0.4, 0.4 });
    ASSERT_TRUE(view->handleMouseDown(body));
    EXPECT_TRUE(view->isEditingAnnotation());
    view->handleMouseDragged(view->viewPointFromAnnotation({ 0.5, 0.45 }));
    view->handleMouseDragged(view->viewPointFromAnnotation({ 0.5, 0.5 }));
    view->handleMouseUp(view->viewPointFromAnnotation({ 0.5, 0.5 }));
    EXPECT_EQ(changed, 2);
    ASSERT_EQ(committed.size(), 1u);
    const auto& r = std::get<AnnotationShape::Rectangle>(committed[0].value);
    EXPECT_NEAR(r.origin.x, 0.3, 1e-9);
    EXPECT_NEAR(r.origin.y, 0.3, 1e-9);
    EXPECT_FALSE(view->isEditingAnnotation());
}

TEST_F(PlayerLayerViewTest, CropDragReportsEveryStepAndTheRectangleAtARelease)
{
    in.screenContentRect = { { 0.1, 0.1 }, { 0.8, 0.8 } };
    in.cropEditRect = Rect { { 0, 0 }, { 1, 1 } };
    std::vector<Rect> live;
    std::vector<Rect> ended;
    in.onCropDragChanged = [&](const Rect& r) { live.push_back(r); };
    in.onCropDragEnded = [&](const Rect& r) { ended.push_back(r); };
    apply();
    // The whole crop outlines the screen content, not the video.
    const Rect V = *view->cropViewRect();
    EXPECT_NEAR(V.origin.x, 96, 1e-9);
    EXPECT_NEAR(V.size.width, 768, 1e-9);
    EXPECT_FALSE(view->cropMaskPath().isEmpty());
    EXPECT_EQ(view->cropMaskPath().fillRule(), Qt::OddEvenFill);

    // The left edge's handle dragged right, released outside the preview.
    const Point left { V.origin.x, V.origin.y + V.size.height / 2 };
    view->handleMouseMoved(left);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    ASSERT_TRUE(view->handleMouseDown(left));
    view->handleMouseDragged({ left.x + 192, left.y });
    view->handleMouseUp({ 5000, left.y });
    ASSERT_EQ(live.size(), 1u);
    EXPECT_NEAR(live[0].origin.x, 0.25, 1e-9);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_NEAR(ended[0].size.width, 0.05, 1e-9); // the minimum width; the right edge stays
    EXPECT_NEAR(ended[0].origin.x + ended[0].size.width, 1.0, 1e-9);
    EXPECT_FALSE(view->isDraggingCrop());

    // A press outside the crop and its handles falls through (nothing else here).
    in.cropEditRect = Rect { { 0.4, 0.4 }, { 0.2, 0.2 } };
    apply();
    EXPECT_FALSE(view->handleMouseDown({ 150, 150 }));
}

TEST_F(PlayerLayerViewTest, UnhandledPressesReachTheParentAndNoOverlayWithoutASurface)
{
    in.hasCameraPiP = true;
    in.cameraPiPNormalizedCenter = Point { 0.5, 0.5 };
    apply();
    // An empty spot: the press goes on to the parent.
    QMouseEvent empty(QEvent::MouseButtonPress, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &empty);
    EXPECT_EQ(parent.presses, 1);
    // The bubble: the view takes it.
    const QPointF bubble = view->toQt(centre(*view->cameraPiPViewRect()));
    QMouseEvent onBubble(
        QEvent::MouseButtonPress, bubble, view->mapToGlobal(bubble), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &onBubble);
    EXPECT_EQ(parent.presses, 1);
    EXPECT_TRUE(view->isDragging());

    // The drag outline is painted over the frame; without a surface the
    // canvas is black whatever the outlines are.
    ASSERT_FALSE(view->highlightPath().isEmpty());
    const QRectF outline = view->highlightPath().boundingRect();
    const auto brightestOnOutline = [&] {
        QImage image(960, 600, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view->paintPreview(painter);
        painter.end();
        int brightest = 0;
        for (int x = int(outline.left()) - 1; x <= int(outline.left()) + 2; ++x)
            brightest = std::max(brightest, image.pixelColor(x, int(outline.center().y())).red());
        return brightest;
    };
    EXPECT_GT(brightestOnOutline(), 100);
    view->setPlayerSurface(nullptr);
    EXPECT_EQ(brightestOnOutline(), 0);
}

TEST_F(PlayerLayerViewTest, RepaintsOfAPausedFrameMatchItsFirstPaintAndFollowNewFrames)
{
    // A frame whose every column differs, so a pixel's shift shows. The first
    // paint of a frame draws it; later ones reuse it scaled.
    const auto gradient = [](uint8_t blue, uint8_t alpha) {
        PixelBuffer frame = PixelBuffer::create(1920, 1080);
        for (int y = 0; y < 1080; ++y) {
            uint8_t* row = frame.row(y);
            for (int x = 0; x < 1920; ++x) {
                const uint8_t level = uint8_t((x + y) % 256 * alpha / 255);
                const uint8_t pixel[4] = { uint8_t(blue * alpha / 255), level, level, alpha };
                std::copy(pixel, pixel + 4, row + 4 * x);
            }
        }
        return frame;
    };
    const auto paint = [&](double ratio) {
        QImage image((QSizeF(view->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        view->paintPreview(painter);
        return image;
    };
    struct Case {
        QSize size;
        double ratio;
    };
    uint8_t blue = 0;
    for (const Case& c :
        { Case { { 960, 600 }, 1 }, { { 777, 333 }, 1 }, { { 501, 640 }, 2 }, { { 613, 457 }, 1.5 } }) {
        SCOPED_TRACE(c.size.width());
        view->resize(c.size);
        blue += 60;
        player.presentFrame(gradient(blue, 255));
        const QImage first = paint(c.ratio);
        EXPECT_EQ(paint(c.ratio), first);
        EXPECT_EQ(paint(c.ratio), first);
        EXPECT_EQ(first.pixelColor(first.rect().center()).blue(), blue);
        // The player hears the device pixels the frame covers, to draw a
        // scrub's passing pictures no larger.
        const QSizeF fitted = QSizeF(1920, 1080).scaled(QSizeF(c.size), Qt::KeepAspectRatio) * c.ratio;
        EXPECT_NEAR(surface->shownSize().width(), fitted.width(), 2);
        EXPECT_NEAR(surface->shownSize().height(), fitted.height(), 2);
        // Every pixel is painted, the edges of a fractional fit included.
        int unpainted = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                unpainted += first.pixelColor(x, y) == QColor(Qt::magenta);
        EXPECT_EQ(unpainted, 0);
    }

    // A translucent frame shows on black, also when reused.
    player.presentFrame(gradient(200, 128));
    const QImage first = paint(1);
    EXPECT_EQ(paint(1), first);
    const QColor centre = first.pixelColor(first.rect().center());
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(centre.blue(), 200 * 128 / 255);
}
