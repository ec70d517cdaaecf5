// Per-buffer and per-frame costs of the capture sources: microphone level
// metering, camera frame conversion at 1080p, and the person mask at the
// mask size (segmentation, shrinking and mask-frame conversion).
#include <cmath>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "Platform/Camera/CameraFrameConverter.h"
#include "Platform/Camera/CameraMaskFrames.h"
#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"
#include "Platform/Media/AudioSampleBuffer.h"
#include "Recording/Devices/MicLevelMeter.h"

namespace {

// The inputs are built before the timed loops, so a loop holds only the call under test and the
// use of its result, which keeps the optimizer from dropping the work. The sources are synthetic
// and the same from run to run. The two person benchmarks share one drawn picture: one runs the
// whole segmenter on it, the other starts from a given face rectangle. The BENCHMARK macros
// register the functions before main starts; main creates the application object first, then lets
// the library run them.
void BM_MicLevelRms(benchmark::State& state)
{
    // One microphone buffer: 1024 stereo frames.
    std::vector<float> samples(2048);
    // The sine peaks at 0.5, so the level being measured is near 0.5 / sqrt(2), about 0.35, and
    // not silence.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(double(i) * 0.13));
    const auto buffer = AudioSampleBuffer::fromFloat(samples, 48000, 2, MediaTime(1, 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(MicLevelMeter::rmsLevel(buffer));
    // One item is one whole buffer, so the reported items per second are buffers, not samples.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MicLevelRms);

void BM_MicLevelRmsInt16(benchmark::State& state)
{
    std::vector<int16_t> samples(2048);
    // 16000 of 32768 is about 0.49, close to the float benchmark's 0.5, so the two formats are
    // timed on nearly the same signal.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(16000 * std::sin(double(i) * 0.13));
    const auto buffer = AudioSampleBuffer::fromInt16(samples, 48000, 2, MediaTime(1, 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(MicLevelMeter::rmsLevel(buffer));
}
BENCHMARK(BM_MicLevelRmsInt16);

void BM_YuyvToBgra1080p(benchmark::State& state)
{
    const int w = 1920, h = 1080;
    // YUYV takes two bytes per pixel: 1920 x 1080 x 2 = 4,147,200 bytes, against four per pixel in
    // the BGRA output.
    std::vector<uint8_t> yuyv(size_t(w) * h * 2);
    // The cast wraps at 256 (i = 37 gives 259, stored as 3). As 7 is odd, each run of 256 bytes
    // holds every byte value once.
    for (size_t i = 0; i < yuyv.size(); ++i)
        yuyv[i] = uint8_t(i * 7);
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    // Built once outside the loop, so its construction isn't timed and the iterations share one
    // converter.
    CameraFrameConverter converter;
    for (auto _ : state) {
        auto ok = converter.convert(CameraPixelFormat::Yuyv, yuyv.data(), yuyv.size(), w, h, bgra.data(), w * 4);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_YuyvToBgra1080p)->Unit(benchmark::kMillisecond);

void BM_MjpegToBgra1080p(benchmark::State& state)
{
    const int w = 1920, h = 1080;
    // A camera-like picture: the fake camera's pattern, as a webcam's JPEG.
    QImage image(w, h, QImage::Format_RGB32);
    FakeCameraBackend::drawPattern(17, w, h, int(image.bytesPerLine()), image.bits());
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPG", 85);
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    CameraFrameConverter converter;
    // Taken only after the save: writing through the buffer grows the array and may move its
    // storage. Nothing changes the array afterwards, so the pointer stays valid for the loop.
    const auto* data = reinterpret_cast<const uint8_t*>(jpeg.constData());
    for (auto _ : state) {
        auto ok = converter.convert(CameraPixelFormat::Mjpeg, data, size_t(jpeg.size()), w, h, bgra.data(), w * 4);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_MjpegToBgra1080p)->Unit(benchmark::kMillisecond);

// A 480 x 270 picture with a drawn head and shoulders over a plain wall.
QImage maskSizedPicture()
{
    QImage picture(480, 270, QImage::Format_RGB32);
    picture.fill(QColor(180, 190, 200));
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 70, 110));
    // The shoulders reach y = 330 and are clipped at the picture's bottom edge, 270. The body,
    // head, brows, eyes, nose and mouth are all centred on x = 240.
    painter.drawEllipse(QRect(150, 170, 180, 160));
    // A face as a Haar cascade sees one: darker brows and eye band above
    // lighter cheeks, a lighter nose bridge, a dark mouth.
    painter.setBrush(QColor(215, 175, 150));
    painter.drawEllipse(QRect(195, 50, 90, 120));
    painter.setBrush(QColor(70, 50, 45));
    painter.drawRect(QRect(207, 88, 28, 6));
    painter.drawRect(QRect(245, 88, 28, 6));
    painter.setBrush(QColor(50, 35, 35));
    painter.drawEllipse(QRect(210, 98, 22, 12));
    painter.drawEllipse(QRect(248, 98, 22, 12));
    painter.setBrush(QColor(235, 200, 180));
    painter.drawRect(QRect(234, 96, 12, 34));
    painter.setBrush(QColor(120, 60, 60));
    painter.drawEllipse(QRect(222, 140, 36, 10));
    return picture;
}

void BM_SegmentationAtMaskSize(benchmark::State& state)
{
    auto segmenter = OpenCvPersonSegmenter::create();
    // SkipWithError only marks the run as failed; the return is what leaves the function.
    if (!segmenter) {
        state.SkipWithError("face cascade not found");
        return;
    }
    const QImage picture = maskSizedPicture();
    int found = 0;
    for (auto _ : state) {
        auto result = segmenter->segment(picture.constBits(), 480, 270, int(picture.bytesPerLine()));
        // Adds 1 only when there is a result and it is true; an empty result is not dereferenced
        // and adds 0.
        found += result && *result;
    }
    // The share of iterations that found a person: 1 when all did. At 0, the time above is that of
    // a picture without a detection.
    state.counters["withPerson"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_SegmentationAtMaskSize)->Unit(benchmark::kMillisecond);

// The refinement once a face is known (what a frame with a person costs on
// top of the detection above).
void BM_PersonEstimateAroundFace(benchmark::State& state)
{
    const QImage picture = maskSizedPicture();
    for (auto _ : state) {
        // The face rectangle, x 200 to 280 and y 60 to 160, lies within the bounds of the drawn
        // head. The call is static, so this runs even where the cascade is not found.
        auto mask = OpenCvPersonSegmenter::segmentAroundFace(
            picture.constBits(), 480, 270, int(picture.bytesPerLine()), 200, 60, 80, 100);
        benchmark::DoNotOptimize(mask);
    }
}
BENCHMARK(BM_PersonEstimateAroundFace)->Unit(benchmark::kMillisecond);

void BM_ShrinkCameraFrameToMask(benchmark::State& state)
{
    // Both sides shrink by 4 (1920 to 480, 1080 to 270), so one mask pixel stands for a 4 x 4
    // block of the frame.
    std::vector<uint8_t> frame(size_t(1920) * 1080 * 4, 100);
    std::vector<uint8_t> mask(size_t(480) * 270 * 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CameraMaskFrames::downscaleBgra(frame.data(), 1920, 1080, 1920 * 4, mask.data(), 480, 270, 480 * 4));
}
BENCHMARK(BM_ShrinkCameraFrameToMask)->Unit(benchmark::kMillisecond);

void BM_MaskToBgra(benchmark::State& state)
{
    std::vector<uint8_t> mask(size_t(480) * 270, 128);
    std::vector<uint8_t> out(size_t(480) * 270 * 4);
    for (auto _ : state) {
        // The mask has one byte per pixel, hence a stride of 480 against 1920 for the output. Both
        // are 480 x 270, so no scaling is asked for.
        CameraMaskFrames::maskToBgra(mask.data(), 480, 270, 480, out.data(), 480, 270, 480 * 4);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MaskToBgra)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the constructor below, which is where Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen"); // QImage's JPEG writer wants an application object
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
