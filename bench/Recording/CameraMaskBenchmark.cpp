// Per-frame costs of the real-time camera mask: shrinking a camera frame to
// the mask size (the two exact-ratio camera sizes and one other), the face
// search over a picture with nobody in it (every mask frame of the recording
// benchmark), a picture with a drawn face (the search near the last face),
// and the mask and black frames.
#include "Platform/Camera/FakeCameraBackend.h"
#include "Platform/Camera/OpenCvPersonSegmenter.h"
#include "Recording/CameraMaskFrames.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The fake camera's picture of frame `index`, shrunk to the mask size.
std::vector<uint8_t> shrunkPattern(int cameraWidth, int cameraHeight, const CameraMaskFrames::Size& mask)
{
    std::vector<uint8_t> frame(size_t(cameraWidth) * cameraHeight * 4);
    FakeCameraBackend::drawPattern(17, cameraWidth, cameraHeight, cameraWidth * 4, frame.data());
    std::vector<uint8_t> shrunk(size_t(mask.width) * mask.height * 4);
    CameraMaskFrames::downscaleBgra(frame.data(), cameraWidth, cameraHeight, cameraWidth * 4, shrunk.data(),
                                    mask.width, mask.height, mask.width * 4);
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
        benchmark::DoNotOptimize(CameraMaskFrames::downscaleBgra(frame.data(), width, height, width * 4,
                                                                 shrunk.data(), mask.width, mask.height,
                                                                 mask.width * 4));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShrinkCameraFrame)->Args({1920, 1080})->Args({1280, 720})->Args({640, 480})
    ->Unit(benchmark::kMillisecond);

void BM_SegmentWithoutPerson(benchmark::State& state)
{
    auto segmenter = OpenCvPersonSegmenter::create();
    if (!segmenter) {
        state.SkipWithError("face cascade not found");
        return;
    }
    const std::vector<uint8_t> picture = shrunkPattern(1920, 1080, {480, 270});
    int found = 0;
    for (auto _ : state) {
        auto result = segmenter->segment(picture.data(), 480, 270, 480 * 4);
        found += result && *result;
    }
    state.counters["withPerson"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_SegmentWithoutPerson)->Unit(benchmark::kMillisecond);

// A 480 x 270 picture of a drawn, softened head and shoulders over a plain
// wall, face centred `shift` pixels right of the middle: simple enough to
// draw, close enough to a face for the cascade to find one.
QImage drawnPortrait(int shift = 0)
{
    QImage picture(480, 270, QImage::Format_RGB32);
    picture.fill(QColor(180, 190, 200));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto ellipse = [&](double x, double y, double radiusX, double radiusY, QColor colour) {
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(240 + shift + x * 1.2, 110 + y * 1.2), radiusX * 1.2, radiusY * 1.2);
    };
    ellipse(0, 140, 90, 80, QColor(60, 70, 110));   // shoulders
    ellipse(0, 0, 45, 60, QColor(215, 175, 150));   // face
    ellipse(-18, -10, 10, 5, QColor(40, 40, 40));   // eyes
    ellipse(18, -10, 10, 5, QColor(40, 40, 40));
    ellipse(0, 15, 6, 4, QColor(160, 120, 100));    // nose
    ellipse(0, 35, 14, 4, QColor(130, 60, 60));     // mouth
    painter.end();
    // Soften the edges as a camera's optics would.
    return picture.scaled(120, 67, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(480, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// Consecutive pictures of one person. /1: the face is searched near its
// last place; /0: a new segmenter every time, so the whole picture is
// searched (both include the same estimate around the face).
void BM_SegmentWithDrawnFace(benchmark::State& state)
{
    const bool tracked = state.range(0) != 0;
    auto segmenter = OpenCvPersonSegmenter::create();
    if (!segmenter) {
        state.SkipWithError("face cascade not found");
        return;
    }
    const QImage picture = drawnPortrait();
    int found = 0;
    for (auto _ : state) {
        if (!tracked) {
            state.PauseTiming();
            segmenter = OpenCvPersonSegmenter::create();
            state.ResumeTiming();
        }
        auto result = segmenter->segment(picture.constBits(), 480, 270, int(picture.bytesPerLine()));
        found += result && *result;
    }
    state.counters["withPerson"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_SegmentWithDrawnFace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
