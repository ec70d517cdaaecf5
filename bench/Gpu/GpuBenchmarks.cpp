// Per-frame GPU work at 1080p on whatever the context runs on (llvmpipe on a
// machine without a GPU): the sigma-20 blur and one full compositor frame.
// Each iteration waits for the GPU, so the times are wall-clock frame costs.
#include <memory>
#include <vector>

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "Platform/Gpu/GaussianBlur.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/ImageKernels.h"
#include "Platform/Gpu/Pipeline.h"
#include "Platform/Gpu/RenderPass.h"
#include "Platform/Gpu/Texture.h"
#include "Shaders/CompositorVariant.h"
#include "Shaders/ShaderTypes.h"

using namespace Gpu;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QImage desktopLike(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 245, 248));
    QPainter painter(&image);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(
            40 + (i * 97) % (width - 300), 30 + (i * 53) % (height - 60), 240, 18, QColor(40 + i * 5, 90, 160 - i * 2));
    return image;
}

std::unique_ptr<GpuContext> makeContext(benchmark::State& state)
{
    auto context = GpuContext::create();
    if (!context) {
        state.SkipWithError(context.error().message().c_str());
        return nullptr;
    }
    state.SetLabel((*context)->renderer());
    return std::move(*context);
}

void BM_GaussianBlur1080pSigma20(benchmark::State& state)
{
    auto context = makeContext(state);
    if (!context)
        return;
    auto source = Texture::fromImage(*context, desktopLike(kWidth, kHeight));
    auto target = Texture::create(*context, kWidth, kHeight);
    GaussianBlur blur(*context);
    blur.apply(*source, *target, 20.0f); // compiles the passes' programs
    context->finish();
    for (auto _ : state) {
        if (!blur.apply(*source, *target, 20.0f)) {
            state.SkipWithError("blur failed");
            break;
        }
        context->finish();
    }
}
BENCHMARK(BM_GaussianBlur1080pSigma20)->Unit(benchmark::kMillisecond)->UseRealTime();

Shaders::CompositorUniforms styledFrame()
{
    Shaders::CompositorUniforms u;
    u.outputSize = { kWidth, kHeight };
    u.screenRect = { 160, 90, 1600, 900 };
    u.screenSize = { 1600, 900 };
    u.cropRect = { 0, 0, 1, 1 };
    u.screenCornerRadius = 24;
    u.screenShadowRadius = 40;
    u.screenShadowOpacity = 0.5f;
    u.backgroundType = 2;
    u.gradientAngle = 0.785f;
    u.gradientStart = { 0.37f, 0.24f, 0.9f, 1 };
    u.gradientEnd = { 0.94f, 0.43f, 0.63f, 1 };
    u.zoomEnabled = 1;
    u.zoomScale = 1.4f;
    u.zoomCenter = { 900, 500 };
    u.cursorEnabled = 1;
    u.cursorPosition = { 960, 540 };
    u.cursorSize = { 32, 32 };
    u.clickActive = 1;
    u.clickPosition = { 960, 540 };
    u.clickInnerRadius = 9;
    u.clickOuterRadius = 15;
    u.clickProgress = 0.7f;
    u.cameraEnabled = 1;
    u.cameraRect = { 1580, 800, 260, 260 };
    u.cameraInnerRect = { 1590, 810, 240, 240 };
    u.cameraMaskShape = 1;
    u.cameraFillType = 1;
    u.cameraSolidColor = { 1, 1, 1, 1 };
    u.cameraFaceCenter = { 0.5f, 0.5f };
    u.cameraShadow = { 20, 0.4f };
    u.annotationCount = 2;
    return u;
}

// One compositor frame of a styled recording (gradient, rounded screen with
// shadow, zoom, cursor, click ring, camera bubble, two annotations): the pass
// into a 1080p target and the read-back of its BGRA pixels into memory (what
// an export hands to the encoder).
//   upload: 1 uploads the 1080p screen frame first, as every new frame does.
//   variant: 0 the full "compositor_fragment", 1 the variant for this frame
//   (CompositorVariant.h), 2 the variant of a bare frame (background and
//   screen only), 3 the frame split into a canvas draw and scissored draws.
void BM_CompositorFrame1080p(benchmark::State& state)
{
    auto context = makeContext(state);
    if (!context)
        return;
    const bool uploadScreen = state.range(0) != 0;
    const int variant = int(state.range(1));
    Shaders::AnnotationData annotations[2];
    annotations[0].shapeType = 0;
    annotations[0].opacity = 1;
    annotations[0].p0 = { 0.2f, 0.8f };
    annotations[0].p1 = { 0.5f, 0.5f };
    annotations[0].color = { 1, 0.2f, 0.2f, 1 };
    annotations[0].strokeWidth = 6;
    annotations[1].shapeType = 1;
    annotations[1].opacity = 1;
    annotations[1].p0 = { 0.6f, 0.1f };
    annotations[1].p1 = { 0.3f, 0.4f };
    annotations[1].color = { 1, 0.2f, 0.2f, 1 };
    annotations[1].strokeWidth = 5;

    Shaders::CompositorUniforms uniforms = styledFrame();
    if (variant == 2) {
        uniforms.annotationCount = 0;
        uniforms.cameraEnabled = 0;
        uniforms.cursorEnabled = 0;
        uniforms.clickActive = 0;
        uniforms.screenShadowOpacity = 0;
    }
    PipelineDescriptor descriptor { .vertexFunction = "compositor_vertex", .fragmentFunction = "compositor_fragment" };
    for (int slot = 0; slot < int(Shaders::kCompositorSamplerNames.size()); ++slot)
        descriptor.textureSlots.emplace_back(Shaders::kCompositorSamplerNames[std::size_t(slot)], slot);
    descriptor.uniformBlockSlots = { { "CompositorUniforms", 0 }, { "AnnotationBlock", 1 } };
    const unsigned bound
        = (1u << Shaders::screenTexture) | (1u << Shaders::cameraTexture) | (1u << Shaders::cursorTexture);
    if (variant > 0)
        descriptor.defines = Shaders::compositorFragmentDefines(uniforms, annotations, bound);
    auto pipeline = Pipeline::create(*context, descriptor);
    // Variant 3: the canvas variant (frame-space layers compiled out) over
    // the whole frame, then the frame's variant again only inside the
    // rectangles of the camera bubble (with its shadow) and of the cursor and
    // click: the same pixels for less work on llvmpipe.
    Shaders::CompositorUniforms canvasOnly = uniforms;
    canvasOnly.cameraEnabled = 0;
    canvasOnly.cursorEnabled = 0;
    canvasOnly.clickActive = 0;
    PipelineDescriptor canvasDescriptor = descriptor;
    canvasDescriptor.defines = Shaders::compositorFragmentDefines(canvasOnly, annotations, bound);
    auto canvasPipeline = Pipeline::create(*context, canvasDescriptor);
    if (!pipeline || !canvasPipeline) {
        state.SkipWithError("pipeline failed");
        return;
    }
    const ScissorRect regions[] = { { 1550, 770, 320, 310 }, { 940, 520, 60, 60 } };
    const QImage screenImage = desktopLike(kWidth, kHeight);
    auto screen = Texture::fromImage(*context, screenImage);
    QImage face(640, 480, QImage::Format_ARGB32_Premultiplied);
    face.fill(QColor(70, 90, 110));
    auto camera = Texture::fromImage(*context, face);
    QImage arrow(32, 32, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(QColor(0, 0, 0, 200));
    auto cursor = Texture::fromImage(*context, arrow);
    auto target = Texture::create(*context, kWidth, kHeight);

    std::vector<unsigned char> frame(std::size_t(kWidth) * kHeight * 4);
    auto renderFrame = [&]() -> bool {
        if (uploadScreen
            && !screen->upload(ImageView { screenImage.constBits(), kWidth, kHeight, int(screenImage.bytesPerLine()) }))
            return false;
        auto pass = RenderPass::begin(*context, *target);
        if (!pass)
            return false;
        pass->setUniformBytes(0, &uniforms, sizeof uniforms);
        pass->setUniformBytes(1, annotations, sizeof annotations);
        pass->setTexture(Shaders::screenTexture, *screen);
        pass->setTexture(Shaders::cameraTexture, *camera);
        pass->setTexture(Shaders::cursorTexture, *cursor);
        if (variant == 3) {
            pass->setPipeline(**canvasPipeline);
            if (!pass->draw(Primitive::triangles, 0, 6))
                return false;
            pass->setPipeline(**pipeline);
            for (const ScissorRect& region : regions) {
                pass->setScissor(region);
                if (!pass->draw(Primitive::triangles, 0, 6))
                    return false;
            }
        } else {
            pass->setPipeline(**pipeline);
            if (!pass->draw(Primitive::triangles, 0, 6))
                return false;
        }
        return target->readBack(frame.data(), kWidth * 4).has_value();
    };
    // The first draw of a program also compiles its machine code on llvmpipe.
    if (!renderFrame()) {
        state.SkipWithError("frame failed");
        return;
    }
    for (auto _ : state) {
        if (!renderFrame()) {
            state.SkipWithError("frame failed");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_CompositorFrame1080p)
    ->ArgsProduct({ { 0, 1 }, { 0, 1, 2, 3 } })
    ->ArgNames({ "upload", "variant" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The camera-mask helper on every camera frame: a 1080p frame shrunk to the
// 480 x 270 mask size and read back.
void BM_DownscaleCameraFrameToMaskSize(benchmark::State& state)
{
    auto context = makeContext(state);
    if (!context)
        return;
    auto source = Texture::fromImage(*context, desktopLike(kWidth, kHeight));
    auto target = Texture::create(*context, 480, 270);
    std::vector<unsigned char> frame(480 * 270 * 4);
    downscaleBgra(*context, *source, *target);
    context->finish();
    for (auto _ : state) {
        if (!downscaleBgra(*context, *source, *target) || !target->readBack(frame.data(), 480 * 4)) {
            state.SkipWithError("downscale failed");
            break;
        }
    }
}
BENCHMARK(BM_DownscaleCameraFrameToMaskSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
