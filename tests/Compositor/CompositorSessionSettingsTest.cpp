/*
 * Checks how a recorded session and its edits become the settings the compositor draws from. The
 * first tests take the crop, canvas geometry and background helpers one at a time; the last two
 * send a whole session through apply() and read the result from a snapshot. Recorded times pass
 * two steps on the way: the cuts between kept regions turn source time into timeline time, then
 * the speed ranges turn that into played time. Both of those tests call apply() repeatedly on one
 * config, so they also show what a new call replaces and what it leaves alone.
 */
#include <filesystem>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Compositor/CompositorSessionSettings.h"
#include "CompositorTestSupport.h"

using namespace CompositorSessionSettings;

namespace {

TimelineSpeedRange speedRange(double start, double end, double speed)
{
    return { Uuid::random(), start, end, speed, true };
}

// Takes a source time, so an event inside a cut has no place on the timeline and disappears when
// the session is applied.
KeystrokeEvent storedKeystroke(double sourceTime, bool enabled = true)
{
    KeystrokeEvent event;
    event.sourceTime = sourceTime;
    event.displayString = "Cmd+K";
    event.enabled = enabled;
    return event;
}

// Kept: [0, 10) and [20, 30) of the source, so source 25 is timeline 15.
SessionInfo twoRegionSession()
{
    SessionInfo session;
    session.folderURL = "/nonexistent-session";
    session.duration = 30;
    session.hasScreen = true;
    // Deliberately unlike the natural sizes the tests pass as inputs, so that a size taken from
    // the wrong place is noticed.
    session.screenSize = { 1440, 900 };
    session.editState.regions = { { Uuid::random(), 0, 10 }, { Uuid::random(), 20, 30 } };
    return session;
}

} // namespace

TEST(CompositorSessionSettingsTest, CropIsClamped)
{
    struct Case {
        Rect crop;
        Rect expected;
    };
    // First case: the origin 0.98 is pulled back to 0.95 to leave room for the least size of 0.05,
    // the width is cut to that room, and the height 0.01 is raised to 0.05. Second: a negative
    // origin moves to 0 and the width stays 0.5. Third: the width 1.4 is cut to 1 - 0.3 = 0.7.
    const Case cases[] = {
        { { { 0.98, 0.5 }, { 0.5, 0.01 } }, { { 0.95, 0.5 }, { 0.05, 0.05 } } },
        { { { -0.2, 0 }, { 0.5, 1 } }, { { 0, 0 }, { 0.5, 1 } } },
        { { { 0.3, 0.1 }, { 1.4, 0.5 } }, { { 0.3, 0.1 }, { 0.7, 0.5 } } },
        { { { 0, 0 }, { 1, 1 } }, { { 0, 0 }, { 1, 1 } } },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(rectNear(clampedCropRect(c.crop), c.expected));
}

TEST(CompositorSessionSettingsTest, CanvasGeometry)
{
    ScreenStyling styling;
    styling.paddingPercent = 10;
    CanvasGeometry g = canvasGeometry(styling, { 1920, 1080 });
    // 10 % of 1920, and the same 192 goes on all four sides: 1920 + 384 = 2304 and 1080 + 384 =
    // 1464.
    EXPECT_EQ(g.padding, 192);
    EXPECT_EQ(g.outputSize, (Size { 2304, 1464 }));
    EXPECT_EQ(g.screenRect, (Rect { { 192, 192 }, { 1920, 1080 } }));
    EXPECT_EQ(g.cropRect, (Rect { { 0, 0 }, { 1, 1 } }));

    styling.paddingPercent = 5;
    EXPECT_EQ(canvasGeometry(styling, { 1001, 500 }).padding, 50); // 50.05

    styling.paddingPercent = 0;
    styling.cropRect = { { 0, 0 }, { 0.5, 1 } };
    g = canvasGeometry(styling, { 1001, 500 });
    // The crop applies before anything else: 1001 * 0.5 = 500.5. With no padding the output is
    // just the rounded content.
    EXPECT_EQ(g.contentSize, (Size { 501, 500 })); // 500.5 rounds away from zero
    EXPECT_EQ(g.outputSize, (Size { 501, 500 }));

    styling.paddingPercent = 10;
    // The crop of one half and the 10 % padding are still set; with a size of zero both come to
    // nothing and no minimum size steps in.
    g = canvasGeometry(styling, { 0, 0 }); // no screen stem
    EXPECT_EQ(g.contentSize, (Size { 0, 0 }));
    EXPECT_EQ(g.padding, 0);
    EXPECT_EQ(g.outputSize, (Size { 0, 0 }));
    EXPECT_EQ(g.screenRect, Rect {});
}

TEST(CompositorSessionSettingsTest, Background)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path session = folder.path().toStdString();
    const std::string image = (session / "Beach Day.png").string();
    QImage pixels(64, 48, QImage::Format_RGB32);
    pixels.fill(QColor(40, 120, 200));
    // A real picture on disk, because the blur further down has to decode it.
    ASSERT_TRUE(pixels.save(QString::fromStdString(image)));

    ScreenStyling styling;
    styling.solidColor = { 0.1, 0.2, 0.3 };
    styling.gradientStart = { 1, 0, 0 };
    styling.gradientEnd = { 0, 0, 1 };
    styling.gradientAngle = 90;
    // The colours and the angle are filled in already, yet the default fill type ignores them and
    // gives the default background.
    EXPECT_EQ(canvasBackground(styling, session), ScreenBackground {});

    styling.fillType = FillType::solidColor;
    EXPECT_EQ(canvasBackground(styling, session).value,
        (ScreenBackground { ScreenBackground::SolidColor { 0.1, 0.2, 0.3 } }.value));
    styling.fillType = FillType::gradient;
    // Start colour, end colour, then the angle.
    EXPECT_EQ(canvasBackground(styling, session).value,
        (ScreenBackground { ScreenBackground::Gradient { 1, 0, 0, 0, 0, 1, 90 } }.value));

    styling.fillType = FillType::image;
    EXPECT_EQ(canvasBackground(styling, session), ScreenBackground {}); // no image path

    styling.fillImagePath = image;
    styling.imageBlurRadius = 0;
    EXPECT_EQ(canvasBackground(styling, session).value, (ScreenBackground { ScreenBackground::Image { image } }.value));
    // A radius of 0 uses the picture itself and writes no blurred copy.
    EXPECT_FALSE(std::filesystem::exists(session / "Beach Day_blur_r0.png"));

    styling.imageBlurRadius = 6.5;
    // The copy goes into the session folder, named after the picture and the radius; 6.5 appears
    // as r6.
    const std::string blurred = (session / "Beach Day_blur_r6.png").string();
    EXPECT_EQ(
        canvasBackground(styling, session).value, (ScreenBackground { ScreenBackground::Image { blurred } }.value));
    // The returned path alone proves little: the call must also have written the file.
    EXPECT_TRUE(std::filesystem::exists(blurred));

    // A blur that fails leaves the unblurred image.
    styling.fillImagePath = (session / "missing.jpg").string();
    EXPECT_EQ(canvasBackground(styling, session).value,
        (ScreenBackground { ScreenBackground::Image { *styling.fillImagePath } }.value));
}

TEST(CompositorSessionSettingsTest, ListsReachThePlayedTimeAxis)
{
    SessionInfo session = twoRegionSession();
    // Source times. 15 falls into the cut from 10 to 20, and 22 is timeline 12.
    session.cursorEvents = { moveEvent(1), clickEvent(5), moveEvent(15), moveEvent(22) };
    TimelineCameraPiPEvent late, early;
    // Despite the Timeline in the type's name, the session holds source times here: 25 ends up at
    // 16, as the keystroke at source 25 does. The later event is listed first so that the sorting
    // is tested too.
    late.id = Uuid::random(), late.time = 25;
    early.id = Uuid::random(), early.time = 3;
    session.cameraPiPEvents = { late, early };
    ZoomRange zoom;
    zoom.sourceStart = 1;
    zoom.sourceEnd = 3;
    zoom.scale = 2;
    session.editState.zoomRanges = std::vector { zoom };
    session.editState.keystrokeEvents = std::vector { storedKeystroke(9), storedKeystroke(15), storedKeystroke(25) };
    Annotation annotation;
    annotation.sourceStart = 7;
    annotation.sourceEnd = 9;
    session.editState.annotations = std::vector { annotation };
    Subtitle subtitle;
    subtitle.sourceStart = 5;
    subtitle.sourceEnd = 9;
    subtitle.text = "hello there";
    subtitle.words = std::vector { SubtitleWord { "hello", 5, 7 }, SubtitleWord { "there", 7, 9 } };
    session.editState.subtitles = std::vector { subtitle };

    BuildInputs inputs;
    inputs.screenNaturalSize = { 2880, 1800 };
    // Timeline 2 to 4 plays in 1 s and 6 to 8 in 4 s. So timeline 4 plays at 3, 6 at 5 and 8 at 9,
    // and everything later comes 1 s late.
    inputs.speedRanges = { speedRange(2, 4, 2), speedRange(6, 8, 0.5) };

    ZoomClickCompositorConfig config;
    apply(config, session, inputs);
    const CompositorSnapshot s = config.snapshot();

    // Timeline 9 s plays at 10 s; timeline 15 s (source 25) at 16 s.
    ASSERT_EQ(s.sortedKeystrokeEvents.size(), 2u);
    EXPECT_DOUBLE_EQ(s.sortedKeystrokeEvents[0].time, 10);
    EXPECT_DOUBLE_EQ(s.sortedKeystrokeEvents[1].time, 16);
    ASSERT_EQ(s.zoomRanges.size(), 1u);
    EXPECT_DOUBLE_EQ(s.zoomRanges[0].start, 1);
    // 2 s at normal speed, then the second up to 3 at double speed: 2 + 1 / 2.
    EXPECT_DOUBLE_EQ(s.zoomRanges[0].end, 2.5);
    // Only the ends of the range are mapped; the fade keeps its default length although part of
    // the range plays faster.
    EXPECT_EQ(s.zoomRanges[0].fadeInDuration, TimelineZoomRange {}.fadeInDuration);

    ASSERT_EQ(s.cursorEvents.size(), 3u); // the event in the cut is gone
    EXPECT_DOUBLE_EQ(s.cursorEvents[0].time, 1);
    // Timeline 5 is one second past the fast stretch: 3 + 1.
    EXPECT_DOUBLE_EQ(s.cursorEvents[1].time, 4);
    EXPECT_DOUBLE_EQ(s.cursorEvents[2].time, 13);
    // The same three events again, split by kind.
    EXPECT_EQ(s.clickEvents.size(), 1u);
    EXPECT_EQ(s.moveEvents.size(), 2u);

    ASSERT_EQ(s.sortedCameraPiPEvents.size(), 2u);
    EXPECT_EQ(s.sortedCameraPiPEvents[0].id, early.id);
    EXPECT_DOUBLE_EQ(s.sortedCameraPiPEvents[0].time, 2.5);
    EXPECT_DOUBLE_EQ(s.sortedCameraPiPEvents[1].time, 16);

    ASSERT_EQ(s.sortedAnnotations.size(), 1u);
    EXPECT_DOUBLE_EQ(s.sortedAnnotations[0].start, 7); // 2 + 2 / 2 + 2 + 1 / 0.5
    EXPECT_DOUBLE_EQ(s.sortedAnnotations[0].end, 10);
    ASSERT_EQ(s.sortedSubtitles.size(), 1u);
    const TimelineSubtitle& played = s.sortedSubtitles[0];
    // From 5 to 9 the slow stretch lies inside the subtitle, so 4 s of speech play for 6 s.
    EXPECT_DOUBLE_EQ(played.start, 4);
    EXPECT_DOUBLE_EQ(played.end, 10);
    ASSERT_TRUE(played.words);
    EXPECT_DOUBLE_EQ((*played.words)[0].start, 4);
    // The words share the boundary at source 7, in the middle of the slow stretch: 5 + 1 / 0.5 =
    // 7. They must still meet there afterwards, without gap or overlap.
    EXPECT_DOUBLE_EQ((*played.words)[0].end, 7);
    EXPECT_DOUBLE_EQ((*played.words)[1].start, 7);
    EXPECT_DOUBLE_EQ((*played.words)[1].end, 10);

    // Without speed ranges every time stays a timeline time.
    apply(config, session, BuildInputs {});
    const CompositorSnapshot plain = config.snapshot();
    EXPECT_DOUBLE_EQ(plain.sortedKeystrokeEvents[0].time, 9);
    EXPECT_DOUBLE_EQ(plain.zoomRanges[0].end, 3);
    EXPECT_DOUBLE_EQ(plain.cursorEvents[2].time, 12);
}

TEST(CompositorSessionSettingsTest, FieldsAndFallbacks)
{
    SessionInfo session = twoRegionSession();
    session.hasCamera = true;
    session.cameraSize = { 1280, 720 };
    session.cameraPiPCorner = CameraPiPCorner::topLeft;
    session.cameraStyling.sizePercent = 33;
    // Just under the 2 % that parallax needs; the second half of the test uses exactly 2.
    session.styling.paddingPercent = 1.9;
    session.styling.cornerRadius = 12;
    session.styling.shadowRadius = 20;
    session.styling.shadowOpacity = 0.3;
    session.styling.cropRect = { { 0.1, 0.1 }, { 0.8, 0.8 } };
    session.editState.zoomParallaxAmount = 0.5;
    TimelineKeystrokeEvent recorded;
    recorded.id = Uuid::random();
    recorded.time = 3;
    recorded.displayString = "A";
    recorded.enabled = false;
    session.keystrokeEvents = { recorded };

    ZoomClickCompositorConfig config;
    const Uuid selected = Uuid::random();
    {
        // Some of these values must survive apply() and others, the click style and the keystroke
        // styling, must be overwritten. The block ends the lock before apply() works on the same
        // config.
        auto fields = config.lock();
        fields->isCameraMuted = true;
        fields->maxZoomScale = 2.5;
        fields->cursorScale = 3;
        fields->clickIndicatorStyle = 2;
        fields->keystrokeOverlayStyling.fontSize = 30;
        fields->selectedAnnotationId = selected;
        fields->lastZoomScale = 1.7;
    }

    BuildInputs inputs;
    inputs.applyZoom = false;
    inputs.applyClickIndicators = false;
    inputs.screenNaturalSize = { 1000, 500 };
    const Size output = apply(config, session, inputs);
    // The crop leaves 800 by 400 of the 1000 by 500 video; 15 of padding on each side adds 30 both
    // ways.
    EXPECT_EQ(output, (Size { 830, 430 })); // 1.9 % of 800 is 15.2

    const CompositorSnapshot s = config.snapshot();
    EXPECT_EQ(s.outputSize, output);
    EXPECT_EQ(s.screenSize, (Size { 1000, 500 }));
    // The cursor space comes from the recorded session, while the screen size above comes from the
    // video's natural size.
    EXPECT_EQ(s.cursorSpaceSize, (Size { 1440, 900 }));
    EXPECT_FALSE(s.applyZoom);
    EXPECT_FALSE(s.applyClickIndicators);
    EXPECT_EQ(s.parallaxAmount, 0); // padding below 2 %
    EXPECT_EQ(s.cameraPiPCorner, CameraPiPCorner::topLeft);
    EXPECT_TRUE(s.hasCamera);
    EXPECT_EQ(s.cameraSize, (Size { 1280, 720 })); // no camera track: the session's size
    EXPECT_EQ(s.cameraStyling.sizePercent, 33);
    EXPECT_EQ(s.screenCornerRadius, 12);
    EXPECT_EQ(s.screenShadowRadius, 20);
    EXPECT_EQ(s.screenShadowOpacity, 0.3);
    EXPECT_TRUE(rectNear(s.cropRect, { { 0.1, 0.1 }, { 0.8, 0.8 } }));
    EXPECT_EQ(s.screenRect, (Rect { { 15, 15 }, { 800, 400 } }));
    // The session stores nothing about the overlay, so it is off, with the default position and
    // scale.
    EXPECT_FALSE(s.keystrokeOverlayEnabled);
    EXPECT_EQ(s.keystrokeOverlayPosition, (Point { 0.1, 0.9 }));
    EXPECT_EQ(s.keystrokeOverlayScale, 5.0);
    // The stored looks: none stored gives the defaults, whatever was there.
    EXPECT_EQ(s.clickIndicatorStyle, 0);
    EXPECT_EQ(s.keystrokeOverlayStyling, KeystrokeOverlayStyling {});
    // No edited keystroke list: the recorded ones, all shown.
    ASSERT_EQ(s.sortedKeystrokeEvents.size(), 1u);
    EXPECT_EQ(s.sortedKeystrokeEvents[0].id, recorded.id);
    EXPECT_TRUE(s.sortedKeystrokeEvents[0].enabled);

    // What belongs to the player, editor and exporter is left alone.
    EXPECT_TRUE(s.isCameraMuted);
    EXPECT_EQ(s.maxZoomScale, 2.5);
    EXPECT_EQ(s.cursorScale, 3);
    EXPECT_EQ(s.selectedAnnotationId, selected);
    EXPECT_EQ(config.lock()->lastZoomScale, 1.7);

    // Exactly on the limit, which is enough: the stored parallax of 0.5 now gets through.
    session.styling.paddingPercent = 2.0;
    session.editState.keystrokeOverlayEnabled = true;
    session.editState.keystrokeOverlayPosition = CodablePoint { 0.7, 0.2 };
    session.editState.keystrokeOverlayScale = 3;
    session.editState.clickIndicatorStyle = 3;
    KeystrokeOverlayStyling column;
    column.layoutDirection = KeystrokeLayoutDirection::vertical;
    column.backgroundColor = { 1, 0, 0, 1 };
    session.editState.keystrokeOverlayStyling = column;
    // Once a camera track gives a size, it wins over the session's 1280 by 720.
    inputs.cameraNaturalSize = { 640, 480 };
    apply(config, session, inputs);
    const CompositorSnapshot again = config.snapshot();
    EXPECT_EQ(again.parallaxAmount, 0.5);
    EXPECT_EQ(again.cameraSize, (Size { 640, 480 }));
    EXPECT_TRUE(again.keystrokeOverlayEnabled);
    EXPECT_EQ(again.keystrokeOverlayPosition, (Point { 0.7, 0.2 }));
    EXPECT_EQ(again.keystrokeOverlayScale, 3);
    EXPECT_EQ(again.clickIndicatorStyle, 3);
    EXPECT_EQ(again.keystrokeOverlayStyling, column);
    // A stored code beyond 32 bits is no style: the default.
    session.editState.clickIndicatorStyle = std::int64_t(1) << 40;
    apply(config, session, inputs);
    EXPECT_EQ(config.snapshot().clickIndicatorStyle, 0);
    // This snapshot was taken before the last apply() and is a value of its own. Its padding is 2
    // % of 800.
    EXPECT_EQ(again.outputSize, (Size { 800 + 2 * 16, 400 + 2 * 16 }));
}
