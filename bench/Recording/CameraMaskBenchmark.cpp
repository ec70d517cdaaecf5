// Per-frame costs of the real-time camera mask: shrinking a camera frame to
// the mask size (the two exact-ratio camera sizes and one other), the face
// search over pictures with nobody in them (every mask frame of the recording
// benchmark), a picture with a drawn face (the search near the last face),
// and the mask and black frames.
#include <chrono>
#include <vector>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include "../../tests/Platform/Camera/DrawnPortrait.h"
#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"

namespace {

// The fake camera's picture of frame `index`, shrunk to the mask size.
std::vector<uint8_t> shrunkPattern(
    int cameraWidth, int cameraHeight, const CameraMaskFrames::Size& mask, int64_t index = 17)
{
    std::vector<uint8_t> frame(size_t(cameraWidth) * cameraHeight * 4);
    FakeCameraBackend::drawPattern(index, cameraWidth, cameraHeight, cameraWidth * 4, frame.data());
    std::vector<uint8_t> shrunk(size_t(mask.width) * mask.height * 4);
    CameraMaskFrames::downscaleBgra(frame.data(), cameraWidth, cameraHeight, cameraWidth * 4, shrunk.data(), mask.width,
        mask.height, mask.width * 4);
    return shrunk;
}

void BM_ShrinkCameraFrame(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const CameraMaskFrames::Size mask = CameraMaskFrames::maskSize(width, height);
    std::vector<uint8_t> frame(size_t(width) * height * 4);
    FakeCameraBackend::drawPattern(17, width, height, width * 4, frame.data());
    std::vector<uint8_t> shrunk(size_t(mask.width) * mask.height * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CameraMaskFrames::downscaleBgra(
            frame.data(), width, height, width * 4, shrunk.data(), mask.width, mask.height, mask.width * 4));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShrinkCameraFrame)
    ->Args({ 1920, 1080 })
    ->Args({ 1280, 720 })
    ->Args({ 640, 480 })
    ->Unit(benchmark::kMillisecond);

// The packaged face cascade; empty, and the benchmark skipped, when it is missing.
OpenCvPersonSegmenter::FaceDetector cascadeOrSkip(benchmark::State& state)
{
    OpenCvPersonSegmenter::FaceDetector cascade = OpenCvPersonSegmenter::cascadeFaceDetector();
    if (!cascade)
        state.SkipWithError("face cascade not found");
    return cascade;
}

// Nobody in front of the camera. /0: the fake camera's pictures one after
// another, its square moving (the recording benchmark's camera); /1: one
// picture over and over (an empty room); /2: as /0, but every search made
// over the whole picture (the cost of searching whole pictures only).
void BM_SegmentWithoutPerson(benchmark::State& state)
{
    const bool moving = state.range(0) != 1;
    const bool whole = state.range(0) == 2;
    const OpenCvPersonSegmenter::FaceDetector cascade = cascadeOrSkip(state);
    if (!cascade)
        return;
    int64_t searches = 0;
    auto segmenter
        = OpenCvPersonSegmenter::createWithDetector([&](const uint8_t* gray, int width, int height, int bytesPerRow,
                                                        const std::vector<OpenCvPersonSegmenter::FaceSearch>& call) {
              ++searches;
              if (whole)
                  return cascade(
                      gray, width, height, bytesPerRow, { OpenCvPersonSegmenter::wholePictureSearch(width, height) });
              return cascade(gray, width, height, bytesPerRow, call);
          });
    std::vector<std::vector<uint8_t>> pictures;
    for (int64_t index = 0; index < (moving ? 300 : 1); ++index)
        pictures.push_back(shrunkPattern(1920, 1080, { 480, 270 }, index));
    int found = 0;
    size_t next = 0;
    for (auto _ : state) {
        auto result = segmenter->segment(pictures[next].data(), 480, 270, 480 * 4);
        next = (next + 1) % pictures.size();
        found += result && *result;
    }
    state.counters["withPerson"] = double(found) / double(state.iterations());
    state.counters["searches"] = double(searches) / double(state.iterations());
}
BENCHMARK(BM_SegmentWithoutPerson)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Consecutive pictures of one person. /1: the face is searched near its
// last place; /0: the last face is forgotten before every picture, so the
// whole picture is searched. Both include the same estimate around the face
// (the person moves a little between pictures); searchMs is the face search's
// share per picture. /2: the person sits still, so the picture is unchanged
// and gets its last estimate again.
void BM_SegmentWithDrawnFace(benchmark::State& state)
{
    const bool tracked = state.range(0) != 0;
    const bool still = state.range(0) == 2;
    const OpenCvPersonSegmenter::FaceDetector cascade = cascadeOrSkip(state);
    if (!cascade)
        return;
    double searchSeconds = 0;
    const auto timedCascade = [&](const uint8_t* gray, int width, int height, int bytesPerRow,
                                  const std::vector<OpenCvPersonSegmenter::FaceSearch>& searches) {
        const auto start = std::chrono::steady_clock::now();
        auto faces = cascade(gray, width, height, bytesPerRow, searches);
        searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return faces;
    };
    auto segmenter = OpenCvPersonSegmenter::createWithDetector(timedCascade);
    const QImage pictures[2] = { drawnPortrait(), drawnPortrait(4) };
    const std::vector<uint8_t> nobody = shrunkPattern(1920, 1080, { 480, 270 });
    int found = 0;
    int index = 0;
    for (auto _ : state) {
        if (!tracked) {
            state.PauseTiming();
            const double before = searchSeconds;
            segmenter->segment(nobody.data(), 480, 270, 480 * 4);
            searchSeconds = before;
            state.ResumeTiming();
        }
        const QImage& picture = pictures[still ? 0 : (index++ % 2)];
        auto result = segmenter->segment(picture.constBits(), 480, 270, int(picture.bytesPerLine()));
        found += result && *result;
    }
    state.counters["withPerson"] = double(found) / double(state.iterations());
    state.counters["searchMs"] = searchSeconds * 1000 / double(state.iterations());
    state.counters["estimates"] = double(segmenter->estimatesMade()) / double(state.iterations());
}
BENCHMARK(BM_SegmentWithDrawnFace)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_MaskToBgra(benchmark::State& state)
{
    std::vector<uint8_t> mask(size_t(480) * 270, 128);
    std::vector<uint8_t> out(size_t(480) * 270 * 4);
    for (auto _ : state) {
        CameraMaskFrames::maskToBgra(mask.data(), 480, 270, 480, out.data(), 480, 270, 480 * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MaskToBgra)->Unit(benchmark::kMicrosecond);

void BM_BlackMaskFrame(benchmark::State& state)
{
    std::vector<uint8_t> out(size_t(480) * 270 * 4);
    for (auto _ : state) {
        CameraMaskFrames::fillBlackBgra(out.data(), 480, 270, 480 * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlackMaskFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
