// The lane editors: range block geometry, drag zones and reports, the speed
// label, the right-click menus, the volume level and curve, the overview
// bar's scroll; then the lanes as widgets on recorded callbacks and over a
// real player (offscreen).
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "Editor/KeyframeLaneContents.h"
#include "Editor/KeystrokeLaneContent.h"
#include "Editor/RangeLaneContents.h"
#include "Editor/TimelineLaneRecords.h"
#include "Editor/TimelineOverviewBar.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelinePopover.h"
#include "Editor/TimelineTracksArea.h"
#include "Editor/TrackLaneControls.h"
#include "Platform/Ui/Theme.h"
#include "Support/TextContrast.h"
#include "TimelineTracksFixture.h"

namespace {

using namespace RangeLaneGeometry;

// The fourth field is the zoom level, total over visible, so a visible duration of 0 gives an
// infinite zoom, or NaN when the total is 0 as well. Tests pass such windows on purpose to check
// that the geometry declines them. Inside LaneWidgetsTest the member of the same name hides this
// function.
TimelineViewport window(double start, double visible, double total)
{
    return { start, visible, total, total / visible };
}

// Flattens a menu to its titles so that order and separators can be compared in one go. No menu
// and an empty menu both give an empty list, so a test that must tell them apart checks the
// optional itself.
std::vector<std::string> titles(const std::optional<std::vector<LaneMenuItem>>& items)
{
    std::vector<std::string> list;
    if (items)
        for (const auto& item : *items)
            list.push_back(item.isSeparator() ? "--" : item.title.toStdString());
    return list;
}

TEST(RangeLaneGeometry, BlocksZonesAndReports)
{
    // 1000 pt over 0…100 s: 10 pt per second.
    const TimelineViewport v = window(0, 100, 100);
    const Uuid id = Uuid::random();
    EXPECT_DOUBLE_EQ(block(10, 11, v, 1000, std::nullopt, id).width, 28); // 10 pt drawn 28 wide
    EXPECT_DOUBLE_EQ(block(10, 11, v, 1000, std::nullopt, id).x, 100);
    // The handle doubles from 6 to 12 just above a width of 60, so both sides of that step are
    // checked.
    EXPECT_EQ(handleWidth(60), 6);
    EXPECT_EQ(handleWidth(61), 12);
    // On a 200-pt block the end zones are 12 pt deep, and the boundary points 12 and 188 already
    // belong to the body. On a 28-pt block both 11 and 17 still resize, which leaves only a narrow
    // strip around the middle, 14, for moving it.
    struct Zone {
        double p, width;
        DragKind kind;
    };
    for (const Zone& z : std::vector<Zone> { { 11, 200, DragKind::resizingStart }, { 12, 200, DragKind::movingBody },
             { 188, 200, DragKind::movingBody }, { 189, 200, DragKind::resizingEnd },
             { 11, 28, DragKind::resizingStart }, { 14, 28, DragKind::movingBody }, { 17, 28, DragKind::resizingEnd } })
        EXPECT_EQ(dragKindAt(z.p, z.width), z.kind) << z.p << " of " << z.width;
    // A start dragged past the end: a 28-pt block pushed right by the full offset.
    const Block pushed = block(10, 14, v, 1000, DragState { DragKind::resizingStart, id, 60 }, id);
    // The range is 40 pt wide, so a start dragged by 60 would leave -20 pt; the 28-pt minimum
    // takes over, while the offset stays the full 60.
    EXPECT_DOUBLE_EQ(pushed.width, 28);
    EXPECT_DOUBLE_EQ(pushed.offset, 60);
    // Another range's drag leaves this block alone.
    EXPECT_DOUBLE_EQ(block(10, 14, v, 1000, DragState { DragKind::movingBody, Uuid::random(), 60 }, id).offset, 0);
    // Reports: moves not before 0, end resizes not past the end.
    EXPECT_DOUBLE_EQ(RangeLaneGeometry::released(DragKind::movingBody, 10, 14, -300, 1000, v)->time, 0);
    // 60 pt are 6 s, so the start is reported as 16 although the range ends at 14: this function
    // does not hold a start back at the range's own end.
    EXPECT_DOUBLE_EQ(RangeLaneGeometry::released(DragKind::resizingStart, 10, 14, 60, 1000, v)->time, 16);
    // 2000 pt would put the end at 14 + 200 = 214 s; it stops at the timeline's total of 100.
    EXPECT_DOUBLE_EQ(RangeLaneGeometry::released(DragKind::resizingEnd, 10, 14, 2000, 1000, v)->time, 100);
    // Without a visible duration or a lane width, points cannot be turned into seconds, so there
    // is no report at all rather than an unchanged time.
    EXPECT_FALSE(RangeLaneGeometry::released(DragKind::movingBody, 10, 14, 50, 1000, window(0, 0, 100)));
    EXPECT_FALSE(RangeLaneGeometry::released(DragKind::movingBody, 10, 14, 50, 0, v));
}

// The number of decimals depends on the value: 1.996 becomes a bare 2, 0.25 keeps both its
// decimals and 3.14 is cut to one. The expected texts go through fromUtf8 because the
// multiplication sign is not ASCII.
TEST(RangeLaneGeometry, SpeedLabels)
{
    for (auto [speed, text] : std::vector<std::pair<double, const char*>> {
             { 2.0, "2×" }, { 1.996, "2×" }, { 1.5, "1.5×" }, { 0.25, "0.25×" }, { 3.14, "3.1×" } })
        EXPECT_EQ(formatSpeed(speed), QString::fromUtf8(text)) << speed;
}

TEST(LaneMenus, ZoomAndKeyframeMenusOfferTheirItems)
{
    // The enabled flag is left at its default here, and the expected "Disable Range" title relies
    // on that default being true.
    TimelineZoomRange enabled;
    enabled.id = Uuid::random();
    enabled.start = 10;
    enabled.end = 20;
    TimelineZoomRange disabled = enabled;
    disabled.id = Uuid::random();
    disabled.start = 40;
    disabled.end = 40.5; // 5 pt: drawn 28 wide, but the menu uses its true extent
    disabled.enabled = false;
    std::vector<std::string> log;
    ZoomAutomationLane lane;
    lane.zoomRanges = { enabled, disabled };
    // Logs tenths of a second as a whole number, so 42 s reads "add 420" and the comparison needs
    // no decimals.
    lane.onAddZoomRange = [&](double t) { log.push_back("add " + std::to_string(int(t * 10))); };
    lane.onSelectZoomRange = [&](const OptionalUuid&) { log.push_back("select"); };
    const TimelineViewport v = window(0, 100, 100);
    auto edit = [&](const Uuid&) { log.push_back("edit"); };
    // At 10 pt per second, 150 is 15 s, inside the range from 10 to 20. Only the add and select
    // callbacks are set on this lane, yet the other items are listed too.
    EXPECT_EQ(titles(zoomLaneMenu(lane, v, 1000, 150, edit)),
        (std::vector<std::string> {
            "Edit Scale...", "--", "Delete Range", "Disable Range", "--", "Regenerate All Zooms" }));
    // 402 is 40.2 s, inside the true extent of 40 to 40.5 s. Index 3 is the toggle item, counting
    // the separator.
    EXPECT_EQ(titles(zoomLaneMenu(lane, v, 1000, 402, edit))[3], "Enable Range");
    // 420 is 42 s: still under the drawn block, which covers 400 to 428, but past the range's real
    // end, so the menu is that of the empty lane.
    const auto empty = zoomLaneMenu(lane, v, 1000, 420, edit);
    EXPECT_EQ(titles(empty), (std::vector<std::string> { "Add Zoom Range", "--", "Regenerate All Zooms" }));
    empty->front().action();
    // "Edit Scale..." selects, then opens the editor.
    zoomLaneMenu(lane, v, 1000, 150, edit)->front().action();
    EXPECT_EQ(log, (std::vector<std::string> { "add 420", "select", "edit" }));
    // The time at the very edges stays within the timeline.
    log.clear();
    // The right edge of a window from 50 to 100 s maps to exactly 100 s, the last time the
    // timeline has.
    zoomLaneMenu(lane, window(50, 50, 100), 1000, 1000, edit)->front().action();
    EXPECT_EQ(log, (std::vector<std::string> { "add 1000" }));
    // With nothing visible no position has a time, so there is no menu, not even one that offers
    // to add a range.
    EXPECT_FALSE(zoomLaneMenu(lane, window(0, 0, 100), 1000, 10, edit));

    // The two keyframes lie at 300 and 305 pt. A click at 308 finds one, while 314, 9 pt from the
    // nearer, finds none and offers to add.
    std::vector<TimelineVolumeKeyframe> keyframes(2);
    keyframes[0].id = Uuid::random();
    keyframes[0].time = 30;
    keyframes[1].id = Uuid::random();
    keyframes[1].time = 30.5;
    const std::function<void(const Uuid&)> none;
    EXPECT_EQ(titles(keyframeLaneMenu(keyframes, v, 1000, 308, QStringLiteral("Edit Volume..."), none, none, none, {})),
        (std::vector<std::string> { "Edit Volume...", "Jump to Keyframe", "--", "Delete Keyframe" }));
    EXPECT_EQ(titles(keyframeLaneMenu(keyframes, v, 1000, 314, QStringLiteral("Edit Volume..."), none, none, none, {})),
        (std::vector<std::string> { "Add Keyframe" }));
    // Two close keyframes: the first in the list answers.
    Uuid deleted;
    // 305 is exactly on the second keyframe and 5 pt from the first, yet the first is deleted:
    // list order decides between keyframes in reach, not distance.
    keyframeLaneMenu(keyframes, v, 1000, 305, QStringLiteral("Edit Volume..."), none, none,
        [&](const Uuid& id) { deleted = id; }, {})
        ->back()
        .action();
    EXPECT_EQ(deleted, keyframes[0].id);
}

TEST(VolumeLaneDrawing, LevelsAndCurveSegments)
{
    // Louder is higher up: in a 24-pt lane level 0 sits at 18 and level 2 at 6, so each level
    // takes 6 pt, with a quarter of the height left free above and below.
    EXPECT_DOUBLE_EQ(volumeLevelY(2, 24), 6);
    EXPECT_DOUBLE_EQ(volumeLevelY(0, 24), 18);
    EXPECT_DOUBLE_EQ(volumeLevelY(1, 24), 12);
    std::vector<TimelineVolumeKeyframe> keyframes(3);
    keyframes[0].time = 0;
    keyframes[1].time = 10;
    // A keyframe's outCurve shapes the segment that follows it, here the one from 10 to 20 s; the
    // first segment stays a line in both paths.
    keyframes[1].outCurve = EasingCurve { 0.0005, 0, 1, 1 }; // within 0.001 of linear
    keyframes[2].time = 20;
    keyframes[2].volume = 2;
    const TimelineViewport v = window(0, 20, 20);
    QPainterPath straight = volumeCurve(keyframes, v, QSizeF(200, 24), std::nullopt, 0, 0);
    EXPECT_EQ(straight.elementCount(), 3); // move, line, line
    keyframes[1].outCurve = EasingCurve { 0.42, 0, 0.58, 1 };
    QPainterPath eased = volumeCurve(keyframes, v, QSizeF(200, 24), std::nullopt, 0, 0);
    ASSERT_EQ(eased.elementCount(), 5); // move, line, cubic (3 elements)
    EXPECT_EQ(eased.elementAt(2).type, QPainterPath::CurveToElement);
    // The lane shows 10 pt per second, so the segment starts at 100 and is 100 wide. The first
    // control point takes its x from the curve's 0.42, which gives 142.
    EXPECT_DOUBLE_EQ(eased.elementAt(2).x, 100 + 0.42 * 100);
    // A single keyframe has no segment, so the path is empty rather than a lone move.
    EXPECT_TRUE(volumeCurve({ keyframes[0] }, v, QSizeF(200, 24), std::nullopt, 0, 0).isEmpty());
}

// With no zoom range the zoom lane is as empty as the speed lane, in both
// appearances; once there is one, the lane around its window is shaded.
TEST(ZoomLaneDrawing, OnlyARangeShadesTheLane)
{
    const QColor base(128, 128, 128);
    // Counts the pixels over the full height, from fromX up to but not including toX, that no
    // longer have the base colour.
    const auto changedPixels = [&](const QImage& image, int fromX, int toX) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = fromX; x < toX; ++x)
                count += image.pixelColor(x, y) != base;
        return count;
    };
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        Theme::apply(appearance);
        TimelineRangeLane lane(TimelineRangeLane::Kind::zoom);
        lane.resize(400, 24);
        const auto picture = [&] {
            QImage image(lane.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(base);
            // DrawChildren alone leaves out the window background, so pixels the lane does not
            // paint keep the base colour. With the default flags the background could be counted
            // as a change.
            lane.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const TimelineViewport v = window(0, 10, 10);
        lane.setItems({}, v, std::nullopt);
        EXPECT_EQ(changedPixels(picture(), 0, 400), 0);
        // 10 s over 400 pt are 40 pt per second, so the range covers 160 to 240. The checks below
        // stop 10 pt short of its edges, which keeps outlines and rounding out of the counts.
        lane.setItems({ { Uuid::random(), 4, 6, true, 2.0 } }, v, std::nullopt);
        const QImage one = picture();
        // Equality, not just a minimum: every one of the 150 × 24 pixels must be shaded, so a gap
        // at the top or bottom of the lane fails too.
        EXPECT_EQ(changedPixels(one, 0, 150), 150 * 24); // shaded up to the window
        EXPECT_GT(changedPixels(one, 170, 230), 0); // the range itself
    }
    // The theme is applied through a static call and not on the lane, so light is set again for
    // the tests that run after this one.
    Theme::apply(Appearance::light);
}

TEST(TimelineOverviewBarScroll, CentresTheWindowInsideTheTimeline)
{
    const TimelineViewport v = window(0, 10, 60);
    // The middle of the bar is 30 s, and half the 10-s window before it is 25. At the ends the
    // same sum gives -5 and 55, which are held to 0 and to 50, the last start that still fills the
    // window.
    EXPECT_DOUBLE_EQ(*TimelineOverviewBar::scrollStart(300, 600, v), 25);
    EXPECT_DOUBLE_EQ(*TimelineOverviewBar::scrollStart(0, 600, v), 0);
    EXPECT_DOUBLE_EQ(*TimelineOverviewBar::scrollStart(600, 600, v), 50);
    EXPECT_FALSE(TimelineOverviewBar::scrollStart(300, 0, v));
    EXPECT_FALSE(TimelineOverviewBar::scrollStart(300, 600, window(0, 0, 0)));
    // 0.1 s of 60 would be a 1-pt thumb; it is drawn 8 wide so that it can still be seen and
    // grabbed.
    EXPECT_DOUBLE_EQ(TimelineOverviewBar::thumbRect(QSizeF(600, 14), window(20, 0.1, 60)).width(), 8);
}

// ---- The lanes as widgets -----------------------------------------------------

class LaneWidgetsTest : public ::testing::Test {
protected:
    // The fixture is loaded before the panel is built on its player. Lanes are toggled only where
    // they are closed, since a toggle would close an open one. The lane contents appear only once
    // events have run, and the last wait lets the layout give them a width, from which the tests
    // compute their mouse positions.
    void SetUp() override
    {
        TimelineSpinner::setAnimationsFrozen(true);
        fixture.load();
        window = std::make_unique<QWidget>();
        window->resize(1196, 600);
        panel = new TimelinePanel(*fixture.player, window.get());
        panel->setGeometry(0, 0, 1196, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (TrackID id : { TrackID::screen, TrackID::systemAudio })
            if (!expanded(id))
                player().toggleExpandedLanes(id);
        if (!player().expandedLanes().camera)
            player().toggleExpandedLanes(TrackID::camera);
        ASSERT_TRUE(
            processEventsUntil([&] { return laneContent(TrackID::screen, 0) && laneContent(TrackID::camera, 0); }));
        processEventsUntil([&] { return laneContent(TrackID::screen, 0)->width() > 100; });
    }
    // Any id other than the screen and system audio tracks is answered with the camera's state.
    bool expanded(TrackID id)
    {
        const ExpandedLanes& lanes = player().expandedLanes();
        return id == TrackID::screen ? lanes.screen : id == TrackID::systemAudio ? lanes.systemAudio : lanes.camera;
    }
    TimelinePlayer& player() { return *fixture.player; }
    // Returns null while the row or the lane does not exist yet, which lets SetUp poll it. Callers
    // cast the result statically, so the index must name a lane of the type they expect.
    TrackLaneContentView* laneContent(TrackID id, int index)
    {
        TrackRowView* row = panel->tracksArea()->row(id);
        return row && row->laneCount() > index ? row->laneRow(index)->content() : nullptr;
    }
    // Reads the player's viewport on each call, so a position computed earlier is stale once the
    // timeline is scrolled or zoomed.
    double xFor(QWidget* lane, double t) { return TimelineViewport::of(player()).xForTime(t, lane->width()); }

    // Declared before the window, so it is destroyed after it: the panel, a child of the window,
    // holds a reference to the fixture's player.
    TimelineTracksFixture fixture;
    std::unique_ptr<QWidget> window;
    TimelinePanel* panel = nullptr;
};

TEST_F(LaneWidgetsTest, ZoomBlocksSelectOnAClickAndMoveOnADrag)
{
    player().addZoomRange(10, 4);
    auto* content = static_cast<RangeLaneContent*>(laneContent(TrackID::screen, 0));
    // The new range reaches the lane through the event loop, so its items are read only after this
    // wait.
    ASSERT_TRUE(processEventsUntil([&] { return content->lane()->items().size() == 1; }));
    TimelineRangeLane* lane = content->lane();
    // A copy, because the lane's items change with the player's ranges while the id is still
    // needed for comparison.
    const auto item = lane->items()[0];
    const QPoint body = lane->blockRect(item).center().toPoint();
    // 3 pt: a click that selects.
    QTest::mousePress(lane, Qt::LeftButton, {}, body);
    QTest::mouseMove(lane, body + QPoint(3, 0));
    QTest::mouseRelease(lane, Qt::LeftButton, {}, body + QPoint(3, 0));
    EXPECT_EQ(player().selectedZoomRangeId(), item.id);
    EXPECT_DOUBLE_EQ(player().zoomRanges()[0].start, 10);
    // 100 pt: a move of 100 / W × the visible duration.
    const std::size_t undo = player().undoStack().size();
    // The move goes to 50 and the release to 100: the report follows the release point, not the
    // last move. The whole drag is a single undo step.
    QTest::mousePress(lane, Qt::LeftButton, {}, body);
    QTest::mouseMove(lane, body + QPoint(50, 0));
    ASSERT_TRUE(lane->dragState().has_value());
    QTest::mouseRelease(lane, Qt::LeftButton, {}, body + QPoint(100, 0));
    EXPECT_NEAR(player().zoomRanges()[0].start, 10 + 100.0 / lane->width() * 60, 1e-6);
    EXPECT_EQ(player().undoStack().size(), undo + 1);
    EXPECT_FALSE(lane->dragState().has_value());
    // A click on the empty lane selects the screen track.
    QTest::mouseClick(lane, Qt::LeftButton, {}, QPoint(int(xFor(lane, 50)), 10));
    EXPECT_EQ(player().selection(), TimelineSelection::track(TrackID::screen));
    // The drag's cursor is an application-wide override, so it must have been taken back by now or
    // it would stay over other widgets.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The labels of unselected chips ("1.5x" zoom, "2×" speed) read at 4.5:1 or
// more from the window's pixels, in each appearance after a switch at run time.
TEST_F(LaneWidgetsTest, UnselectedRangeChipLabelsAreReadableInBothAppearances)
{
    const std::optional<Uuid> zoom = player().addZoomRange(10, 6);
    ASSERT_TRUE(zoom);
    player().setZoomRangeScale(*zoom, 1.5);
    player().addSpeedRange(30, 6, 2);
    player().select(std::nullopt);
    std::vector<TimelineRangeLane*> lanes;
    ASSERT_TRUE(processEventsUntil([&] {
        // The condition runs repeatedly, so the list is rebuilt each time; otherwise lanes found
        // in an earlier pass would be counted twice.
        lanes.clear();
        for (auto* content : panel->findChildren<RangeLaneContent*>())
            if (content->isVisible() && content->lane()->items().size() == 1)
                lanes.push_back(content->lane());
        return lanes.size() == 2;
    }));
    for (const Appearance appearance : { Appearance::dark, Appearance::light }) {
        Theme::apply(appearance);
        // Lets the theme change reach the widgets before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shown = window->grab().toImage();
        for (TimelineRangeLane* lane : lanes) {
            const TimelineRangeLane::Item& item = lane->items()[0];
            const QString label = lane->label(item);
            SCOPED_TRACE((appearance == Appearance::dark ? "dark " : "light ") + label.toStdString());
            const QRectF box = lane->blockRect(item);
            // Checked first, because the contrast reading only means something on a block wide
            // enough to carry its label.
            ASSERT_GT(box.width(), lane->labelMinimumWidth());
            // Between the handles, clear of the outline.
            const double inset = RangeLaneGeometry::handleWidth(box.width()) + 3;
            // The block is in the lane's coordinates but the picture shows the whole window, so
            // the area is moved by the lane's position in that window.
            const QRect area = QRectF(box.adjusted(inset, 3, -inset, -3))
                                   .toAlignedRect()
                                   .translated(lane->mapTo(window.get(), QPoint()));
            const TextContrast::Reading reading = TextContrast::read(shown, area);
            EXPECT_GE(reading.contrast, TextContrast::kReadable)
                << reading.ink.name().toStdString() << " on " << reading.ground.name().toStdString();
        }
    }
    Theme::apply(Appearance::light);
}

TEST_F(LaneWidgetsTest, TheScalePopoverCommitsOnRelease)
{
    player().addZoomRange(10, 4);
    auto* content = static_cast<RangeLaneContent*>(laneContent(TrackID::screen, 0));
    ASSERT_TRUE(processEventsUntil([&] { return content->lane()->items().size() == 1; }));
    const Uuid id = content->lane()->items()[0].id;
    // The menu's "Edit Scale..." selects and opens the popover.
    const auto menu = content->menuAt(xFor(content, 12));
    ASSERT_EQ(titles(menu).front(), "Edit Scale...");
    menu->front().action();
    ASSERT_TRUE(content->popover());
    EXPECT_EQ(player().selectedZoomRangeId(), id);
    // The controls are found by object name, so renaming them in the popover breaks this test.
    auto* slider = content->popover()->findChild<QSlider*>(QStringLiteral("valueSlider"));
    auto* readout = content->popover()->findChild<QLabel*>(QStringLiteral("valueReadout"));
    ASSERT_TRUE(slider && readout);
    const std::size_t undo = player().undoStack().size();
    // Holding the slider down stands for a drag in progress: position 230 shows as 2.3x at once,
    // but the undo stack stays as it was until the slider is let go.
    slider->setSliderDown(true);
    slider->setSliderPosition(230);
    EXPECT_EQ(readout->text(), "2.3x");
    EXPECT_EQ(player().undoStack().size(), undo);
    slider->setSliderDown(false);
    EXPECT_NEAR(player().zoomRanges()[0].scale, 2.3, 1e-9);
    EXPECT_EQ(player().undoStack().size(), undo + 1);
    // Dismissing closes it and clears the editing id.
    content->popover()->close();
    EXPECT_FALSE(content->editingRangeId().has_value());
}

TEST_F(LaneWidgetsTest, ACameraKeyframeClickOnlySelects)
{
    // A keyframe with an eased segment: a click must leave it, and the file, alone.
    ASSERT_GE(player().cameraPiPKeyframes().size(), 2u);
    const Uuid eased = player().cameraPiPKeyframes()[1].id;
    player().setCameraPiPKeyframeCurve(eased, EasingCurve { 0.42, 0, 0.58, 1 });
    // Waits for the curve change to be written, so that the text read next is the settled file and
    // the comparison further down sees only what the click does.
    player().waitForSaves();
    const std::string before = fixture.editsJson();
    // Taken after the curve was set, so that edit does not count towards the steps expected below.
    const std::size_t undo = player().undoStack().size();
    auto* lane = static_cast<KeyframeLaneContent*>(laneContent(TrackID::camera, 0));
    const QPoint at(int(std::lround(xFor(lane, player().cameraPiPKeyframes()[1].time))), lane->height() / 2);
    QTest::mousePress(lane, Qt::LeftButton, {}, at);
    QTest::mouseRelease(lane, Qt::LeftButton, {}, at + QPoint(1, 0));
    EXPECT_EQ(player().selectedCameraPiPKeyframeId(), eased);
    EXPECT_EQ(player().undoStack().size(), undo);
    // Without this wait, a save started by the click could still be pending and the comparison
    // would pass too early.
    player().waitForSaves();
    EXPECT_EQ(fixture.editsJson(), before);
    // A drag of 30 pt shows as the lane's offset, then moves it once.
    QTest::mousePress(lane, Qt::LeftButton, {}, at);
    QTest::mouseMove(lane, at + QPoint(30, 0));
    EXPECT_EQ(lane->dragKeyframeId(), eased);
    EXPECT_DOUBLE_EQ(lane->dragKeyframeOffset(), 30);
    // Read before the release, so it is the time the finished drag is compared with.
    const double time = player().cameraPiPKeyframes()[1].time;
    QTest::mouseRelease(lane, Qt::LeftButton, {}, at + QPoint(30, 0));
    EXPECT_FALSE(lane->dragKeyframeId().has_value());
    EXPECT_EQ(player().undoStack().size(), undo + 1);
    EXPECT_NE(player().cameraPiPKeyframes()[1].time, time);
    // The pointer rests on the moved diamond (pointing hand) until it leaves.
    EXPECT_TRUE(lane->holdsCursor());
    // The simulated mouse stays where it was released, so the leave event is sent by hand to make
    // the lane give up its cursor.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(lane, &leave);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LaneWidgetsTest, VolumeKeyframesAddDragAndApply)
{
    auto* lane = static_cast<KeyframeLaneContent*>(laneContent(TrackID::systemAudio, 0));
    ASSERT_TRUE(lane);
    const auto menu = lane->menuAt(xFor(lane, 30));
    ASSERT_EQ(titles(menu), (std::vector<std::string> { "Add Keyframe" }));
    menu->front().action();
    // After the add, the track must hold at least two keyframes. The one added near 30 s is told
    // from the one at the start by its time being over 1 s.
    ASSERT_TRUE(processEventsUntil([&] {
        const auto& map = player().volumeKeyframesPerTrack();
        const auto it = map.find(TrackID::systemAudio);
        return it != map.end() && it->second.size() >= 2;
    }));
    const auto keyframes = player().volumeKeyframesPerTrack().at(TrackID::systemAudio);
    const auto added = *std::find_if(keyframes.begin(), keyframes.end(), [](const auto& k) { return k.time > 1; });
    // The positions and the 3-pt drag below are worked out for a height of 24.
    ASSERT_EQ(lane->height(), 24);
    // A click selects and leaves it as the dragged one, without change.
    const QPoint at(int(std::lround(xFor(lane, added.time))), int(volumeLevelY(added.volume, 24)));
    QTest::mousePress(lane, Qt::LeftButton, {}, at);
    QTest::mouseRelease(lane, Qt::LeftButton, {}, at);
    EXPECT_EQ(lane->dragKeyframeId(), added.id);
    // Up 3 pt of the 12 the levels span: half a level louder.
    QTest::mousePress(lane, Qt::LeftButton, {}, at);
    // Two levels over 12 pt are 6 pt per level, so 3 pt up are +0.5. The drag is purely vertical,
    // so the time must stay the same.
    QTest::mouseMove(lane, at - QPoint(0, 3));
    EXPECT_DOUBLE_EQ(lane->dragKeyframeVolumeOffset(), 0.5);
    QTest::mouseRelease(lane, Qt::LeftButton, {}, at - QPoint(0, 3));
    // A copy of the list, which keeps the iterator found in it valid while the player's own
    // keyframes go on changing.
    const auto moved = player().volumeKeyframesPerTrack().at(TrackID::systemAudio);
    const auto it = std::find_if(moved.begin(), moved.end(), [&](const auto& k) { return k.time > 1; });
    ASSERT_NE(it, moved.end());
    EXPECT_NEAR(it->volume, std::min(2.0f, added.volume + 0.5f), 1e-6);
    EXPECT_NEAR(it->time, added.time, 1e-6);
    // "Edit Volume..." opens the level popover; only "Apply" sets it.
    lane->startEditing(it->id);
    ASSERT_TRUE(lane->popover());
    auto* slider = lane->popover()->findChild<QSlider*>(QStringLiteral("levelSlider"));
    auto* readout = lane->popover()->findChild<QLabel*>(QStringLiteral("levelReadout"));
    // Changing the slider updates only the readout; the player's volume is checked below to be the
    // one the drag left.
    slider->setValue(500);
    EXPECT_EQ(readout->text(), "-15 dB");
    EXPECT_NEAR(player().volumeKeyframesPerTrack().at(TrackID::systemAudio)[1].volume, it->volume, 1e-6);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LaneWidgetsTest, AKeystrokeLabelEditedInPlaceIsOneTrimmedEdit)
{
    KeystrokeEvent pressed;
    pressed.sourceTime = 12;
    pressed.displayString = "Cmd+K";
    player().syncKeystrokeEvents({ pressed });
    KeystrokeLaneContent* lane = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        // The keystroke lane is searched for by type because its place among the screen row's
        // lanes is not assumed. The wait also needs the synced event to have arrived, since pill 0
        // is used next.
        TrackRowView* row = panel->tracksArea()->row(TrackID::screen);
        for (int i = 0; row && i < row->laneCount(); ++i)
            if (auto* content = dynamic_cast<KeystrokeLaneContent*>(row->laneRow(i)->content()))
                lane = content;
        return lane && lane->width() > 100 && !lane->record().keystrokeEvents.empty();
    }));
    const QPoint at = lane->pillRect(0).center().toPoint();
    const std::size_t undo = player().undoStack().size();
    // A real double click comes after a plain click, so both are sent. The click only selects,
    // which the single undo step expected at the end confirms.
    QTest::mouseClick(lane, Qt::LeftButton, {}, at);
    QTest::mouseDClick(lane, Qt::LeftButton, {}, at);
    ASSERT_TRUE(lane->editor() && lane->editor()->isVisible());
    lane->editor()->setText(QStringLiteral(" Cmd K "));
    QTest::keyClick(lane->editor(), Qt::Key_Return);
    ASSERT_EQ(player().keystrokeEvents().size(), 1u);
    EXPECT_EQ(player().keystrokeEvents()[0].displayString, "Cmd K");
    EXPECT_EQ(player().undoStack().size(), undo + 1);
    EXPECT_FALSE(lane->editingId().has_value());
}

TEST_F(LaneWidgetsTest, OverviewBarPressCentresTheWindow)
{
    // A window shorter than the timeline is needed, or there would be nothing to scroll.
    player().setTimelineViewport(6, 0); // 10 s of 60
    TimelineOverviewBar* bar = panel->overviewBar();
    ASSERT_TRUE(processEventsUntil([&] { return bar->isVisible() && bar->width() > 0; }));
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 7));
    EXPECT_TRUE(bar->isDragging());
    // The middle of the bar is 30 s, so a centred 10-s window starts at 25. The tolerance is the
    // time one point of the bar covers, because half an odd width is cut to a whole point.
    EXPECT_NEAR(player().visibleStartTime(), 25, 60.0 / bar->width());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 7));
    EXPECT_FALSE(bar->isDragging());
}

} // namespace
