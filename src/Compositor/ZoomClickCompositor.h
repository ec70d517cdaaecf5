// The video compositor of every composition the application plays or
// exports: for each requested time it takes a snapshot of the composition's
// render settings, fetches the screen, camera and person-mask frames, works
// out the zoom, cursor, click indicator, camera bubble, background,
// annotations and overlays, and draws the frame with the canvas renderer. It
// then reports the frame's zoom geometry back to the settings, where the
// editor's preview reads it.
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
#include "Model/TimelineCursorEvent.h"
#include "Platform/Media/VideoCompositor.h"
#include "Shaders/ShaderTypes.h"

class CanvasRenderer;
class CursorImageCache;
class KeystrokeOverlayRenderer;
class SubtitleRenderer;
class TextAnnotationRenderer;
class ZoomClickCompositorConfig;
class ZoomClickCompositorInstruction;

class ZoomClickCompositor final : public VideoCompositor {
public:
    // Base size of the click indicator, in pixels of a 1920-pixel-wide frame.
    static constexpr double clickIndicatorSize = 20.0;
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
    // (null: no cursor), which must outlive every one of them.
    static VideoCompositorFactory factory(CursorImageCache* cursorImages);

    void renderContextChanged(const VideoCompositionRenderContext& context) override;
    std::expected<PixelBuffer, VideoCompositionError> render(const VideoCompositionRequest& request) override;
    void cancelAllPendingRequests() override;

    // The most recent enabled click in the 0.3 s up to t, from the frame's snapshot.
    static std::optional<TimelineCursorEvent> recentClick(double t, const CompositorSnapshot& snapshot);
    // The camera bubble's keyframed centre at t (normalised, top-left origin),
    // eased between keyframes; none without keyframes.
    static std::optional<Point> cameraPosition(double t, const CompositorSnapshot& snapshot);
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
    std::int64_t frameCount() const { return m_frameCount; }
    double lastSuccessfulTime() const { return m_lastSuccessfulTime; }
    Point smoothedCropCenter() const { return m_smoothedCropCenter; }
    // The record and annotation records of the last frame handed to the
    // canvas renderer.
    const Shaders::CompositorUniforms& lastUniforms() const { return m_lastUniforms; }
    const std::vector<Shaders::AnnotationData>& lastAnnotations() const { return m_lastAnnotations; }
    // The canvas renderer once made (null before the first frame or when it
    // could not be made).
    CanvasRenderer* canvasRenderer() const { return m_canvasRenderer.get(); }

private:
    // One frame, in the order of the steps below.
    std::expected<PixelBuffer, VideoCompositionError> renderFrame(const VideoCompositionRequest& request);

    // ---- The steps of a frame ------------------------------------------------
    struct Frame;
    // The settings of this frame, at the render size, into m_snap; returns
    // the config they came from (none without one).
    std::shared_ptr<ZoomClickCompositorConfig> takeFrameSettings(const VideoCompositionRequest& request);
    std::expected<CanvasRenderer*, VideoCompositionError> requireCanvasRenderer();
    std::expected<PixelBuffer, VideoCompositionError> outputBuffer(const VideoCompositionRequest& request) const;
    std::expected<const ZoomClickCompositorInstruction*, VideoCompositionError> frameInstruction(
        const VideoCompositionRequest& request) const;
    // Without a screen frame: an opaque black frame, and the composition goes on.
    PixelBuffer blackFrame(PixelBuffer output, double t) const;
    // The render size and what follows from it; fails without a render context.
    std::expected<void, VideoCompositionError> takeRenderSize(Frame& f) const;
    // The cursor position in cursor space.
    static void findCursor(Frame& f);
    // The zoom, and the screen's place on the frame.
    void setZoom(Frame& f);
    // The click indicator. Its base size follows the frame's width alone: 20
    // pixels at 1920 wide, at every render size (the render scale is already
    // in the width, so it is not applied again).
    static void setClickIndicator(Frame& f);
    void setCursor(Frame& f);
    // The camera bubble's frames and layout.
    static void layOutCamera(Frame& f);
    static void setBackground(Frame& f);
    // The camera background and the face the bubble follows.
    void setCameraBubble(Frame& f);
    // Arrows, rectangles and text boxes as records (at most
    // Shaders::kMaxAnnotations), and the text boxes for their overlay.
    static void gatherAnnotations(Frame& f);
    // The selected zoom range's target marker, in the editor only.
    static void setZoomTarget(Frame& f);
    void renderTextAnnotations(Frame& f);
    void renderSubtitle(Frame& f);
    void renderKeystrokes(Frame& f);
    // Draws into `output`; a frame that could not be drawn goes out black.
    void draw(Frame& f, const PixelBuffer& screen, bool current, PixelBuffer& output);
    // Counts the frame and reports its geometry to the settings.
    void deliver(const Frame& f, ZoomClickCompositorConfig* config);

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
    std::int64_t m_frameCount = 0;
    double m_lastSuccessfulTime = 0;
    Point m_smoothedCropCenter { 0.5, 0.5 };
    ZoomFocus m_zoomFocus; // the zoom spring, carried from frame to frame
    Shaders::CompositorUniforms m_lastUniforms;
    std::vector<Shaders::AnnotationData> m_lastAnnotations;
};
