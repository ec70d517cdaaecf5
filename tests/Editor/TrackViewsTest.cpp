// The rows, strips, trim box, transport and panel over a real player on
// fakes, on Qt's offscreen platform: what each player change repaints, the
// header's controls, the strip's layers taking presses top-most first, the
// lane lists the panel builds, the lane control rows changed in place, and
// the trim box telling a click on its trash from a drag.
#include <algorithm>
#include <cmath>
#include <functional>

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "Editor/TimelineLaneRecords.h"
#include "Editor/TimelinePanel.h"
#include "Editor/TimelinePlayhead.h"
#include "Editor/TimelineRuler.h"
#include "Editor/TimelineTracksArea.h"
#include "Editor/TrackHeaderButton.h"
#include "Editor/TrackLaneControls.h"
#include "Editor/TrackRowView.h"
#include "Editor/TrackStripView.h"
#include "Editor/TransportView.h"
#include "Editor/TrimRegionOverlay.h"
#include "Platform/Speech/ScriptedSpeechRecognizer.h"
#include "Platform/Ui/Theme.h"
#include "TimelineTracksFixture.h"

namespace {

// Tests that touch widgets call show() first; the others need only the player that SetUp loads.
// The row and strip helpers go through the panel, which is null until then.
class TrackViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any widget exists, so that no spinner frame can add a repaint to the counts
        // or change a grabbed picture.
        TimelineSpinner::setAnimationsFrozen(true);
        fixture.load();
    }
    // The panel and the transport in one window, shown.
    void show()
    {
        window = std::make_unique<QWidget>();
        window->resize(1196, 400);
        // The window owns the panel and the transport as their Qt parent; the members below are
        // plain pointers that must not be deleted.
        panel = new TimelinePanel(*fixture.player, window.get());
        panel->setGeometry(0, 0, 1196, 300);
        transport = new TransportView(*fixture.player, window.get());
        transport->setGeometry(0, 320, 1196, 40);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Waits for the first paint, so that the counts a test takes as its baseline do not
        // include it.
        processEventsUntil([this] { return strip(TrackID::screen)->paintCount() > 0; });
    }
    TimelinePlayer& player() { return *fixture.player; }
    TrackRowView* row(TrackID id) { return panel->tracksArea()->row(id); }
    TrackStripView* strip(TrackID id) { return row(id)->strip(); }
    // The strip's own viewport gives the x, so the point follows zoom and width. Rounding to a
    // whole pixel moves it by up to half a point, which is why the tests that seek by clicking
    // allow a tolerance.
    QPoint inStrip(TrackID id, double t)
    {
        TrackStripView* s = strip(id);
        return QPoint(int(std::lround(s->viewport().xForTime(t, s->width()))), s->height() / 2);
    }

    // Declared before the window, so it is destroyed after it: the widgets refer to the player
    // this fixture owns.
    TimelineTracksFixture fixture;
    std::unique_ptr<QWidget> window;
    TimelinePanel* panel = nullptr;
    TransportView* transport = nullptr;
};

TEST_F(TrackViewsTest, APlayheadTickRepaintsOnlyThePlayheadAndTheTransport)
{
    show();
    // Counts taken before the seek; the test looks at how they differ afterwards, since the
    // absolute numbers depend on how often the platform painted while showing the window.
    std::map<TrackID, int> strips;
    std::map<TrackID, int> rows;
    for (const TrackState& track : player().tracks()) {
        strips[track.id] = strip(track.id)->paintCount();
        rows[track.id] = row(track.id)->paintCount();
    }
    const int ruler = panel->ruler()->paintCount();
    const int playhead = panel->tracksArea()->playhead()->paintCount();
    const int bar = transport->paintCount();
    const QRect before = panel->tracksArea()->playhead()->lineRect();
    player().seek(31.7);
    // Both waits come before the checks that other widgets did not repaint; without them those
    // checks could pass simply because nothing had been painted yet.
    ASSERT_TRUE(processEventsUntil([&] { return panel->tracksArea()->playhead()->paintCount() > playhead; }));
    ASSERT_TRUE(processEventsUntil([&] { return transport->paintCount() > bar; }));
    const QRect after = panel->tracksArea()->playhead()->lineRect();
    EXPECT_NE(before, after);
    EXPECT_EQ(panel->ruler()->paintCount(), ruler);
    // The rows under the line only fill in the two thin strips it left and
    // took; nothing asked them to repaint.
    for (const TrackState& track : player().tracks()) {
        TrackStripView* s = strip(track.id);
        // A strip that did not repaint at all is fine. One that did must have stayed within the
        // area spanned by the line's old and new places.
        if (s->paintCount() == strips[track.id])
            continue;
        // mapTo gives the strip's origin in track area coordinates; shifting by its negative
        // brings the line's rectangles into the coordinates the strip recorded its paint region
        // in.
        const QRegion uncovered = QRegion(before.united(after)).translated(-s->mapTo(panel->tracksArea(), QPoint()));
        EXPECT_TRUE(uncovered.contains(s->lastPaintRegion().boundingRect())) << int(track.id);
    }
    // The label drops the fraction: 31.7 s reads 0:31, not 0:32.
    EXPECT_EQ(transport->currentTimeLabel()->text(), "0:31");
    // The line stands where the strips and the ruler put that time.
    TimelinePlayhead* head = panel->tracksArea()->playhead();
    // 188 is where the lanes begin, right of the header column; the playhead spans the header too,
    // so its x has to include that offset.
    const double lineX = TimelinePlayhead::lineX(31.7, TimelineViewport::of(player()), head->width(), 188);
    TrackStripView* s = strip(TrackID::screen);
    // The playhead covers the track area, so area coordinates are its own.
    const double stripX = s->mapTo(panel->tracksArea(), QPoint(0, 0)).x() + s->viewport().xForTime(31.7, s->width());
    EXPECT_NEAR(lineX, stripX, 0.5);
    TimelineRuler* axis = panel->ruler();
    // The ruler's position is taken through the panel, their common ancestor, and the track area's
    // offset is subtracted to get an x comparable with the line's.
    const double rulerX = axis->mapTo(panel, QPoint(0, 0)).x() - panel->tracksArea()->mapTo(panel, QPoint(0, 0)).x()
        + axis->viewport().xForTime(31.7, axis->width());
    EXPECT_NEAR(lineX, rulerX, 0.5);
}

TEST_F(TrackViewsTest, HeaderBadgesFollowTheTrack)
{
    show();
    TrackRowView* mic = row(TrackID::mic);
    // The microphone badge shows a letter, the camera badge a symbol. Being on means muted for the
    // one and hidden for the other, and both are switched by the same player call.
    EXPECT_EQ(mic->trackBadge()->labelText(), "M");
    EXPECT_FALSE(mic->trackBadge()->isOn());
    player().toggleTrackMute(TrackID::mic);
    ASSERT_TRUE(processEventsUntil([&] { return mic->trackBadge()->isOn(); }));
    // Unlike the camera's, this tooltip keeps its wording when the badge is on.
    EXPECT_EQ(mic->trackBadge()->toolTip(), "Mute");

    TrackRowView* camera = row(TrackID::camera);
    EXPECT_EQ(camera->trackBadge()->symbolName(), "eye");
    EXPECT_EQ(camera->trackBadge()->toolTip(), "Hide Camera");
    player().toggleTrackMute(TrackID::camera);
    ASSERT_TRUE(processEventsUntil([&] { return camera->trackBadge()->isOn(); }));
    EXPECT_EQ(camera->trackBadge()->symbolName(), "eye.slash");
    EXPECT_EQ(camera->trackBadge()->toolTip(), "Show Camera");
    // 0.425 is 42.5 percent and is shown as 42, not rounded up to 43.
    camera->setMaskGeneration(true, 0.425);
    EXPECT_FALSE(camera->maskSpinner()->isHidden());
    EXPECT_EQ(camera->maskSpinner()->toolTip(), QStringLiteral("Generating camera mask – 42%"));

    TrackRowView* screen = row(TrackID::screen);
    // isHidden asks for the widget's own flag, so a hidden ancestor could not make this pass by
    // accident.
    EXPECT_TRUE(screen->trackBadge()->isHidden());
    EXPECT_TRUE(screen->volumeBadge()->isHidden());
    // No chevron: a 20-pt space keeps the icon in place.
    screen->setExpansion(false, false);
    EXPECT_TRUE(screen->chevron()->isHidden());
}

TEST_F(TrackViewsTest, InlineVolumeReportsUserMovesOnlyAndLocksUnderAutomation)
{
    show();
    TrackRowView* mic = row(TrackID::mic);
    const int stripWidth = mic->strip()->width();
    QTest::mouseClick(mic->volumeBadge(), Qt::LeftButton);
    ASSERT_TRUE(mic->showVolumeSlider());
    ASSERT_TRUE(processEventsUntil([&] { return mic->volumeControl()->isVisible(); }));
    EXPECT_EQ(mic->strip()->width(), stripWidth); // the slider lies over the header
    EXPECT_EQ(mic->volumeLevelLabel()->text(), "0 dB");
    // A refresh from the player moves the knob without reporting.
    int reports = 0;
    // Counts the reports from here on, so that the refresh below can be told from a move by the
    // user.
    mic->setOnVolumeChange([&](float) { ++reports; });
    TrackState quieter = mic->track();
    quieter.volume = 0.5f;
    mic->setTrack(quieter);
    // The slider counts in thousandths of the volume: 0.5 stands at 500.
    EXPECT_EQ(mic->volumeSlider()->value(), 500);
    // The label has its own scale: the usual 20·log10 of 0.5 would give about -6 dB, not -15.
    EXPECT_EQ(mic->volumeLevelLabel()->text(), "-15 dB");
    EXPECT_EQ(mic->volumeBadge()->symbolName(), "speaker.wave.1.fill");
    EXPECT_EQ(reports, 0);
    // triggerAction takes the path of a user's step on the slider, unlike setting its value from
    // the player, so exactly one report is due.
    mic->volumeSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(reports, 1);
    // Keyframes take over the level.
    mic->setHasVolumeAutomation(true);
    EXPECT_FALSE(mic->volumeBadge()->isEnabled());
    EXPECT_EQ(mic->volumeBadge()->toolTip(), "Controlled by automation");
    EXPECT_FALSE(mic->volumeSlider()->isEnabled());
    EXPECT_EQ(mic->volumeControl()->toolTip(), "Controlled by automation");
    // Expanding hides the slider; collapsing brings it back.
    mic->setExpansion(true, true);
    EXPECT_TRUE(mic->volumeControl()->isHidden());
    mic->setExpansion(false, true);
    EXPECT_FALSE(mic->volumeControl()->isHidden());
}

TEST_F(TrackViewsTest, StripLayersTakePressesTopMostFirst)
{
    show();
    // The second cut's grip (at 40 s) drags the cut; a short move is no drag.
    TrackStripView* mic = strip(TrackID::mic);
    // The grip stands at 40 s on the timeline while the region it ends stops at 45 s of source
    // time, so the expectations below are in source seconds and the pointer positions in timeline
    // seconds.
    const QPoint cut = inStrip(TrackID::mic, 40);
    QTest::mousePress(mic, Qt::LeftButton, {}, cut);
    QTest::mouseMove(mic, cut + QPoint(5, 0));
    QTest::mouseRelease(mic, Qt::LeftButton, {}, cut + QPoint(5, 0));
    EXPECT_DOUBLE_EQ(player().regions()[1].sourceEnd, 45);
    QTest::mousePress(mic, Qt::LeftButton, {}, cut);
    QTest::mouseMove(mic, cut + QPoint(25, 0));
    // While dragging, the marker keeps its exact x and adds the pointer's distance, so the
    // rounding of the press point does not show up, even at this tolerance.
    EXPECT_NEAR(*mic->cutMarkerX(1), mic->viewport().xForTime(40, mic->width()) + 25, 1e-9);
    QTest::mouseRelease(mic, Qt::LeftButton, {}, cut + QPoint(50, 0));
    // The release lies 50 pt from the press, not at the last move of 25, and its distance is what
    // counts. On a strip 1000 pt wide that would be 50 / 1000 * 60 = 3 s.
    const double moved = 50.0 / mic->width() * 60;
    EXPECT_NEAR(player().regions()[1].sourceEnd, 45 + moved, 1e-6);

    // Elsewhere the seek layer seeks.
    QTest::mouseClick(mic, Qt::LeftButton, {}, inStrip(TrackID::mic, 10));
    // The tolerance is the time one point covers, enough for the rounding in inStrip.
    EXPECT_NEAR(player().currentTime(), 10, 60.0 / mic->width());

    // A click marker toggles its click, unsaved.
    TrackStripView* screen = strip(TrackID::screen);
    // Lets the save from the cut drag above finish first; otherwise it could land after the
    // snapshot and look as if the click had been saved.
    player().waitForSaves();
    const std::string saved = fixture.editsJson();
    const auto markers = screen->visibleClickMarkers();
    ASSERT_FALSE(markers.empty());
    // A marker carries an index into the strip's events. The id is kept instead, because the
    // player's list is searched again after each change.
    const Uuid clicked = screen->cursorEvents()[markers[0].index].id;
    auto enabled = [&] {
        for (const auto& e : player().cursorEvents())
            if (e.id == clicked)
                return e.enabled;
        ADD_FAILURE() << "the click went away";
        return true;
    };
    QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(int(markers[0].x), 20));
    EXPECT_FALSE(enabled());
    // Waits here as well, so that a save set off by the toggle would be in the file before it is
    // compared.
    player().waitForSaves();
    EXPECT_EQ(fixture.editsJson(), saved);

    // In trim mode without a region every press marks the span, markers too.
    player().enterTrimMode();
    QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(int(markers[0].x), 20));
    // A mere click is enough to give the player a region, even though the pointer never moved.
    ASSERT_TRUE(player().trimRegion().has_value());
    EXPECT_FALSE(enabled()); // the marker was not toggled again
    // With the span marked the markers are reachable again: the pointer,
    // still on one, shows the pointing hand until it leaves.
    EXPECT_TRUE(screen->holdsCursor());
    // A simulated mouse does not leave by itself, so the event is sent by hand to make the strip
    // release its cursor.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(screen, &leave);
    for (const TrackState& track : player().tracks())
        EXPECT_FALSE(strip(track.id)->holdsCursor()) << int(track.id);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A marker takes presses on its symbol and stem only; below them its column
// belongs to the seek layer like the rest of the strip.
TEST_F(TrackViewsTest, AClickMarkerTakesPressesOnlyOnItsSymbolAndStem)
{
    show();
    TrackStripView* screen = strip(TrackID::screen);
    const auto markers = screen->visibleClickMarkers();
    ASSERT_FALSE(markers.empty());
    const TrackStripLayout::ClickMarker marker = markers[1];
    const Uuid id = screen->cursorEvents()[marker.index].id;
    const auto enabled = [&] {
        for (const auto& e : player().cursorEvents())
            if (e.id == id)
                return e.enabled;
        return true;
    };
    // The time the seek layer should give for a press in the marker's column, worked out from the
    // marker's unrounded x.
    const double markerTime = screen->viewport().timeForX(marker.x, screen->width());
    struct Case {
        double dx;
        int y;
        bool toggles;
    };
    // The lower edge of the marker lies between y 20, which toggles, and y 22, which seeks.
    // Sideways, 8 pt off the middle still hits at the symbol's height, while the same distance
    // further down does not.
    const Case cases[] = { { 0, 2, true }, { 8, 12, true }, { 0, 20, true }, { 0, 22, false }, { -8, 30, false },
        { 0, screen->height() - 2, false } };
    for (const Case& c : cases) {
        // Going back to 0 lets a toggle be told from a seek: after a toggle the time must still be
        // 0.
        player().seek(0);
        const bool before = enabled();
        QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(int(std::lround(marker.x + c.dx)), c.y));
        // Compares with the state just before the click, because each hit flips the marker and the
        // rows share one player.
        EXPECT_EQ(enabled() != before, c.toggles) << c.dx << ", " << c.y;
        if (c.toggles) {
            EXPECT_EQ(player().currentTime(), 0) << c.y;
        } else {
            // Nine points' worth of time: up to 8 for the row's sideways offset and one for
            // rounding to pixels.
            EXPECT_NEAR(player().currentTime(), markerTime, 9.0 / screen->width() * player().visibleDuration()) << c.y;
        }
    }
}

// The inline volume slider opens over the header column: a time keeps its x
// in every track and on the ruler, and the header's badges stay uncovered.
TEST_F(TrackViewsTest, OneTimeSitsAtOneXInEveryTrackWithTheVolumeSliderOpenOrShut)
{
    show();
    // Gives the x of one time in window coordinates, first on the ruler and then in each track, so
    // that places in different widgets can be compared directly.
    const auto xs = [&](double t) {
        std::vector<double> found;
        TimelineRuler* ruler = panel->ruler();
        found.push_back(ruler->mapTo(window.get(), QPoint(0, 0)).x() + ruler->viewport().xForTime(t, ruler->width()));
        for (const TrackState& track : player().tracks()) {
            TrackStripView* s = strip(track.id);
            found.push_back(s->mapTo(window.get(), QPoint(0, 0)).x() + s->viewport().xForTime(t, s->width()));
        }
        return found;
    };
    const std::vector<double> shut = xs(30);
    // The ruler and four tracks; a track missing from the list would otherwise go unnoticed in the
    // loops below.
    ASSERT_EQ(shut.size(), 5u);
    for (double x : shut)
        EXPECT_NEAR(x, shut.front(), 0.5);
    TrackRowView* mic = row(TrackID::mic);
    QTest::mouseClick(mic->volumeBadge(), Qt::LeftButton);
    ASSERT_TRUE(mic->showVolumeSlider());
    processEventsUntil([&] { return mic->volumeControl()->isVisible(); });
    // One more round of events, so that a layout change caused by the opened slider has taken
    // effect before positions are read.
    QCoreApplication::processEvents();
    const std::vector<double> open = xs(30);
    // Each place is compared with its own earlier x, so a shift of all of them together would fail
    // as well.
    for (std::size_t i = 0; i < open.size(); ++i)
        EXPECT_NEAR(open[i], shut[i], 0.5) << i;
    // The control lies in the header column and leaves both badges free.
    const QRect control(mic->volumeControl()->mapTo(mic, QPoint(0, 0)), mic->volumeControl()->size());
    const QRect header(mic->headerCell()->mapTo(mic, QPoint(0, 0)), mic->headerCell()->size());
    EXPECT_TRUE(header.contains(control)) << control.x() << "," << control.width();
    for (QWidget* badge : { static_cast<QWidget*>(mic->trackBadge()), static_cast<QWidget*>(mic->volumeBadge()) })
        EXPECT_FALSE(control.intersects(QRect(badge->mapTo(mic, QPoint(0, 0)), badge->size())));
    EXPECT_GE(mic->volumeSlider()->width(), 60);
    // Its slider still sets the level.
    float reported = -1;
    mic->setOnVolumeChange([&](float v) { reported = v; });
    // Shuts and reopens the control, so the level is set through a slider that has been hidden in
    // between.
    QTest::mouseClick(mic->volumeBadge(), Qt::LeftButton);
    EXPECT_FALSE(mic->volumeControl()->isVisible());
    QTest::mouseClick(mic->volumeBadge(), Qt::LeftButton);
    mic->volumeSlider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(reported, 0.0f);
}

// The spread of lightness inside `area` of `widget` as drawn: an icon tinted
// for the other appearance all but vanishes into its background.
int lightnessSpread(QWidget* widget, QRect area)
{
    const QImage image = widget->grab(area).toImage();
    // Both ends start reversed so that the first pixel sets them. An empty area would give -255,
    // which fails a lower limit rather than passing it.
    int low = 255;
    int high = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int l = image.pixelColor(x, y).lightness();
            low = std::min(low, l);
            high = std::max(high, l);
        }
    return high - low;
}

// Switching the appearance at run time redraws every tinted symbol: the track
// icon, the inline speaker, and the transport's play and scissors glyphs.
TEST_F(TrackViewsTest, IconsFollowAnAppearanceSwitchAtRunTime)
{
    show();
    TrackRowView* mic = row(TrackID::mic);
    // Opens the inline volume control, because its speaker is one of the symbols to be measured.
    QTest::mouseClick(mic->volumeBadge(), Qt::LeftButton);
    QCoreApplication::processEvents();
    const auto icons = [&] {
        std::vector<std::pair<std::string, int>> found;
        // Searches the whole row and leaves out labels that only carry text; the parent then tells
        // the track icon in the header cell from the speaker.
        for (QLabel* label : mic->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                found.emplace_back(label->parentWidget() == mic->headerCell() ? "track icon" : "speaker",
                    lightnessSpread(mic, QRect(label->mapTo(mic, QPoint(0, 0)), label->size())));
        for (QPushButton* button : { transport->playButton(), transport->trimButton() })
            found.emplace_back(button == transport->playButton() ? "play" : "scissors",
                lightnessSpread(button, QRect(button->rect().center() - QPoint(10, 10), QSize(20, 20))));
        return found;
    };
    // Going to dark and back covers a switch in both directions and leaves the application in
    // light for the tests that follow.
    for (const Appearance appearance : { Appearance::light, Appearance::dark, Appearance::light }) {
        Theme::apply(appearance);
        QCoreApplication::processEvents();
        const auto found = icons();
        // Two labels with pixmaps and two buttons. Without this count, an icon that lost its
        // pixmap would drop out of the list and not be checked.
        ASSERT_EQ(found.size(), 4u);
        for (const auto& [name, spread] : found)
            EXPECT_GT(spread, 70) << name << (appearance == Appearance::dark ? " in dark" : " in light");
    }
}

// A press on the transport slider's groove jumps to the time under it (not
// a page step) and goes on as a drag.
TEST_F(TrackViewsTest, APressOnTheTransportGrooveSeeksThereAndDrags)
{
    show();
    QSlider* slider = transport->positionSlider();
    const double total = player().duration();
    // Twelve pixels' worth of time: for a 60 s timeline on a slider 600 px wide that is 1.2 s. It
    // allows for the handle, whose width keeps the position from being an exact fraction of the
    // groove.
    const double tolerance = total * 12.0 / slider->width();
    // The targets jump down and up again by large amounts, so a page step from the previous value
    // would land outside the tolerance.
    for (const double f : { 0.8, 0.25, 0.6 }) {
        const QPoint at(int(std::lround(slider->width() * f)), slider->height() / 2);
        QTest::mouseClick(slider, Qt::LeftButton, {}, at);
        EXPECT_NEAR(player().currentTime(), f * total, tolerance) << f;
    }
    const QPoint from(int(slider->width() * 0.1), slider->height() / 2);
    const QPoint to(int(slider->width() * 0.4), slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    EXPECT_NEAR(player().currentTime(), 0.1 * total, tolerance);
    // Names no button as changed and the left one as held, which is the form of a move in
    // mid-drag. sendEvent delivers it before returning, so the time can be checked at once.
    QMouseEvent move(
        QEvent::MouseMove, QPointF(to), slider->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    EXPECT_NEAR(player().currentTime(), 0.4 * total, tolerance);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
}

TEST(TrackRowViewTest, AMissingTrackIsDimmedFromItsFirstState)
{
    TrackState mic { TrackID::mic, "Microphone", TrackState::TrackType::audio, false, false, 1, {} };
    // No setTrack follows before the first check, so the constructor itself must hand the missing
    // state on to the strip.
    TrackRowView row(mic);
    EXPECT_FALSE(row.strip()->exists());
    mic.exists = true;
    row.setTrack(mic);
    EXPECT_TRUE(row.strip()->exists());
}

// The strip keeps an image of its layers between paints: after any change
// it must paint what a strip made with the new inputs paints.
TEST(TrackStripViewTest, KeptLayersFollowEveryInput)
{
    // Everything the picture depends on in these rows, as plain values, so that a change is one
    // edit to a copy. A new input of the strip needs a field here, a line in apply and a row in
    // the table to be covered.
    struct Inputs {
        TrackID track = TrackID::screen;
        TimelineViewport viewport { 0, 60, 60, 1 };
        std::vector<TimelineCursorEvent> events;
        std::optional<WaveformData> waveform;
        bool waveformPending = false;
        std::vector<TimelineCameraPiPEvent> keyframes;
        bool exists = true;
        bool dark = false;
        int width = 600;
    };
    Inputs screen;
    // Events every 0.1 s up to 59.9 s, with a click at every fiftieth, so every 5 s. Event 100,
    // which a row below disables, is one of the clicks, at 10 s.
    for (int i = 0; i < 600; ++i) {
        TimelineCursorEvent event;
        event.id = Uuid::random();
        event.time = 0.1 * i;
        event.type = i % 50 == 0 ? "click" : "move";
        screen.events.push_back(event);
    }
    Inputs audio;
    audio.track = TrackID::mic;
    audio.waveform = WaveformData { std::vector<float>(100, 0.5f) };
    // The three audio states differ in two fields: levels present, no levels and none coming, and
    // no levels while the reading goes on.
    Inputs unread = audio;
    unread.waveform.reset();
    Inputs reading = unread;
    reading.waveformPending = true;
    Inputs camera;
    camera.track = TrackID::camera;
    camera.keyframes.resize(3);
    // Keyframes at 10, 30 and 50 s; the row that moves the middle one puts it at 45.
    for (std::size_t i = 0; i < camera.keyframes.size(); ++i)
        camera.keyframes[i].time = 10 + 20 * double(i);

    auto make = [](const Inputs& in) {
        auto strip = std::make_unique<TrackStripView>(in.track);
        strip->resize(600, TimelineGeometry::stripHeight);
        return strip;
    };
    // Sets every input each time, changed or not, so the reused strip and the fresh one receive
    // the same calls and differ only in what they painted before.
    auto apply = [](TrackStripView& strip, const Inputs& in) {
        QPalette palette;
        // The appearance reaches the strip only through the palette's window colour here, with no
        // change of the application's theme.
        palette.setColor(QPalette::Window, in.dark ? QColor(30, 30, 30) : QColor(236, 236, 236));
        strip.setPalette(palette);
        strip.resize(in.width, TimelineGeometry::stripHeight);
        strip.setViewport(in.viewport);
        strip.setExists(in.exists);
        strip.setCursorEvents(in.events);
        strip.setWaveform(in.waveform);
        strip.setWaveformPending(in.waveformPending);
        strip.setCollapsedKeyframes(in.keyframes);
    };
    auto picture = [](TrackStripView& strip) { return strip.grab().toImage(); };
    struct Change {
        const char* name;
        Inputs from;
        std::function<void(Inputs&)> change;
    };
    const std::vector<Change> changes {
        { "scrolled", screen,
            [](Inputs& in) {
                // Shows 30 of the 60 s from 20 s on, which is zoom 2.
                in.viewport = { 20, 30, 60, 2 };
            } },
        { "click disabled", screen, [](Inputs& in) { in.events[100].enabled = false; } },
        { "events moved", screen, [](Inputs& in) { in.events.resize(300); } },
        { "waveform", audio, [](Inputs& in) { in.waveform->samples.assign(100, 0.9f); } },
        { "being read", unread, [](Inputs& in) { in.waveformPending = true; } },
        { "read", reading,
            [](Inputs& in) {
                in.waveform = WaveformData { std::vector<float>(100, 0.5f) };
                in.waveformPending = false;
            } },
        { "read as none", reading, [](Inputs& in) { in.waveformPending = false; } },
        { "keyframe moved", camera, [](Inputs& in) { in.keyframes[1].time = 45; } },
        { "missing", audio, [](Inputs& in) { in.exists = false; } },
        { "dark", screen, [](Inputs& in) { in.dark = true; } },
        { "narrower", audio, [](Inputs& in) { in.width = 500; } },
    };
    for (const Change& c : changes) {
        auto strip = make(c.from);
        apply(*strip, c.from);
        // This grab also makes the strip build its kept image; without it there would be nothing
        // stale for the second picture to reveal.
        const QImage before = picture(*strip);
        Inputs to = c.from;
        c.change(to);
        apply(*strip, to);
        auto fresh = make(to);
        apply(*fresh, to);
        const QImage after = picture(*fresh);
        // Guards the row itself: if the change did not alter the picture, the comparison below
        // would pass even for a strip that ignored it.
        EXPECT_NE(after, before) << c.name; // the change shows
        EXPECT_EQ(picture(*strip), after) << c.name;
    }
}

TEST_F(TrackViewsTest, LaneListsFollowThePlayer)
{
    // Works from the player alone, with no panel shown. A lane without a title gives an empty
    // string, so it still counts in the comparison.
    auto titles = [&](TrackID id) {
        std::vector<QString> list;
        for (const auto& lane : TimelineLaneRecords::automationLanes(player(), id))
            list.push_back(automationLaneTitle(lane).value_or(QString()));
        return list;
    };
    EXPECT_EQ(titles(TrackID::screen), (std::vector<QString> { "Zoom", "Speed" }));
    EXPECT_EQ(titles(TrackID::systemAudio), (std::vector<QString> { "Volume" }));
    EXPECT_EQ(titles(TrackID::mic), (std::vector<QString> { "Volume" }));
    EXPECT_EQ(titles(TrackID::camera), (std::vector<QString> { "Position" }));
    // "+" on either range lane adds at the playhead and selects what it
    // added, so the inspector shows that range's editor: a zoom range added
    // while a speed range is selected takes the selection over.
    player().seek(10);
    const auto screenLanes = TimelineLaneRecords::automationLanes(player(), TrackID::screen);
    // The position in the list decides the kind, zoom first and speed second; std::get throws if
    // the lane there is another kind.
    std::get<SpeedAutomationLane>(screenLanes[1]).onAddSpeedRangeAtPlayhead();
    ASSERT_TRUE(player().selection() && player().selection()->kind() == TimelineSelection::Kind::speedRange);
    auto zoom = std::get<ZoomAutomationLane>(screenLanes[0]);
    const std::size_t before = player().zoomRanges().size();
    zoom.onAddZoomRangeAtPlayhead();
    ASSERT_EQ(player().zoomRanges().size(), before + 1);
    // Searches by start time, because the player already has zoom ranges and the new one need not
    // be the last.
    const auto added = std::find_if(player().zoomRanges().begin(), player().zoomRanges().end(),
        [](const TimelineZoomRange& range) { return std::abs(range.start - 10) < 1e-6; });
    ASSERT_NE(added, player().zoomRanges().end());
    // A range added this way is 2 s long.
    EXPECT_NEAR(added->end - added->start, 2, 1e-6);
    // The speed range was selected just before, so this shows that adding replaces the selection
    // and does not merely fill an empty one.
    EXPECT_EQ(player().selection(), TimelineSelection::zoomRange(added->id));
    // Clearing a zoom selection selects the screen track.
    zoom.onSelectZoomRange(std::nullopt);
    EXPECT_EQ(player().selection(), TimelineSelection::track(TrackID::screen));
    // Deleting the selected camera keyframe leaves the camera track selected.
    auto camera = std::get<CameraPiPAutomationLane>(TimelineLaneRecords::automationLanes(player(), TrackID::camera)[0]);
    ASSERT_GE(camera.keyframes.size(), 2u);
    camera.onSelectKeyframe(camera.keyframes[1].id);
    camera.onDeleteKeyframe(camera.keyframes[1].id);
    EXPECT_EQ(player().selection(), TimelineSelection::track(TrackID::camera));
}

TEST_F(TrackViewsTest, PanelHeightAndExpandedRows)
{
    // 48 for each track, 1 between neighbours, 33 for each open lane and 30 on top: 3 * 48 + 2 +
    // 30 = 176. With no tracks only the 30 remains. Zoomed in, the 30 becomes 44, so four tracks
    // with two lanes take 66 + 192 + 3 + 44 = 305.
    EXPECT_EQ(TimelinePanel::panelHeight(3, 0, 1), 176);
    EXPECT_EQ(TimelinePanel::panelHeight(0, 0, 1), 30);
    EXPECT_EQ(TimelinePanel::panelHeight(4, 2, 2), 33 * 2 + 48 * 4 + 3 + 44);
    show();
    player().toggleExpandedLanes(TrackID::screen);
    // The player is toggled, not the row, so the lanes appear only once the panel has followed the
    // change.
    ASSERT_TRUE(processEventsUntil([&] { return row(TrackID::screen)->laneCount() == 2; }));
    EXPECT_EQ(row(TrackID::screen)->laneRow(0)->title(), "Zoom");
    EXPECT_EQ(panel->panelHeight(), 33 * player().expandedLaneCount() + 48 * 4 + 3 + 30);
    // A click on the lane header selects the track.
    player().select(std::nullopt);
    // The controls sit inside the lane's header, so their parent is the widget to click; the
    // selection was cleared first so that only this click can set it.
    QTest::mouseClick(row(TrackID::screen)->laneRow(1)->controls()->parentWidget(), Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_EQ(player().selection(), TimelineSelection::track(TrackID::screen));
    // The zoom lane's add button adds at the playhead.
    const std::size_t before = player().zoomRanges().size();
    // findChild returns the first match; the tooltip check below confirms that it is the add
    // button before it is clicked.
    auto* add = row(TrackID::screen)->laneRow(0)->controls()->findChild<LaneControlButton*>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), "Add zoom range at playhead");
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(player().zoomRanges().size(), before + 1);
}

TEST_F(TrackViewsTest, TransportAndTrimBox)
{
    show();
    EXPECT_EQ(transport->trimButton()->toolTip(), "Trim Selection (Ctrl+B)");
    EXPECT_EQ(transport->durationLabel()->text(), "1:00");
    // A tick moves the slider without seeking.
    int seeks = 0;
    // If the slider answered its own update with a seek, the signal could come a second time; one
    // seek has to give exactly one.
    QObject::connect(&player(), &TimelinePlayer::currentTimeChanged, [&] { ++seeks; });
    player().seek(12);
    // The slider counts in milliseconds, so 12 s is 12000.
    EXPECT_EQ(transport->positionSlider()->value(), 12000);
    EXPECT_EQ(seeks, 1);
    QTest::mouseClick(transport->trimButton(), Qt::LeftButton);
    ASSERT_TRUE(player().isTrimModeActive());
    EXPECT_EQ(transport->trimButton()->toolTip(), "Cancel Trim (Escape)");
    player().updateTrimRegion(10, 20);
    TrimRegionOverlay* box = panel->tracksArea()->trimOverlay();
    ASSERT_TRUE(processEventsUntil([&] { return box->isVisible(); }));
    // The box takes presses only in its rectangle.
    const QRectF rect = box->boxRect();
    // The mask decides which points of the overlay receive the mouse at all; outside it, presses
    // go to the rows beneath.
    EXPECT_TRUE(box->mask().contains(rect.center().toPoint()));
    EXPECT_FALSE(box->mask().contains(QPoint(int(rect.right()) + 20, int(rect.center().y()))));
    EXPECT_FALSE(box->mask().contains(QPoint(100, int(rect.center().y()))));
    // Its body dragged a quarter of the lane moves the span 15 s later.
    const QPoint body(int(rect.left() + rect.width() / 3), int(rect.center().y()));
    // The lanes are narrower than the box by 196 pt: 188 for the header column on the left and 8
    // on the right.
    const double lane = box->width() - 196.0;
    QTest::mousePress(box, Qt::LeftButton, {}, body);
    // The move goes half the way and the release the whole, so the end position has to come from
    // the release.
    QTest::mouseMove(box, body + QPoint(int(lane / 8), 0));
    QTest::mouseRelease(box, Qt::LeftButton, {}, body + QPoint(int(lane / 4), 0));
    ASSERT_TRUE(player().trimRegion().has_value());
    // The span's middle starts at 15 s and a quarter of the lane is about 15 s more. The expected
    // value uses the same whole-pixel distance as the pointer, which allows the narrow tolerance.
    EXPECT_NEAR((player().trimRegion()->start + player().trimRegion()->end) / 2, 15 + int(lane / 4) / lane * 60, 1e-6);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Its trash cuts the span out.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->deleteButtonRect().center().toPoint());
    // Moving kept the span 10 s long, so cutting it out of 60 s leaves 50.
    EXPECT_NEAR(player().duration(), 50, 1e-6);
}

TEST(LaneControlsRow, ChangesInPlaceOnlyWhileTheKindsMatch)
{
    ZoomAutomationLane zoom;
    ZoomAutomationLane selectedZoom;
    selectedZoom.selectedZoomRangeId = Uuid::random();
    // While generating, the row holds a spinner in place of buttons, which is why it can take a
    // new progress value but cannot turn into a row of buttons.
    SubtitleAutomationLane generating;
    generating.isGenerating = true;
    generating.generationProgress = 0.1;
    SubtitleAutomationLane furtherOn = generating;
    furtherOn.generationProgress = 0.6;
    SubtitleAutomationLane subtitles;
    subtitles.subtitles.resize(1);
    struct Case {
        const char* name;
        AutomationLaneContent from, to;
        bool inPlace;
    };
    for (const Case& c : std::vector<Case> {
             { "a selection", zoom, selectedZoom, true },
             { "zoom to speed: three icons each", zoom, SpeedAutomationLane {}, true },
             { "keystrokes to camera: two icons each", KeystrokeAutomationLane {}, CameraPiPAutomationLane {}, true },
             { "the spinner's progress", generating, furtherOn, true },
             { "fewer", zoom, CameraPiPAutomationLane {}, false },
             { "the spinner to buttons", generating, SubtitleAutomationLane {}, false },
             { "the text button to icons", SubtitleAutomationLane {}, subtitles, false },
             { "subtitle icons to lane icons", subtitles, zoom, false },
             { "none to some", NoAutomationLane {}, zoom, false },
         }) {
        QWidget host;
        QWidget* row = makeLaneControlsRow(laneControls(c.from), &host);
        // Keeps the pointers themselves: equal lists afterwards mean that the same widgets are
        // still there, not new ones that look alike.
        const QList<QWidget*> before = row->findChildren<QWidget*>();
        std::vector<QString> helpsBefore;
        for (QWidget* widget : before)
            helpsBefore.push_back(widget->toolTip());
        const std::vector<LaneControl> to = laneControls(c.to);
        EXPECT_EQ(updateLaneControlsRow(row, to), c.inPlace) << c.name;
        // Holds for refused updates too: the row must be left whole, for the caller still has it
        // when it gets false.
        ASSERT_EQ(row->findChildren<QWidget*>(), before) << c.name;
        for (int i = 0; i < before.size(); ++i) {
            // There is one widget for each control, in the same order, so the index serves both
            // lists. After a refusal every tooltip must be the old one, which rules out a row
            // changed halfway.
            EXPECT_EQ(before[i]->toolTip(), c.inPlace ? to[std::size_t(i)].help : helpsBefore[std::size_t(i)])
                << c.name;
            // The spinner is no button, so the cast gives null there and only its tooltip is
            // compared.
            if (auto* button = qobject_cast<LaneControlButton*>(before[i]); button && c.inPlace) {
                EXPECT_EQ(button->control(), to[std::size_t(i)]) << c.name;
                EXPECT_EQ(button->isEnabled(), to[std::size_t(i)].enabled) << c.name;
            }
        }
    }
    // The row follows the new action: the trash deletes the range selected now.
    std::vector<Uuid> deleted;
    // Set before laneControls is called for this lane below, so that the controls built from it
    // carry the callback.
    selectedZoom.onDeleteZoomRange = [&](const Uuid& id) { deleted.push_back(id); };
    QWidget host;
    QWidget* row = makeLaneControlsRow(laneControls(zoom), &host);
    ASSERT_TRUE(updateLaneControlsRow(row, laneControls(selectedZoom)));
    // The second button is the trash. click() does nothing on a disabled button, so the update
    // must have enabled it as well as given it the new range.
    row->findChildren<LaneControlButton*>()[1]->click();
    EXPECT_EQ(deleted, std::vector<Uuid> { *selectedZoom.selectedZoomRangeId });
}

TEST(TrimBoxPointer, ClickOrDragFromTheTrash)
{
    // A 1000-pt box over lanes from 188 (804 pt) showing 0…60 s; the span
    // 10…20 s, its trash in the middle.
    struct Case {
        const char* name;
        std::vector<QPoint> moves; // from the trash's centre, in order
        QPoint release;
        std::string expected;
    };
    // About 0.0746 s per point, so 4 pt move the middle from 15 to about 15.2985 s, and 6 pt to
    // the left bring it to about 14.5522 s.
    const double perPoint = 60.0 / 804;
    // The limit lies between 3 and 4 pt and counts sideways movement only. Once passed, the
    // gesture stays a move: returning to the press point reports 15 s and does not delete.
    for (const Case& c : std::vector<Case> {
             { "still", {}, { 0, 0 }, "delete" },
             { "3 pt: a click", { { 3, 0 } }, { 3, 0 }, "delete" },
             { "vertical only: a click", { { 0, 8 } }, { 0, 8 }, "delete" },
             { "4 pt: a move", { { 4, 0 } }, { 4, 0 }, "move " + std::to_string(15 + 4 * perPoint) },
             { "left: a move", { { -6, 2 } }, { -6, 2 }, "move " + std::to_string(15 - 6 * perPoint) },
             { "back to the press: still a move", { { 10, 0 }, { 0, 0 } }, { 0, 0 }, "move 15.000000" },
         }) {
        TrimRegionOverlay box;
        box.resize(1000, 100);
        box.setRegion({ 10, 20 }, { 0, 60, 60, 1 }, 188);
        std::vector<std::string> log;
        box.setOnDelete([&] { log.push_back("delete"); });
        box.setOnMove([&](double t) { log.push_back("move " + std::to_string(t)); });
        // The resize reports are logged too, so a press taken for a grab at an edge would add an
        // entry and fail the row.
        box.setOnResizeStart([&](double) { log.push_back("start"); });
        box.setOnResizeEnd([&](double) { log.push_back("end"); });
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const QPoint trash = box.deleteButtonRect().center().toPoint();
        QTest::mousePress(&box, Qt::LeftButton, {}, trash);
        for (const QPoint& move : c.moves)
            QTest::mouseMove(&box, trash + move);
        QTest::mouseRelease(&box, Qt::LeftButton, {}, trash + c.release);
        // The log must hold exactly one entry, so nothing is reported during the moves, only at
        // the release.
        EXPECT_EQ(log, std::vector<std::string> { c.expected }) << c.name;
        EXPECT_FALSE(box.dragState().has_value()) << c.name;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.name;
    }
}

TEST_F(TrackViewsTest, NonFiniteViewportFallsBackToTheWholeTimeline)
{
    // Comparisons with NaN are false, so an ordinary range check can let it through; the player
    // has to end up with the whole timeline instead.
    player().setTimelineViewport(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(player().timelineZoomLevel(), 1);
    EXPECT_EQ(player().visibleStartTime(), 0);
}

} // namespace

namespace {

TEST_F(TrackViewsTest, AnnotationLaneCallbacksReachThePlayer)
{
    player().seek(10);
    // Without annotations the screen track has only its zoom and speed lanes; the third appears
    // with the first annotation.
    EXPECT_EQ(TimelineLaneRecords::automationLanes(player(), TrackID::screen).size(), 2u);
    player().addAnnotation(AnnotationShape::arrow({ 0.3, 0.3 }, { 0.7, 0.7 }), 10, 3);
    // The earlier list is a snapshot, so it is built again after the player has changed.
    auto lanes = TimelineLaneRecords::automationLanes(player(), TrackID::screen);
    ASSERT_EQ(lanes.size(), 3u);
    auto annotations = std::get<AnnotationAutomationLane>(lanes[2]);
    annotations.onAddAnnotationAtPlayhead();
    ASSERT_EQ(player().annotations().size(), 2u);
    annotations.onDeleteAnnotation(player().annotations()[0].id);
    EXPECT_EQ(player().annotations().size(), 1u);
    annotations.onSelectAnnotation(std::nullopt);
    // As with the zoom lane, clearing the selection falls back to the track that holds the lane.
    EXPECT_EQ(player().selection(), TimelineSelection::track(TrackID::screen));
}

} // namespace

namespace {

// The editor shows before the stems are read: the audio strips say that
// their levels are being read (not a silent strip), and draw them once they
// arrive; the other strips do not change.
TEST(WaveformPassStrips, AudioStripsSayTheyAreBeingReadUntilTheLevelsArrive)
{
    TimelineTracksFixture fixture;
    HeldWaveforms held;
    // The first result is for the system audio and the second for the microphone, which gets no
    // levels, so both outcomes of a reading are seen in one pass.
    held.result = { WaveformData { std::vector<float>(70, 0.8f) }, std::nullopt };
    // Has to be in place before load(), which starts the reading.
    fixture.readWaveforms = held.reader();
    fixture.load();
    QWidget window;
    window.resize(1196, 300);
    auto* panel = new TimelinePanel(*fixture.player, &window);
    panel->setGeometry(0, 0, 1196, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TrackStripView* system = panel->tracksArea()->row(TrackID::systemAudio)->strip();
    TrackStripView* mic = panel->tracksArea()->row(TrackID::mic)->strip();
    TrackStripView* screen = panel->tracksArea()->row(TrackID::screen)->strip();
    // The held reader keeps the reading open until release(), so the checks below do not race
    // against it.
    ASSERT_TRUE(fixture.player->isReadingWaveforms());
    EXPECT_TRUE(system->showsWaveformPending());
    EXPECT_TRUE(mic->showsWaveformPending());
    EXPECT_FALSE(screen->showsWaveformPending());
    const QImage screenBefore = screen->grab().toImage();
    const QImage micWhileRead = mic->grab().toImage();

    held.release();
    ASSERT_TRUE(processEventsUntil([&] { return !fixture.player->isReadingWaveforms(); }));
    EXPECT_FALSE(system->showsWaveformPending());
    EXPECT_FALSE(mic->showsWaveformPending()) << "a stem that gave no levels is drawn plain, not read for ever";
    EXPECT_TRUE(fixture.player->systemAudioWaveform());
    // No levels came for this strip, yet its picture changes, because the sign that it is being
    // read goes away.
    EXPECT_NE(mic->grab().toImage(), micWhileRead);
    EXPECT_EQ(screen->grab().toImage(), screenBefore);
}

// The subtitles a generation made are seen where they are: their lane under
// the microphone track, which opens for them; a run that made none leaves
// the track as it was.
TEST(SubtitleGenerationLane, AGenerationThatMadeSubtitlesShowsTheirLane)
{
    TimelineTracksFixture fixture;
    auto recognizer = std::make_shared<ScriptedSpeechRecognizer>();
    std::vector<RecognizedSegment> heard;
    // Captures the list by reference, so filling it later changes what the next generation hears
    // without a new recognizer.
    recognizer->answer = [&heard](const auto&, int) { return RecognitionOutcome(heard); };
    fixture.makeSpeechRecognizer = [recognizer] { return recognizer; };
    fixture.load();
    // A microphone stem the transcriber can read.
    QProcess ffmpeg;
    // Writes a 3 s tone over the fixture's microphone file, so ffmpeg has to be on the path. What
    // it sounds like does not matter, as the recognizer's answers are scripted.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=300:duration=3", "-c:a", "aac",
            QString::fromStdString((fixture.folder / "mic.m4a").string()) });
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    QWidget window;
    window.resize(1196, 500);
    auto* panel = new TimelinePanel(*fixture.player, &window);
    panel->setGeometry(0, 0, 1196, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TrackRowView* mic = panel->tracksArea()->row(TrackID::mic);
    ASSERT_NE(mic, nullptr);
    ASSERT_EQ(mic->laneCount(), 0) << "the microphone track starts collapsed";

    // Runs the event loop until the generation ends and gives false if that takes over a minute,
    // so each run is finished before the next one changes what is heard.
    const auto generate = [&] {
        fixture.player->generateSubtitles();
        return processEventsUntil([&] { return !fixture.player->isGeneratingSubtitles(); }, 60000);
    };
    ASSERT_TRUE(generate());
    EXPECT_TRUE(fixture.player->subtitleGenerationFoundNoSpeech());
    EXPECT_EQ(mic->laneCount(), 0) << "nothing made, nothing opened";

    heard = { { "hello there", 1.0, 1.0 } };
    ASSERT_TRUE(generate());
    ASSERT_EQ(fixture.player->subtitles().size(), 1u);
    // The volume lane comes first and the subtitles second, hence index 1 below.
    ASSERT_TRUE(processEventsUntil([&] { return mic->laneCount() == 2; }));
    TrackLaneRow* lane = mic->laneRow(1);
    EXPECT_EQ(lane->title(), QStringLiteral("Subtitles"));
    EXPECT_TRUE(lane->isVisibleTo(&window));
    // Visibility alone would also hold for a lane laid out beyond the window's edge, so its middle
    // is checked against the window's rectangle.
    EXPECT_TRUE(window.rect().contains(lane->mapTo(&window, lane->rect().center())))
        << "the lane lies inside the panel, not below it";
    fixture.player->waitForSaves();
    // Searches the saved text as it is, so the match depends on the key, the colon and the single
    // space being written exactly like this.
    EXPECT_NE(fixture.editsJson().find(R"("mic": true)"), std::string::npos) << "kept for the next opening";
}

} // namespace
