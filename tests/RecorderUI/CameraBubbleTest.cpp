/*
 * Checks the camera bubble from its arithmetic up to its painted pixels. Panel frames use a y-up
 * space, where y is the bottom edge, while Qt's widgets count y downwards and so do the normalized
 * centre positions, with 0 at the top. The overlay keeps one panel at a time, for setup, for
 * recording or with controls only, and its accessors follow whichever is up. Levels and tracked
 * moves take their time from a ManualClock, whereas fades and position reports need the event loop
 * to run.
 */
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Platform/Camera/CameraBackend.h"
#include "Platform/Camera/CameraPreview.h"
#include "Platform/System/Clock.h"
#include "RecorderUI/CameraBubbleViews.h"
#include "RecorderUI/CameraPiPOverlay.h"
#include "RecorderUI/MicLevelBarView.h"
#include "Recording/Devices/CameraBubbleGeometry.h"
#include "Recording/Devices/CameraPiPTracker.h"
#include "Support/TestHome.h"
#include "Support/TextContrast.h"

namespace Geo = CameraBubbleGeometry;

TEST(CameraBubbleGeometry, WorkedExamples)
{
    const QRectF screen(0, 0, 1000, 800);
    // The centre falls on (500, 400). Half of the 200 x 136 recording bubble is (100, 68), which
    // gives (400, 332); the setup bubble is 112 high, so 400 - 56 = 344.
    EXPECT_EQ(Geo::recordingBubbleOrigin({ 0.5, 0.5 }, screen), QPointF(400, 332));
    EXPECT_EQ(Geo::setupBubbleOrigin({ 0.5, 0.5 }, screen), QPointF(400, 344));
    // Lower right corner with a margin of 20: x is 100 + 1000 - 200 - 20 = 880 and y is 50 + 20 =
    // 70.
    EXPECT_EQ(Geo::controlsOnlyOrigin(QRectF(100, 50, 1000, 800)), QPointF(880, 70));
    EXPECT_EQ(Geo::controlsOnlyHeight(true), 82);
    EXPECT_EQ(Geo::controlsOnlyHeight(false), 68);
    // The 24 for the strip is added below: y drops from 500 to 476 and the top edge stays at 612.
    EXPECT_EQ(Geo::convertedSetupFrame(QRectF(300, 500, 200, 112)), QRectF(300, 476, 200, 136));

    // The centre comes back as the position it was placed on.
    const QPointF origin = Geo::setupBubbleOrigin({ 0.25, 0.75 }, screen);
    // The centre (0.25, 0.75) lies 600 below the top, so at y 200 in y-up space, and the bubble's
    // origin is (150, 144). Adding back half its size and dividing by the screen must return the
    // same position.
    const auto back = Geo::normalizedPosition(QRectF(origin, QSizeF(200, 112)), screen);
    ASSERT_TRUE(back.has_value());
    EXPECT_NEAR(back->x(), 0.25, 1e-12);
    EXPECT_NEAR(back->y(), 0.75, 1e-12);
}

TEST(CameraBubbleGeometry, NormalizedPositionIsClampedAndNeedsAScreen)
{
    const QRectF screen(0, 0, 1000, 800);
    struct Case {
        QRectF panel;
        QPointF expected;
    };
    // In the first row the centre is (-50, 818): x gives -0.05, and y, counted from the top, gives
    // (800 - 818) / 800 = -0.0225. Both are raised to 0.02, so the stored centre always stays a
    // little inside the screen.
    const Case cases[] = {
        { { -150, 750, 200, 136 }, { 0.02, 0.02 } }, // dragged past the left and top edges
        { { 950, -100, 200, 136 }, { 0.98, 0.98 } }, // past the right and bottom edges
        { { 400, 332, 200, 136 }, { 0.5, 0.5 } },
    };
    for (const Case& c : cases) {
        const auto p = Geo::normalizedPosition(c.panel, screen);
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(p->x(), c.expected.x(), 1e-12);
        EXPECT_NEAR(p->y(), c.expected.y(), 1e-12);
    }
    // A screen without a positive width and height gives no position, as there is nothing to
    // divide by.
    EXPECT_FALSE(Geo::normalizedPosition({ 0, 0, 200, 136 }, QRectF(0, 0, 0, 800)).has_value());
    EXPECT_FALSE(Geo::normalizedPosition({ 0, 0, 200, 136 }, QRectF(0, 0, 1000, -1)).has_value());
    // Flipping between y-up and y-down keeps x and mirrors the rectangle.
    EXPECT_EQ(Geo::flipped(QRectF(10, 20, 200, 136), 1080), QRectF(10, 924, 200, 136));
    // 1080 - 20 - 136 = 924, and 1080 - 924 - 136 = 20 again.
    EXPECT_EQ(Geo::flipped(Geo::flipped(QRectF(10, 20, 200, 136), 1080), 1080), QRectF(10, 20, 200, 136));
}

TEST(CameraPiPTracker, RecordsStartAndMovesBeyondThreshold)
{
    ManualClock clock;
    CameraPiPTracker tracker(clock);
    tracker.record(0.3, 0.3); // before start: nothing
    EXPECT_TRUE(tracker.events().empty());

    clock.advance(5);
    tracker.start(0.5, 0.5);
    ASSERT_EQ(tracker.events().size(), 1u);
    // Event times count from start(), not from the clock's zero, so the 5 s that passed before do
    // not appear.
    EXPECT_EQ(tracker.events()[0], (CameraPiPEvent { 0, 0.5, 0.5, std::nullopt }));

    clock.advance(0.25);
    tracker.record(0.504, 0.5); // 0.004: dropped, reference stays
    EXPECT_EQ(tracker.events().size(), 1u);
    clock.advance(0.0004);
    // Distance is taken from the last recorded point. From the dropped 0.504 this step would again
    // be only 0.004, and a slow drag would never be recorded.
    tracker.record(0.508, 0.5); // 0.008 from the reference
    ASSERT_EQ(tracker.events().size(), 2u);
    // 0.2504 s after the start, rounded to the millisecond.
    EXPECT_DOUBLE_EQ(tracker.events()[1].t, 0.25);
    EXPECT_DOUBLE_EQ(tracker.events()[1].x, 0.508);

    clock.advance(1.2345);
    tracker.record(0.508, 0.513); // exactly 0.005
    ASSERT_EQ(tracker.events().size(), 3u);
    EXPECT_DOUBLE_EQ(tracker.events()[2].t, 1.485); // 1.4849 s rounded to the millisecond

    tracker.start(0.1, 0.9); // a new start forgets the old list
    ASSERT_EQ(tracker.events().size(), 1u);
    EXPECT_EQ(tracker.events()[0].t, 0);
}

TEST(MicLevelBarView, RisesAtOnceFallsSlowlyAndClipsForOneSecond)
{
    ManualClock clock;
    QWidget parent;
    MicLevelBarView bar(clock, &parent);
    bar.updateLevel(0.5f);
    EXPECT_FLOAT_EQ(bar.level(), 0.5f);
    bar.updateLevel(0.1f);
    // A fall covers 15 % of the gap per update: 0.5 - 0.4 * 0.15 = 0.44.
    EXPECT_FLOAT_EQ(bar.level(), 0.44f);
    // A negative level counts as 0. Taken as it is, -3 would pull the bar down to 0.44 - 3.44 *
    // 0.15, below zero.
    bar.updateLevel(-3);
    EXPECT_FLOAT_EQ(bar.level(), 0.44f - 0.44f * 0.15f);

    bar.updateLevel(0.95f);
    EXPECT_TRUE(bar.isClipping());
    clock.advance(0.6);
    bar.updateLevel(0.92f); // restarts the second
    // This is 1.2 s after the first loud level but only 0.6 s after the second, so the mark is
    // still on. The quiet update that follows does not extend it, and another 0.41 s makes 1.01 s.
    clock.advance(0.6);
    EXPECT_TRUE(bar.isClipping());
    bar.updateLevel(0.1f);
    clock.advance(0.41);
    EXPECT_FALSE(bar.isClipping());
}

TEST(MicLevelBarView, FillAndColours)
{
    EXPECT_DOUBLE_EQ(MicLevelBarView::fillFraction(0), 0);
    // The bar is full at a level of 0.4 already, and louder levels are held at 1.
    EXPECT_DOUBLE_EQ(MicLevelBarView::fillFraction(0.4f), 1);
    EXPECT_DOUBLE_EQ(MicLevelBarView::fillFraction(2), 1);
    const QColor yellow = MicLevelBarView::fillColor(MicLevelBarView::fillFraction(0.33f), false);
    EXPECT_EQ(yellow, QColor::fromRgbF(1.0f, 0.8f, 0.2f, 0.95f));
    EXPECT_EQ(MicLevelBarView::fillColor(0.5, false), QColor::fromRgbF(0.3f, 0.9f, 0.4f, 0.95f));
    // The same fraction as in the line before: clipping overrides the colour that the fill would
    // have.
    EXPECT_EQ(MicLevelBarView::fillColor(0.5, true), QColor::fromRgbF(1.0f, 0.25f, 0.25f, 0.95f));

    // Drawn: at level 0 only the faint track; at 0.4 the fill spans it.
    ManualClock clock;
    QWidget parent;
    parent.resize(200, 12);
    MicLevelBarView bar(clock, &parent);
    bar.resize(200, 12);
    const QImage quiet = bar.grab().toImage();
    // A rise is taken at once, so a single update fills the bar.
    bar.updateLevel(0.4f);
    const QImage loud = bar.grab().toImage();
    const QColor trackEnd = loud.pixelColor(190, 6);
    EXPECT_GT(trackEnd.green(), 150); // green fill reaches the right end of the track
    EXPECT_LT(quiet.pixelColor(190, 6).alpha(), 80);
}

// A microphone no longer recorded: the level drops to nothing at once (not
// by 15 % per update), levels measured before it went and come late are not
// shown, the bar turns to the red mark, and all is as before once it is
// recorded again.
TEST(MicLevelBarView, NotRecordedDropsTheLevelAtOnceAndShowsTheMark)
{
    ManualClock clock;
    QWidget parent;
    parent.resize(200, 14);
    MicLevelBarView bar(clock, &parent);
    bar.resize(200, 14);
    // Counts strongly red, nearly opaque pixels. The clipping colour passes with green and blue at
    // about 64 of 255; the yellow fill fails with green at 204, and white fails too.
    const auto redPixels = [&] {
        const QImage image = bar.grab().toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.alpha() > 200 && c.red() > 200 && c.green() < 90 && c.blue() < 80;
            }
        return red;
    };
    bar.updateLevel(0.95f); // clipping: red, but only the fill's width
    const int clippingRed = redPixels();
    bar.setNotRecorded(true);
    EXPECT_EQ(bar.level(), 0.f);
    EXPECT_FALSE(bar.isClipping());
    bar.updateLevel(0.5f);
    EXPECT_EQ(bar.level(), 0.f);
    EXPECT_EQ(bar.accessibleName(), "Microphone not recorded");
    const QImage mark = bar.grab().toImage();
    EXPECT_GT(redPixels(), clippingRed * 2); // the pill is taller than the 3 px track
    int white = 0;
    for (int x = 0; x < mark.width(); ++x)
        for (int y = 0; y < mark.height(); ++y)
            white += mark.pixelColor(x, y).lightness() > 230;
    // Lightness above 230 picks out the white drawn on the red pill.
    EXPECT_GT(white, 20) << "the icon and the words";
    // The words read at 4.5:1 on the pill, wherever they lie in it.
    const TextContrast::Reading words = TextContrast::read(mark, QRect(mark.width() / 4, 3, mark.width() / 2, 8));
    EXPECT_GE(words.contrast, TextContrast::kReadable)
        << words.ink.name().toStdString() << " on " << words.ground.name().toStdString();

    bar.setNotRecorded(false);
    EXPECT_EQ(redPixels(), 0);
    // A rise from 0 shows in full. Had the old 0.95 been kept, this update would have been a fall,
    // to 0.95 - 0.75 * 0.15 = 0.8375.
    bar.updateLevel(0.2f);
    EXPECT_FLOAT_EQ(bar.level(), 0.2f);
}

// The overlay flips y against the height of the first screen, so the test screen must have that
// height for frames and positions to agree. The width is free to choose.
class CameraPiPOverlayTest : public ::testing::Test {
protected:
    QRectF screen() const { return QRectF(0, 0, 800, CameraPiPOverlay::firstScreenHeight()); }
    CameraPiPOverlay overlay;
};

TEST_F(CameraPiPOverlayTest, SetupBubbleIsShownOnceAndConvertsInPlaceKeepingItsTop)
{
    auto preview = std::make_shared<CameraPreview>();
    overlay.showPreview(preview, { 0.5, 0.5 }, screen());
    ASSERT_NE(overlay.panel(), nullptr);
    EXPECT_TRUE(overlay.isSetupMode());
    const QRectF setupFrame = overlay.panelFrame();
    EXPECT_EQ(setupFrame.size(), QSizeF(200, 112));
    EXPECT_EQ(setupFrame.topLeft(), Geo::setupBubbleOrigin({ 0.5, 0.5 }, screen()));
    EXPECT_TRUE(overlay.panel()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(overlay.panel()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(overlay.panel()->testAttribute(Qt::WA_ShowWithoutActivating));

    QWidget* panelBefore = overlay.panel();
    // Showing a preview while one is up changes nothing: the panel, its place and the first
    // preview all stay, and the new arguments are ignored.
    overlay.showPreview(std::make_shared<CameraPreview>(), { 0.1, 0.1 }, screen());
    EXPECT_EQ(overlay.panel(), panelBefore);
    EXPECT_EQ(overlay.panelFrame(), setupFrame);
    auto* camera = qobject_cast<CameraPreviewView*>(overlay.findView("cameraContainer"));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->preview(), preview);

    auto recordingPreview = std::make_shared<CameraPreview>();
    // The position passed here is ignored as well, since the bubble must not jump when recording
    // begins. The panel and its camera view are kept; only the preview inside is exchanged.
    overlay.showForRecording(recordingPreview, { 0.9, 0.9 }, screen());
    EXPECT_EQ(overlay.panel(), panelBefore);
    EXPECT_FALSE(overlay.isSetupMode());
    const QRectF frame = overlay.panelFrame();
    // In y-up space, growing downwards by 24 means lowering y by the same amount that the height
    // gains.
    EXPECT_EQ(frame, QRectF(setupFrame.x(), setupFrame.y() - 24, 200, 136));
    EXPECT_EQ(frame.y() + frame.height(), setupFrame.y() + setupFrame.height()); // top edge kept
    EXPECT_EQ(camera->preview(), recordingPreview);
    // Camera in the upper 112 pt, level bar over its top 12 pt, strip below (y-down here).
    EXPECT_EQ(camera->geometry(), QRect(0, 0, 200, 112));
    EXPECT_EQ(overlay.findView("micLevelBar")->geometry(), QRect(0, 0, 200, 12));
    EXPECT_EQ(overlay.findView("recordingStrip")->geometry(), QRect(0, 112, 200, 24));
    ASSERT_NE(overlay.timerLabel(), nullptr);
    EXPECT_EQ(overlay.timerLabel()->text(), "00:00:00");
    ASSERT_NE(overlay.countdownLabel(), nullptr);
}

TEST_F(CameraPiPOverlayTest, NewRecordingBubbleAndControlsOnlyPanel)
{
    overlay.showForRecording(std::make_shared<CameraPreview>(), { 0.5, 0.5 }, screen());
    EXPECT_EQ(overlay.panelFrame().topLeft(), Geo::recordingBubbleOrigin({ 0.5, 0.5 }, screen()));
    EXPECT_EQ(overlay.panelFrame().size(), QSizeF(200, 136));
    EXPECT_FALSE(overlay.isSetupMode());
    overlay.close();
    // After close() the accessors return null, so callers must not hold on to views from an
    // earlier panel.
    EXPECT_EQ(overlay.panel(), nullptr);
    EXPECT_EQ(overlay.timerLabel(), nullptr);
    EXPECT_EQ(overlay.micLevelView(), nullptr);

    for (bool withLevel : { true, false }) {
        overlay.showControlsOnly(withLevel, screen());
        const double height = withLevel ? 82 : 68;
        // The origin is the lower right corner with a margin of 20; for the 800 wide screen x is
        // 800 - 200 - 20 = 580.
        EXPECT_EQ(overlay.panelFrame(), QRectF(screen().width() - 220, 20, 200, height));
        EXPECT_EQ(overlay.micLevelView() != nullptr, withLevel);
        EXPECT_NE(overlay.findView("countdownBackdrop"), nullptr);
        // QRect::bottom() is y + height - 1, hence the 1. Both layouts end the countdown at 40, as
        // 82 - 42 and 68 - 28, so the level bar adds its 14 without moving it.
        EXPECT_EQ(overlay.countdownLabel()->geometry().bottom() + 1, int(height) - (withLevel ? 42 : 28));
        overlay.close();
    }
}

// Walks through the countdown in the order a recording start uses it: number, white flash in,
// flash out, hide. Each step leaves state behind that the next one depends on.
TEST_F(CameraPiPOverlayTest, CountdownSequence)
{
    overlay.showForRecording(std::make_shared<CameraPreview>(), { 0.5, 0.5 }, screen());
    auto* backdrop = qobject_cast<CountdownBackdropView*>(overlay.findView("countdownBackdrop"));
    ASSERT_NE(backdrop, nullptr);
    EXPECT_TRUE(backdrop->isHidden());

    overlay.showCountdown(3);
    EXPECT_EQ(overlay.countdownLabel()->text(), "3");
    EXPECT_FALSE(overlay.countdownLabel()->isHidden());
    EXPECT_FALSE(backdrop->isHidden());
    EXPECT_EQ(backdrop->color(), QColor(0, 0, 0, 128));

    // The number is hidden and the backdrop turns from half-transparent black to white before it
    // fades in.
    overlay.flashIn();
    EXPECT_TRUE(overlay.countdownLabel()->isHidden());
    EXPECT_EQ(backdrop->color(), QColor(Qt::white));
    // The fades are animated, so they advance only while events are processed.
    ASSERT_TRUE(processEventsUntil([&] { return backdrop->opacity() == 1.0; }, 2000));
    overlay.flashOut();
    ASSERT_TRUE(processEventsUntil([&] { return backdrop->opacity() == 0.0; }, 2000));
    EXPECT_FALSE(backdrop->isHidden()); // invisible but shown until hidden
    // Hiding also restores full opacity and the dark colour. Otherwise the next countdown would
    // begin with the white, faded-out backdrop that the flash leaves.
    overlay.hideCountdown();
    EXPECT_TRUE(backdrop->isHidden());
    EXPECT_EQ(backdrop->opacity(), 1.0);
    EXPECT_EQ(backdrop->color(), QColor(0, 0, 0, 128));

    overlay.close();
    overlay.showCountdown(2); // no panel: nothing happens
    overlay.flashIn();
    overlay.hideCountdown();
}

TEST_F(CameraPiPOverlayTest, MovesAreReportedAfterTheEventAndStopButtonAsks)
{
    overlay.showForRecording(std::make_shared<CameraPreview>(), { 0.5, 0.5 }, screen());
    std::vector<QPointF> reported;
    overlay.onPositionChanged = [&](QPointF centre) { reported.push_back(centre); };
    int stops = 0;
    overlay.onStopRequested = [&] { ++stops; };

    overlay.panel()->move(10, 20); // Qt's y-down space
    EXPECT_TRUE(reported.empty()); // not within the move itself
    ASSERT_TRUE(processEventsUntil([&] { return !reported.empty(); }));
    const double h = CameraPiPOverlay::firstScreenHeight();
    // The centre of the 200 x 136 panel at (10, 20) is (110, 88) in Qt's space, which is h - 88
    // counted from the bottom.
    EXPECT_EQ(reported.back(), QPointF(110, h - 20 - 68));
    const auto normalized = overlay.normalizedPosition(screen());
    ASSERT_TRUE(normalized.has_value());
    EXPECT_NEAR(normalized->x(), 110.0 / 800, 1e-9);
    // The normalized position counts from the top again, so here the 88 is used unflipped.
    EXPECT_NEAR(normalized->y(), (20 + 68) / h, 1e-9);

    auto* stop = overlay.panel()->findChild<QToolButton*>("stopButton");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->accessibleName(), "Stop Recording");
    stop->click();
    EXPECT_EQ(stops, 1);

    // A panel closed before the report runs reports nothing.
    reported.clear();
    // The report of this move is still pending when the panel closes, and it must not reach the
    // callback afterwards.
    overlay.panel()->move(30, 40);
    overlay.close();
    QCoreApplication::processEvents();
    // A second round catches a report that the first round only queued.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reported.empty());
}

// Paints the panel off screen with grab() in its three looks and samples single pixels, with
// limits loose enough to allow for antialiasing and styling.
TEST_F(CameraPiPOverlayTest, RendersCameraLevelAndStrip)
{
    // A bubble over a frame of the fake camera's pattern, as a person sees it.
    auto preview = std::make_shared<CameraPreview>();
    CameraFrame frame;
    frame.pixelBuffer = PixelBuffer::create(320, 180);
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            // The bytes are blue, green, red and alpha. Blue is 200 everywhere, so the check on it
            // does not depend on how the picture is scaled or cropped; green rises from 0 at the
            // left to 254 at the right.
            uint8_t* p = frame.pixelBuffer.row(y) + x * 4;
            p[0] = 200;
            p[1] = uint8_t(x * 255 / 320);
            p[2] = 40;
            p[3] = 255;
        }
    preview->present(frame);
    overlay.showForRecording(preview, { 0.5, 0.5 }, screen());
    overlay.micLevelView()->updateLevel(0.2f);
    overlay.timerLabel()->setText("00:01:07");
    const QImage image = overlay.panel()->grab().toImage();
    ASSERT_EQ(image.size(), QSize(200, 136));
    // The pictures are written only when the variable is set, and the folder must exist, since
    // QImage::save() does not create it.
    if (const QByteArray out = qgetenv("NORVELLA_SCREENSHOT_DIR"); !out.isEmpty())
        image.save(QString::fromLocal8Bit(out) + "/camera_bubble.png");
    // The camera fills the top, the strip is dark, the dot is red.
    const QColor cameraPixel = image.pixelColor(100, 60);
    EXPECT_GT(cameraPixel.blue(), 150);
    // The strip covers y 112 to 135, so 124 runs through its middle, where the dot also sits at
    // its left end.
    const QColor stripPixel = image.pixelColor(150, 124);
    EXPECT_LT(stripPixel.red() + stripPixel.green() + stripPixel.blue(), 120);
    const QColor dot = image.pixelColor(12, 124);
    EXPECT_GT(dot.red(), 150);
    EXPECT_LT(dot.green(), 120);

    // The countdown: a big white number over the darkened camera.
    overlay.showCountdown(3);
    const QImage countdown = overlay.panel()->grab().toImage();
    // Sampled at the left, clear of the number. Black at 128 of 255 over a blue of 200 leaves
    // about 100.
    const QColor darkened = countdown.pixelColor(20, 60);
    EXPECT_LT(darkened.blue(), cameraPixel.blue());
    // The controls-only panel with its level bar.
    overlay.showControlsOnly(true, screen());
    overlay.micLevelView()->updateLevel(0.35f);
    const QImage controls = overlay.panel()->grab().toImage();
    EXPECT_EQ(controls.size(), QSize(200, 82));
    if (const QByteArray out = qgetenv("NORVELLA_SCREENSHOT_DIR"); !out.isEmpty()) {
        countdown.save(QString::fromLocal8Bit(out) + "/camera_bubble_countdown.png");
        controls.save(QString::fromLocal8Bit(out) + "/camera_bubble_controls.png");
    }
}
