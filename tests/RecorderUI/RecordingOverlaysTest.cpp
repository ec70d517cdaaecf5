// The recording overlays on three offscreen screens (see three-screens.json)
// with a manual clock: which panels appear where, their levels, fades and
// removals, and that a delayed removal takes only the panels it faded.
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include "Platform/System/Clock.h"
#include "RecorderUI/RecordingOverlays.h"
#include "Recording/Trackers/CaptureMode.h"
#include "Support/TestHome.h"

namespace {

// Sets only the id and the frame; the other fields keep their defaults.
DisplayInfo display(uint32_t id, QRectF frame)
{
    DisplayInfo d;
    d.id = id;
    d.frame = frame;
    return d;
}

// Screen space: the primary (0, 0, 1920, 1080), one to its right, one to its left.
const QRectF kPrimary(0, 0, 1920, 1080);
const QRectF kRight(1920, 0, 1920, 1080);
// 56 + 1024 = 1080, so this smaller screen shares one horizontal edge with the primary.
const QRectF kLeft(-1280, 56, 1280, 1024);

CaptureMode areaMode(QRectF rootRect)
{
    return CaptureMode::area(display(1, QRectF(0, 0, 1920, 1080)), rootRect);
}

// Keeps the panels' order, so a comparison with its result checks the order as well as the frames.
QList<QRectF> frames(const QList<QWidget*>& panels)
{
    QList<QRectF> out;
    for (QWidget* panel : panels)
        out.append(RecordingOverlays::frameOf(panel));
    return out;
}

class RecordingOverlaysTest : public ::testing::Test {
protected:
    // Ends a test before its body unless the platform offers the three screens that the constants
    // above describe.
    void SetUp() override { ASSERT_EQ(QGuiApplication::screens().size(), 3); }
    // Declared before the overlays, which are built on it and must be destroyed first.
    ManualClock clock;
    RecordingOverlays overlays { clock, clock, RecordingOverlays::Fades::on };
};

} // namespace

TEST_F(RecordingOverlaysTest, WholeDisplayRecordingDimsTheOtherScreensUntilCaptureBegins)
{
    overlays.showForRecording(std::nullopt, kPrimary);
    const QList<QWidget*> panels = overlays.screenDimPanels();
    ASSERT_EQ(panels.size(), 2);
    EXPECT_EQ(frames(panels), (QList<QRectF> { kRight, kLeft }));
    for (QWidget* panel : panels) {
        EXPECT_EQ(RecordingOverlays::levelOf(panel), 1000);
        EXPECT_TRUE(panel->windowFlags() & Qt::WindowTransparentForInput);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(panel), 0.0);
    }
    // The fade-in takes 0.3 s, so 0.15 s is about halfway; the tolerance leaves room for a fade
    // that moves in steps. At 0.35 s it is over and the opacity is exact.
    clock.advance(0.15);
    EXPECT_NEAR(RecordingOverlays::opacityOf(panels[0]), 0.5, 0.06);
    clock.advance(0.2);
    EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(panels[0]), 1.0);

    overlays.hideScreenDim(); // capture begins
    // Fading and removal are two events: after 0.3 s the panels are transparent but still listed,
    // and at 0.3 + 0.05 = 0.35 s they are taken away.
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(panels[1]), 0.0);
    EXPECT_EQ(overlays.screenDimPanels().size(), 2);
    clock.advance(0.05);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
    EXPECT_FALSE(panels[0]->isVisible());
    EXPECT_EQ(overlays.areaDimPanel(), nullptr);
}

TEST_F(RecordingOverlaysTest, WindowModeShowsNothing)
{
    overlays.showForRecording(CaptureMode::window(WindowInfo {}), kPrimary);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
    EXPECT_EQ(overlays.areaDimPanel(), nullptr);
    EXPECT_EQ(clock.activeTimerCount(), 0u);
}

TEST_F(RecordingOverlaysTest, AreaRecordingDimsAroundTheAreaUntilItStops)
{
    overlays.showForRecording(areaMode(QRectF(100, 100, 400, 300)), kPrimary);
    // A QPointer turns null when its widget is deleted, so the last check of this test holds
    // whether the panel was deleted or only hidden.
    QPointer<QWidget> areaDim = overlays.areaDimPanel();
    ASSERT_TRUE(areaDim);
    EXPECT_EQ(RecordingOverlays::frameOf(areaDim), kPrimary);
    EXPECT_EQ(overlays.screenDimPanels().size(), 2);
    clock.advance(0.3);
    overlays.hideScreenDim();
    clock.advance(0.35);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
    EXPECT_EQ(overlays.areaDimPanel(), areaDim); // stays for the whole recording
    EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(areaDim), 1.0);

    overlays.hideAreaDim(); // the recording stops
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(areaDim), 0.0);
    clock.advance(0.05);
    EXPECT_EQ(overlays.areaDimPanel(), nullptr);
    EXPECT_FALSE(areaDim && areaDim->isVisible());
}

TEST_F(RecordingOverlaysTest, AreaBorderSurroundsTheConvertedArea)
{
    // 400 x 300 at (100, 100) with a primary 1080 pt high: y = 1080 - 100 - 300 = 680.
    EXPECT_EQ(
        RecordingOverlays::areaInScreenSpace(areaMode(QRectF(100, 100, 400, 300)), 1080), QRectF(100, 680, 400, 300));
    overlays.updateAreaBorder(areaMode(QRectF(100, 100, 400, 300)));
    ASSERT_TRUE(overlays.areaBorderPanel());
    // The border's frame reaches 2 beyond the area on each side: 100 - 2 = 98, 680 - 2 = 678, 400
    // + 4 = 404 and 300 + 4 = 304.
    EXPECT_EQ(RecordingOverlays::frameOf(overlays.areaBorderPanel()), QRectF(98, 678, 404, 304));
    EXPECT_EQ(RecordingOverlays::levelOf(overlays.areaBorderPanel()), 3);
    EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(overlays.areaBorderPanel()), 1.0); // at once, no fade

    // Another area replaces it; a display removes it.
    QPointer<QWidget> first = overlays.areaBorderPanel();
    overlays.updateAreaBorder(areaMode(QRectF(200, 200, 500, 400)));
    EXPECT_FALSE(first && first->isVisible());
    // Counts visible windows by title, because areaBorderPanel() names only the current one and
    // would not reveal an old border left on screen.
    int borders = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        borders += w->isVisible() && w->windowTitle() == QStringLiteral("Area Border");
    EXPECT_EQ(borders, 1);
    overlays.updateAreaBorder(CaptureMode::fullScreen(display(1, kPrimary)));
    EXPECT_EQ(overlays.areaBorderPanel(), nullptr);
    overlays.updateAreaBorder(areaMode(QRectF(200, 200, 500, 400)));
    overlays.hideAreaBorder();
    EXPECT_EQ(overlays.areaBorderPanel(), nullptr);
}

TEST_F(RecordingOverlaysTest, TwoFlashesWithinASecondAreRemovedTogether)
{
    overlays.flashOtherScreens(kPrimary);
    clock.advance(0.5);
    overlays.flashOtherScreens(kPrimary);
    // Two screens times two flashes: a second flash adds its own panels and does not reuse the
    // first one's.
    EXPECT_EQ(overlays.screenDimPanels().size(), 4);
    clock.advance(0.5); // the first flash ends: every panel fades
    clock.advance(0.3);
    for (QWidget* panel : overlays.screenDimPanels())
        EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(panel), 0.0);
    // Counted from the first flash, the fade began at 1.0 s and the removal falls at 1.35 s. The
    // second flash would end at 1.5 s, by which time its panels are gone too.
    clock.advance(0.05);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
    clock.advance(1.0); // the second flash's end finds nothing
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
}

TEST_F(RecordingOverlaysTest, DelayedRemovalKeepsPanelsMadeAfterItWasScheduled)
{
    overlays.flashOtherScreens(kPrimary);
    const QList<QWidget*> flashed = overlays.screenDimPanels();
    clock.advance(1.0); // the flash fades out
    clock.advance(0.1);
    overlays.showForRecording(std::nullopt, kPrimary); // a recording starts meanwhile
    // New panels are added at the end, so the first two are the flash's and the rest belong to the
    // recording.
    const QList<QWidget*> recording = overlays.screenDimPanels().mid(2);
    ASSERT_EQ(recording.size(), 2);
    // The flash began to fade at 1.0 s and is removed at 1.35 s, which is 1.1 + 0.25. The
    // recording's panels, made at 1.1 s, finish their fade-in at 1.4 s, before the check at 1.45
    // s.
    clock.advance(0.25); // the flash's removal
    EXPECT_EQ(overlays.screenDimPanels(), recording);
    clock.advance(0.1); // their own fade-in ends undisturbed
    for (QWidget* panel : recording) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(panel), 1.0);
    }
    overlays.hideScreenDim(); // capture begins
    clock.advance(0.35);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
}

TEST_F(RecordingOverlaysTest, DelayedAreaDimRemovalKeepsANewerAreaDim)
{
    overlays.showAreaDim(areaMode(QRectF(100, 100, 400, 300)));
    overlays.hideAreaDim();
    clock.advance(0.1);
    overlays.showAreaDim(areaMode(QRectF(100, 100, 400, 300))); // the next recording starts
    QPointer<QWidget> newer = overlays.areaDimPanel();
    // The first dim's removal was due 0.35 s after hideAreaDim(); the clock now stands at 0.4 s,
    // past it.
    clock.advance(0.3);
    EXPECT_EQ(overlays.areaDimPanel(), newer);
    // The comparison above would also hold for two null pointers, so this rules that out.
    ASSERT_TRUE(newer);
    EXPECT_TRUE(newer->isVisible());
}

TEST_F(RecordingOverlaysTest, HidingNothingChangesNothing)
{
    overlays.hideAreaDim();
    // With no area dim there is nothing to fade, so no removal may be scheduled either.
    EXPECT_EQ(clock.activeTimerCount(), 0u);
    overlays.hideScreenDim();
    clock.advance(0.5);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
    // An area whose centre lies on no screen gets no dim, but its border.
    overlays.showAreaDim(areaMode(QRectF(10000, 10000, 200, 200)));
    EXPECT_EQ(overlays.areaDimPanel(), nullptr);
    overlays.updateAreaBorder(areaMode(QRectF(10000, 10000, 200, 200)));
    EXPECT_NE(overlays.areaBorderPanel(), nullptr);
}

TEST(RecordingOverlaysWithoutFades, PanelsShowAtFullOpacityAtOnce)
{
    ManualClock clock;
    RecordingOverlays overlays(clock, clock, RecordingOverlays::Fades::off);
    overlays.showForRecording(std::nullopt, kPrimary);
    for (QWidget* panel : overlays.screenDimPanels())
        EXPECT_DOUBLE_EQ(RecordingOverlays::opacityOf(panel), 1.0);
    overlays.hideScreenDim();
    // Without fades the panels still wait the full 0.35 s before they are removed: both are there
    // at 0.34 s and gone at 0.35 s.
    clock.advance(0.34);
    EXPECT_EQ(overlays.screenDimPanels().size(), 2);
    clock.advance(0.01);
    EXPECT_TRUE(overlays.screenDimPanels().isEmpty());
}
