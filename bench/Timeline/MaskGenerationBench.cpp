// Camera mask generation in frames per second: the generator (decode, shrink,
// segment, encode) over a 30 s 720p stem of the fake camera's moving pattern,
// beside the OpenCV segmenter alone on the same shrunk pictures, decoded
// beforehand. Their ratio is the generator's overhead over segmentation.
//
// The two runs take turns, segmenter first, for `rounds` rounds (the
// argument), so a load that comes and goes on a shared machine falls on both
// alike; each is timed from making its segmenter to its last picture, by the
// wall clock and by the processor time of the whole process (every thread:
// the decoder, OpenCV's and the encoder's). Counters: frames per second and
// milliseconds per frame of each, and both ratios (generator / segmenter).
#include <chrono>
#include <ctime>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"
#include "Platform/Camera/SegmentationMaskGenerator.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaReader.h"
#include "Platform/Media/MediaWriter.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 30 * 30;

// The fake camera's 30 s at 30 fps, written once per process.
const QString& cameraStem()
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString file = dir.filePath("camera.mov");
    auto writer = MediaWriter::create(file.toStdString(), MediaFileType::QuickTimeMovie);
    if (!writer)
        return path;
    VideoEncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.averageBitRate = 6'000'000;
    auto input = (*writer)->addVideoInput(settings);
    if (!input || !(*writer)->startWriting())
        return path;
    (*input)->setExpectsMediaDataInRealTime(false);
    (*writer)->startSession(MediaTime::zero());
    for (int i = 0; i < kFrames; ++i) {
        PixelBuffer frame = PixelBuffer::create(kWidth, kHeight);
        FakeCameraBackend::drawPattern(i, kWidth, kHeight, frame.bytesPerRow(), frame.data());
        while (!(*input)->isReadyForMoreMediaData())
            (*input)->waitUntilReadyForMoreMediaData(1.0);
        (*input)->appendPixelBuffer(frame, MediaTime(i, 30));
    }
    (*input)->markAsFinished();
    (*writer)->finishWriting();
    (*writer)->waitUntilFinished();
    if ((*writer)->status() == MediaWriterStatus::Completed)
        path = file;
    return path;
}

// The stem's frames shrunk to the mask size, as the generator shrinks them.
std::vector<std::vector<uint8_t>> shrunkPictures(const QString& camera)
{
    std::vector<std::vector<uint8_t>> pictures;
    auto asset = MediaAsset::open(camera.toStdString());
    if (!asset)
        return pictures;
    const CameraMaskFrames::Size mask = CameraMaskFrames::maskSize(kWidth, kHeight);
    auto reader = MediaReader::openVideo(*asset, (*asset)->firstTrack(MediaType::Video)->trackID);
    while (reader) {
        std::optional<VideoFrame> frame = (*reader)->nextVideoFrame();
        if (!frame)
            break;
        std::vector<uint8_t> shrunk(size_t(mask.width) * mask.height * 4);
        CameraMaskFrames::downscaleBgra(frame->image.data(), frame->image.width(), frame->image.height(),
            frame->image.bytesPerRow(), shrunk.data(), mask.width, mask.height, mask.width * 4);
        pictures.push_back(std::move(shrunk));
    }
    return pictures;
}

struct Cost {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    Cost& operator+=(const Cost& other)
    {
        wallSeconds += other.wallSeconds;
        cpuSeconds += other.cpuSeconds;
        return *this;
    }
};

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <typename Work> Cost measure(Work&& work)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    work();
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
        processCpuSeconds() - cpuStart };
}

// One whole run of the generator, with a segmenter of its own.
void generateMask(benchmark::State& state, const QString& camera, const QTemporaryDir& out)
{
    auto segmenter = OpenCvPersonSegmenter::create();
    if (!segmenter) {
        state.SkipWithError("face cascade not found");
        return;
    }
    SegmentationMaskGenerator generator(std::move(segmenter));
    const auto result = generator.generate(camera, out.filePath("camera_mask.mov"));
    if (!result)
        state.SkipWithError(qPrintable(localizedDescription(result.error())));
}

void BM_MaskGenerationBesideSegmenter(benchmark::State& state)
{
    const QString& camera = cameraStem();
    if (camera.isEmpty()) {
        state.SkipWithError("cannot write the camera stem");
        return;
    }
    const std::vector<std::vector<uint8_t>> pictures = shrunkPictures(camera);
    if (pictures.size() != size_t(kFrames)) {
        state.SkipWithError("cannot decode the camera stem");
        return;
    }
    const CameraMaskFrames::Size mask = CameraMaskFrames::maskSize(kWidth, kHeight);
    QTemporaryDir out;
    const int rounds = int(state.range(0));
    Cost generator, segmenter;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            segmenter += measure([&] {
                auto alone = OpenCvPersonSegmenter::create();
                if (!alone) {
                    state.SkipWithError("face cascade not found");
                    return;
                }
                for (const auto& picture : pictures)
                    benchmark::DoNotOptimize(alone->segment(picture.data(), mask.width, mask.height, mask.width * 4));
            });
            generator += measure([&] { generateMask(state, camera, out); });
            if (state.error_occurred())
                return;
        }
    }
    const double frames = double(kFrames) * rounds * double(state.iterations());
    state.counters["generator_fps"] = frames / generator.wallSeconds;
    state.counters["segmenter_fps"] = frames / segmenter.wallSeconds;
    state.counters["generator_ms"] = generator.wallSeconds * 1000 / frames;
    state.counters["segmenter_ms"] = segmenter.wallSeconds * 1000 / frames;
    state.counters["generator_cpu_ms"] = generator.cpuSeconds * 1000 / frames;
    state.counters["segmenter_cpu_ms"] = segmenter.cpuSeconds * 1000 / frames;
    state.counters["ratio_wall"] = generator.wallSeconds / segmenter.wallSeconds;
    state.counters["ratio_cpu"] = generator.cpuSeconds / segmenter.cpuSeconds;
}
BENCHMARK(BM_MaskGenerationBesideSegmenter)
    ->Arg(3)
    ->ArgName("rounds")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The generator alone, for profiling: perf record -g --delay <ms past the
// stem's writing> build/bench/mask_generation_bench --benchmark_filter=Alone
void BM_MaskGenerationAlone(benchmark::State& state)
{
    const QString& camera = cameraStem();
    if (camera.isEmpty()) {
        state.SkipWithError("cannot write the camera stem");
        return;
    }
    QTemporaryDir out;
    Cost generator;
    for (auto _ : state) {
        generator += measure([&] { generateMask(state, camera, out); });
    }
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["generator_fps"] = frames / generator.wallSeconds;
    state.counters["generator_cpu_ms"] = generator.cpuSeconds * 1000 / frames;
}
BENCHMARK(BM_MaskGenerationAlone)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
