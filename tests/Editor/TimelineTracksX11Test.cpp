// The timeline panel and the transport on the real X server (Xvfb without a
// window manager), driven with XTest over a real player on a 60-s four-track
// session: zoom about the pointer, Space, a cut drag, a click toggle and a
// trim, each checked in the player and in "edits.json"; and a lane's control
// button that stays the same widget while the player's edits refresh it.
#include <algorithm>
#include <cmath>
#include <set>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Editor/TimelinePaint.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelineRuler.h"
#include "Editor/TimelineTracksArea.h"
#include "Editor/TrackLaneControls.h"
#include "Editor/TrackRowView.h"
#include "Editor/TrackStripView.h"
#include "Editor/TransportView.h"
#include "Editor/TrimRegionOverlay.h"
#include "Platform/Ui/Theme.h"
#include "Timeline/SessionLoader.h"
#include "TimelineTracksFixture.h"
#include "X11TestDriver.h"

namespace {

// SetUp builds a window holding a text field, the timeline panel and the transport over one loaded
// player. The tests then send input through the X server and wait for the player to change.
class TimelineTracksX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both checks are needed: with DISPLAY set but another Qt platform in use, XTest input
        // would never reach Qt's windows. Skipping here also skips the test body.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
        ASSERT_TRUE(driver.ok());
        TimelineSpinner::setAnimationsFrozen(true);
        fixture.load();
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(&window);
        column->addWidget(field);
        panel = new TimelinePanel(*fixture.player, &window);
        column->addWidget(panel, 1);
        transport = new TransportView(*fixture.player, &window);
        column->addWidget(transport);
        window.setGeometry(100, 100, 1196, 380);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kHangDeadlineMs));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kHangDeadlineMs));
        // onStrip scales times by the strip's width, so the layout must have given it one before a
        // test computes a position.
        ASSERT_TRUE(until([&] { return strip(TrackID::screen)->width() > 0 && panel->tracksArea()->width() > 0; }));
    }
    // Flushes the driver's X traffic once, then runs Qt events until the condition holds. The
    // result is false when it never does, so callers assert it.
    bool until(const std::function<bool()>& done)
    {
        driver.sync();
        return processEventsUntil(done);
    }
    TimelinePlayer& player() { return *fixture.player; }
    TrackStripView* strip(TrackID id) { return panel->tracksArea()->row(id)->strip(); }
    // Global point at mid-height of a strip for a session time, using the current viewport, so
    // take it again after a zoom or pan. On a strip 900 wide showing 60 s, 40 s falls at x 600.
    QPoint onStrip(TrackID id, double t)
    {
        TrackStripView* s = strip(id);
        return s->mapToGlobal(QPoint(int(std::lround(s->viewport().xForTime(t, s->width()))), s->height() / 2));
    }
    // Waits until Qt too sees the pointer over the widget, so that a following click lands there.
    // Either Qt's hover flag or the cursor position is enough. A failed assert leaves this helper,
    // not the calling test.
    void moveTo(const QPoint& global, QWidget* over)
    {
        driver.movePointer(global);
        ASSERT_TRUE(
            until([&] { return over->underMouse() || over->rect().contains(over->mapFromGlobal(QCursor::pos())); }));
    }
    // Left-button drag in two moves, each settled before the next, so that the widget gets press,
    // moves and release as separate steps. A 50-pixel drag goes through 25.
    void drag(const QPoint& from, const QPoint& to, QWidget* over)
    {
        moveTo(from, over);
        driver.button(1, true);
        driver.settleQt();
        const QPoint step = (to - from) / 2;
        driver.movePointer(from + step);
        driver.settleQt();
        driver.movePointer(to);
        driver.settleQt();
        driver.button(1, false);
        driver.settleQt();
    }
    void key(uint32_t keysym)
    {
        driver.key(keysym, true);
        driver.key(keysym, false);
        driver.settleQt();
    }
    // Reads the edits back from disk. Waiting for saves first keeps a write still under way from
    // yielding the earlier state.
    EditState stored()
    {
        player().waitForSaves();
        return SessionLoader::loadEditState(fixture.folder, 0).editState;
    }

    // Members are destroyed in reverse order: the window goes before the fixture, taking along its
    // child panel and transport, which were built on the fixture's player.
    X11TestDriver driver;
    TimelineTracksFixture fixture;
    QWidget window;
    QLineEdit* field = nullptr;
    TimelinePanel* panel = nullptr;
    TransportView* transport = nullptr;
};

TEST_F(TimelineTracksX11Test, CtrlWheelZoomsKeepingTheTimeUnderThePointer)
{
    TrackStripView* screen = strip(TrackID::screen);
    // 23.3 s lies off the middle of the 60 s on purpose. A zoom of 1.15 about the middle would
    // shift it by about a sixtieth of the strip's width, well beyond the one pixel allowed below.
    const QPoint mid = onStrip(TrackID::screen, 23.3);
    moveTo(mid, screen);
    // Read back from the whole pixel, because rounding in onStrip means the pointer is not at
    // exactly 23.3 s.
    const double before = screen->viewport().timeForX(screen->mapFromGlobal(mid).x(), screen->width());
    driver.key(XK_Control_L, true);
    // X reports wheel up as button 4 and wheel down as button 5. Control is held across the click
    // so that the wheel event carries it.
    driver.click(4);
    driver.key(XK_Control_L, false);
    ASSERT_TRUE(until([&] { return player().timelineZoomLevel() > 1; }));
    EXPECT_NEAR(player().timelineZoomLevel(), 1.15, 1e-9);
    const TimelineViewport after = screen->viewport();
    const double pointerX = screen->mapFromGlobal(mid).x();
    // Within a pixel of where it was.
    EXPECT_NEAR(after.xForTime(before, screen->width()), pointerX, 1.0);
    // A plain wheel down then pans later in time; wheel up at level 1 is taken and does nothing.
    const double start = player().visibleStartTime();
    // There is room to pan: at level 1.15 about 52 of the 60 s fit, and the zoom at 23.3 s left
    // the start near 3 s.
    driver.click(5);
    ASSERT_TRUE(until([&] { return player().visibleStartTime() > start; }));
}

TEST_F(TimelineTracksX11Test, SpacePlaysAndPausesButAFocusedFieldTypesIt)
{
    moveTo(onStrip(TrackID::screen, 5), strip(TrackID::screen));
    // With the focus in the field, Space would be typed there instead of reaching the transport.
    field->clearFocus();
    ASSERT_TRUE(until([&] { return QApplication::focusWidget() == nullptr; }));
    key(XK_space);
    ASSERT_TRUE(until([&] { return player().isPlaying(); }));
    key(XK_space);
    ASSERT_TRUE(until([&] { return !player().isPlaying(); }));
    field->setFocus();
    ASSERT_TRUE(until([&] { return field->hasFocus(); }));
    key(XK_space);
    // Exactly one space also shows that the two earlier presses did not end up in the field.
    ASSERT_TRUE(until([&] { return field->text() == " "; }));
    EXPECT_FALSE(player().isPlaying());
}

TEST_F(TimelineTracksX11Test, DraggingTheSecondCutMovesItsRegionEnd)
{
    TrackStripView* mic = strip(TrackID::mic);
    const double endBefore = stored().regions[1].sourceEnd;
    const QPoint grip = onStrip(TrackID::mic, 40);
    drag(grip, grip + QPoint(50, 0), mic);
    ASSERT_TRUE(until([&] { return player().regions()[1].sourceEnd != endBefore; }));
    // Pixels become seconds by the visible span: on a strip 1000 wide showing 60 s, 50 pixels are
    // 3 s. Just the distance counts, so the rounding of the grip's position does not matter.
    const double expected = endBefore + 50.0 / mic->width() * player().visibleDuration();
    EXPECT_NEAR(stored().regions[1].sourceEnd, expected, 1e-6);
}

TEST_F(TimelineTracksX11Test, AClickMarkerClickGreysItWithoutSaving)
{
    TrackStripView* screen = strip(TrackID::screen);
    // The whole file is compared as text, so a save that altered anything in it would show.
    const std::string before = fixture.editsJson();
    const auto markers = screen->visibleClickMarkers();
    ASSERT_FALSE(markers.empty());
    // The event is followed by its id, so the check does not depend on its place in the player's
    // list.
    const Uuid id = screen->cursorEvents()[markers[1].index].id;
    moveTo(screen->mapToGlobal(QPoint(int(markers[1].x), 10)), screen);
    driver.click(1);
    // Gives false when the event is gone, so removing the marker instead of disabling it fails the
    // test.
    ASSERT_TRUE(until([&] {
        for (const auto& e : player().cursorEvents())
            if (e.id == id)
                return !e.enabled;
        return false;
    }));
    player().waitForSaves();
    EXPECT_EQ(fixture.editsJson(), before);
}

TEST_F(TimelineTracksX11Test, ScissorsAStripDragAndTheTrashCutTwoSeconds)
{
    moveTo(transport->trimButton()->mapToGlobal(QPoint(18, 18)), transport->trimButton());
    driver.click(1);
    ASSERT_TRUE(until([&] { return player().isTrimModeActive(); }));
    // In trim mode a drag on a strip marks a region instead of moving a cut.
    drag(onStrip(TrackID::screen, 10), onStrip(TrackID::screen, 12), strip(TrackID::screen));
    ASSERT_TRUE(until([&] { return player().trimRegion().has_value(); }));
    const double cut = player().trimRegion()->end - player().trimRegion()->start;
    // Each end of the drag is rounded to a pixel, by up to half of one, so the length may be off
    // by one pixel's worth of time. The checks below therefore use the measured cut rather than 2.
    EXPECT_NEAR(cut, 2, 60.0 / strip(TrackID::screen)->width());
    TrimRegionOverlay* box = panel->tracksArea()->trimOverlay();
    ASSERT_TRUE(until([&] { return box->isVisible(); }));
    moveTo(box->mapToGlobal(box->deleteButtonRect().center().toPoint()), box);
    driver.click(1);
    ASSERT_TRUE(until([&] { return player().duration() < 59.9; }));
    EXPECT_NEAR(player().duration(), 60 - cut, 1e-6);
    double kept = 0;
    for (const TimeRegion& r : stored().regions)
        kept += r.sourceEnd - r.sourceStart;
    EXPECT_NEAR(kept, 60 - cut, 1e-6);
    // The override cursor belongs to the whole application, so leaving trim mode has to take it
    // off again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(TimelineTracksX11Test, ALaneButtonStaysUnderThePointerAndKeepsTheFocusAcrossEdits)
{
    player().toggleExpandedLanes(TrackID::screen);
    TrackRowView* screen = panel->tracksArea()->row(TrackID::screen);
    ASSERT_TRUE(until([&] { return screen->laneCount() == 2; }));
    ASSERT_EQ(screen->laneRow(0)->title(), "Zoom");
    // Searches anew on each call, so comparing with the first result tells whether the widgets
    // were replaced.
    const auto buttons = [&] { return screen->laneRow(0)->controls()->findChildren<LaneControlButton*>(); };
    const QList<LaneControlButton*> before = buttons();
    ASSERT_EQ(before.size(), 3);
    // QPointer turns null if the button is destroyed, which lets the wait below test it without
    // touching a dead widget.
    const QPointer<LaneControlButton> add = before[0];
    const QPointer<LaneControlButton> trash = before[1];
    EXPECT_FALSE(trash->isEnabled());
    ASSERT_TRUE(until([&] { return add->isVisible() && add->width() > 0; }));
    moveTo(add->mapToGlobal(add->rect().center()), add);
    add->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(until([&] { return add->hasFocus() && add->underMouse(); }));

    // A click on it adds a range at the playhead; selecting the range is a
    // second refresh of the lanes, which enables the trash.
    std::set<Uuid> old;
    // The new range is found as the one whose id was not there before, wherever the player put it
    // in the list.
    for (const auto& range : player().zoomRanges())
        old.insert(range.id);
    driver.click(1);
    ASSERT_TRUE(until([&] { return player().zoomRanges().size() == old.size() + 1; }));
    Uuid added;
    for (const auto& range : player().zoomRanges())
        if (!old.count(range.id))
            added = range.id;
    player().select(TimelineSelection::zoomRange(added));
    ASSERT_TRUE(until([&] { return trash && trash->isEnabled(); }));
    // This compares pointers: equal lists mean the same widgets in the same order, not just
    // similar ones.
    EXPECT_EQ(buttons(), before);
    EXPECT_TRUE(add->hasFocus());
    EXPECT_TRUE(add->underMouse());

    // The same trash button now deletes the range selected since.
    moveTo(trash->mapToGlobal(trash->rect().center()), trash);
    driver.click(1);
    ASSERT_TRUE(until([&] { return player().zoomRanges().size() == old.size(); }));
    EXPECT_EQ(buttons(), before);
    // The click on the trash did not take the focus from the add button, and with the selected
    // range gone the trash is disabled again.
    EXPECT_TRUE(add->hasFocus());
    EXPECT_FALSE(trash->isEnabled());
}

// The ruler of an 8-s session at the default zoom on a panel as wide as the
// editor window's default (1200), where ticks come every half second, as the
// X server shows it in either appearance: one label per whole second, each
// centred under its own tick (the last moved in from the right end) and the
// first whole at the left end.
TEST(TimelineRulerOnScreen, EachLabelNamesItsOwnTickAndTheFirstIsWhole)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display (run under scripts/with-test-services.sh)";
    X11TestDriver driver;
    ASSERT_TRUE(driver.ok());
    TimelineTracksFixture eight;
    // A single region from 0 to 8 s makes the session 8 s long.
    eight.load(true, editsWithRegions({ region(0, 8) }));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* panel = new TimelinePanel(*eight.player, &window);
    column->addWidget(panel);
    window.setGeometry(60, 60, 1200, 320);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kHangDeadlineMs));
    TimelineRuler* ruler = panel->ruler();
    ASSERT_TRUE(processEventsUntil([&] { return ruler->width() > 0 && ruler->viewport().visibleDuration > 0; }));
    const double w = ruler->width();
    const std::vector<double> ticks = TimelineRuler::tickTimes(w, ruler->viewport());
    ASSERT_GE(ticks.size(), 3u);
    // With half-second ticks and whole-second labels, every second tick has no label, which is the
    // case this test is about.
    ASSERT_DOUBLE_EQ(ticks[1] - ticks[0], 0.5) << "not the half-second ticks of the default zoom";

    const QFont font = TimelinePaint::monoFont(9);
    const QFontMetricsF metrics(font);
    // One width serves for all labels, since 0:00 to 0:08 have the same number of characters in a
    // monospaced font.
    const double textWidth = metrics.horizontalAdvance(QStringLiteral("0:00"));
    // The label row: under the 8-pt mark and 2 pt of space, in the group
    // centred on the ruler's mid-line.
    const int labelTop = int(std::ceil(ruler->height() / 2.0 - (8 + 2 + metrics.height()) / 2 + 10));
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        Theme::apply(appearance);
        ruler->update();
        driver.sync();
        driver.settleQt();
        const QPoint at = ruler->mapToGlobal(QPoint(0, 0));
        // Window 0 is the root window, so the picture holds what the screen shows there, not a
        // fresh rendering of the widget.
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, at.x(), at.y(), ruler->width(), ruler->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        // Sampled near the top edge and 20 pixels off the middle, where the 4 s tick stands. Ink
        // is judged by its distance from this grey, so one threshold serves light and dark.
        const int background = qGray(shot.pixel(shot.width() / 2 + 20, 1));
        // Runs of columns with label ink, a few pixels of gap joining the
        // glyphs of one label.
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < shot.width(); ++x) {
            bool ink = false;
            for (int y = labelTop; y < shot.height() && !ink; ++y)
                ink = std::abs(qGray(shot.pixel(x, y)) - background) > 40;
            if (!ink)
                continue;
            // Ink at x 10 and x 14 joins into one run; at 10 and 15 it makes two.
            if (!runs.empty() && x - runs.back().second <= 4)
                runs.back().second = x;
            else
                runs.push_back({ x, x });
        }
        // Both ends count: a view from 0 to 8 s gives 9 labels. The assert on the count also
        // guards the indexing of runs below.
        const int seconds = int(std::floor(ruler->viewport().visibleStart + ruler->viewport().visibleDuration)) + 1;
        ASSERT_EQ(int(runs.size()), seconds) << "labels at " << ::testing::PrintToString(runs);
        for (int s = 0; s < seconds; ++s) {
            // Centred on the tick, then kept inside the ruler: with text 22 wide, 0 s would start
            // at -11 and is moved to 0, and 8 s ends at the right edge.
            const double left = std::clamp(ruler->viewport().xForTime(s, w) - textWidth / 2, 0.0, w - textWidth);
            EXPECT_GE(runs[s].first, std::floor(left) - 1) << s << " s";
            EXPECT_LE(runs[s].second, std::ceil(left + textWidth) + 1) << s << " s";
            // Whole: as wide as the text's ink, not cut at an end.
            EXPECT_GE(runs[s].second - runs[s].first + 1, textWidth - 4) << s << " s";
        }
    }
    // The loop ends in dark, so light is applied again for tests that run later in this process.
    Theme::apply(Appearance::light);
}

} // namespace
