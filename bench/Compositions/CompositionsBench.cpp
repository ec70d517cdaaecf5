// Composition reading on a 1080p60 session with a 720p30 camera and system
// audio, built by the CompositionBuilder (the fixture is written once, with
// the recorder's encoder settings, into a temporary folder):
//   - SequentialComposited: an export-style read of 60 fps composed frames
//     (decode both stems + composite) — frames per second;
//   - ForwardSourceFrames: the decode side alone at 60 requests per second,
//     with the decoder counters (a frame decoded once, one seek);
//   - SeekAndCompose: a still frame at a random time (seek + decode + compose);
//   - AudioMix: the mixed 48 kHz stereo of the session, plain and with a
//     2x "spectral" and "varispeed" speed range.
// The compositor is a CPU placement (screen copied 1:1, camera scaled nearest
// into a corner): a stand-in for the GPU compositor, so the compose share of
// the figures is a floor, not the real cost.
#include <cstring>
#include <filesystem>
#include <random>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "CompositionFixtures.h"
#include "Compositor/CompositionBuilder.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Platform/Media/CompositionReader.h"

namespace {

namespace fs = std::filesystem;
// Sets the length of the fixture and the times requested from it: 4 s give 240 screen frames and
// 120 camera frames.
constexpr double kSeconds = 4;

// Called by the reader once per composed frame. It takes the source frames out of the request by
// track ID and keeps no state of its own, so frames can be asked for in any order.
class PlacementCompositor final : public VideoCompositor {
public:
    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override
    {
        // The cast is not checked. It holds because the compositions rendered here come from
        // CompositionBuilder; another kind of instruction would be undefined behaviour.
        const auto& instruction = static_cast<const ZoomClickCompositorInstruction&>(*request.instruction);
        PixelBuffer out = request.renderContext->newPixelBuffer();
        PixelBuffer screen = request.sourceFrame(instruction.screenTrackID);
        const int w = out.width(), h = out.height();
        // A 1:1 copy needs equal sizes. It goes row by row, as the two buffers may pad their rows
        // differently. A missing or differently sized screen frame gives opaque black instead.
        if (screen && screen.width() == w && screen.height() == h) {
            for (int y = 0; y < h; ++y)
                std::memcpy(out.row(y), screen.row(y), size_t(w) * 4);
        } else {
            out.fill(0, 0, 0, 255);
        }
        if (instruction.cameraTrackID) {
            if (PixelBuffer camera = request.sourceFrame(*instruction.cameraTrackID)) {
                // A fifth of the output width, with the camera's aspect ratio kept. For a
                // 1920x1080 output and a 1280x720 camera that is 384x216, placed 20 pixels from
                // the right and bottom edges, at (1516, 844).
                const int cw = w / 5, ch = cw * camera.height() / camera.width();
                const int x0 = w - cw - 20, y0 = h - ch - 20;
                for (int y = 0; y < ch; ++y) {
                    // Nearest row by integer division: row 100 of 216 reads camera row 100 * 720 /
                    // 216 = 333. Columns work the same way, so column 3 of 384 reads column 10.
                    // The result stays below the camera's size because y < ch and x < cw.
                    const auto* src = reinterpret_cast<const uint32_t*>(camera.row(y * camera.height() / ch));
                    auto* dst = reinterpret_cast<uint32_t*>(out.row(y0 + y)) + x0;
                    for (int x = 0; x < cw; ++x)
                        dst[x] = src[x * camera.width() / cw];
                }
            }
        }
        return out;
    }
};

// Owns the temporary folder with the media files. The folder is deleted together with this object,
// so the session is usable only while the fixture lives.
struct Fixture {
    QTemporaryDir dir;
    SessionInfo session;
    Fixture()
    {
        const fs::path folder = dir.path().toStdString();
        const std::string a
            = fixtures::writeIndexedMovie((folder / "screen.mov").string(), 1920, 1080, 60, int(kSeconds * 60), true);
        const std::string b
            = fixtures::writeIndexedMovie((folder / "camera.mov").string(), 1280, 720, 30, int(kSeconds * 30), true);
        const std::string c = fixtures::writeSine((folder / "system_audio.m4a").string(), kSeconds, 440);
        // The writers return an empty string on success and an error text otherwise.
        if (!a.empty() || !b.empty() || !c.empty())
            std::fprintf(stderr, "fixture: %s %s %s\n", a.c_str(), b.c_str(), c.c_str());
        session.folderURL = folder;
        session.duration = kSeconds;
        // The builder is given the folder and these flags but no file names, so the names written
        // above must be the ones it looks for.
        session.hasScreen = session.hasCamera = session.hasSystemAudio = true;
        session.screenSize = { 1920, 1080 };
        session.editState = EditState::defaultState(kSeconds);
    }
    static Fixture& shared()
    {
        // Built on the first call and kept until the program ends. The benchmarks call shared()
        // before their timed loops, so encoding the files is never measured.
        static Fixture fixture;
        return fixture;
    }
    // Takes the session as an argument so that a benchmark can pass an edited copy. A failed build
    // aborts the program, since there would be nothing to measure.
    CompositionBuilder::CompositionResult build(const SessionInfo& s) const
    {
        auto result = CompositionBuilder::build(s, CompositionBuilder::BuildOptions {});
        if (!result) {
            std::fprintf(stderr, "build: %s\n", result.error().debugDescription().c_str());
            std::abort();
        }
        // A factory, not an instance: each call makes a new compositor, which its caller then
        // owns.
        result->videoComposition.customVideoCompositor = [] { return std::make_unique<PlacementCompositor>(); };
        return std::move(*result);
    }
};

void SequentialComposited(benchmark::State& state)
{
    const auto built = Fixture::shared().build(Fixture::shared().session);
    int64_t frames = 0;
    CompositionReader::Statistics stats;
    for (auto _ : state) {
        // A new reader for each pass, because reading runs to the end of the composition. Opening
        // the files is therefore part of the measured time.
        auto reader = *CompositionReader::create(built.composition, built.videoComposition);
        while (auto frame = reader->nextVideoFrame()) {
            benchmark::DoNotOptimize(frame->image.data());
            ++frames;
        }
        // Replaced on each pass, so the counters below describe the last read alone, while frames
        // adds up over all passes to give a rate.
        stats = reader->statistics();
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["decoded_per_read"] = double(stats.decodedVideoFrames);
    state.counters["seeks_per_read"] = double(stats.videoSeeks);
}
BENCHMARK(SequentialComposited)->Unit(benchmark::kMillisecond)->UseRealTime();

void ForwardSourceFrames(benchmark::State& state)
{
    const auto built = Fixture::shared().build(Fixture::shared().session);
    int64_t requests = 0;
    CompositionReader::Statistics stats;
    for (auto _ : state) {
        // Without a video composition there is nothing to compose with, which leaves decoding
        // alone.
        auto reader = *CompositionReader::create(built.composition);
        // 239 requests, from 0 to 238/60 s. The camera runs at 30 fps, so two requests in a row
        // usually fall on the same camera frame; the reuse counter shows how such repeats are
        // served.
        for (int k = 0; k < int(kSeconds * 60) - 1; ++k) {
            auto frames = reader->sourceFrames(MediaTime(k, 60));
            benchmark::DoNotOptimize(frames);
            ++requests;
        }
        stats = reader->statistics();
    }
    state.counters["requests_per_s"] = benchmark::Counter(double(requests), benchmark::Counter::kIsRate);
    state.counters["decoded_per_read"] = double(stats.decodedVideoFrames);
    state.counters["reused_per_read"] = double(stats.reusedVideoFrames);
    state.counters["seeks_per_read"] = double(stats.videoSeeks);
}
BENCHMARK(ForwardSourceFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void SeekAndCompose(benchmark::State& state)
{
    const auto built = Fixture::shared().build(Fixture::shared().session);
    // One reader serves all iterations, unlike in the sequential benchmarks, so opening the files
    // is not measured.
    auto reader = *CompositionReader::create(built.composition, built.videoComposition);
    // The fixed seed repeats the same series of seek times in each run, which keeps results
    // comparable.
    std::mt19937 random(7);
    // Stops 0.1 s before the end, so that a frame exists at each time: the last camera frame
    // starts at about 3.97 s.
    std::uniform_real_distribution<double> when(0, kSeconds - 0.1);
    for (auto _ : state) {
        // At 600 units per second a 60 fps frame is exactly 10 units and a 30 fps frame 20.
        auto frame = reader->composedFrame(MediaTime::fromSeconds(when(random), 600));
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(SeekAndCompose)->Unit(benchmark::kMillisecond)->UseRealTime();

void AudioMix(benchmark::State& state)
{
    // A copy, so the speed range does not leak into the shared fixture and the other benchmarks.
    SessionInfo s = Fixture::shared().session;
    if (state.range(0) > 0)
        s.editState.speedRanges = std::vector<SpeedRange> { { Uuid::random(), 1, 3, 2.0, true } };
    const auto built = Fixture::shared().build(s);
    ::AudioMix mix;
    // The track ID is read without a check; it is there because the fixture's session has system
    // audio.
    AudioMixInputParameters p(*built.systemAudioTrackID);
    // Argument 0 also gets the spectral setting, but it has no speed range to apply it to.
    p.setTimePitchAlgorithm(state.range(0) == 2 ? TimePitchAlgorithm::Varispeed : TimePitchAlgorithm::Spectral);
    mix.inputParameters.push_back(p);
    int64_t frames = 0;
    for (auto _ : state) {
        auto reader = *CompositionReader::create(built.composition, std::nullopt, mix);
        while (auto buffer = reader->nextAudioBuffer())
            frames += buffer->frameCount();
    }
    // Seconds of mixed audio per second of elapsed time. A pass giving 192,000 frames is 4 s of
    // sound; done in 0.1 s it counts as 40.
    state.counters["realtime_x"] = benchmark::Counter(double(frames) / 48000.0, benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 0 ? "plain" : state.range(0) == 1 ? "2x spectral" : "2x varispeed");
}
BENCHMARK(AudioMix)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
