// The video compositor of every composition the application plays or
// exports: for each requested time it takes a snapshot of the composition's
// render settings, fetches the screen, camera and person-mask frames, works
// out the zoom, cursor, click indicator, camera bubble, background,
// annotations and overlays (what needs no GPU with the free functions of
// FrameSteps), and draws the frame with the canvas renderer. It then reports
// the frame's zoom geometry back to the settings, where the editor's preview
// reads it.
//
// The settings (a ZoomClickCompositorConfig) arrive with the render context;
// each composition has its own. Renderers are made on first use on the render
// thread and kept, even when making one failed (it is not tried again).
//
// Threads: the composition reader creates one instance per reader and calls
// it on its reading thread, one request at a time; render() blocks until the
// frame is in its buffer. The GPU context is current only during a request,
// so consecutive requests may come from different threads. The settings are read only through snapshot() and
// written (the last-zoom fields) only under their lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Compositor/CompositorSnapshot.h"
#include "Compositor/ZoomFocus.h"
#include "Model/Geometry.h"
#include "Platform/Media/VideoCompositor.h"
#include "Shaders/ShaderTypes.h"

class CanvasRenderer;
class CursorImageCache;
class PreparedCanvasRenderer;
struct FrameAnnotations;
struct FrameSize;
class KeystrokeOverlayRenderer;
class SubtitleRenderer;
class TextAnnotationRenderer;
class ZoomClickCompositorConfig;
class ZoomClickCompositorInstruction;
namespace Gpu {
class Texture;
}

class ZoomClickCompositor final : public VideoCompositor {
public:
    static constexpr const char* errorDomain = "ZoomClickCompositor";

    struct Services {
        // The cursor images, which must outlive the compositor; null: no
        // cursor is drawn.
        CursorImageCache* cursorImages = nullptr;
        // Makes the canvas renderer on the render thread; empty means
        // CanvasRenderer::create(). Tests pass one that fails.
        std::function<std::unique_ptr<CanvasRenderer>()> makeCanvasRenderer;
    };

    ZoomClickCompositor();
    explicit ZoomClickCompositor(Services services);
    ~ZoomClickCompositor() override;
    // Makes compositors that draw the recorded cursor with `cursorImages`
    // (null: no cursor), which must outlive every one of them. With
    // `prepared`, the first of them to draw takes the renderer made ahead.
    static VideoCompositorFactory factory(
        CursorImageCache* cursorImages, std::shared_ptr<PreparedCanvasRenderer> prepared = nullptr);

    void renderContextChanged(const VideoCompositionRenderContext& context) override;
    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override;
    void rehearse(const VideoCompositionRequest& request) override;
    void cancelAllPendingRequests() override;

    // Copies the frame's zoom geometry into the settings; the caller holds
    // their lock (`fields` comes from ZoomClickCompositorConfig::lock()).
    template <class Fields> static void publishFrameGeometry(const Shaders::CompositorUniforms& u, Fields& fields)
    {
        fields.lastZoomEnabled = u.zoomEnabled != 0;
        fields.lastZoomScale = double(u.zoomScale);
        fields.lastZoomCenter = { double(u.zoomCenter.x), double(u.zoomCenter.y) };
        fields.lastOutputSize = { double(u.outputSize.x), double(u.outputSize.y) };
        fields.lastScreenRect = { { double(u.screenRect.x), double(u.screenRect.y) },
            { double(u.screenRect.z), double(u.screenRect.w) } };
    }

    // What the last requests did (diagnostics and tests).
    std::int64_t frameCount() const { return m_carried.frameCount; }
    double lastSuccessfulTime() const { return m_carried.lastSuccessfulTime; }
    Point smoothedCropCenter() const { return m_carried.smoothedCropCenter; }
    // The record and annotation records of the last frame handed to the
    // canvas renderer.
    const Shaders::CompositorUniforms& lastUniforms() const { return m_carried.lastUniforms; }
    const std::vector<Shaders::AnnotationData>& lastAnnotations() const { return m_carried.lastAnnotations; }
    // The canvas renderer once made (null before the first frame or when it
    // could not be made).
    CanvasRenderer* canvasRenderer() const { return m_canvasRenderer.get(); }

private:
    // One frame: the steps that only work something out are the free
    // functions of FrameSteps, each given what it needs; the steps here read
    // the request and the settings, or draw.
    // A rehearsal draws the frame but reports nothing (see deliver()).
    enum class Drawing { Frame, Rehearsal };
    std::expected<PixelBuffer, VideoCompositionError> renderFrame(
        const VideoCompositionRequest& request, Drawing drawing = Drawing::Frame);

    // An overlay texture of this frame and where it goes.
    struct OverlayImage;
    // The source frames and overlay textures a frame is drawn from.
    struct Layers;
    // The settings of this frame, at the render size, into m_snap; returns
    // the config they came from (none without one).
    std::shared_ptr<ZoomClickCompositorConfig> takeFrameSettings(const VideoCompositionRequest& request);
    std::expected<CanvasRenderer*, VideoCompositionError> requireCanvasRenderer();
    std::expected<PixelBuffer, VideoCompositionError> outputBuffer(const VideoCompositionRequest& request) const;
    std::expected<const ZoomClickCompositorInstruction*, VideoCompositionError> frameInstruction(
        const VideoCompositionRequest& request) const;
    // Without a screen frame: an opaque black frame, and the composition goes on.
    PixelBuffer blackFrame(PixelBuffer output, double t) const;
    // The render size and scale; fails without a render context.
    std::expected<FrameSize, VideoCompositionError> renderSize(const CompositorSnapshot& snapshot) const;
    // The background image's texture (null for another background or an
    // image that cannot be read).
    static const Gpu::Texture* backgroundImage(CanvasRenderer& canvas, const ScreenBackground& background);
    // The text boxes' overlay; null without text boxes.
    const Gpu::Texture* renderTextAnnotations(CanvasRenderer& canvas, const FrameAnnotations& annotations,
        const CompositorSnapshot& snapshot, const FrameSize& size);
    OverlayImage renderSubtitle(
        CanvasRenderer& canvas, double t, const CompositorSnapshot& snapshot, const FrameSize& size);
    OverlayImage renderKeystrokes(
        CanvasRenderer& canvas, double t, const CompositorSnapshot& snapshot, const FrameSize& size);
    // Draws into `output` when the context is `current`; a frame that could
    // not be drawn goes out black.
    void draw(CanvasRenderer& canvas, bool current, const Layers& layers, const Shaders::CompositorUniforms& u,
        const std::vector<Shaders::AnnotationData>& records, PixelBuffer& output);
    // Counts the frame and reports its geometry to the settings.
    void deliver(double t, const Shaders::CompositorUniforms& u, ZoomClickCompositorConfig* config);

    std::unexpected<VideoCompositionError> fail(int code, const char* message) const;
    CanvasRenderer* ensureCanvasRenderer();
    CursorImageCache& cursorImages();

    Services m_services;
    // The cursor images when none were handed in: empty, so no cursor is drawn.
    std::unique_ptr<CursorImageCache> m_noCursorImages;
    std::optional<CompositorSnapshot> m_snap; // the request being rendered; none between requests
    std::optional<VideoCompositionRenderContext> m_renderContext;
    // Renderers: the canvas renderer owns the GPU context the others make
    // their textures in, so it is declared first and destroyed last.
    std::unique_ptr<CanvasRenderer> m_canvasRenderer;
    bool m_canvasRendererMade = false;
    std::unique_ptr<TextAnnotationRenderer> m_textAnnotationRenderer;
    bool m_textAnnotationRendererMade = false;
    std::unique_ptr<SubtitleRenderer> m_subtitleRenderer;
    bool m_subtitleRendererMade = false;
    std::unique_ptr<KeystrokeOverlayRenderer> m_keystrokeOverlayRenderer;
    bool m_keystrokeOverlayRendererMade = false;
    // Everything a frame leaves for the frames after it, as one value: a
    // rehearsal puts it back whole, so that one added here is put back too.
    struct Carried {
        std::int64_t frameCount = 0;
        double lastSuccessfulTime = 0;
        // The followed face and the zoom spring.
        Point smoothedCropCenter { 0.5, 0.5 };
        ZoomFocus zoomFocus;
        Shaders::CompositorUniforms lastUniforms;
        std::vector<Shaders::AnnotationData> lastAnnotations;
    };
    Carried m_carried;
};
