// Painting the timeline's tracks: the screen strip's cursor activity with
// 200k recorded events, and four track rows (cursor strip, two waveforms,
// camera marks, two cuts) at zoom 1 and 50, each into an image of the size
// a 1200-pt timeline panel gives them: repainted as they are, and repainted
// while scrolling (the window moves a pixel before each paint). Run on Qt's
// offscreen platform:
//   QT_QPA_PLATFORM=offscreen build/bench/timeline_tracks_bench
#include <random>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "Editor/KeystrokeLaneContent.h"
#include "Editor/TimelineViewport.h"
#include "Editor/TrackRowView.h"
#include "Editor/TrackStripView.h"
#include "Platform/Ui/Fonts.h"

namespace {

// Two shared routines, paintStrip and paintTrackArea, set up widgets and data and then repaint
// them into one image in the timed loop. The thin benchmark functions only choose whether the
// window moves between paints. The registered argument, 1 or 50, is the zoom, which viewport()
// turns into a window on the hour. Random kinds and levels come from fixed seeds, so runs compare
// like with like; only the ids differ. The keystroke lane is timed by itself in the same way.
constexpr double kDuration = 3600; // an hour of recording

std::vector<TimelineCursorEvent> cursorEvents(std::size_t count)
{
    std::vector<TimelineCursorEvent> events(count);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> kind(0, 49);
    for (std::size_t i = 0; i < count; ++i) {
        events[i].id = Uuid::random();
        // Evenly spaced from 0 to just short of the end: 200,000 events over 3600 s are 0.018 s
        // apart, already in time order.
        events[i].time = kDuration * double(i) / double(count);
        // One value in 50 is a click, so about 4,000 of 200,000 events; the rest are moves.
        const bool click = kind(random) == 0;
        events[i].type = click ? "click" : "move";
        // A second draw, made for clicks only: 5 values in 50, so about a tenth are right clicks.
        if (click)
            events[i].button = kind(random) < 5 ? "right" : "left";
    }
    return events;
}

TimelineViewport viewport(double zoom)
{
    // The window is centred on the recording. Zoom 50 shows 3600 / 50 = 72 s, from 1764 to 1836;
    // zoom 1 starts at 0 and shows the whole hour. The zoom must not be 0.
    const double visible = kDuration / zoom;
    return { (kDuration - visible) / 2, visible, kDuration, zoom };
}

// The window moved by one pixel column, back and forth: what each paint of a
// scroll costs, when every layer is laid out and drawn again.
TimelineViewport scrolled(const TimelineViewport& viewport, bool moved)
{
    TimelineViewport step = viewport;
    // A thousandth of the window is one pixel on a strip 1000 wide: 0.072 s at zoom 50, 3.6 s at
    // zoom 1.
    if (moved)
        step.visibleStart += viewport.visibleDuration / 1000;
    return step;
}

void paintStrip(benchmark::State& state, bool scroll)
{
    TrackStripView strip(TrackID::screen);
    strip.resize(1000, TimelineGeometry::stripHeight);
    strip.setCursorEvents(cursorEvents(200000));
    const TimelineViewport window = viewport(double(state.range(0)));
    strip.setViewport(window);
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    bool moved = false;
    for (auto _ : state) {
        // The flag flips inside the argument, and the step is taken from the unmoved window each
        // time, so the view alternates between two positions and never drifts. Setting the
        // viewport is part of the timed work.
        if (scroll)
            strip.setViewport(scrolled(window, moved = !moved));
        // The image keeps the last paint, and translucent drawing would build up over it. The fill
        // is timed too.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        strip.paintStrip(painter, strip.size());
    }
}

void cursorStrip(benchmark::State& state)
{
    paintStrip(state, false);
}
BENCHMARK(cursorStrip)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void cursorStripScroll(benchmark::State& state)
{
    paintStrip(state, true);
}
BENCHMARK(cursorStripScroll)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void paintTrackArea(benchmark::State& state, bool scroll)
{
    QWidget area;
    auto* column = new QVBoxLayout(&area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    const TimelineViewport window = viewport(double(state.range(0)));
    // Three stretches of 1200 s add up to the 3600 s of kDuration; the last one ends at 3800
    // because of the two 100 s gaps between them.
    const std::vector<TimeRegion> regions { { Uuid::random(), 0, 1200 }, { Uuid::random(), 1300, 2500 },
        { Uuid::random(), 2600, 3800 } };
    WaveformData waveform;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> level(0, 1);
    for (int i = 0; i < 500; ++i)
        waveform.samples.push_back(level(random));
    std::vector<TimelineCameraPiPEvent> keyframes(40);
    // 40 marks over the hour, one every 90 s.
    for (std::size_t i = 0; i < keyframes.size(); ++i)
        keyframes[i].time = kDuration * double(i) / double(keyframes.size());
    const auto events = cursorEvents(200000);
    const std::vector<TrackState> tracks { { TrackID::screen, "Screen", TrackState::TrackType::video, false, true, 1,
                                               {} },
        { TrackID::systemAudio, "System Audio", TrackState::TrackType::audio, false, true, 1, {} },
        { TrackID::mic, "Microphone", TrackState::TrackType::audio, true, true, 0.5f, {} },
        { TrackID::camera, "Camera", TrackState::TrackType::video, false, true, 1, {} } };
    std::vector<TrackRowView*> rows;
    for (const TrackState& track : tracks) {
        // The area owns the rows as their parent and deletes them when it goes out of scope; the
        // vector only borrows the pointers for the scroll loop.
        auto* row = new TrackRowView(track, &area);
        row->setViewport(window);
        row->setExpansion(false, true);
        row->strip()->setRegions(regions);
        if (track.id == TrackID::screen)
            row->strip()->setCursorEvents(events);
        if (track.type == TrackState::TrackType::audio)
            row->strip()->setWaveform(waveform);
        if (track.id == TrackID::camera)
            row->strip()->setCollapsedKeyframes(keyframes);
        column->addWidget(row);
        rows.push_back(row);
    }
    // Four rows of 48 and the three 1-pixel gaps of the layout's spacing: 195 high.
    area.resize(1184, 4 * 48 + 3);
    area.show();
    // Lets the layout and other pending events from showing the area run now, so that they don't
    // fall into the first timed paint.
    QCoreApplication::processEvents();
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    bool moved = false;
    for (auto _ : state) {
        if (scroll) {
            moved = !moved;
            // Every row gets the same window, so the tracks stay aligned, and one iteration
            // includes all four updates.
            for (TrackRowView* row : rows)
                row->setViewport(scrolled(window, moved));
        }
        image.fill(Qt::transparent);
        area.render(&image);
    }
}

void trackArea(benchmark::State& state)
{
    paintTrackArea(state, false);
}
BENCHMARK(trackArea)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

void trackAreaScroll(benchmark::State& state)
{
    paintTrackArea(state, true);
}
BENCHMARK(trackAreaScroll)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

// The keystroke lane with 20k key presses over the hour, of a handful of
// labels (so the label cache holds).
void keystrokeLane(benchmark::State& state)
{
    const char* labels[] = { "Cmd+C", "Cmd+V", "Return", "Space", "Cmd+Shift+K", "A", "Delete" };
    KeystrokeAutomationLane lane;
    lane.keystrokeEvents.resize(20000);
    for (std::size_t i = 0; i < lane.keystrokeEvents.size(); ++i) {
        auto& event = lane.keystrokeEvents[i];
        event.id = Uuid::random();
        // One press every 0.18 s, which puts about 400 in the 72 s window at zoom 50 and all
        // 20,000 in the one at zoom 1.
        event.time = kDuration * double(i) / double(lane.keystrokeEvents.size());
        event.displayString = labels[i % std::size(labels)];
        // Every eleventh press, starting with the first, is disabled, so both states get painted.
        event.enabled = i % 11 != 0;
    }
    // Press 10000 falls at 1800 s, the middle of the window at either zoom, so the selected key is
    // in view in both runs. It is an enabled one (10000 % 11 is 1).
    lane.selectedKeystrokeId = lane.keystrokeEvents[10000].id;
    KeystrokeLaneContent content(nullptr);
    content.resize(1000, TimelineGeometry::laneBodyHeight);
    // Done once before the loop: only rendering is timed, not handing over the lane.
    content.setLane(lane, viewport(double(state.range(0))));
    QImage image(content.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        content.render(&image);
    }
}
BENCHMARK(keystrokeLane)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The platform comes from the environment or the command line, as nothing here sets it. The
    // object must exist before the benchmarks create their widgets.
    QApplication app(argc, argv);
    // Before any benchmark runs, so that text is measured and drawn with the bundled fonts from
    // the first paint.
    Fonts::registerBundledFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
