// How the preview player answers an editor: on a session written by the
// recorder's own stem writers (a 40 s 1920 x 1080 screen stem at 60 fps,
// real-time x264, in fragments of one key-frame interval; a 1280 x 720
// camera at 30 fps; its 480 x 270 mask; system audio and microphone), built
// by the session's own CompositionBuilder and drawn by the
// GPU compositor (llvmpipe here) with every effect on: padding, gradient,
// shadow, cursor, click indicators, a click zoom, the camera bubble with a
// blurred background through its mask, the keystroke overlay and subtitles.
//
//   - SeekToRandomExactFrame: paused, seek() to a random frame's exact time
//     (anywhere in the session) until the frame is on the surface; median
//     and 95th percentile.
//   - FirstSeekAfterOpening: the same, three times, in a player just opened
//     on the session (its first frame shown), twelve players over, each
//     player's three frames equally far from their key frames; median and
//     largest of the first, second and third seeks, and the median time
//     from the item's replacing to its first frame shown.
//   - FirstFrameDecode: each stem's first frame as the player decodes it for
//     an item just opened (reader opened and frame decoded), and the frame
//     after it; the stem's probe apart.
//   - SeekParts: where a seek's time goes, at the same random frames: each
//     stem's reader (as the player opens it) seeking and decoding to the
//     frame, the stems side by side as the player decodes them, and the
//     conversion of one decoded picture to BGRA; the rest of a seek is the
//     compositing and the wait for the surface, what PausedRedraw times.
//   - Scrub: 60 seek requests a second sweeping the timeline for 5 s, as a
//     dragged playhead sends them; distinct frames shown a second during the
//     sweep, and how long after the last request its exact frame is shown.
//   - ScrubDrag: the same over 40 % of the session's length (a 400 px drag
//     on a 1000 px timeline showing the whole take), from 5 % of it on,
//     into a surface shown at 960 x 540 pixels (kPreviewShownSize);
//     pictures shown a second, those of them that were near pictures
//     standing in for exact ones (key frames, or the newest frame a step
//     decoded in its time), those a view repainting once a 60 Hz refresh
//     would show (seen_per_s), whether the picture after release is exact,
//     the fresh pages touched per picture shown (a huge page counts as
//     one) and the processor milliseconds per picture
//   - PlayAtFirstFrame/<ms>: play pressed <ms> after a freshly opened
//     item's first frame is shown (0: at once; 80: as a person pressing
//     Space as soon as the picture shows, while the player's idle work
//     after it runs; 2000: once that work is done), eight players over: the median time from play()
//     to the first frame after the first one on the surface (the first
//     moving picture), and the largest gap between frames shown in the
//     first second of playing.
//   - SustainedPreview: 30 s played at rate 1 (sound into a null sink when a
//     PulseAudio daemon answers, else silent on the host clock); frames
//     presented a second, frames shown later than one frame after their
//     time, the largest gap between consecutive shown frames, and processor
//     seconds (all threads of the process) per second of preview.
//   - FrameStep: paused, 300 frames stepped through one after another;
//     processor milliseconds per frame, the steadiest figure when the
//     machine is busy.
//   - PausedRedraw: a styling change on the same config (corner radius, then
//     back), redrawn by the 1/6000 s seek the timeline player sends; and the
//     same after the item was replaced by a rebuilt one (the build itself,
//     disk and all, is reported apart as build_ms).
//
// The session's edits have a cut of two seconds at 30 % of the take, as
// most edited takes have one.
// The session is written once into /tmp/norvella-player-bench-session-1s
// (named after the stems' key-frame interval; delete it to write it again).
// `--seconds=N` writes and measures a session N seconds long instead (into
// /tmp/norvella-player-bench-session-1s-Ns; 1200 s takes some minutes to
// write), as long takes are scrubbed and seeked in.
// `--session=<folder>` measures another session of the same shape instead,
// such as one an older build of this benchmark wrote with the stem settings
// of its day. Run with the services wrapper for sound:
//   scripts/with-test-services.sh build/bench/player_responsiveness_bench
// The machine is shared: compare builds within one run of each, back to back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sys/resource.h>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "CompositionFixtures.h"
#include "Compositor/CompositionBuilder.h"
#include "Platform/Audio/PulseAudioPlaybackOutput.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaWriter.h"
#include "Platform/Media/PlayerFrameSource.h"
#include "Platform/Media/PlayerSurface.h"
#include "PlayerTestSupport.h"
#include "RecordedSession.h"
#include "Timeline/SessionLoader.h"

namespace {

namespace fs = std::filesystem;

int g_seconds = 40; // --seconds=N
// The cut the session's edits have: the item plays this much less than the
// stems hold, and seeks in it stay within that.
constexpr int kCutSeconds = 2;

int itemSeconds()
{
    return g_seconds - kCutSeconds;
}

constexpr int kFps = 60;
// What a preview in an editor window of its first size shows a 1080p take
// at, in pixels.
const QSize kPreviewShownSize(960, 540);
fs::path g_folder = "/tmp/norvella-player-bench-session-1s";

double now()
{
    return CompositionPlayer::hostSeconds();
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Pages of fresh memory the process has touched so far.
double minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

// The main thread waits in its event loop as the editor's does (a timer
// wakes it to look at the clock), leaving the processor to the player.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

void pumpUntil(double hostSeconds)
{
    waitUntil([hostSeconds] { return now() >= hostSeconds; }, int((hostSeconds - now()) * 1000) + 1000);
}

void pumpFor(double seconds)
{
    pumpUntil(now() + seconds);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size())) - 1));
    return values[index];
}

// --- The session --------------------------------------------------------------

// The recorded session the open benchmark uses too (written once), with
// every effect the preview draws switched on in its edits (written anew).
std::string makeSession()
{
    if (!fs::exists(g_folder / "edits.json"))
        std::fprintf(stderr, "writing the session into %s (once) ...\n", g_folder.c_str());
    if (std::string failed = RecordedSession::make(g_folder, g_seconds); !failed.empty())
        return failed;
    EditState edits = RecordedSession::styledEdits(g_seconds);
    CameraStyling camera;
    camera.backgroundMode = CameraBackgroundMode::blur;
    camera.shadowRadius = 12;
    edits.cameraStyling = camera;
    edits.zoomRanges = std::vector<ZoomRange> {};
    for (double start = 6; start + 4 <= g_seconds; start += 12) {
        ZoomRange zoom;
        zoom.id = Uuid::random();
        zoom.sourceStart = start;
        zoom.sourceEnd = start + 4;
        zoom.scale = 1.8;
        edits.zoomRanges->push_back(zoom);
    }
    edits.subtitles = std::vector<Subtitle> {};
    for (int i = 0; i < g_seconds / 2; ++i) {
        Subtitle subtitle;
        subtitle.id = Uuid::random();
        subtitle.sourceStart = i * 2.0;
        subtitle.sourceEnd = i * 2.0 + 1.8;
        subtitle.text = "Here the subtitle of second " + std::to_string(i * 2) + " says what was said";
        edits.subtitles->push_back(subtitle);
    }
    edits.keystrokeOverlayEnabled = true;
    const double cut = std::floor(0.3 * g_seconds);
    edits.regions = { TimeRegion { Uuid::random(), 0, cut },
        TimeRegion { Uuid::random(), cut + kCutSeconds, double(g_seconds) } };
    if (!SessionLoader::saveEditState(edits, g_folder))
        return "edits.json was not written";
    return "";
}

struct Built {
    std::shared_ptr<PlayerItem> item;
    std::shared_ptr<ZoomClickCompositorConfig> config;
};

std::optional<SessionInfo> g_session;

std::optional<Built> build(std::shared_ptr<ZoomClickCompositorConfig> config = nullptr)
{
    CompositionBuilder::BuildOptions options; // as the timeline player builds its preview
    options.renderEditOverlays = true;
    CompositionBuilder::BuildContext context;
    context.config = std::move(config);
    auto result = CompositionBuilder::build(*g_session, options, context);
    if (!result) {
        std::fprintf(stderr, "build failed: %s\n", result.error().localizedDescription().c_str());
        return std::nullopt;
    }
    AudioMix mix;
    if (result->systemAudioTrackID)
        mix.inputParameters.emplace_back(*result->systemAudioTrackID);
    if (result->micTrackID)
        mix.inputParameters.emplace_back(*result->micTrackID);
    return Built { std::make_shared<PlayerItem>(result->composition, result->videoComposition, std::move(mix)),
        result->config };
}

// A player as the editor has one: sound into a null sink when a daemon
// answers, its surface, the session's item, the first frame shown.
struct Rig {
    std::unique_ptr<PrivateNullSink> sink;
    std::unique_ptr<CompositionPlayer> player;
    std::unique_ptr<PlayerSurface> surface;
    Built built;
    double firstPictureSeconds = 0; // from the item's replacing to its first frame shown

    explicit Rig(bool withSound)
    {
        if (withSound) {
            sink = std::make_unique<PrivateNullSink>("norvella_player_bench");
            if (!sink->valid())
                sink.reset();
        }
        if (sink)
            player = std::make_unique<CompositionPlayer>(
                [name = sink->name()] { return std::make_unique<PulseAudioPlaybackOutput>(name); });
        else
            player = std::make_unique<CompositionPlayer>();
        player->waitForAudioOutput(5);
        surface = std::make_unique<PlayerSurface>(player.get());
        built = *build();
        const double start = now();
        player->replaceCurrentItem(built.item);
        waitUntil([&] { return surface->presentedFrameCount() > 0; }, 20000);
        firstPictureSeconds = now() - start;
    }
    ~Rig()
    {
        surface.reset();
        player.reset();
    }

    // Seconds from seek() to its completion; false when it did not finish.
    double seek(const MediaTime& t, bool* finished = nullptr)
    {
        bool done = false, ok = false;
        const double start = now();
        player->seek(t, [&](bool f) {
            done = true;
            ok = f;
        });
        waitUntil([&] { return done; }, 20000);
        if (finished)
            *finished = ok;
        return now() - start;
    }
};

// --- Benchmarks ---------------------------------------------------------------

void BM_SeekToRandomExactFrame(benchmark::State& state)
{
    Rig rig(false);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> frame(0, itemSeconds() * kFps - 1);
    for (auto _ : state) {
        std::vector<double> ms;
        int wrong = 0;
        for (int k = 0; k < 80; ++k) {
            const MediaTime target(frame(random), kFps);
            bool finished = false;
            ms.push_back(rig.seek(target, &finished) * 1000);
            wrong += finished && rig.surface->frameTime() == target ? 0 : 1;
        }
        state.SetIterationTime(percentile(ms, 0.5) / 1000);
        state.counters["median_ms"] = percentile(ms, 0.5);
        state.counters["p95_ms"] = percentile(ms, 0.95);
        state.counters["max_ms"] = percentile(ms, 1.0);
        state.counters["not_exact"] = wrong;
    }
}
BENCHMARK(BM_SeekToRandomExactFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The first seeks after opening, each to a random place, a moment apart
// as a person clicks. A seek's cost follows how far its frame lies from the
// key frame before it (the stems have one a second), so a player's three
// seeks land equally far into their key-frame intervals, and the first is
// compared with the later ones at the same cost.
void BM_FirstSeekAfterOpening(benchmark::State& state)
{
    std::mt19937 random(5);
    // Whole seconds whose key-frame interval lies inside the item.
    std::uniform_int_distribution<int> second(1, itemSeconds() - 1);
    std::uniform_int_distribution<int> intoInterval(0, kFps - 1);
    for (auto _ : state) {
        std::vector<double> ms[3], faults[3], first;
        int wrong = 0;
        for (int k = 0; k < 12; ++k) {
            Rig rig(false);
            first.push_back(rig.firstPictureSeconds * 1000);
            const int into = intoInterval(random);
            for (int i = 0; i < 3; ++i) {
                pumpFor(0.3);
                const MediaTime target(second(random) * kFps + into, kFps);
                bool finished = false;
                const double faulted = minorFaults();
                ms[i].push_back(rig.seek(target, &finished) * 1000);
                faults[i].push_back(minorFaults() - faulted);
                wrong += finished && rig.surface->frameTime() == target ? 0 : 1;
            }
        }
        state.SetIterationTime(percentile(ms[0], 0.5) / 1000);
        for (int i = 0; i < 3; ++i) {
            const std::string name = "seek" + std::to_string(i + 1);
            state.counters[name + "_median_ms"] = percentile(ms[i], 0.5);
            state.counters[name + "_max_ms"] = percentile(ms[i], 1.0);
            // Fresh memory the seek touched (pages): what a first seek pays for.
            state.counters[name + "_page_faults"] = percentile(faults[i], 0.5);
        }
        state.counters["first_picture_ms"] = percentile(first, 0.5);
        state.counters["not_exact"] = wrong;
    }
}
BENCHMARK(BM_FirstSeekAfterOpening)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The first frame of each stem as the player decodes it for an item just
// opened: the stem opened (its probe, as the editor's loading does), then
// its first frame asked of a fresh frame source (the reader opened and the
// frame decoded), then the frame after it (what a step or play asks next).
// Medians of 5, each on a fresh source.
void BM_FirstFrameDecode(benchmark::State& state)
{
    const char* names[] = { "screen", "camera" };
    for (auto _ : state) {
        double total = 0;
        for (const char* name : names) {
            std::vector<double> probe, first, next;
            for (int k = 0; k < 5; ++k) {
                const double start = now();
                auto asset = MediaAsset::open((g_folder / (std::string(name) + ".mov")).string());
                if (!asset) {
                    state.SkipWithError("a stem did not open");
                    return;
                }
                const double probed = now();
                PlayerFrameSource::Counters counters;
                PlayerFrameSource source(CompositionPlayer::kDefaultFrameCacheBytes, counters);
                const int track = (*asset)->firstTrack(MediaType::Video)->trackID;
                auto frame = source.frameAt(*asset, track, MediaTime::zero());
                const double decoded = now();
                const double rate = (*asset)->firstTrack(MediaType::Video)->nominalFrameRate;
                auto after = source.frameAt(*asset, track, MediaTime::fromSeconds(1.0 / (rate > 0 ? rate : 60), 6000));
                const double stepped = now();
                if (!frame || !after || frame->isNull() || after->isNull()) {
                    state.SkipWithError("a first frame did not decode");
                    return;
                }
                probe.push_back((probed - start) * 1000);
                first.push_back((decoded - probed) * 1000);
                next.push_back((stepped - decoded) * 1000);
            }
            state.counters[std::string(name) + "_probe_ms"] = percentile(probe, 0.5);
            state.counters[std::string(name) + "_first_ms"] = percentile(first, 0.5);
            state.counters[std::string(name) + "_next_ms"] = percentile(next, 0.5);
            total += percentile(first, 0.5);
        }
        state.SetIterationTime(total / 1000);
    }
}
BENCHMARK(BM_FirstFrameDecode)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SeekParts(benchmark::State& state)
{
    const char* names[] = { "screen", "camera", "camera_mask" };
    std::vector<std::unique_ptr<MediaReader>> readers;
    for (const char* name : names) {
        auto asset = MediaAsset::open((g_folder / (std::string(name) + ".mov")).string());
        if (!asset) {
            state.SkipWithError("a stem did not open");
            return;
        }
        auto reader = MediaReader::openVideo(
            *asset, (*asset)->firstTrack(MediaType::Video)->trackID, VideoReadSettings { .favourSeeks = true });
        if (!reader) {
            state.SkipWithError("a stem's reader did not open");
            return;
        }
        readers.push_back(std::move(*reader));
    }
    // The seek benchmark's frames.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> frame(0, (g_seconds - 1) * kFps);
    for (auto _ : state) {
        std::vector<std::vector<double>> alone(readers.size()), convert(readers.size());
        std::vector<double> together;
        for (int k = 0; k < 80; ++k) {
            const MediaTime target(frame(random), kFps);
            // Each alone, then all three at once on threads of their own.
            for (std::size_t i = 0; i < readers.size(); ++i) {
                std::optional<DecodedPicture> passed;
                readers[i]->setPassedPictureSink(
                    target - MediaTime(1, 2), [&](DecodedPicture picture) { passed = std::move(picture); });
                const double start = now();
                readers[i]->seek(target);
                readers[i]->nextVideoFrame(target);
                alone[i].push_back((now() - start) * 1000);
                readers[i]->setPassedPictureSink(MediaTime::zero(), {});
                if (passed) {
                    const double converting = now();
                    readers[i]->convert(*passed);
                    convert[i].push_back((now() - converting) * 1000);
                }
            }
            const double start = now();
            std::vector<std::thread> threads;
            for (auto& reader : readers)
                threads.emplace_back([&reader, target] {
                    reader->seek(target);
                    reader->nextVideoFrame(target);
                });
            for (auto& thread : threads)
                thread.join();
            together.push_back((now() - start) * 1000);
        }
        state.SetIterationTime(percentile(together, 0.5) / 1000);
        state.counters["stems_side_by_side_median_ms"] = percentile(together, 0.5);
        state.counters["stems_side_by_side_p95_ms"] = percentile(together, 0.95);
        for (std::size_t i = 0; i < readers.size(); ++i) {
            state.counters[std::string(names[i]) + "_median_ms"] = percentile(alone[i], 0.5);
            state.counters[std::string(names[i]) + "_convert_ms"] = percentile(convert[i], 0.5);
        }
    }
}
BENCHMARK(BM_SeekParts)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A dragged playhead: 60 seek requests a second for 5 s, sweeping `span`
// seconds of timeline from `from`; when the last request's seek finished.
struct Sweep {
    double start = 0;
    double stopped = 0; // the last request sent
    MediaTime last;
    bool lastDone = false;
    double lastDoneAt = 0;

    void run(CompositionPlayer& player, double from, double span)
    {
        start = now();
        for (int k = 0; k < 5 * 60; ++k) {
            pumpUntil(start + k / 60.0);
            // A pointer's positions are not frame times.
            last = MediaTime::fromSeconds(from + span * k / 300.0 + 0.0037, 1'000'000'000);
            const bool isLast = k == 5 * 60 - 1;
            player.seek(last, [this, isLast](bool finished) {
                if (isLast && finished) {
                    lastDone = true;
                    lastDoneAt = now();
                }
            });
        }
        stopped = now();
    }
};

void BM_Scrub(benchmark::State& state)
{
    const double span = double(state.range(0)); // seconds of timeline swept in 5 s; back when negative
    const double from = span < 0 ? 2 - span : 2;
    Rig rig(false);
    for (auto _ : state) {
        rig.seek(MediaTime::fromSeconds(from, kFps));
        std::set<int64_t> shown;
        QObject context;
        QObject::connect(rig.surface.get(), &PlayerSurface::frameChanged, &context,
            [&](const MediaTime& t) { shown.insert(t.convertScale(6000).value()); });
        const auto before = rig.player->statistics();
        Sweep sweep;
        sweep.run(*rig.player, from, span);
        const std::size_t duringScrub = shown.size();
        waitUntil([&] { return sweep.lastDone; }, 20000);
        state.SetIterationTime(sweep.lastDoneAt - sweep.stopped);
        state.counters["frames_per_s"] = double(duringScrub) / (sweep.stopped - sweep.start);
        state.counters["last_frame_ms"] = (sweep.lastDoneAt - sweep.stopped) * 1000;
        state.counters["last_exact"] = rig.surface->frameTime() == sweep.last ? 1 : 0;
        const auto after = rig.player->statistics();
        state.counters["decoded"] = double(after.decodedFrames - before.decodedFrames);
        state.counters["composed"] = double(after.composedFrames - before.composedFrames);
        state.counters["decoder_seeks"] = double(after.decoderSeeks - before.decoderSeeks);
    }
}
BENCHMARK(BM_Scrub)->Arg(10)->Arg(30)->Arg(-10)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScrubDrag(benchmark::State& state)
{
    const double from = 0.05 * g_seconds;
    const double span = 0.4 * g_seconds;
    Rig rig(false);
    // The editor's preview shows the take smaller than its render size.
    rig.surface->setShownSize(kPreviewShownSize);
    for (auto _ : state) {
        rig.seek(MediaTime::fromSeconds(from, kFps));
        pumpFor(0.3);
        int64_t pictures = 0;
        // A view repaints at most once a display refresh (60 Hz): pictures
        // that come within one refresh of each other are seen as one.
        std::set<int64_t> refreshes;
        const double dragStart = now();
        QObject context;
        QObject::connect(rig.surface.get(), &PlayerSurface::frameChanged, &context, [&](const MediaTime&) {
            ++pictures;
            refreshes.insert(int64_t(std::floor((now() - dragStart) * 60)));
        });
        const auto before = rig.player->statistics();
        const double faults = minorFaults();
        const double cpu = cpuSeconds();
        Sweep sweep;
        sweep.run(*rig.player, from, span);
        const int64_t duringDrag = pictures;
        const std::size_t seen = refreshes.size();
        const double cpuUsed = cpuSeconds() - cpu;
        const auto during = rig.player->statistics();
        const double faulted = minorFaults() - faults;
        waitUntil([&] { return sweep.lastDone; }, 20000);
        const double dragged = sweep.stopped - sweep.start;
        state.SetIterationTime(sweep.lastDoneAt - sweep.stopped);
        state.counters["pictures_per_s"] = double(duringDrag) / dragged;
        state.counters["seen_per_s"] = double(seen) / dragged;
        // Processor time of all the process's threads per picture: what
        // sets the pace once other work shares the machine.
        state.counters["cpu_ms_per_picture"] = cpuUsed * 1000 / double(std::max<int64_t>(duringDrag, 1));
        state.counters["near_per_s"] = double(during.nearFramesShown - before.nearFramesShown) / dragged;
        state.counters["last_frame_ms"] = (sweep.lastDoneAt - sweep.stopped) * 1000;
        state.counters["last_exact"] = rig.surface->frameTime() == sweep.last ? 1 : 0;
        const auto after = rig.player->statistics();
        state.counters["decoded"] = double(after.decodedFrames - before.decodedFrames);
        state.counters["decoder_seeks"] = double(after.decoderSeeks - before.decoderSeeks);
        state.counters["page_faults_per_picture"] = faulted / double(std::max<int64_t>(duringDrag, 1));
    }
}
BENCHMARK(BM_ScrubDrag)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PlayAtFirstFrame(benchmark::State& state)
{
    const double delay = double(state.range(0)) / 1000;
    for (auto _ : state) {
        std::vector<double> moving, gaps;
        for (int k = 0; k < 8; ++k) {
            Rig rig(true);
            const MediaTime first = rig.surface->frameTime();
            // Host seconds of each frame shown while playing, from the
            // first that is not the item's first frame on.
            std::vector<double> shown;
            bool playing = false;
            QObject context;
            QObject::connect(rig.surface.get(), &PlayerSurface::frameChanged, &context, [&](const MediaTime& t) {
                if (playing && (t != first || !shown.empty()))
                    shown.push_back(now());
            });
            if (delay > 0)
                pumpFor(delay);
            const double pressed = now();
            playing = true;
            rig.player->play();
            waitUntil([&] { return !shown.empty() && now() - shown.front() >= 1; }, 20000);
            rig.player->pause();
            if (shown.empty()) {
                state.SkipWithError("nothing moved");
                return;
            }
            moving.push_back((shown.front() - pressed) * 1000);
            double gap = 0;
            for (std::size_t i = 1; i < shown.size() && shown[i] - shown.front() <= 1; ++i)
                gap = std::max(gap, shown[i] - shown[i - 1]);
            gaps.push_back(gap * 1000);
        }
        state.SetIterationTime(percentile(moving, 0.5) / 1000);
        state.counters["first_moving_ms"] = percentile(moving, 0.5);
        state.counters["first_moving_max_ms"] = percentile(moving, 1.0);
        state.counters["largest_gap_ms"] = percentile(gaps, 0.5);
        state.counters["largest_gap_max_ms"] = percentile(gaps, 1.0);
    }
}
BENCHMARK(BM_PlayAtFirstFrame)
    ->Arg(0)
    ->Arg(80)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_SustainedPreview(benchmark::State& state)
{
    Rig rig(true);
    for (auto _ : state) {
        rig.seek(MediaTime(2, 1));
        pumpFor(0.3);
        std::vector<std::pair<double, double>> shown; // (host, item seconds)
        QObject context;
        QObject::connect(rig.surface.get(), &PlayerSurface::frameChanged, &context,
            [&](const MediaTime& t) { shown.emplace_back(now(), t.seconds()); });
        const auto before = rig.player->statistics();
        const double cpu = cpuSeconds();
        const double start = now();
        rig.player->play();
        pumpFor(30);
        rig.player->pause();
        const double wall = now() - start;
        const double used = cpuSeconds() - cpu;
        const auto after = rig.player->statistics();
        // Late: shown more than one frame after the clock reached its time,
        // the clock taken from the first frames (the sound's start delay
        // aside): the item time runs at rate 1 from the median offset.
        std::vector<double> offsets;
        for (std::size_t i = 0; i < std::min<std::size_t>(shown.size(), 60); ++i)
            offsets.push_back(shown[i].first - shown[i].second);
        const double offset = percentile(offsets, 0.5);
        int late = 0;
        double largestGap = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            late += shown[i].first - shown[i].second - offset > 1.0 / kFps ? 1 : 0;
            if (i > 0)
                largestGap = std::max(largestGap, shown[i].second - shown[i - 1].second);
        }
        state.SetIterationTime(wall);
        state.counters["fps"] = double(shown.size()) / wall;
        state.counters["late_frames"] = late;
        state.counters["player_late"] = double(after.lateFrames - before.lateFrames);
        state.counters["largest_gap_ms"] = largestGap * 1000;
        state.counters["cpu_s_per_s"] = used / wall;
        state.counters["sound"] = rig.sink ? 1 : 0;
    }
}
BENCHMARK(BM_SustainedPreview)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The work of one preview frame without the clock's waits: paused, each
// next frame in turn (300 of them) until it is on the surface, its decoding
// and drawing no longer overlapping. Processor milliseconds per frame (all
// threads of the process), the most steady figure on a busy machine; times
// 60 it is the processor seconds a second of 60 fps preview needs.
void BM_FrameStep(benchmark::State& state)
{
    Rig rig(false);
    const MediaTime start(10 * kFps, kFps);
    for (auto _ : state) {
        rig.seek(start);
        constexpr int kFrames = 300;
        std::vector<double> ms;
        const double cpu = cpuSeconds();
        for (int k = 1; k <= kFrames; ++k)
            ms.push_back(rig.seek(start + MediaTime(k, kFps)) * 1000);
        const double used = cpuSeconds() - cpu;
        state.SetIterationTime(percentile(ms, 0.5) / 1000);
        state.counters["median_ms"] = percentile(ms, 0.5);
        state.counters["p95_ms"] = percentile(ms, 0.95);
        state.counters["cpu_ms_per_frame"] = used * 1000 / kFrames;
    }
}
BENCHMARK(BM_FrameStep)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PausedRedraw(benchmark::State& state)
{
    const bool rebuilt = state.range(0) != 0;
    Rig rig(false);
    rig.seek(MediaTime(12 * kFps + 17, kFps));
    std::vector<double> ms, buildMs;
    double radius = 14;
    for (auto _ : state) {
        radius = radius == 14 ? 20 : 14;
        if (rebuilt) {
            const double start = now();
            auto made = build(rig.built.config);
            buildMs.push_back((now() - start) * 1000);
            const double redraw = now();
            rig.player->replaceCurrentItem(made->item);
            bool done = false;
            rig.player->seek(MediaTime(12 * kFps + 17, kFps) + MediaTime(1, 6000), [&](bool) { done = true; });
            waitUntil([&] { return done; }, 20000);
            ms.push_back((now() - redraw) * 1000);
        } else {
            rig.built.config->lock()->screenCornerRadius = radius;
            ms.push_back(rig.seek(rig.player->currentTime() + MediaTime(1, 6000)) * 1000);
        }
        state.SetIterationTime(ms.back() / 1000);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p95_ms"] = percentile(ms, 0.95);
    if (!buildMs.empty())
        state.counters["build_ms"] = percentile(buildMs, 0.5);
    state.counters["decoded"] = double(rig.player->statistics().decodedFrames);
}
BENCHMARK(BM_PausedRedraw)->Arg(0)->Arg(1)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Not Google Benchmark's: taken out of the arguments.
        if (arg.starts_with("--session=")) {
            g_folder = std::string(arg.substr(std::strlen("--session=")));
        } else if (arg.starts_with("--seconds=")) {
            g_seconds = std::max(10, std::atoi(argv[i] + std::strlen("--seconds=")));
            if (g_seconds != 40)
                g_folder = "/tmp/norvella-player-bench-session-1s-" + std::to_string(g_seconds) + "s";
        } else {
            continue;
        }
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        --i;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (const std::string failed = makeSession(); !failed.empty()) {
        std::fprintf(stderr, "the session could not be written: %s\n", failed.c_str());
        return 1;
    }
    std::printf("session %s\n", g_folder.c_str());
    auto loaded = SessionLoader().loadSession(g_folder);
    if (!loaded) {
        std::fprintf(stderr, "the session could not be opened\n");
        return 1;
    }
    g_session = loaded->sessionInfo;
    std::printf("load %s\n",
        [] {
            std::ifstream in("/proc/loadavg");
            std::string line;
            std::getline(in, line);
            return line;
        }()
            .c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
