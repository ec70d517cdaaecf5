// The preview player's speed on stems written at start-up:
//   - sustained preview frames per second at 1080p (60 fps screen, camera,
//     person mask, system audio and microphone), played in real time;
//   - seek-to-frame latency on a 60 fps long-GOP (x264 default, key frame
//     every 250 frames) 1080p screen stem, random targets;
//   - paused redraw latency after a styling change: a seek of 1/6000 s on the
//     same item, and the same after the item was replaced by a rebuilt one.
// The compositor here is a CPU stand-in (screen copy, camera blended through
// its mask into a corner), not the GPU compositor.
#include <chrono>
#include <cstring>
#include <random>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "CompositionFixtures.h"
#include "Platform/Media/CompositionPlayer.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/PlayerSurface.h"
#include "Platform/Media/VideoCompositionInstruction.h"
#include "PlayerTestSupport.h"

namespace {

constexpr int kSeconds = 8;

struct Stems {
    QTemporaryDir dir;
    std::string screen, camera, mask, systemAudio, mic;
};

Stems& stems()
{
    static Stems* s = [] {
        auto* s = new Stems;
        s->screen = s->dir.filePath("screen.mov").toStdString();
        s->camera = s->dir.filePath("camera.mov").toStdString();
        s->mask = s->dir.filePath("camera_mask.mov").toStdString();
        s->systemAudio = s->dir.filePath("system_audio.m4a").toStdString();
        s->mic = s->dir.filePath("mic.m4a").toStdString();
        const std::string failures = fixtures::writeIndexedMovie(s->screen, 1920, 1080, 60, 60 * kSeconds, true)
            + fixtures::writeIndexedMovie(s->camera, 1280, 720, 30, 30 * kSeconds, true)
            + fixtures::writeIndexedMovie(s->mask, 1280, 720, 30, 30 * kSeconds, true)
            + fixtures::writeSine(s->systemAudio, kSeconds, 440) + fixtures::writeSine(s->mic, kSeconds, 660);
        if (!failures.empty())
            std::fprintf(stderr, "fixture stems failed: %s\n", failures.c_str());
        return s;
    }();
    return *s;
}

// Screen copied whole; camera drawn into the bottom-right quarter through its
// mask (nearest neighbour), as much per-pixel work as a simple compositor does.
class BlendingCompositor final : public VideoCompositor {
public:
    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override
    {
        PixelBuffer out = request.renderContext->newPixelBuffer();
        const PixelBuffer screen = request.sourceFrame(1);
        const PixelBuffer camera = request.sourceFrame(2);
        const PixelBuffer mask = request.sourceFrame(3);
        for (int y = 0; y < out.height(); ++y)
            std::memcpy(out.row(y), screen.isNull() ? out.row(y) : screen.row(y), size_t(out.width()) * 4);
        if (camera.isNull() || mask.isNull())
            return out;
        const int w = out.width() / 4, h = out.height() / 4;
        for (int y = 0; y < h; ++y) {
            uint8_t* dst = out.row(out.height() - h + y) + (out.width() - w) * 4;
            const uint8_t* src = camera.row(y * camera.height() / h);
            const uint8_t* alpha = mask.row(y * mask.height() / h);
            for (int x = 0; x < w; ++x) {
                const int sx = x * camera.width() / w * 4;
                const int a = alpha[sx + 1];
                for (int c = 0; c < 3; ++c)
                    dst[x * 4 + c] = uint8_t((src[sx + c] * a + dst[x * 4 + c] * (255 - a)) / 255);
            }
        }
        return out;
    }
};

std::shared_ptr<PlayerItem> fullItem()
{
    Stems& s = stems();
    Composition composition;
    auto add = [&](const std::string& path, MediaType type) {
        auto asset = MediaAsset::open(path);
        const MediaTrack track = (*asset)->tracks(type).front();
        CompositionTrack* t = composition.addTrack(type);
        (void)t->insertTimeRange(
            MediaTimeRange(MediaTime::zero(), MediaTime(kSeconds, 1)), *asset, track.trackID, MediaTime::zero());
    };
    add(s.screen, MediaType::Video);
    add(s.camera, MediaType::Video);
    add(s.mask, MediaType::Video);
    add(s.systemAudio, MediaType::Audio);
    add(s.mic, MediaType::Audio);
    VideoComposition video;
    video.renderSize = QSizeF(1920, 1080);
    video.frameDuration = MediaTime(1, 60);
    auto instruction
        = std::make_shared<VideoCompositionInstruction>(MediaTimeRange(MediaTime::zero(), MediaTime(kSeconds, 1)));
    instruction->requiredSourceTrackIDs = { 1, 2, 3 };
    video.instructions.push_back(instruction);
    video.customVideoCompositor = [] { return std::make_unique<BlendingCompositor>(); };
    video.compositorConfig = std::make_shared<int>(0);
    AudioMix mix;
    mix.inputParameters.emplace_back(4);
    mix.inputParameters.emplace_back(5);
    return std::make_shared<PlayerItem>(std::move(composition), std::move(video), std::move(mix));
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Seconds from seek() to its completion.
double timedSeek(CompositionPlayer& player, const MediaTime& t)
{
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    player.seek(t, [&](bool) { done = true; });
    waitUntil([&] { return done; }, 10000);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SustainedPreview1080p(benchmark::State& state)
{
    // Silent output: the host clock times playback (the audio is still read
    // and mixed when a server answers; here the frame rate is what counts).
    CompositionPlayer player;
    PlayerSurface surface(&player);
    auto item = fullItem();
    player.replaceCurrentItem(item);
    waitUntil([&] { return surface.presentedFrameCount() > 0; }, 10000);
    for (auto _ : state) {
        const auto before = player.statistics();
        player.seek(MediaTime::zero());
        waitUntil([] { return false; }, 200);
        const auto start = std::chrono::steady_clock::now();
        const qint64 shown = surface.presentedFrameCount();
        player.play();
        waitUntil([] { return false; }, 5000);
        player.pause();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        state.counters["fps"] = double(surface.presentedFrameCount() - shown) / wall;
        state.counters["late"] = double(player.statistics().lateFrames - before.lateFrames);
    }
}
BENCHMARK(BM_SustainedPreview1080p)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_SeekToFrameLongGop60fps(benchmark::State& state)
{
    CompositionPlayer player;
    PlayerSurface surface(&player);
    player.replaceCurrentItem(makeItem(stems().screen, {}, 60, std::make_shared<CopyingCompositorStats>()));
    waitUntil([&] { return surface.presentedFrameCount() > 0; }, 10000);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> frame(0, 60 * kSeconds - 1);
    for (auto _ : state)
        state.SetIterationTime(timedSeek(player, MediaTime(frame(random), 60)));
}
BENCHMARK(BM_SeekToFrameLongGop60fps)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PausedRedrawAfterStylingChange(benchmark::State& state)
{
    const bool rebuilt = state.range(0) != 0;
    CompositionPlayer player;
    PlayerSurface surface(&player);
    auto stats = std::make_shared<CopyingCompositorStats>();
    player.replaceCurrentItem(makeItem(stems().screen, {}, 60, stats));
    waitUntil([&] { return surface.presentedFrameCount() > 0; }, 10000);
    timedSeek(player, MediaTime(317, 60));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (rebuilt) {
            // A styling change swaps in a rebuilt item, then seeks back.
            player.replaceCurrentItem(makeItem(stems().screen, {}, 60, stats));
        }
        bool done = false;
        player.seek(MediaTime(317, 60) + MediaTime(1, 6000), [&](bool) { done = true; });
        waitUntil([&] { return done; }, 10000);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["decoded"] = double(player.statistics().decodedFrames);
}
BENCHMARK(BM_PausedRedrawAfterStylingChange)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    stems();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
