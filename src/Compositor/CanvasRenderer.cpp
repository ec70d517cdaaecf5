/*
 * A frame follows one path: sources become textures, blurs are made from them, the set of bound
 * textures decides how the target is cut into regions, one pass draws these, and the pixels are
 * copied into the caller's buffer. When worker threads exist, the regions are shared out: the
 * workers write theirs straight into that buffer, and only the remaining ones are drawn by the
 * pass and read back. Textures and the camera buffers they were filled from stay in members
 * between frames, so a repeated camera picture is not uploaded again. The workers read data local
 * to render(), so it waits for them on every way out.
 */
#include <chrono>

#include "Compositor/CanvasRenderer.h"
#include "Platform/Gpu/ProcessorDraw.h"
#include "Platform/Gpu/RegionDraw.h"
#include "Platform/Gpu/RenderPass.h"
#include "Platform/System/Log.h"
#include "Shaders/CompositorVariant.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Gpu::PipelineDescriptor compositorDescriptor()
{
    Gpu::PipelineDescriptor descriptor;
    descriptor.vertexFunction = "compositor_vertex";
    descriptor.fragmentFunction = "compositor_fragment";
    // A sampler's slot is its index in kCompositorSamplerNames. render() uses the same numbers to
    // index its texture array and to set bits in the bound mask, so the order of the names and the
    // slot constants must agree.
    for (int slot = 0; slot < int(Shaders::kCompositorSamplerNames.size()); ++slot)
        descriptor.textureSlots.emplace_back(Shaders::kCompositorSamplerNames[std::size_t(slot)], slot);
    descriptor.uniformBlockSlots = {
        { std::string(Shaders::kCompositorUniformsBlock), Shaders::kCompositorUniformsSlot },
        { std::string(Shaders::kAnnotationBlock), Shaders::kAnnotationSlot },
    };
    return descriptor;
}

} // namespace

std::unique_ptr<CanvasRenderer> CanvasRenderer::create()
{
    auto context = Gpu::GpuContext::create();
    if (!context)
        return nullptr;
    Gpu::PipelineDescriptor descriptor = compositorDescriptor();
    // The full function is built now, so that a shader the driver refuses
    // shows here once instead of failing every frame.
    if (auto pipeline = (*context)->pipeline(descriptor); !pipeline) {
        qCCritical(Log::compositor(), "Failed to create Metal render pipeline: %s", pipeline.error().message().c_str());
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<CanvasRenderer>(new CanvasRenderer(std::move(*context), std::move(descriptor)));
}

CanvasRenderer::CanvasRenderer(std::unique_ptr<Gpu::GpuContext> context, Gpu::PipelineDescriptor descriptor)
    : m_context(std::move(context))
    , m_descriptor(std::move(descriptor))
    , m_cameraBlur(*m_context)
    , m_screenBlur(*m_context)
{
    // Left null on a hardware GPU. render() takes a null m_workers as the sign to draw and read
    // back the whole frame through the GPU.
    if (m_context->isSoftwareRasteriser())
        m_workers = std::make_unique<SliceWorkers>(kScreenWorkers);
}

CanvasRenderer::~CanvasRenderer() = default;

bool CanvasRenderer::makeCurrent()
{
    return m_context->makeCurrent().has_value();
}

void CanvasRenderer::doneCurrent()
{
    m_context->doneCurrent();
}

// Returns a pointer to a member, so a later call with another path changes or empties the texture
// behind a pointer handed out earlier.
const Gpu::Texture* CanvasRenderer::backgroundImageTexture(const std::string& path)
{
    const QImage* image = m_backgroundImages.image(path);
    if (!image)
        return nullptr;
    // The generation is read after image() was asked for the path, so the number compared and
    // stored belongs to the picture just returned.
    if (!m_backgroundTexture.isValid() || m_backgroundGeneration != m_backgroundImages.generation()) {
        auto texture = Gpu::Texture::fromImage(*m_context, *image);
        if (!texture) {
            qCWarning(Log::compositor(), "Cannot upload background image %s: %s", path.c_str(),
                texture.error().message().c_str());
            // An emptied texture fails the isValid() test above, so the next call tries the upload
            // again rather than returning an older picture.
            m_backgroundTexture = {};
            return nullptr;
        }
        m_backgroundTexture = std::move(*texture);
        m_backgroundGeneration = m_backgroundImages.generation();
    }
    return &m_backgroundTexture;
}

// Keeps the texture when both sides match exactly; otherwise replaces it, and its old pixels are
// lost. A failure leaves it empty, so the next call tries again.
bool CanvasRenderer::ensureSize(Gpu::Texture& texture, int width, int height)
{
    if (texture.isValid() && texture.width() == width && texture.height() == height)
        return true;
    auto made = Gpu::Texture::create(*m_context, width, height);
    if (!made) {
        texture = {};
        return false;
    }
    texture = std::move(*made);
    return true;
}

bool CanvasRenderer::uploadInto(Gpu::Texture& texture, const PixelBuffer& buffer)
{
    if (buffer.isNull() || !ensureSize(texture, buffer.width(), buffer.height()))
        return false;
    return texture.upload(Gpu::ImageView { buffer.data(), buffer.width(), buffer.height(), buffer.bytesPerRow() })
        .has_value();
}

bool CanvasRenderer::uploadUnlessHeld(Gpu::Texture& texture, const PixelBuffer& buffer, PixelBuffer& held)
{
    // A null buffer leaves `held` and the texture as they are. If the camera shows picture A, is
    // absent for some frames and then shows A again, no upload is needed.
    if (buffer.isNull())
        return false;
    if (buffer == held && texture.isValid())
        return true;
    // After a failed upload the texture may hold anything, so `held` is cleared and the next frame
    // uploads even if it brings the same buffer.
    held = uploadInto(texture, buffer) ? buffer : PixelBuffer();
    return !held.isNull();
}

// Texels outside the uploaded rectangles keep what earlier frames left in m_screen, so after this
// only the given regions may sample it. The texture must already have the screen's size.
bool CanvasRenderer::uploadScreenParts(
    const PixelBuffer& screen, const Shaders::CompositorUniforms& u, std::span<const Shaders::CompositorRegion> regions)
{
    const Gpu::ImageView pixels { screen.data(), screen.width(), screen.height(), screen.bytesPerRow() };
    // Without a positive crop size the whole screen, 0 to 1, counts as the crop. Either way the
    // low bound stays below the high one, which std::clamp requires.
    const bool cropped = u.cropRect.z > 0 && u.cropRect.w > 0;
    const double cropX = cropped ? u.cropRect.x : 0.0;
    const double cropY = cropped ? u.cropRect.y : 0.0;
    const double cropRight = cropX + (cropped ? u.cropRect.z : 1.0);
    const double cropBottom = cropY + (cropped ? u.cropRect.w : 1.0);
    // The texels a region can sample: its coordinates clamped to the crop as
    // the shader clamps them, and the filter's neighbours around them.
    auto texels = [](double a, double b, double low, double high, int size) {
        // The two coordinates may come in either order, hence min and max. With a size of 1920 and
        // coordinates 0.25 and 0.5, `from` is 479.5 and `to` is 960.5, giving the range 478 to 963
        // with its end exclusive.
        const double from = std::clamp(std::min(a, b), low, high) * size - 0.5;
        const double to = std::clamp(std::max(a, b), low, high) * size + 0.5;
        return std::pair { std::clamp(int(std::floor(from)) - 1, 0, size),
            std::clamp(int(std::ceil(to)) + 2, 0, size) };
    };
    for (const Shaders::CompositorRegion& region : regions) {
        if (!region.samplesScreen)
            continue;
        const auto [x0, x1] = texels(region.u0, region.u1, cropX, cropRight, screen.width());
        const auto [y0, y1] = texels(region.v0, region.v1, cropY, cropBottom, screen.height());
        // An empty range is skipped and is not a failure.
        if (x1 > x0 && y1 > y0 && !m_screen.upload(pixels, x0, y0, x1 - x0, y1 - y0))
            return false;
    }
    return true;
}

bool CanvasRenderer::render(const PixelBuffer& screen, const PixelBuffer& camera, const PixelBuffer& mask,
    const Overlays& overlays, bool blurScreen, const Shaders::CompositorUniforms& u,
    std::span<const Shaders::AnnotationData> annotations, PixelBuffer& output)
{
    // Cleared before anything can fail, so a failed or unmeasured frame never shows the times of
    // an earlier one.
    m_stageTimes = {};
    if (output.isNull() || screen.isNull() || !makeCurrent())
        return false;
    // m_screen needs its size here although its pixels may arrive much later: its slot enters the
    // bound mask, and so the choice of regions, before the upload.
    if (!ensureSize(m_screen, screen.width(), screen.height())
        || !ensureSize(m_output, output.width(), output.height()))
        return false;

    auto stageStart = Clock::now();
    const bool hasCamera = uploadUnlessHeld(m_camera, camera, m_cameraSource);
    // A mask is only used together with a camera; without one it is not even uploaded.
    const bool hasMask = hasCamera && uploadUnlessHeld(m_mask, mask, m_maskSource);
    // The blurred screen is made from the uploaded screen; otherwise the
    // upload waits until the processor's part of the frame has started, and
    // there only takes the parts of the screen the rasteriser samples.
    bool screenUploaded = false;
    if (blurScreen) {
        if (!uploadInto(m_screen, screen))
            return false;
        screenUploaded = true;
    }
    // finish() makes the time include the GPU's share of the work. The screen is counted here only
    // when it was uploaded for the blur; otherwise its upload falls into renderMs.
    if (m_measuresStages) {
        m_context->finish();
        m_stageTimes.uploadMs = millisecondsSince(stageStart);
        stageStart = Clock::now();
    }

    bool hasBlurredCamera = false;
    if (hasCamera && u.cameraBackgroundActive != 0 && u.cameraBackgroundTransparent == 0
        && u.cameraBackgroundBlur > 0) {
        // The blur is reused while both the camera buffer and the sigma are those it was made
        // from; a change in either makes it again.
        hasBlurredCamera = m_blurredCameraSource == m_cameraSource && m_blurredCameraSigma == u.cameraBackgroundBlur
            && m_blurredCamera.isValid();
        if (!hasBlurredCamera) {
            hasBlurredCamera = ensureSize(m_blurredCamera, m_camera.width(), m_camera.height())
                && m_cameraBlur.apply(m_camera, m_blurredCamera, u.cameraBackgroundBlur, Gpu::BlurEdges::clamp);
            // A failed blur forgets its source, so the next frame tries again. The frame itself
            // goes on without the blurred texture, as it does when the screen blur fails.
            m_blurredCameraSource = hasBlurredCamera ? m_cameraSource : PixelBuffer();
            m_blurredCameraSigma = u.cameraBackgroundBlur;
        }
    }
    bool hasBlurredScreen = false;
    if (blurScreen) {
        // Unlike the camera blur, this one is made again on every frame that asks for it.
        hasBlurredScreen = ensureSize(m_blurredScreen, m_screen.width(), m_screen.height())
            && m_screenBlur.apply(m_screen, m_blurredScreen, 20.0f, Gpu::BlurEdges::clamp);
    }

    // Which textures this frame binds decides both the shader variant and the
    // bits the shader checks before sampling a slot.
    const Gpu::Texture* textures[Shaders::kCompositorSamplerNames.size()] = {};
    textures[Shaders::screenTexture] = &m_screen;
    textures[Shaders::cameraTexture] = hasCamera ? &m_camera : nullptr;
    textures[Shaders::maskTexture] = hasMask ? &m_mask : nullptr;
    textures[Shaders::cursorTexture] = overlays.cursor;
    textures[Shaders::backgroundTexture] = overlays.background;
    textures[Shaders::blurredCameraTexture] = hasBlurredCamera ? &m_blurredCamera : nullptr;
    textures[Shaders::textAnnotationTexture] = overlays.textAnnotations;
    textures[Shaders::blurredScreenTexture] = hasBlurredScreen ? &m_blurredScreen : nullptr;
    textures[Shaders::subtitleTexture] = overlays.subtitle;
    textures[Shaders::keystrokeTexture] = overlays.keystrokes;
    unsigned boundMask = 0;
    // Slots 0 and 3 bound, for example, give the mask 0b1001, or 9. An invalid texture is set to
    // null too, so the slots bound in the pass below are exactly those in the mask.
    for (std::size_t slot = 0; slot < std::size(textures); ++slot) {
        if (textures[slot] && textures[slot]->isValid())
            boundMask |= 1u << slot;
        else
            textures[slot] = nullptr;
    }
    // Annotations past kMaxAnnotations are dropped. The same count limits the bytes copied into
    // the uniform block.
    const std::size_t count = std::min<std::size_t>(annotations.size(), Shaders::kMaxAnnotations);
    // The frame in rectangles, each drawn by the variant that has just the
    // layers reaching it (a software rasteriser pays for every layer a
    // variant has, on every pixel it draws). Together they cover the target
    // once, so it needs no clear.
    const std::vector<Shaders::CompositorRegion> regions = Shaders::compositorRegions(
        u, annotations.first(count), boundMask, m_output.width(), m_output.height(), overlays.ink);

    // On a software rasteriser the inside of the screen and the bare
    // background are drawn by the workers straight into the output while the
    // rasteriser draws the rest.
    std::vector<Shaders::CompositorRegion> drawnRegions;
    const bool split = m_workers != nullptr;
    // Waits on every early return below. The jobs read the screen and `regions` and write the
    // output, so they must end before these go; being declared after `regions`, the guard is
    // destroyed before it.
    struct WaitForWorkers {
        SliceWorkers* workers;
        ~WaitForWorkers()
        {
            if (workers)
                workers->wait();
        }
    } waitForWorkers { split ? m_workers.get() : nullptr };
    if (split) {
        // The list still holds pointers into the previous frame's regions, which are gone.
        // Clearing it is safe for the threads because every render() waits for its jobs before
        // returning.
        m_slices.clear();
        std::vector<const Shaders::CompositorRegion*> plain;
        std::int64_t plainPixels = 0;
        for (const Shaders::CompositorRegion& region : regions) {
            if (Gpu::drawsOnProcessor(region)) {
                plain.push_back(&region);
                plainPixels += std::int64_t(region.width) * region.height;
            } else {
                drawnRegions.push_back(region);
            }
        }
        // A few slices per worker keep them evenly busy.
        const std::int64_t slicePixels
            = std::max<std::int64_t>(16 * 1024, plainPixels / (m_workers->threadCount() * 3) + 1);
        for (const Shaders::CompositorRegion* region : plain) {
            // With a thread count of 3, 4 or more, slices shrink as threads grow. For 4 threads
            // and one plain region of 1600 by 900, slicePixels is 1440000 / 12 + 1 = 120001, so a
            // slice has 75 rows and the region makes 12 slices. The lower bounds of 1 prevent a
            // division by zero and a loop that never advances.
            const int sliceRows = int(std::max<std::int64_t>(1, slicePixels / std::max(region->width, 1)));
            for (int row = 0; row < region->height; row += sliceRows)
                m_slices.push_back({ region, row, std::min(sliceRows, region->height - row) });
        }
        const Gpu::ImageView source { screen.data(), screen.width(), screen.height(), screen.bytesPerRow() };
        std::uint8_t* target = output.data();
        const int targetBytesPerRow = output.bytesPerRow();
        // m_slices is complete before the start and must not change until the wait, since jobs
        // index it from other threads. Slices cover separate rows or regions, so no two jobs write
        // the same pixel.
        m_workers->start(
            [this, source, target, targetBytesPerRow](int index) {
                const Slice& slice = m_slices[std::size_t(index)];
                Gpu::drawRegionOnProcessor(
                    source, *slice.region, target, targetBytesPerRow, slice.firstRow, slice.rows);
            },
            int(m_slices.size()));
    }

    if (!screenUploaded && !(split ? uploadScreenParts(screen, u, drawnRegions) : uploadInto(m_screen, screen)))
        return false;

    auto pass = Gpu::RenderPass::begin(*m_context, m_output);
    if (!pass)
        return false;
    pass->setUniformBytes(Shaders::kCompositorUniformsSlot, &u, sizeof u);
    // With no annotations one default record is sent, so the block still has data behind it.
    const Shaders::AnnotationData none;
    if (count == 0)
        pass->setUniformBytes(Shaders::kAnnotationSlot, &none, sizeof none);
    else
        pass->setUniformBytes(Shaders::kAnnotationSlot, annotations.data(), count * sizeof none);
    for (std::size_t slot = 0; slot < std::size(textures); ++slot) {
        if (textures[slot])
            pass->setTexture(int(slot), *textures[slot]);
    }
    if (!Gpu::drawCompositorRegions(*m_context, *pass, m_descriptor, split ? drawnRegions : regions))
        return false;
    if (split) {
        // The rasteriser draws its part on its own threads from here on;
        // this thread would only wait for it, so it takes slices meanwhile.
        m_context->flush();
        m_workers->help();
    }
    if (m_measuresStages) {
        m_context->finish();
        m_stageTimes.renderMs = millisecondsSince(stageStart);
        stageStart = Clock::now();
    }

    bool read = true;
    if (split) {
        // Only what the rasteriser drew: the workers own the rest of the output.
        for (const Shaders::CompositorRegion& region : drawnRegions) {
            if (region.width <= 0 || region.height <= 0)
                continue;
            // Four bytes per pixel: a region at x = 10 starts 40 bytes into its row. Passing the
            // output's own row stride puts the rectangle in its place without touching the pixels
            // beside it.
            std::uint8_t* at = output.row(region.y) + std::size_t(region.x) * 4;
            read = read
                && m_output.readBack(region.x, region.y, region.width, region.height, at, output.bytesPerRow())
                       .has_value();
        }
    } else {
        read = m_output.readBack(output.data(), output.bytesPerRow()).has_value();
    }
    // help() may return while other threads still finish slices, so the output counts as whole
    // only after this wait, even when a read-back failed.
    if (split)
        m_workers->wait();
    // On a split frame this also includes the wait for the workers.
    if (m_measuresStages)
        m_stageTimes.readBackMs = millisecondsSince(stageStart);
    return read;
}
