// Draws one composed frame on the GPU: the canvas background, the recorded
// screen (cropped, rounded, shadowed, zoomed), annotations, the camera bubble,
// the cursor, the click indicator and the overlay textures, all described by
// one CompositorUniforms record and the frame's AnnotationData records (see
// RENDERING.md for the picture they make).
//
// The renderer owns the GPU context of its compositor: the overlay renderers
// make their textures in context(). Source frames arrive as pixel buffers in
// client memory; each frame they are uploaded into textures kept from frame
// to frame, the frame is drawn in one pass (plus the camera and screen blurs
// when asked for) and read back into the output buffer. On a software
// rasteriser the plain parts of the frame (the inside of the screen, the bare
// background, the screen's rim) are drawn by a few worker threads straight
// into the output buffer meanwhile, and by the render thread itself while the
// rasteriser draws the rest on its own threads, from only
// the texels of the screen that the rest samples (see RENDERING.md).
//
// Threads: made on the render thread, which its context then belongs to; used
// there only, one frame at a time. render() blocks until the frame is in the
// output buffer. No locks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Compositor/BackgroundImageCache.h"
#include "Compositor/SliceWorkers.h"
#include "Platform/Gpu/GaussianBlur.h"
#include "Platform/Gpu/GpuContext.h"
#include "Platform/Gpu/Pipeline.h"
#include "Platform/Gpu/Texture.h"
#include "Platform/Media/PixelBuffer.h"
#include "Shaders/CompositorVariant.h"
#include "Shaders/ShaderTypes.h"

class CanvasRenderer {
public:
    // The textures a frame lays over its sources; each may be null. They must
    // belong to context().
    struct Overlays {
        const Gpu::Texture* cursor = nullptr;
        const Gpu::Texture* background = nullptr;
        const Gpu::Texture* textAnnotations = nullptr; // covers the whole frame
        const Gpu::Texture* subtitle = nullptr;
        const Gpu::Texture* keystrokes = nullptr;
        // Where the overlays' textures are not transparent, when known: only
        // there is their layer drawn.
        Shaders::OverlayInk ink;
    };

    // Wall-clock milliseconds of the last render() by stage. Filled only while
    // stages are measured (setMeasuresStages), which waits for the GPU between
    // stages and so costs a little.
    struct StageTimes {
        double uploadMs = 0; // screen, camera and mask into textures
        double renderMs = 0; // blurs and the frame's pass, finished
        double readBackMs = 0; // the frame into the output buffer
    };

    // A new context current on the calling thread, the compositor pipeline and
    // the background-image cache; none when any of it cannot be made (a
    // pipeline failure is logged).
    static std::unique_ptr<CanvasRenderer> create();
    ~CanvasRenderer();
    CanvasRenderer(const CanvasRenderer&) = delete;
    CanvasRenderer& operator=(const CanvasRenderer&) = delete;

    Gpu::GpuContext& context() { return *m_context; }
    // Makes the context current on the calling thread; true when it is. A
    // renderer used on another thread must be released first (doneCurrent).
    bool makeCurrent();
    void doneCurrent();

    // The texture of the image file at `path`, decoded and uploaded once; the
    // cache holds one path at a time. Null when the file cannot be read.
    const Gpu::Texture* backgroundImageTexture(const std::string& path);

    // Draws one frame into `output`. `camera` and `mask` may be null buffers;
    // `blurScreen` binds a sigma-20 blur of the screen for blur-filled
    // annotations. True when the frame was drawn and read back; on false the
    // output buffer holds no whole frame (the caller clears it).
    bool render(const PixelBuffer& screen, const PixelBuffer& camera, const PixelBuffer& mask, const Overlays& overlays,
        bool blurScreen, const Shaders::CompositorUniforms& uniforms,
        std::span<const Shaders::AnnotationData> annotations, PixelBuffer& output);

    void setMeasuresStages(bool measure) { m_measuresStages = measure; }
    const StageTimes& lastStageTimes() const { return m_stageTimes; }

private:
    CanvasRenderer(std::unique_ptr<Gpu::GpuContext> context, Gpu::PipelineDescriptor descriptor);
    bool uploadInto(Gpu::Texture& texture, const PixelBuffer& buffer);
    // Uploads `buffer` unless `texture` already holds its pixels (`held` is
    // the buffer it was last filled from).
    bool uploadUnlessHeld(Gpu::Texture& texture, const PixelBuffer& buffer, PixelBuffer& held);
    bool ensureSize(Gpu::Texture& texture, int width, int height);
    // Uploads only the texels of `screen` that `regions` sample.
    bool uploadScreenParts(const PixelBuffer& screen, const Shaders::CompositorUniforms& u,
        std::span<const Shaders::CompositorRegion> regions);

    // Declared first: destroyed last, after every texture made in it.
    std::unique_ptr<Gpu::GpuContext> m_context;
    Gpu::PipelineDescriptor m_descriptor; // the full function; variants add defines
    Gpu::GaussianBlur m_cameraBlur;
    Gpu::GaussianBlur m_screenBlur;
    Gpu::Texture m_screen;
    Gpu::Texture m_camera;
    Gpu::Texture m_mask;
    Gpu::Texture m_blurredCamera;
    Gpu::Texture m_blurredScreen;
    Gpu::Texture m_output;
    // The source frames the camera textures were last made from. A camera
    // runs at half the frame rate or less, so most frames draw the same
    // camera picture again: it is neither uploaded nor blurred again. The
    // handles keep the frames' memory from being reused for other pictures
    // while they are compared against (a decoder never writes a frame it has
    // handed out).
    PixelBuffer m_cameraSource;
    PixelBuffer m_maskSource;
    PixelBuffer m_blurredCameraSource;
    float m_blurredCameraSigma = 0;
    BackgroundImageCache m_backgroundImages;
    Gpu::Texture m_backgroundTexture;
    std::uint64_t m_backgroundGeneration = 0; // generation m_backgroundTexture was made from
    bool m_measuresStages = false;
    StageTimes m_stageTimes;

    // On a software rasteriser: the threads that draw the plain parts of a
    // frame, and the rows each of their jobs draws.
    static constexpr int kScreenWorkers = 4;
    struct Slice {
        const Shaders::CompositorRegion* region = nullptr;
        int firstRow = 0;
        int rows = 0;
    };
    std::vector<Slice> m_slices;
    // Declared last: joined first, before anything its jobs read goes.
    std::unique_ptr<SliceWorkers> m_workers;
};
