// The preview column in a real editor window on the test display: the real
// player, composition builder and GL compositor over a synthetic session with
// a camera, a subtitle and the keystroke overlay, driven with XTest pointer and
// key input the way a person's arrives. What a gesture stores is read back
// from the player and from "edits.json"; what a drawn annotation looks like is
// read from norvella-dev's render of the saved session.
#include <filesystem>
#include <fstream>
#include <functional>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Compositor/ZoomClickCompositorConfig.h"
#include "Editor/AnnotationLaneContent.h"
#include "Editor/AppShortcuts.h"
#include "Editor/PlayerLayerView.h"
#include "Editor/PreviewGeometry.h"
#include "Editor/TimelinePanel.h"
#include "Editor/VideoPreviewView.h"
#include "EditorFakes.h"
#include "Model/EditStateEncoding.h"
#include "PreviewSession.h"
#include "Support/TestUserAssets.h"
#include "Timeline/TimelinePlayerServices.h"
#include "X11TestDriver.h"

namespace fs = std::filesystem;

namespace {

// The recording controller's one setting the preview reads.
class FpsSetting : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showFPSPreview READ showFPSPreview NOTIFY showFPSPreviewChanged)
public:
    bool showFPSPreview() const { return m_show; }
    void toggle()
    {
        m_show = !m_show;
        emit showFPSPreviewChanged();
    }
signals:
    void showFPSPreviewChanged();

private:
    bool m_show = false;
};

QByteArray readFile(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PreviewEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
        editor.realPlayer = TimelinePlayerServices::system(assets.assets);
    }

    // The synthetic session (PreviewSession.h), 1280 x 720.
    fs::path session(const std::string& extra = {})
    {
        const fs::path folder = fs::path(home.path().toStdString()) / "Videos" / "2026-03-01_10-15-30";
        EXPECT_TRUE(PreviewSession::make(folder, 1280, 720, extra));
        return folder;
    }

    // Opens the session in a window whose preview slot is the real one.
    TimelineView& open(const fs::path& folder, bool realTimeline = false)
    {
        EditorServices services = editor.services();
        services.recorder = &fps;
        EditorSlots editorSlots = EditorSlots::standIns();
        if (realTimeline) {
            editorSlots.timelinePanel = &TimelinePanel::makeForEditor;
            editorSlots.transportBar = &TimelinePanel::makeTransportForEditor;
        }
        editorSlots.preview = VideoPreviewView::slot([this](const ScreenStyling&) { ++lastUsedSaves; });
        view = new TimelineView(folder, services, editorSlots, editor.window.get());
        editor.window->setCentralWidget(view);
        editor.window->setGeometry(0, 0, 1400, 900);
        auto* toggle = new QAction(editor.window.get());
        toggle->setShortcut(AppShortcuts::showFPSPreview());
        QObject::connect(toggle, &QAction::triggered, &fps, &FpsSetting::toggle);
        editor.window->addAction(toggle);
        editor.window->show();
        editor.window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor.window.get(), kHangDeadlineMs));
        EXPECT_TRUE(processEventsUntil([this] { return view->player().isLoaded(); }, 20000));
        preview = view->findChild<VideoPreviewView*>();
        EXPECT_TRUE(preview);
        layer = preview ? preview->layerView() : nullptr;
        EXPECT_TRUE(waitForFrame());
        return *view;
    }

    // A frame of the current composition has been drawn and recorded.
    bool waitForFrame()
    {
        return processEventsUntil(
            [this] {
                if (!layer || !layer->playerSurface() || layer->playerSurface()->currentFrame().isNull())
                    return false;
                return view->player().compositorConfig()->lock()->lastOutputSize.width > 0;
            },
            20000);
    }

    // Seeks and waits for the paused frame at `t`.
    void seek(double t)
    {
        const qint64 before = layer->playerSurface()->presentedFrameCount();
        view->player().seek(t);
        ASSERT_TRUE(processEventsUntil(
            [&] { return layer->playerSurface()->presentedFrameCount() > before; }, kHangDeadlineMs));
        settle();
    }

    void settle()
    {
        driver.sync();
        driver.settleQt();
    }
    QPoint global(Point viewPoint) const { return layer->mapToGlobal(layer->toQt(viewPoint)).toPoint(); }
    // Presses at `from`, moves in `steps` steps to `to` and lets go.
    void drag(Point from, Point to, int steps = 4, const std::function<void()>& beforeRelease = {})
    {
        driver.movePointer(global(from));
        settle();
        driver.button(1, true);
        settle();
        for (int i = 1; i <= steps; ++i) {
            const double f = double(i) / steps;
            driver.movePointer(global({ from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f }));
            settle();
        }
        if (beforeRelease)
            beforeRelease();
        driver.button(1, false);
        settle();
    }
    EditState savedEdits()
    {
        view->player().waitForSaves();
        return *decodeEditState(readFile(view->sessionFolder() / "edits.json").toStdString());
    }
    static Point centre(const Rect& r) { return { r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2 }; }

    // The composed frame at timeline time `t` as norvella-dev renders the saved session.
    QImage render(double t)
    {
        view->player().waitForSaves();
        const QString out = home.filePath(QStringLiteral("render-%1.png").arg(t));
        QProcess dev;
        dev.start(QStringLiteral(NORVELLA_DEV),
            { QStringLiteral("render"), QString::fromStdString(view->sessionFolder().string()), QString::number(t),
                out });
        dev.waitForFinished(60000);
        return QImage(out);
    }

    // Whether the render shows the annotation's orange along the top edge of
    // the rectangle `r` (fractions of the frame).
    static bool orangeAlongTop(const QImage& frame, const Rect& r)
    {
        int orange = 0;
        for (int i = 1; i < 10; ++i) {
            const QColor c = frame.pixelColor(
                int((r.origin.x + r.size.width * i / 10) * frame.width()), int(r.origin.y * frame.height()));
            orange += c.red() > 200 && c.green() > 100 && c.green() < 200 && c.blue() < 90;
        }
        return orange >= 7;
    }

    // Draws a rectangle from (0.3, 0.3) to (0.6, 0.5) of what the preview
    // shows with the rectangle tool, on a session cropped to `crop`.
    void drawRectangle(const Rect& crop)
    {
        std::string extra;
        if (crop != Rect { { 0, 0 }, { 1, 1 } })
            extra = R"(, "screenStyling": {"cropRect": [[0.25, 0.25], [0.5, 0.5]]})";
        TimelineView& editorView = open(session(extra));
        seek(6.0);
        ASSERT_EQ(editorView.styling().cropRect, crop);
        editorView.setActiveAnnotationTool(AnnotationTool::rectangle);
        const std::size_t before = editorView.player().annotations().size();
        const auto stored = [&](Point q) {
            return Point { crop.origin.x + q.x * crop.size.width, crop.origin.y + q.y * crop.size.height };
        };
        drag(
            layer->viewPointFromAnnotation(stored({ 0.3, 0.3 })), layer->viewPointFromAnnotation(stored({ 0.6, 0.5 })));
        ASSERT_EQ(editorView.player().annotations().size(), before + 1);
        EXPECT_FALSE(editorView.activeAnnotationTool());
        const TimelineAnnotation& drawn = editorView.player().annotations().back();
        EXPECT_NEAR(drawn.end - drawn.start, 3.0, 1e-6);
        const auto* box = std::get_if<AnnotationShape::Rectangle>(&drawn.shape.value);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->origin.x, stored({ 0.3, 0.3 }).x, 0.01);
        EXPECT_NEAR(box->origin.y, stored({ 0.3, 0.3 }).y, 0.01);
        EXPECT_NEAR(box->size.width, 0.3 * crop.size.width, 0.01);
        EXPECT_NEAR(box->size.height, 0.2 * crop.size.height, 0.01);

        // The render of the saved session draws it where it was drawn: at
        // (0.3, 0.3, 0.3, 0.2) of the screen content the frame shows (a session
        // recorded plain takes the last-used styling, with its padding).
        PreviewGeometry::LastFrame last;
        {
            auto fields = editorView.player().compositorConfig()->lock();
            last.outputSize = fields->lastOutputSize;
            last.screenRect = PreviewGeometry::screenRectTopLeft(fields->lastScreenRect, last.outputSize.height);
        }
        const Rect content = PreviewGeometry::frameContentRect(last, { { 0, 0 }, { 1, 1 } });
        const QImage frame = render(7.0);
        ASSERT_FALSE(frame.isNull());
        EXPECT_TRUE(orangeAlongTop(frame,
            { { content.origin.x + 0.3 * content.size.width, content.origin.y + 0.3 * content.size.height },
                { 0.3 * content.size.width, 0.2 * content.size.height } }));
    }

    // The share of a 12 x 12 grid of the surface's frame that a grab of the
    // preview shows in place, with the frame fitted undistorted to the render
    // size of the composition now in the player and centred in the preview.
    double frameShownInPlace()
    {
        const auto& result = view->player().compositionResult();
        if (!result || !layer->playerSurface() || layer->playerSurface()->currentFrame().isNull())
            return 0;
        const QImage frame = layer->playerSurface()->currentFrame();
        const QImage shown = preview->grab().toImage();
        const QSizeF render = result->videoComposition.renderSize;
        const Rect fitted = PreviewGeometry::aspectFitRect(
            { render.width(), render.height() }, { double(preview->width()), double(preview->height()) });
        int same = 0;
        constexpr int kGrid = 12;
        for (int i = 0; i < kGrid; ++i)
            for (int j = 0; j < kGrid; ++j) {
                const double u = (i + 0.5) / kGrid;
                const double v = (j + 0.5) / kGrid;
                const QColor want = frame.pixelColor(int(u * frame.width()), int(v * frame.height()));
                const QColor got = shown.pixelColor(
                    int(fitted.origin.x + u * fitted.size.width), int(fitted.origin.y + v * fitted.size.height));
                same += std::abs(want.red() - got.red()) + std::abs(want.green() - got.green())
                        + std::abs(want.blue() - got.blue())
                    < 60;
            }
        return double(same) / (kGrid * kGrid);
    }

    TestHome home;
    TestUserAssets assets { home.path() };
    X11TestDriver driver;
    EditorHarness editor;
    FpsSetting fps;
    int lastUsedSaves = 0;
    TimelineView* view = nullptr;
    VideoPreviewView* preview = nullptr;
    PlayerLayerView* layer = nullptr;
};

} // namespace

TEST_F(PreviewEndToEndTest, ABubbleDragStoresOneKeyframeAtThePlayhead)
{
    TimelineView& editorView = open(session());
    seek(2.0);
    const auto bubble = layer->cameraPiPViewRect();
    ASSERT_TRUE(bubble);
    // The stored keyframe rebuilds the composition, whose item replaces the
    // one in the player and is sought to the playhead: the playhead stays
    // where it is all the while.
    QObject watch;
    std::vector<double> playheads;
    qint64 presentedAtRebuild = -1;
    QObject::connect(&editorView.player(), &TimelinePlayer::currentTimeChanged, &watch,
        [&] { playheads.push_back(editorView.player().currentTime()); });
    QObject::connect(&editorView.player(), &TimelinePlayer::compositionResultChanged, &watch,
        [&] { presentedAtRebuild = layer->playerSurface()->presentedFrameCount(); });
    drag(centre(*bubble), { layer->width() * 0.3, layer->height() * 0.6 });
    ASSERT_TRUE(processEventsUntil(
        [&] { return presentedAtRebuild >= 0 && layer->playerSurface()->presentedFrameCount() > presentedAtRebuild; },
        20000));
    settle();
    for (const double playhead : playheads)
        EXPECT_NEAR(playhead, 2.0, 1e-9);
    const EditState saved = savedEdits();
    ASSERT_TRUE(saved.cameraPiPOverrides);
    const auto atPlayhead = std::count_if(saved.cameraPiPOverrides->begin(), saved.cameraPiPOverrides->end(),
        [](const CameraPiPEvent& k) { return std::abs(k.t - 2.0) < 0.05; });
    EXPECT_EQ(atPlayhead, 1);
    EXPECT_NEAR(editorView.player().currentTime(), 2.0, 1e-9);
}

TEST_F(PreviewEndToEndTest, ARectangleDrawnWithTheToolIsStoredAndRenderedWhereItWasDrawn)
{
    drawRectangle({ { 0, 0 }, { 1, 1 } });
}

TEST_F(PreviewEndToEndTest, ARectangleDrawnOnACroppedPreviewIsStoredInTheUncroppedScreen)
{
    drawRectangle({ { 0.25, 0.25 }, { 0.5, 0.5 } });
}

TEST_F(PreviewEndToEndTest, ACropDragSavesNothingUntilTheReleaseThenOneUndoStep)
{
    TimelineView& editorView = open(session());
    editorView.player().setEditingCrop(true);
    ASSERT_TRUE(waitForFrame());
    settle();
    const auto V = layer->cropViewRect();
    ASSERT_TRUE(V);
    editorView.player().waitForSaves();
    const QByteArray before = readFile(editorView.sessionFolder() / "edits.json");
    const std::size_t undoBefore = editorView.player().undoStack().size();
    bool unchangedDuringDrag = false;
    // The left edge's handle (the inspector's tab strip lies over the right one).
    const Point left { V->origin.x, V->origin.y + V->size.height / 2 };
    drag(left, { left.x + V->size.width * 0.25, left.y }, 5, [&] {
        editorView.player().waitForSaves();
        unchangedDuringDrag = readFile(editorView.sessionFolder() / "edits.json") == before;
        EXPECT_NEAR(editorView.styling().cropRect.size.width, 0.75, 0.01); // the handles follow
    });
    EXPECT_TRUE(unchangedDuringDrag);
    const EditState saved = savedEdits();
    ASSERT_TRUE(saved.screenStyling);
    EXPECT_NEAR(saved.screenStyling->cropRect.size.width, 0.75, 0.01);
    EXPECT_EQ(editorView.player().undoStack().size(), undoBefore + 1);
    EXPECT_EQ(lastUsedSaves, 1);
}

TEST_F(PreviewEndToEndTest, OverlayAndSubtitleDragsStoreTheirPositions)
{
    TimelineView& editorView = open(session());
    seek(4.5);
    // The keystroke overlay: a session setting, no undo step.
    const auto overlay = layer->keystrokeOverlayViewRect();
    ASSERT_TRUE(overlay);
    std::size_t undo = editorView.player().undoStack().size();
    const Point overlayTo { layer->width() * 0.5, layer->height() * 0.5 };
    drag(centre(*overlay), overlayTo);
    EditState saved = savedEdits();
    ASSERT_TRUE(saved.keystrokeOverlayPosition);
    const Point expected = PreviewGeometry::normalizedFromViewPoint(overlayTo, layer->fittedRect());
    EXPECT_NEAR(saved.keystrokeOverlayPosition->x, expected.x, 0.01);
    EXPECT_NEAR(saved.keystrokeOverlayPosition->y, expected.y, 0.01);
    EXPECT_EQ(editorView.player().undoStack().size(), undo);

    // The subtitle: every subtitle's position, one undo step.
    settle();
    const auto subtitle = layer->subtitleViewRect();
    ASSERT_TRUE(subtitle);
    undo = editorView.player().undoStack().size();
    drag(centre(*subtitle), { centre(*subtitle).x, layer->height() * 0.7 });
    saved = savedEdits();
    ASSERT_TRUE(saved.subtitles);
    ASSERT_FALSE(saved.subtitles->empty());
    for (const Subtitle& s : *saved.subtitles) {
        ASSERT_TRUE(s.verticalPosition);
        EXPECT_LT(*s.verticalPosition, 0.6);
    }
    EXPECT_EQ(editorView.player().undoStack().size(), undo + 1);
}

TEST_F(PreviewEndToEndTest, AHundredZoomTargetStepsWhilePausedKeepThePlayhead)
{
    TimelineView& editorView = open(session());
    seek(2.0);
    editorView.player().select(TimelineSelection::zoomRange(*Uuid::parse(PreviewSession::kZoomRangeId)));
    settle();
    ASSERT_TRUE(processEventsUntil([&] { return layer->zoomTargetViewPoint().has_value(); }));
    const Point target = *layer->zoomTargetViewPoint();
    const double before = editorView.player().currentTime();
    const Point to { target.x - 60, target.y + 40 };
    drag(target, to, 100);
    EXPECT_NEAR(editorView.player().currentTime(), before, 1e-9);
    const EditState saved = savedEdits();
    ASSERT_TRUE(saved.zoomRanges);
    ASSERT_EQ(saved.zoomRanges->size(), 1u);
    ASSERT_TRUE(saved.zoomRanges->front().targetOffset);
    EXPECT_NE(*saved.zoomRanges->front().targetOffset, (Point { 0.5, 0.5 }));
    EXPECT_FALSE(editorView.player().compositorConfig()->lock()->zoomTargetLiveOverride);
}

TEST_F(PreviewEndToEndTest, CtrlAltFShowsTheFrameRateBadge)
{
    open(session());
    EXPECT_FALSE(preview->isBadgeShown());
    EXPECT_TRUE(preview->isFpsTimerRunning());
    driver.movePointer(global({ layer->width() / 2.0, layer->height() / 2.0 }));
    settle();
    driver.key(XK_Control_L, true);
    driver.key(XK_Alt_L, true);
    driver.key(XK_f, true);
    driver.key(XK_f, false);
    driver.key(XK_Alt_L, false);
    driver.key(XK_Control_L, false);
    ASSERT_TRUE(processEventsUntil([&] { return preview->isBadgeShown(); }));
    const QString text = static_cast<QLabel*>(preview->badge())->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ fps$")).match(text).hasMatch()) << text.toStdString();
}

TEST_F(PreviewEndToEndTest, TheSubtitleOutlineFollowsThePlayedAxisWithASpeedRange)
{
    // Source 0...4 s plays twice as fast: the subtitle of source 4...5 s shows
    // at timeline 4.5 s, which is 2.5 s on the played axis.
    open(session(R"(, "speedRanges": [{"id": "5A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D", "sourceStart": 0,
        "sourceEnd": 4, "speed": 2, "enabled": true}])"));
    seek(4.5);
    EXPECT_TRUE(layer->subtitleViewRect());
    seek(3.5);
    EXPECT_FALSE(layer->subtitleViewRect());
}

TEST_F(PreviewEndToEndTest, AfterARenameThePreviewShowsTheFrameAtThePlayheadWithoutASeek)
{
    TimelineView& editorView = open(session());
    seek(6.0);
    ASSERT_GT(frameShownInPlace(), 0.9);
    editorView.titleField()->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return editorView.titleFieldFocused(); }));
    editorView.titleField()->selectAll();
    QTest::keyClicks(editorView.titleField(), "Renamed take");
    QTest::keyClick(editorView.titleField(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return editorView.sessionFolder().filename() == "Renamed take" && !editorView.renameInFlight()
                && editorView.player().isLoaded();
        },
        20000));
    // No seek or play from here on: the reloaded player's first frame has to
    // reach the preview by itself, and it is the one at the playhead.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const PlayerSurface* surface = layer->playerSurface();
            return surface && surface->player() == editorView.player().videoPlayer()
                && !surface->currentFrame().isNull();
        },
        10000));
    settle();
    EXPECT_NEAR(editorView.player().currentTime(), 6.0, 1e-6);
    EXPECT_NEAR(layer->playerSurface()->frameTime().seconds(), 6.0, 0.05);
    EXPECT_GT(frameShownInPlace(), 0.9);
}

TEST_F(PreviewEndToEndTest, ThePreviewTakesTheShapeOfEachNewCompositionAtOnce)
{
    TimelineView& editorView = open(session());
    // At the start, where the new item's first time report changes nothing.
    ASSERT_GT(frameShownInPlace(), 0.9);
    const QSizeF before = editorView.player().compositionResult()->videoComposition.renderSize;
    // What the preview shows the moment the first frame of the new shape
    // arrives, before any later refresh could set it right.
    std::optional<double> shownAspect;
    double shownInPlace = 0;
    QObject::connect(layer->playerSurface(), &PlayerSurface::frameChanged, preview, [&] {
        const auto& result = editorView.player().compositionResult();
        if (shownAspect || !result || result->videoComposition.renderSize == before
            || layer->playerSurface()->currentFrame().size() != result->videoComposition.renderSize.toSize())
            return;
        shownAspect = double(layer->width()) / layer->height();
        shownInPlace = frameShownInPlace();
    });
    // A crop to the left half, applied as the inspector applies it: the frame
    // turns from wide to tall.
    ScreenStyling styling = editorView.styling();
    styling.cropRect = { { 0, 0 }, { 0.5, 1 } };
    editorView.setStyling(styling);
    editorView.player().updateScreenStyling(styling);
    ASSERT_TRUE(processEventsUntil([&] { return shownAspect.has_value(); }, 20000));
    const QSizeF after = editorView.player().compositionResult()->videoComposition.renderSize;
    ASSERT_LT(after.width() / after.height(), 0.8 * before.width() / before.height());
    EXPECT_NEAR(*shownAspect, after.width() / after.height(), 0.02);
    EXPECT_GT(shownInPlace, 0.9);
}

#include "PreviewEndToEndTest.moc"

// Two annotations made at the same playhead share their span and their shape:
// one hides the other in the lane and in the preview. A click (XTest) on the
// shape in the preview selects the topmost, a second one at the same place
// the one below, a third the topmost again; in the lane each has a bar of its
// own that a click selects. Selecting is no edit: no undo step, no save.
TEST_F(PreviewEndToEndTest, AnnotationsMadeAtTheSamePlayheadAreEachReachableInThePreviewAndTheLane)
{
    const char* const lower = "1B1C6F3A-0000-4000-8000-000000000001";
    const char* const upper = "1B1C6F3A-0000-4000-8000-000000000002";
    std::string extra = R"(, "expandedLanes": {"screen": true, "camera": false, "mic": false, "systemAudio": false},)"
                        R"( "annotations": [)";
    for (const char* id : { lower, upper })
        extra += std::string(id == lower ? "" : ", ") + R"({"id": ")" + id
            + R"(", "shape": {"arrow": {"from": [0.3, 0.3], "to": [0.7, 0.7]}}, "sourceStart": 2, "sourceEnd": 5})";
    extra += "]";
    TimelineView& editorView = open(session(extra), true);
    TimelinePlayer& player = editorView.player();
    ASSERT_EQ(player.annotations().size(), 2u);
    seek(3.0);
    ASSERT_FALSE(player.selectedAnnotationId());
    player.waitForSaves();
    const QByteArray before = readFile(editorView.sessionFolder() / "edits.json");
    const std::size_t undoSteps = player.undoStack().size();
    const auto id = [&](std::size_t i) { return player.annotations()[i].id; };
    const Uuid lowerId = id(0), upperId = id(1);
    ASSERT_EQ(lowerId.toString(), lower);

    const auto clickAt = [&](const QPoint& at) {
        driver.movePointer(at);
        settle();
        driver.click(1);
        settle();
    };
    // On the arrow's middle, in the preview.
    const QPoint onShape = global(layer->viewPointFromAnnotation({ 0.5, 0.5 }));
    for (const Uuid& expected : { upperId, lowerId, upperId }) {
        clickAt(onShape);
        EXPECT_EQ(player.selectedAnnotationId(), std::optional<Uuid>(expected));
    }

    // In the lane: each bar where a click selects it.
    auto* lane = editorView.findChild<AnnotationLaneContent*>();
    ASSERT_NE(lane, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return lane->isVisible() && lane->width() > 0; }));
    for (const std::size_t i : { std::size_t(0), std::size_t(1), std::size_t(0) }) {
        const QRectF bar = lane->blockRect(i);
        clickAt(lane->mapToGlobal(bar.center().toPoint()));
        EXPECT_EQ(player.selectedAnnotationId(), std::optional<Uuid>(id(i))) << "the bar of annotation " << i;
    }

    player.waitForSaves();
    EXPECT_EQ(player.undoStack().size(), undoSteps);
    EXPECT_EQ(readFile(editorView.sessionFolder() / "edits.json"), before);
}
