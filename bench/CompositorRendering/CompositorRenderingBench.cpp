// One composed frame through ZoomClickCompositor at 1280 x 720, 1920 x 1080
// and 3840 x 2160 on whatever GPU context the machine gives (llvmpipe without
// a GPU): the plain styled canvas, then the canvas with one more feature each
// (camera background blur, a blur-filled annotation, five text annotations, a
// subtitle) and with all of them. Counters split each frame into the upload
// of the source frames, the GPU render (blurs and the frame's pass) and the
// read-back into the output buffer; "overlays_ms" is the rest: settings,
// text drawing and overlay uploads on the CPU.
#include <chrono>
#include <cstring>
#include <memory>

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "Compositor/CanvasRenderer.h"
#include "Compositor/CursorImageCache.h"
#include "Compositor/ZoomClickCompositor.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Platform/Capture/FakeCursorSource.h"
#include "Platform/Ui/Fonts.h"

namespace {

// Bit flags, joined with | into the "features" argument: 6 is the blurred annotation plus the five
// texts, and 15 is everything.
enum Feature : int { plain = 0, cameraBlur = 1, blurAnnotation = 2, textAnnotations = 4, subtitle = 8 };

// Copies row by row because the image and the buffer may pad their rows differently. The image
// must have 4 bytes per pixel, as the ARGB32 images made here do.
PixelBuffer pixelBufferOf(const QImage& image)
{
    PixelBuffer buffer = PixelBuffer::create(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(buffer.row(y), image.constScanLine(y), std::size_t(image.width()) * 4);
    return buffer;
}

// Sixty text-like bars, spread by remainders so that each stays inside the image: bar 20 at
// 1920x1080 lands at x = 1940 % 1620 = 320 and y = 30 + 1060 % 1020 = 70. The width must be above
// 300 and the height above 60, or the remainders break down.
QImage desktopLike(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 245, 248));
    QPainter painter(&image);
    for (int i = 0; i < 60; ++i)
        painter.fillRect(
            (i * 97) % (width - 300), 30 + (i * 53) % (height - 60), 240, 18, QColor(40 + i * 3, 90, 160 - i * 2));
    return image;
}

// Shown from 0 to 100 s. The measured frames start just after 1 s and advance 1/60 s each, so the
// annotation is on screen in all of the first 5,900 or so.
TimelineAnnotation annotation(AnnotationShape shape)
{
    TimelineAnnotation a;
    a.id = Uuid::random();
    a.shape = shape;
    a.start = 0;
    a.end = 100;
    return a;
}

void BM_ComposedFrame(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int features = int(state.range(2));

    auto config = std::make_shared<ZoomClickCompositorConfig>();
    {
        // The handle holds the lock until the end of this block, so it is released before the
        // compositor reads the config.
        auto s = config->lock();
        s->outputSize = { double(width), double(height) };
        s->screenSize = { 1920, 1080 };
        s->cursorSpaceSize = { 1920, 1080 };
        s->screenRect = { { width * 0.08, height * 0.08 }, { width * 0.84, height * 0.84 } };
        // Lengths in pixels grow with the output width, so the canvas looks alike at each size:
        // this radius is 12 at 1280, 18 at 1920 and 36 at 3840.
        s->screenCornerRadius = 18 * width / 1920.0;
        s->screenShadowRadius = 60 * width / 1920.0;
        s->screenShadowOpacity = 0.5;
        s->background.value = ScreenBackground::Gradient { 0.36, 0.22, 0.78, 0.98, 0.52, 0.38, 35 };
        // Zoom, click indicators and cursor are off, so a difference from the plain case comes
        // from the chosen feature alone.
        s->applyZoom = false;
        s->applyClickIndicators = false;
        s->showCursor = false;
        if (features & cameraBlur) {
            s->hasCamera = true;
            s->cameraSize = { 1280, 720 };
            s->cameraStyling.maskShape = CameraMaskShape::circle;
            s->cameraStyling.backgroundMode = CameraBackgroundMode::blur;
            s->cameraStyling.backgroundBlurAmount = 20;
            s->cameraStyling.shadowRadius = 30;
        }
        std::vector<TimelineAnnotation> annotations;
        if (features & blurAnnotation) {
            TimelineAnnotation blurred = annotation(AnnotationShape::rectangle({ 0.2, 0.6 }, { 0.4, 0.1 }));
            blurred.blurFill = true;
            annotations.push_back(blurred);
        }
        if (features & textAnnotations) {
            for (int i = 0; i < 5; ++i) {
                // Steps of 0.18 with a width of 0.17 keep the five boxes apart; the last runs from
                // 0.77 to 0.94.
                TimelineAnnotation text
                    = annotation(AnnotationShape::text({ 0.05 + 0.18 * i, 0.1 + 0.1 * i }, { 0.17, 0.12 }));
                // Numbered so that no two texts are equal and one drawn text cannot serve for all
                // five.
                text.text = "Annotation " + std::to_string(i + 1) + ": text drawn over the screen";
                text.fontSize = 28;
                text.backgroundColor = AnnotationColor { 0.1, 0.1, 0.2, 0.85 };
                text.textCornerRadius = 10;
                annotations.push_back(text);
            }
        }
        s->setAnnotations(annotations);
        if (features & subtitle) {
            TimelineSubtitle line;
            line.id = Uuid::random();
            line.start = 0;
            line.end = 100;
            line.text = "A subtitle line that stays on screen for the whole benchmark";
            s->setSubtitles({ line });
        }
    }

    auto theme = std::make_shared<FakeCursorTheme>(24, 1.0);
    theme->add("default", QSize(32, 32), QPointF(4, 4));
    CursorImageCache cursors(theme);
    ZoomClickCompositor::Services services;
    // A plain pointer: the cache must outlive the compositor. Being declared earlier, it is
    // destroyed later.
    services.cursorImages = &cursors;
    ZoomClickCompositor compositor(services);
    VideoCompositionRenderContext context;
    context.size = QSize(width, height);
    context.frameDuration = MediaTime(1, 60);
    context.pool = std::make_shared<PixelBufferPool>(width, height, 4);
    context.config = config;
    compositor.renderContextChanged(context);
    // Track 1 is the screen, 2 the camera and 3 its mask. The same numbers are used for the source
    // frames below; without the camera feature 2 and 3 are absent from both.
    const ZoomClickCompositorInstruction instruction(MediaTimeRange(MediaTime::zero(), MediaTime(100, 1)), 1,
        (features & cameraBlur) ? std::optional<int32_t>(2) : std::nullopt,
        (features & cameraBlur) ? std::optional<int32_t>(3) : std::nullopt, false);

    VideoCompositionRequest request;
    // The request only points at the instruction and the context, so both have to stay alive
    // through the last render.
    request.instruction = &instruction;
    request.renderContext = &context;
    request.sourceFrames.emplace_back(1, pixelBufferOf(desktopLike(1920, 1080)));
    if (features & cameraBlur) {
        request.sourceFrames.emplace_back(2, pixelBufferOf(desktopLike(1280, 720)));
        QImage mask(1280, 720, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::black);
        // The painter is a temporary and ends with this statement, so painting is finished before
        // the mask is copied. The white box reaches the bottom edge: 100 + 620 = 720.
        QPainter(&mask).fillRect(400, 100, 480, 620, Qt::white);
        request.sourceFrames.emplace_back(3, pixelBufferOf(mask));
    }

    // The first frame makes the renderers and compiles the shader variant.
    request.compositionTime = MediaTime::fromSeconds(1.0, 600);
    // Rendered outside the timed loop. The second test guards the dereference below, as the canvas
    // renderer is made only by rendering.
    if (!compositor.render(request) || !compositor.canvasRenderer()) {
        state.SkipWithError("the compositor could not render");
        return;
    }
    CanvasRenderer& canvas = *compositor.canvasRenderer();
    // Has to be on before the loop, which reads the stage times after each frame.
    canvas.setMeasuresStages(true);
    // The renderer's name can be asked only while its GL context is current. The context is
    // released again before the compositor renders.
    if (canvas.makeCurrent()) {
        state.SetLabel(canvas.context().renderer());
        canvas.doneCurrent();
    }

    double upload = 0;
    double render = 0;
    double readBack = 0;
    double total = 0;
    int frame = 0;
    for (auto _ : state) {
        // Each frame lies 1/60 s after the one before, exactly 100 units of 6000, so the
        // compositor is never asked for the same time twice.
        request.compositionTime = MediaTime::fromSeconds(1.0 + ++frame / 60.0, 6000);
        // Timed by hand around render() alone. The total is needed to work out the part that no
        // stage covers: a 12 ms frame with 2 ms upload, 6 ms render and 1 ms read-back leaves 3 ms
        // for overlays.
        const auto start = std::chrono::steady_clock::now();
        auto output = compositor.render(request);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(output);
        upload += canvas.lastStageTimes().uploadMs;
        render += canvas.lastStageTimes().renderMs;
        readBack += canvas.lastStageTimes().readBackMs;
    }
    const double n = double(state.iterations());
    state.counters["upload_ms"] = upload / n;
    state.counters["render_ms"] = render / n;
    state.counters["readback_ms"] = readBack / n;
    state.counters["overlays_ms"] = (total - upload - render - readBack) / n;
    state.counters["frame_ms"] = total / n;
}

// Registers 18 cases: three sizes, each with no feature, each feature alone, and all four together
// (15).
void sizesAndFeatures(benchmark::internal::Benchmark* benchmark)
{
    for (auto [w, h] : { std::pair { 1280, 720 }, { 1920, 1080 }, { 3840, 2160 } }) {
        for (int features : { int(plain), int(cameraBlur), int(blurAnnotation), int(textAnnotations), int(subtitle),
                 cameraBlur | blurAnnotation | textAnnotations | subtitle })
            benchmark->Args({ w, h, features });
    }
    benchmark->ArgNames({ "width", "height", "features" });
}

BENCHMARK(BM_ComposedFrame)->Apply(sizesAndFeatures)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, because Qt chooses its platform plugin while that
    // is constructed. With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen"); // text is drawn with the application's fonts
    QGuiApplication app(argc, argv);
    // Fonts can be registered only once the application object exists, and must be there before
    // the first text is drawn. This order is why main is written out here.
    Fonts::registerBundledFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
