// The timeline's pure geometry and texts: the viewport rule, ruler ticks and
// labels, the playhead, volume and time texts, strip layout (waveform bins,
// ticks, click thinning, cuts), scroll and zoom steps, the trim box's zones
// and the lane controls' states.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Editor/TimelinePlayhead.h"
#include "Editor/TimelineRuler.h"
#include "Editor/TimelineScrollZoom.h"
#include "Editor/TimelineTexts.h"
#include "Editor/TimelineViewport.h"
#include "Editor/TrackLaneControls.h"
#include "Editor/TrackStripLayout.h"
#include "Editor/TrimRegionOverlay.h"

namespace {

TimelineViewport window(double start, double visible, double total)
{
    return { start, visible, total, total > 0 && visible > 0 ? total / visible : 1 };
}

TimelineCursorEvent event(const char* type, double t, std::optional<std::string> button = std::nullopt)
{
    TimelineCursorEvent e;
    e.id = Uuid::random();
    e.type = type;
    e.time = t;
    e.button = std::move(button);
    return e;
}

TEST(TimelineRulerTicks, IntervalsStartsAndLabels)
{
    struct Case {
        double width;
        TimelineViewport viewport;
        std::vector<double> ticks;
        std::vector<QString> labels;
    };
    const std::vector<Case> cases {
        { 600, window(0, 60, 60), { 0, 15, 30, 45, 60 }, { "0:00", "0:15", "0:30", "0:45", "1:00" } },
        { 800, window(10, 4, 60), { 10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5, 14 },
            { "0:10.0", "0:10.5", "0:11.0", "0:11.5", "0:12.0", "0:12.5", "0:13.0", "0:13.5", "0:14.0" } },
        // The first tick is the last multiple at or before the start, left of the ruler.
        { 300, window(7.3, 20, 60), { 5, 10, 15, 20, 25 }, {} },
        // No interval reaches 60 pt: 300 s, closer than 60 pt.
        { 100, window(0, 3600, 3600), { 0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000, 3300, 3600 }, {} },
        { 600, window(0, 0, 60), {}, {} },
        { 0, window(0, 60, 60), {}, {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimelineRuler::tickTimes(c.width, c.viewport), c.ticks) << c.width << " " << c.viewport.visibleStart;
        for (std::size_t i = 0; i < c.labels.size(); ++i)
            EXPECT_EQ(TimelineRuler::tickLabel(c.ticks[i], c.viewport), c.labels[i]);
    }
    EXPECT_EQ(TimelineRuler::tickLabel(3725, window(0, 4000, 4000)), "62:05");
    // Tenths follow the visible duration, not the interval.
    EXPECT_EQ(TimelineRuler::tickLabel(5, window(3, 4.5, 60)), "0:05.0");
}

TEST(TimelineViewportRule, MapsTimesBothWaysAndSpansFromAnOffset)
{
    const TimelineViewport v = window(10, 20, 60);
    EXPECT_DOUBLE_EQ(v.xForTime(15, 400), 100);
    EXPECT_DOUBLE_EQ(v.xForTime(5, 400), -100); // not clamped
    EXPECT_DOUBLE_EQ(v.timeForX(100, 400), 15);
    EXPECT_DOUBLE_EQ(v.timeForX(100, 0), 10);
    EXPECT_DOUBLE_EQ(window(10, 0, 60).xForTime(15, 400), 0);
    EXPECT_DOUBLE_EQ(v.clampedTime(-3), 0);
    EXPECT_DOUBLE_EQ(v.clampedTime(75), 60);
    // Spanning the header column: the lanes' axis is the ruler's, w − 196
    // wide from 188.
    EXPECT_DOUBLE_EQ(v.xForTime(20, 988, 188), 584);
}

TEST(TimelinePlayheadPlace, PinnedBeforeTheWindowAndUnboundedAfter)
{
    const TimelineViewport v = window(10, 20, 60);
    EXPECT_DOUBLE_EQ(TimelinePlayhead::lineX(5, v, 988, 188), 188);
    // The window's end is the ruler's end, 8 pt before the frame's edge.
    EXPECT_DOUBLE_EQ(TimelinePlayhead::lineX(30, v, 988, 188), 980);
    EXPECT_DOUBLE_EQ(TimelinePlayhead::lineX(40, v, 988, 188), 1376);
    EXPECT_DOUBLE_EQ(TimelinePlayhead::lineX(20, window(0, 0, 0), 988, 188), 188);
}

TEST(TimelineTexts, VolumeSymbolsDecibelsAndTimes)
{
    struct Case {
        float level;
        const char* symbol;
        const char* text;
    };
    for (const Case& c : std::vector<Case> { { 0, "speaker.slash.fill", "-inf" }, { 0.4f, "speaker.fill", "-18 dB" },
             { 0.5f, "speaker.wave.1.fill", "-15 dB" }, { 1.0f, "speaker.wave.2.fill", "0 dB" },
             { 1.004f, "speaker.wave.2.fill", "0 dB" }, { 1.5f, "speaker.wave.3.fill", "+10 dB" },
             { 2.0f, "speaker.wave.3.fill", "+20 dB" }, { -0.1f, "speaker.fill", "-inf" } }) {
        EXPECT_EQ(TimelineTexts::volumeSymbol(c.level), c.symbol) << c.level;
        EXPECT_EQ(TimelineTexts::volumeText(c.level), c.text) << c.level;
    }
    struct Time {
        double seconds;
        const char* text;
    };
    for (const Time& c : std::vector<Time> { { 75.9, "1:15" }, { 0, "0:00" }, { 600, "10:00" }, { 3600, "60:00" },
             { 59.9, "0:59" }, { std::numeric_limits<double>::quiet_NaN(), "0:00" } })
        EXPECT_EQ(TimelineTexts::transportTime(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(TimelineTexts::maskProgressTooltip(0.425), QStringLiteral("Generating camera mask – 42%"));
}

TEST(TrackStripLayout, WaveformBinsWholeAndWindowed)
{
    WaveformData wave;
    wave.samples.assign(500, 0.5f);
    const auto whole = TrackStripLayout::waveformBars(wave, nullptr, 250, 40);
    ASSERT_EQ(whole.size(), 500u);
    EXPECT_DOUBLE_EQ(whole[1].x(), 0.5);
    EXPECT_DOUBLE_EQ(whole[1].width(), 0.5);
    EXPECT_DOUBLE_EQ(whole[1].top(), 10);
    EXPECT_DOUBLE_EQ(whole[1].height(), 20);
    // 500 bins over 100 s, window 40…60 s: bins 200…300.
    const TimelineViewport v = window(40, 20, 100);
    const auto windowed = TrackStripLayout::waveformBars(wave, &v, 1000, 40);
    ASSERT_EQ(windowed.size(), 101u);
    EXPECT_DOUBLE_EQ(windowed.front().x(), 0);
    EXPECT_NEAR(windowed.front().width(), 9.5, 1e-9);
    // A window scrolled before 0 starts at bin 0.
    const TimelineViewport early = window(-10, 20, 100);
    EXPECT_DOUBLE_EQ(TrackStripLayout::waveformBars(wave, &early, 1000, 40).front().x(), 500);
    EXPECT_TRUE(TrackStripLayout::waveformBars(WaveformData {}, &v, 1000, 40).empty());
}

TEST(TrackStripLayout, ClickMarkersThinAndCullTicksCull)
{
    // 100 pt per second over 0…10 s in a 1000-pt strip.
    const TimelineViewport v = window(0, 10, 10);
    const std::vector<TimelineCursorEvent> close { event("click", 1.0), event("click", 1.1), event("click", 3.0) };
    auto markers = TrackStripLayout::clickMarkers(close, v, 1000);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].index, 0u);
    EXPECT_EQ(markers[1].index, 2u);
    // Zoomed in to 400 pt per second the close pair separates.
    EXPECT_EQ(TrackStripLayout::clickMarkers(close, window(0, 5, 10), 1000).size(), 3u);
    // A click at x = −18 keeps its marker and hides one at 0; at −18.5 it has none.
    // 128 pt per second from 2 s: x = −18 at 1.859375 s, −18.5 at 1.85546875 s.
    const TimelineViewport late = window(2, 8, 20);
    EXPECT_EQ(TrackStripLayout::clickMarkers({ event("click", 1.859375), event("click", 2) }, late, 1024).size(), 1u);
    EXPECT_EQ(TrackStripLayout::clickMarkers({ event("click", 1.85546875), event("click", 2) }, late, 1024)[0].x, 0);
    // Ticks: x = −1 drawn, x = −1.5 not.
    const std::vector<TimelineCursorEvent> edge { event("move", 1.98828125), event("move", 1.9921875),
        event("click", 3) };
    EXPECT_EQ(TrackStripLayout::movementTickRuns(TrackStripLayout::CursorEventIndex(edge), late, 1024),
        (std::vector<TrackStripLayout::TickRun> { { -1, 1 } }));
    // An empty window puts everything at 0: one marker, every tick.
    EXPECT_EQ(TrackStripLayout::clickMarkers(close, window(0, 0, 10), 1000).size(), 1u);
}

// The index-based layouts jump over the events that share a pixel column;
// they must land on exactly what walking every event gives: a tick column
// for each movement within 1 pt of the strip, and a marker for each click
// within 18 pt that is 20 pt past the previous marker.
TEST(TrackStripLayout, TickRunsAndMarkersMatchTheEventByEventRule)
{
    std::vector<TimelineCursorEvent> events;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> kind(0, 19);
    std::exponential_distribution<double> gap(40);
    double t = 0;
    for (int i = 0; i < 20000; ++i) {
        // Bursts of events at one time, pauses, and a click every ~20 events.
        if (kind(random) > 2)
            t += kind(random) == 0 ? 5 * gap(random) * 40 : gap(random);
        events.push_back(event(kind(random) == 0 ? "click" : "move", t));
    }
    const double total = t;
    const TrackStripLayout::CursorEventIndex index(events);
    struct Case {
        TimelineViewport viewport;
        double width;
    };
    const std::vector<Case> cases { { window(0, total, total), 1000 }, { window(total / 3, total / 50, total), 1000 },
        { window(total / 7, total / 400, total), 999.5 }, { window(-total / 10, total / 5, total), 1000 },
        { window(total * 0.95, total / 5, total), 640 }, { window(0, 0, total), 1000 }, { window(0, total, total), 0 },
        { window(total / 2, total / 3000, total), 1000 } };
    std::size_t runs = 0;
    std::size_t clicks = 0;
    for (const Case& c : cases) {
        const TimelineViewport& v = c.viewport;
        const double w = c.width;
        std::vector<TrackStripLayout::TickRun> ticks;
        std::vector<TrackStripLayout::ClickMarker> markers;
        double previous = std::numeric_limits<double>::lowest();
        for (std::size_t i = 0; i < events.size(); ++i) {
            const double x = v.xForTime(events[i].time, w);
            if (events[i].type != "click") {
                if (x < -1 || x > w + 1)
                    continue;
                const int column = int(std::floor(x));
                if (!ticks.empty() && ticks.back().left + ticks.back().width > column)
                    continue;
                if (!ticks.empty() && ticks.back().left + ticks.back().width == column)
                    ++ticks.back().width;
                else
                    ticks.push_back({ column, 1 });
            } else if (x >= -18 && x <= w + 18 && x - previous >= 20) {
                markers.push_back({ i, x });
                previous = x;
            }
        }
        const std::string where = "start " + std::to_string(v.visibleStart) + ", width " + std::to_string(w);
        EXPECT_EQ(TrackStripLayout::movementTickRuns(index, v, w), ticks) << where;
        const auto laidOut = TrackStripLayout::clickMarkers(index, v, w);
        ASSERT_EQ(laidOut.size(), markers.size()) << where;
        for (std::size_t i = 0; i < markers.size(); ++i) {
            EXPECT_EQ(laidOut[i].index, markers[i].index) << where;
            EXPECT_EQ(laidOut[i].x, markers[i].x) << where;
        }
        runs += ticks.size();
        clicks += markers.size();
    }
    // Many runs and markers, so the jumps were taken.
    EXPECT_GT(runs, 100u);
    EXPECT_GT(clicks, 50u);
}

TEST(TrackStripLayout, CutsAndTheirDrops)
{
    const std::vector<TimeRegion> regions { { Uuid::random(), 0, 2 }, { Uuid::random(), 10, 13 },
        { Uuid::random(), 20, 24 } };
    EXPECT_EQ(TrackStripLayout::cutTimes(regions), (std::vector<double> { 2, 5 }));
    EXPECT_TRUE(TrackStripLayout::cutTimes({ regions[0] }).empty());
    const TimelineViewport v = window(0, 9, 9);
    EXPECT_DOUBLE_EQ(TrackStripLayout::cutDropTime(5, 100, v, 900), 6);
    EXPECT_DOUBLE_EQ(TrackStripLayout::cutDropTime(5, 900, v, 900), 9);
    EXPECT_DOUBLE_EQ(TrackStripLayout::cutDropTime(5, -900, v, 900), 0);
    EXPECT_DOUBLE_EQ(TrackStripLayout::cutDropTime(5, 100, window(3, 9, 20), 0), 3);
}

TEST(TimelineScrollZoomSteps, ZoomAboutThePointerPanAndPinch)
{
    using namespace TimelineScrollZoom;
    const Window start { 1, 0 };
    const Window once = zoomAbout(start, 100, 0.5, wheelStepFactor);
    EXPECT_DOUBLE_EQ(once.zoomLevel, 1.15);
    EXPECT_NEAR(once.visibleStart, 6.5217, 1e-4);
    EXPECT_NEAR(zoomAbout(once, 100, 0.5, wheelStepFactor).zoomLevel, 1.3225, 1e-12);
    EXPECT_DOUBLE_EQ(zoomAbout(start, 100, 0, wheelStepFactor).visibleStart, 0);
    // The pointer's fraction is of the lane span: (x − 188) / (W − 196).
    struct Fraction {
        double x, width, f;
    };
    for (const Fraction& c : std::vector<Fraction> { { 188, 1196, 0 }, { 688, 1196, 0.5 }, { 1188, 1196, 1 },
             { 50, 1196, 0 }, { 1196, 1196, 1 }, { 300, 100, 0 } })
        EXPECT_DOUBLE_EQ(laneFraction(c.x, c.width), c.f) << c.x;
    // Panning: level 2 of 100 s over a 1000-pt lane from 20 s.
    EXPECT_DOUBLE_EQ(pan({ 2, 20 }, 100, 100, 1000)->visibleStart, 15);
    EXPECT_DOUBLE_EQ(pan({ 2, 20 }, 100, -100, 1000)->visibleStart, 25);
    EXPECT_FALSE(pan({ 1, 0 }, 100, 100, 1000));
    EXPECT_EQ(pinchFactor(0.25), 1.25);
    for (double bad : { -1.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE(pinchFactor(bad)) << bad;
}

TEST(TrimRegionOverlayGeometry, ZonesMinimumWidthAndReports)
{
    using Overlay = TrimRegionOverlay;
    // A 1000-pt overlay, lanes from 188 (804 pt, as the ruler), window 0…20 s.
    const TimelineViewport v = window(0, 20, 60);
    const TrimRegion region { 5, 10 };
    const auto placed = Overlay::place(region, v, 1000, 200, 188, std::nullopt);
    EXPECT_DOUBLE_EQ(placed.startX, 188 + 804 * 0.25);
    EXPECT_DOUBLE_EQ(placed.box.top(), 2);
    EXPECT_DOUBLE_EQ(placed.box.height(), 196);
    struct Zone {
        double inside;
        double width;
        Overlay::DragKind kind;
    };
    for (const Zone& z :
        std::vector<Zone> { { 5, 100, Overlay::DragKind::resizingStart }, { 20, 100, Overlay::DragKind::movingBody },
            { 95, 100, Overlay::DragKind::resizingEnd }, { 11.9, 28, Overlay::DragKind::resizingStart },
            { 16.5, 28, Overlay::DragKind::resizingEnd }, { 14, 28, Overlay::DragKind::movingBody } })
        EXPECT_EQ(Overlay::dragKindAt(300 + z.inside, 300, z.width), z.kind) << z.inside << " of " << z.width;
    // A short box is drawn 28 pt wide from its start.
    const auto tiny = Overlay::place({ 5, 5.1 }, v, 1000, 200, 188, std::nullopt);
    EXPECT_DOUBLE_EQ(tiny.box.width(), 28);
    // The start dragged 50 pt right in a 40-pt box: a 28-pt box 50 pt further.
    const TrimRegion narrow { 5, 5 + 40.0 / 804 * 20 };
    const auto dragged
        = Overlay::place(narrow, v, 1000, 200, 188, Overlay::DragState { Overlay::DragKind::resizingStart, 50 });
    EXPECT_DOUBLE_EQ(dragged.box.width(), 28);
    EXPECT_DOUBLE_EQ(dragged.box.left(), 188 + 804 * 0.25 + 50);
    EXPECT_NEAR(
        *Overlay::releasedTime(narrow, v, 1000, 188, Overlay::DragKind::resizingStart, 50), 5 + 50.0 / 804 * 20, 1e-12);
    // A quarter of the lane with a 20-s window moves the centre 5 s.
    EXPECT_DOUBLE_EQ(*Overlay::releasedTime(region, v, 1000, 188, Overlay::DragKind::movingBody, 201), 12.5);
    EXPECT_FALSE(Overlay::releasedTime(region, window(0, 0, 60), 1000, 188, Overlay::DragKind::movingBody, 50));
    EXPECT_FALSE(Overlay::releasedTime(region, v, 196, 188, Overlay::DragKind::movingBody, 50));
}

TEST(TrackLaneControls, StatesFollowTheRecord)
{
    TimelineZoomRange disabled;
    disabled.id = Uuid::random();
    disabled.enabled = false;
    std::vector<Uuid> deleted;
    ZoomAutomationLane zoom;
    zoom.zoomRanges = { disabled };
    zoom.onDeleteZoomRange = [&](const Uuid& id) { deleted.push_back(id); };

    auto controls = laneControls(zoom);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].help, "Add zoom range at playhead");
    EXPECT_TRUE(controls[0].enabled);
    EXPECT_FALSE(controls[1].enabled);
    EXPECT_EQ(controls[2].symbol, "eye");
    controls[0].action(); // no callback: nothing happens
    // A selected id that matches no range: enabled, "eye", and it reaches the callback.
    zoom.selectedZoomRangeId = Uuid::random();
    controls = laneControls(zoom);
    EXPECT_TRUE(controls[1].enabled);
    EXPECT_EQ(controls[2].symbol, "eye");
    controls[1].action();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], *zoom.selectedZoomRangeId);
    zoom.selectedZoomRangeId = disabled.id;
    EXPECT_EQ(laneControls(zoom)[2].symbol, "eye.slash");

    SubtitleAutomationLane subtitles;
    subtitles.isGenerating = true;
    subtitles.generationProgress = 0.999;
    subtitles.subtitles.resize(1);
    controls = laneControls(subtitles);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].kind, LaneControl::Kind::spinner);
    EXPECT_EQ(controls[0].help, QStringLiteral("Generating subtitles – 99%"));
    subtitles.isGenerating = false;
    controls = laneControls(subtitles);
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0].symbol, "arrow.clockwise");
    EXPECT_FALSE(controls[1].enabled);
    EXPECT_TRUE(controls[2].enabled);
    subtitles.subtitles.clear();
    controls = laneControls(subtitles);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].kind, LaneControl::Kind::generateText);

    KeystrokeAutomationLane keys;
    controls = laneControls(keys);
    EXPECT_FALSE(controls[0].enabled);
    EXPECT_FALSE(controls[1].enabled);
    keys.keystrokeEvents.resize(1);
    controls = laneControls(keys);
    EXPECT_FALSE(controls[0].enabled);
    EXPECT_TRUE(controls[1].enabled);

    AnnotationAutomationLane annotations;
    controls = laneControls(annotations);
    EXPECT_TRUE(controls[0].enabled);
    EXPECT_FALSE(controls[1].enabled);
    EXPECT_TRUE(laneControls(NoAutomationLane {}).empty());
    EXPECT_EQ(laneControls(CameraPiPAutomationLane {})[0].help, "Add keyframe at playhead");
    EXPECT_EQ(laneControls(VolumeAutomationLane {})[0].help, "Add volume keyframe at playhead");
}

} // namespace
