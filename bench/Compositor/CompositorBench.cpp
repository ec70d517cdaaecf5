// The compositor's per-frame and per-assignment costs: the snapshot taken at
// every frame (must not grow with the event count), assigning a session's
// cursor events (smoothing and splitting), the per-frame cursor and zoom
// queries, clustering clicks, and blurring a 6K background.
#include <random>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Compositor/BlurredBackgroundGenerator.h"
#include "Compositor/ClickEffects.h"
#include "Compositor/ZoomClickCompositorConfig.h"

namespace {

// A session's worth of cursor samples at 60 Hz with a click every 25 samples
// and cursor-shape flickers.
std::vector<TimelineCursorEvent> cursorEvents(std::size_t count)
{
    // A fixed seed gives the same coordinates in each run. The event IDs are random, so nothing
    // may depend on their values.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, 1919);
    std::vector<TimelineCursorEvent> events(count);
    for (std::size_t i = 0; i < count; ++i) {
        TimelineCursorEvent& event = events[i];
        event.id = Uuid::random();
        event.type = i % 25 == 0 ? "click" : "move";
        // 100,000 samples at 60 Hz end at about 1,667 s; BM_InterpolatedCursor relies on that
        // length.
        event.time = static_cast<double>(i) / 60.0;
        event.x = coordinate(random);
        // Halved to 0..959, which fits the 1920 x 960 area given to the click functions below.
        event.y = coordinate(random) / 2;
        // Changes in runs of 40 samples: 0 to 39 are "iBeam", 40 to 199 "arrow", and 200 starts
        // over.
        event.cursorType = (i / 40) % 5 == 0 ? "iBeam" : "arrow";
        if (event.type == "click")
            event.button = "left";
    }
    return events;
}

// Turns each sample into a click, so clicks lie 1/60 s apart, far denser than in a real session.
// Only every 25th has a button set, as cursorEvents left it.
std::vector<TimelineCursorEvent> clickEvents(std::size_t count)
{
    std::vector<TimelineCursorEvent> events = cursorEvents(count);
    for (TimelineCursorEvent& event : events)
        event.type = "click";
    return events;
}

void BM_Snapshot(benchmark::State& state)
{
    ZoomClickCompositorConfig config;
    // The handle from lock() is a temporary and is gone at the end of this statement, so the
    // config is no longer held when the loop takes its snapshots.
    config.lock()->setCursorEvents(cursorEvents(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        CompositorSnapshot snapshot = config.snapshot().scaled({ 1280, 720 });
        benchmark::DoNotOptimize(snapshot);
    }
}
// The two sizes are meant to be compared: 1,000 times the events should cost about the same per
// snapshot.
BENCHMARK(BM_Snapshot)->Arg(100)->Arg(100'000);

void BM_AssignCursorEvents(benchmark::State& state)
{
    ZoomClickCompositorConfig config;
    const std::vector<TimelineCursorEvent> events = cursorEvents(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The vector is moved into the config, so each iteration needs a new copy. Copying 100,000
        // events is kept off the clock.
        state.PauseTiming();
        std::vector<TimelineCursorEvent> copy = events;
        state.ResumeTiming();
        config.lock()->setCursorEvents(std::move(copy));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AssignCursorEvents)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_InterpolatedCursor(benchmark::State& state)
{
    ZoomClickCompositorConfig config;
    config.lock()->setCursorEvents(cursorEvents(100'000));
    // Taken once, so the loop times the lookup alone, without the lock or the snapshot.
    const CompositorSnapshot snapshot = config.snapshot();
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClickEffects::interpolatedCursor(t, snapshot.moveEvents));
        // Moves on by one 60 fps frame and goes back to 0 after 1,600 s, which keeps the query
        // inside the roughly 1,667 s of events.
        t = t > 1600 ? 0 : t + 1.0 / 60;
    }
}
BENCHMARK(BM_InterpolatedCursor);

void BM_ClusterClicks(benchmark::State& state)
{
    const std::vector<TimelineCursorEvent> clicks = clickEvents(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ClickEffects::clusterClicks(clicks, 1920, 960, 0.5));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClusterClicks)->Arg(5'000);

// The per-frame zoom query re-clusters every click when it needs a centre.
void BM_ClickZoomStatePerFrame(benchmark::State& state)
{
    const std::vector<TimelineCursorEvent> clicks = clickEvents(static_cast<std::size_t>(state.range(0)));
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ClickEffects::clickZoomState(t, clicks, 1920, 960));
        // 5,000 clicks at 60 per second last about 83 s, so the time wraps at 80 s to stay among
        // them.
        t = t > 80 ? 0 : t + 1.0 / 60;
    }
}
BENCHMARK(BM_ClickZoomStatePerFrame)->Arg(5'000);

// A 6K wallpaper-like picture: gradients and shapes, so the PNG is realistic.
QImage sixKBackground()
{
    QImage image(6016, 3384, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor(30, 60, 140));
    gradient.setColorAt(1, QColor(220, 120, 60));
    painter.fillRect(image.rect(), gradient);
    // Seeded, so each run blurs and encodes the same picture.
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
        painter.setBrush(QColor::fromHsv(static_cast<int>(random() % 360), 160, 230));
        painter.drawEllipse(QPoint(static_cast<int>(random() % 6016), static_cast<int>(random() % 3384)), 150, 150);
    }
    return image;
}

void BM_Blur6K(benchmark::State& state)
{
    const QImage image = sixKBackground();
    for (auto _ : state)
        benchmark::DoNotOptimize(BlurredBackgroundGenerator::blur(image, static_cast<double>(state.range(0))));
}
// The iteration count is set by hand, so the library does not repeat the function to find one and
// the 6K picture is drawn only once per argument.
BENCHMARK(BM_Blur6K)->Arg(20)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// Blur, PNG encoding and the atomic write of a new cache file.
void BM_Generate6K(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("wallpaper.png");
    sixKBackground().save(source);
    const std::filesystem::path output = folder.path().toStdString();
    for (auto _ : state) {
        state.PauseTiming();
        // Removes the blur of the previous iteration, untimed; otherwise generate would find it
        // and reuse it, as in BM_Reuse6K. The source lies in the same folder and has to survive
        // this call.
        BlurredBackgroundGenerator::removeOldBlurs(output, {});
        state.ResumeTiming();
        benchmark::DoNotOptimize(BlurredBackgroundGenerator::generate(source.toStdString(), 20, output));
    }
}
BENCHMARK(BM_Generate6K)->Unit(benchmark::kMillisecond)->Iterations(2);

// A later build: the cached copy is checked and reused.
void BM_Reuse6K(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString source = folder.filePath("wallpaper.png");
    sixKBackground().save(source);
    const std::filesystem::path output = folder.path().toStdString();
    // Fills the cache before the loop. The calls in the loop must pass the same source, strength
    // and folder, or they would make a new blur instead of reusing this one.
    BlurredBackgroundGenerator::generate(source.toStdString(), 20, output);
    for (auto _ : state)
        benchmark::DoNotOptimize(BlurredBackgroundGenerator::generate(source.toStdString(), 20, output));
}
BENCHMARK(BM_Reuse6K)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
