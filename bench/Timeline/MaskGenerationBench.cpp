// Camera mask generation in frames per second: the generator (decode, shrink,
// segment, encode) over a 30 s 720p stem of the fake camera's moving pattern,
// beside the OpenCV segmenter alone on the same shrunk pictures, decoded
// beforehand. Their ratio is the generator's overhead over segmentation.
#include <chrono>
#include <thread>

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

void BM_GenerateMask(benchmark::State& state)
{
    const QString& camera = cameraStem();
    if (camera.isEmpty()) {
        state.SkipWithError("cannot write the camera stem");
        return;
    }
    QTemporaryDir out;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto segmenter = OpenCvPersonSegmenter::create();
        if (!segmenter) {
            state.SkipWithError("face cascade not found");
            return;
        }
        SegmentationMaskGenerator generator(std::move(segmenter));
        const auto result = generator.generate(camera, out.filePath("camera_mask.mov"));
        if (!result) {
            state.SkipWithError(qPrintable(localizedDescription(result.error())));
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double n = double(kFrames) * double(state.iterations());
    state.counters["fps"] = n / seconds;
    state.counters["ms_per_frame"] = seconds * 1000 / n;
}
BENCHMARK(BM_GenerateMask)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_SegmenterAlone(benchmark::State& state)
{
    const QString& camera = cameraStem();
    auto asset = camera.isEmpty() ? nullptr : MediaAsset::open(camera.toStdString()).value_or(nullptr);
    if (!asset) {
        state.SkipWithError("cannot open the camera stem");
        return;
    }
    const CameraMaskFrames::Size mask = CameraMaskFrames::maskSize(kWidth, kHeight);
    std::vector<std::vector<uint8_t>> pictures;
    auto reader = MediaReader::openVideo(asset, asset->firstTrack(MediaType::Video)->trackID);
    while (reader) {
        std::optional<VideoFrame> frame = (*reader)->nextVideoFrame();
        if (!frame)
            break;
        std::vector<uint8_t> shrunk(size_t(mask.width) * mask.height * 4);
        CameraMaskFrames::downscaleBgra(frame->image.data(), frame->image.width(), frame->image.height(),
            frame->image.bytesPerRow(), shrunk.data(), mask.width, mask.height, mask.width * 4);
        pictures.push_back(std::move(shrunk));
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto segmenter = OpenCvPersonSegmenter::create();
        if (!segmenter) {
            state.SkipWithError("face cascade not found");
            return;
        }
        for (const auto& picture : pictures)
            benchmark::DoNotOptimize(segmenter->segment(picture.data(), mask.width, mask.height, mask.width * 4));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double n = double(pictures.size()) * double(state.iterations());
    state.counters["fps"] = n / seconds;
    state.counters["ms_per_frame"] = seconds * 1000 / n;
}
BENCHMARK(BM_SegmenterAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
