/*
 * Turns one composition request into one finished pixel buffer. renderFrame takes a snapshot of
 * the settings, makes the canvas renderer's context current, works out where cursor, zoom, click,
 * camera and annotations go, draws the overlay textures, packs everything into one uniform record
 * and hands it to the canvas renderer. The record helpers only fill that record, while the render
 * helpers make the textures it refers to. State that must continue from frame to frame, such as
 * the zoom focus and the followed face, sits in m_carried, which rehearse saves and puts back. The
 * snapshot in m_snap lasts for one call only.
 */
#include <algorithm>
#include <numbers>
#include <variant>

#include "Compositor/CanvasRenderer.h"
#include "Compositor/CursorImageCache.h"
#include "Compositor/FrameSteps.h"
#include "Compositor/KeystrokeOverlayRenderer.h"
#include "Compositor/PreparedCanvasRenderer.h"
#include "Compositor/SubtitleRenderer.h"
#include "Compositor/TextAnnotationRenderer.h"
#include "Compositor/ZoomClickCompositor.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Platform/System/Log.h"

namespace {

using Shaders::AnnotationData;
using Shaders::CompositorUniforms;
using Shaders::Float4;

float radians(double degrees)
{
    return float(degrees * std::numbers::pi / 180.0);
}

Float4 opaque(double red, double green, double blue)
{
    return { float(red), float(green), float(blue), 1.0f };
}

Float4 opaque(const CodableColor& colour)
{
    return opaque(colour.red, colour.green, colour.blue);
}

Float4 float4(const Rect& rect)
{
    return { float(rect.origin.x), float(rect.origin.y), float(rect.size.width), float(rect.size.height) };
}

// A rectangle of frame coordinates (bottom-left origin) as top-left pixels.
Float4 topLeft(const Rect& rect, double frameHeight)
{
    // Standardized first, so that origin.y + height is the upper edge even for a rectangle with a
    // negative height. In a frame 1080 high, a rectangle at y 100 and 200 high gets the top 1080 -
    // 300 = 780.
    const Rect r = standardized(rect);
    return { float(r.origin.x), float(frameHeight - (r.origin.y + r.size.height)), float(r.size.width),
        float(r.size.height) };
}

PixelBufferView viewOf(const PixelBuffer& buffer)
{
    return { buffer.data(), buffer.width(), buffer.height(), std::size_t(buffer.bytesPerRow()) };
}

std::optional<Point> positionOf(const std::optional<FrameCursor>& cursor)
{
    if (!cursor)
        return std::nullopt;
    return cursor->position;
}

// ---- Packing the shader's record ----------------------------------------------
// Each writes its own fields of the record, so their order does not matter.
// Positions go from frame coordinates to top-left pixels (y' = H - y).

void recordScreen(CompositorUniforms& u, const CompositorSnapshot& s, const FrameSize& size, const FrameZoom& zoom)
{
    u.outputSize = { float(size.width), float(size.height) };
    u.screenSize = { float(s.screenRect.size.width), float(s.screenRect.size.height) };
    // The screen and crop rectangles go in as the snapshot holds them, without the y flip that
    // zoomCenter gets below.
    u.screenRect = float4(s.screenRect);
    u.cropRect = float4(s.cropRect);
    u.screenCornerRadius = float(s.screenCornerRadius);
    u.screenShadowRadius = float(s.screenShadowRadius);
    u.screenShadowOpacity = float(s.screenShadowOpacity);
    // Zoom needs both the active flag and a focus point. Otherwise the scale is set to 1, so a
    // reader of the record that ignores zoomEnabled still finds a neutral scale.
    if (zoom.focus.isActive && zoom.focus.focus) {
        u.zoomEnabled = 1;
        u.zoomScale = float(zoom.scale);
        u.zoomCenter = { float(zoom.focus.focus->x), float(size.height - zoom.focus.focus->y) };
    } else {
        u.zoomEnabled = 0;
        u.zoomScale = 1.0f;
        u.zoomCenter = {};
    }
}

// `image`: the background image's texture, null without one (or when it
// cannot be read); it covers the frame, centred.
void recordBackground(
    CompositorUniforms& u, const ScreenBackground& background, const FrameSize& size, const Gpu::Texture* image)
{
    const double W = size.width;
    const double H = size.height;
    if (const auto* solid = std::get_if<ScreenBackground::SolidColor>(&background.value)) {
        u.backgroundType = 1;
        u.solidColor = opaque(solid->red, solid->green, solid->blue);
    } else if (const auto* gradient = std::get_if<ScreenBackground::Gradient>(&background.value)) {
        u.backgroundType = 2;
        u.gradientStart = opaque(gradient->startRed, gradient->startGreen, gradient->startBlue);
        u.gradientEnd = opaque(gradient->endRed, gradient->endGreen, gradient->endBlue);
        u.gradientAngle = radians(gradient->angle);
    } else if (std::holds_alternative<ScreenBackground::Image>(background.value)) {
        u.backgroundType = 3;
        // Without a texture the type stays 3 and the UV fields keep their defaults; the overlays
        // carry a null background in the same frame.
        if (image) {
            const double tw = image->width();
            const double th = image->height();
            // The larger ratio makes the image cover the frame, and the overhang is split evenly
            // between both sides. For a 1000 x 1000 image in a 1920 x 1080 frame the scale is 1.92
            // and the scaled image 1920 x 1920, so the UV scale is (1, 0.5625) and the offset (0,
            // 840 / 3840 = 0.21875).
            const double scale = std::max(W / tw, H / th);
            const double fw = tw * scale;
            const double fh = th * scale;
            u.backgroundUVScale = { float(W / fw), float(H / fh) };
            u.backgroundUVOffset = { float((fw - W) / (2 * fw)), float((fh - H) / (2 * fh)) };
        }
    }
}

void recordClickIndicator(CompositorUniforms& u, std::int32_t style, const std::optional<ClickIndicatorGeometry>& click,
    const FrameSize& size)
{
    // The style is written even without a click; the other click fields then keep the record's
    // defaults.
    u.clickStyle = style;
    if (click) {
        u.clickActive = 1;
        u.clickInnerRadius = float(click->innerRadius);
        u.clickOuterRadius = float(click->outerRadius);
        u.clickProgress = float(click->progress);
        u.clickPosition = { float(click->center.x), float(size.height - click->center.y) };
    }
}

void recordCursor(CompositorUniforms& u, const std::optional<CursorPlacement>& cursor, const FrameSize& size)
{
    if (cursor) {
        u.cursorEnabled = 1;
        u.cursorPosition = { float(cursor->position.x), float(size.height - cursor->position.y) };
        u.cursorSize = { float(cursor->size.width), float(cursor->size.height) };
        // The hotspot is copied unflipped, unlike the cursor's position.
        u.cursorHotspot = { float(cursor->hotSpot.x), float(cursor->hotSpot.y) };
    }
}

// `bubble`: the camera bubble when a camera frame is drawn in it; `face`:
// the followed face.
void recordCamera(CompositorUniforms& u, const CompositorSnapshot& s, const std::optional<CameraPiPLayout>& bubble,
    Point face, const FrameSize& size)
{
    if (bubble) {
        const CameraStyling& cs = s.cameraStyling;
        u.cameraEnabled = 1;
        u.cameraRect = topLeft(bubble->bubbleRect, size.height);
        u.cameraInnerRect = topLeft(bubble->innerRect, size.height);
        u.cameraCornerRadius = float(bubble->innerCornerRadius);
        u.cameraMaskShape = int(cs.maskShape);
        // Any other fill type leaves cameraFillType and the colours at their defaults.
        if (cs.fillType == FillType::solidColor) {
            u.cameraFillType = 1;
            u.cameraSolidColor = opaque(cs.solidColor);
        } else if (cs.fillType == FillType::gradient) {
            u.cameraFillType = 2;
            u.cameraGradientStart = opaque(cs.gradientStart);
            u.cameraGradientEnd = opaque(cs.gradientEnd);
            u.cameraGradientAngle = radians(cs.gradientAngle);
        }
        u.cameraFaceCenter = { float(face.x), float(face.y) };
        // The shadow radius is in pixels of the composition's frame.
        u.cameraShadow = { float(cs.shadowRadius * size.renderScale), float(cs.shadowOpacity) };
    }
    // These three fields are written whether or not a bubble is drawn, because they depend on the
    // snapshot alone. With the background effect off they are all zero, whatever blur amount the
    // styling holds.
    const bool backgroundActive = cameraBackgroundActive(s);
    u.cameraBackgroundActive = backgroundActive ? 1 : 0;
    u.cameraBackgroundTransparent
        = backgroundActive && s.cameraStyling.backgroundMode == CameraBackgroundMode::transparent ? 1 : 0;
    u.cameraBackgroundBlur = backgroundActive ? float(s.cameraStyling.backgroundBlurAmount) : 0.0f;
}

void recordAnnotations(CompositorUniforms& u, const std::vector<AnnotationData>& records)
{
    // The count must match the records handed to the canvas beside this record. The blur flag is
    // also what draw passes on as the canvas renderer's blur argument, so a blur box missed here
    // would change that call too.
    u.annotationCount = int(records.size());
    u.hasBlurAnnotations
        = std::any_of(records.begin(), records.end(), [](const AnnotationData& r) { return r.fillType == 2; }) ? 1 : 0;
}

void recordZoomTarget(CompositorUniforms& u, const std::optional<Point>& target)
{
    if (target) {
        u.showZoomTarget = 1;
        // The marker's point is copied as it comes, without a y flip.
        u.zoomTarget = { float(target->x), float(target->y) };
    }
}

} // namespace

// The sources and overlays of one frame, gathered for draw. The overlays hold plain pointers, so
// the textures behind them must be kept alive elsewhere until draw returns.
struct ZoomClickCompositor::Layers {
    PixelBuffer screen;
    PixelBuffer camera; // null when no camera bubble is drawn
    PixelBuffer mask; // likewise
    CanvasRenderer::Overlays overlays;
};

// An overlay drawn for this frame: its texture (null when nothing shows),
// where it goes and where it has ink (frame pixels, top-left origin).
struct ZoomClickCompositor::OverlayImage {
    std::shared_ptr<const Gpu::Texture> texture;
    Rect rect;
    Rect ink;

    void record(std::int32_t& present, Float4& recordRect) const
    {
        // Without a texture both fields stay untouched, so the record must start with its defaults
        // for "not present" to hold.
        if (texture) {
            present = 1;
            recordRect = float4(rect);
        }
    }
    std::optional<Float4> inkRect() const
    {
        // None rather than an empty rectangle, so that no texture and a texture without ink can be
        // told apart.
        if (!texture)
            return std::nullopt;
        return float4(ink);
    }
};

ZoomClickCompositor::ZoomClickCompositor()
    : ZoomClickCompositor(Services {})
{
}

ZoomClickCompositor::ZoomClickCompositor(Services services)
    : m_services(std::move(services))
{
    // Falls back to a cache of its own, so cursorImages() can dereference the pointer without a
    // check. A cache passed in stays owned by the caller.
    if (!m_services.cursorImages) {
        m_noCursorImages = std::make_unique<CursorImageCache>(nullptr);
        m_services.cursorImages = m_noCursorImages.get();
    }
}

VideoCompositorFactory ZoomClickCompositor::factory(
    CursorImageCache* cursorImages, std::shared_ptr<PreparedCanvasRenderer> prepared)
{
    // The cursor cache is captured as a plain pointer, so it must outlive each compositor the
    // factory makes. The prepared renderer is shared, and take() is called only when a compositor
    // first needs its canvas renderer, not when the compositor is made.
    return [cursorImages, prepared] {
        Services services { cursorImages, {} };
        if (prepared)
            services.makeCanvasRenderer = [prepared] { return prepared->take(); };
        return std::make_unique<ZoomClickCompositor>(std::move(services));
    };
}

ZoomClickCompositor::~ZoomClickCompositor()
{
    // Overlay textures go before the context that holds them.
    m_keystrokeOverlayRenderer.reset();
    m_subtitleRenderer.reset();
    m_textAnnotationRenderer.reset();
    m_canvasRenderer.reset();
}

void ZoomClickCompositor::renderContextChanged(const VideoCompositionRenderContext& context)
{
    // This size comes before anything the request brings: takeFrameSettings scales the snapshot to
    // it, and renderSize returns error -4 without it. It must therefore be set before the first
    // frame is rendered.
    m_renderContext = context;
}

void ZoomClickCompositor::cancelAllPendingRequests()
{
    // Nothing is stopped here, since render finishes each frame before it returns. The call only
    // logs how far the compositor got, and is silent if no frame was begun.
    if (m_carried.frameCount >= 1)
        qCDebug(Log::compositor(), "Compositor cancelled after %ld frames, last time: %.*fs",
            long(m_carried.frameCount), 3, m_carried.lastSuccessfulTime);
}

CursorImageCache& ZoomClickCompositor::cursorImages()
{
    return *m_services.cursorImages;
}

CanvasRenderer* ZoomClickCompositor::ensureCanvasRenderer()
{
    // The flag is set before the attempt, so a failed creation is not repeated: each later frame
    // finds null and fails at once in requireCanvasRenderer.
    if (!m_canvasRendererMade) {
        m_canvasRendererMade = true;
        m_canvasRenderer = m_services.makeCanvasRenderer ? m_services.makeCanvasRenderer() : CanvasRenderer::create();
    }
    return m_canvasRenderer.get();
}

std::unexpected<VideoCompositionError> ZoomClickCompositor::fail(int code, const char* message) const
{
    return std::unexpected(VideoCompositionError { errorDomain, code, message });
}

std::expected<PixelBuffer, VideoCompositionError> ZoomClickCompositor::render(const VideoCompositionRequest& request)
{
    auto result = renderFrame(request);
    // renderFrame works with a reference into m_snap, so the snapshot can be dropped only after it
    // has returned, whether with a frame or an error.
    m_snap.reset();
    return result;
}

// The frame is drawn as any other, the first use of a shader variant, a
// text renderer or a cursor texture included; what carries from one frame to
// the next is put back as the last frame left it.
void ZoomClickCompositor::rehearse(const VideoCompositionRequest& request)
{
    // Only m_carried is saved. The renderers made during the rehearsal and what they cache live
    // outside it and remain, which is what makes the next real frame cheaper.
    Carried carried = m_carried;
    (void)renderFrame(request, Drawing::Rehearsal);
    m_snap.reset();
    m_carried = std::move(carried);
}

std::expected<PixelBuffer, VideoCompositionError> ZoomClickCompositor::renderFrame(
    const VideoCompositionRequest& request, Drawing drawing)
{
    const std::shared_ptr<ZoomClickCompositorConfig> config = takeFrameSettings(request);
    // Counted before anything can fail, so the first frame is number 1 in the log and failed
    // frames count too.
    ++m_carried.frameCount;
    const CompositorSnapshot& s = *m_snap;
    const double t = request.compositionTime.seconds();

    auto canvasOrError = requireCanvasRenderer();
    if (!canvasOrError)
        return std::unexpected(canvasOrError.error());
    CanvasRenderer& canvas = **canvasOrError;
    // The canvas renderer's context is current for this frame only, so the
    // next request may come on another thread.
    const bool current = canvas.makeCurrent();
    // Its destructor releases the context on every way out below, early error returns included. It
    // runs even if makeCurrent failed; that case is passed to draw as `current` and ends in a
    // black frame, not an error.
    struct Release {
        CanvasRenderer& canvas;
        ~Release() { canvas.doneCurrent(); }
    } release { canvas };

    auto output = outputBuffer(request);
    if (!output)
        return std::unexpected(output.error());
    auto instructionOrError = frameInstruction(request);
    if (!instructionOrError)
        return std::unexpected(instructionOrError.error());
    const ZoomClickCompositorInstruction& instruction = **instructionOrError;
    const PixelBuffer screen = request.sourceFrame(instruction.screenTrackID);
    // A missing screen frame counts as a result, not an error. The return comes before the zoom
    // focus and the followed face are updated, so both stay as the last drawn frame left them.
    if (screen.isNull())
        return blackFrame(std::move(*output), t);
    const auto sizeOrError = renderSize(s);
    if (!sizeOrError)
        return std::unexpected(sizeOrError.error());
    const FrameSize& size = *sizeOrError;

    // Where everything goes. The zoom spring and the followed face carry on
    // from the last frame: their state stays here and goes in and out.
    const std::optional<FrameCursor> cursor = frameCursor(t, s);
    // The order matters: the zoom focus needs the cursor's position, and the click indicator and
    // cursor placement below need the finished zoom. This update also advances the carried zoom
    // state, so it must run once per frame.
    const FrameZoom zoom = frameZoom(m_carried.zoomFocus.update(t, s, positionOf(cursor)), s);
    const std::optional<ClickIndicatorGeometry> click = clickIndicator(t, s, size.width, zoom.mapping);
    // The cursor's image is looked up only when drawsCursor agrees; otherwise cursorPlacement is
    // given none.
    const std::optional<CursorPlacement> cursorPlaced = cursorPlacement(
        t, s, cursor, zoom, drawsCursor(s, cursor) ? cursorImages().cursor(cursor->type) : std::nullopt);
    const std::optional<CameraPiPLayout> bubble = cameraBubble(t, s, size);
    PixelBuffer camera;
    PixelBuffer mask;
    // The mask is asked for only together with a camera track, and neither is fetched while no
    // bubble is shown.
    if (bubble && instruction.cameraTrackID) {
        camera = request.sourceFrame(*instruction.cameraTrackID);
        if (instruction.maskTrackID)
            mask = request.sourceFrame(*instruction.maskTrackID);
    }
    // A bubble without a camera frame is not drawn at all: this one flag empties the camera and
    // mask layers and also keeps the bubble out of recordCamera.
    const bool drawsCamera = bubble && !camera.isNull();
    // Takes the last smoothed centre and stores the new one. A frame without a mask passes none,
    // and the result still goes back into m_carried.
    m_carried.smoothedCropCenter = followedFace(
        m_carried.smoothedCropCenter, s, mask.isNull() ? std::nullopt : std::optional<PixelBufferView>(viewOf(mask)));
    const FrameAnnotations annotations = frameAnnotations(t, s, size.renderScale);
    const std::optional<Point> zoomTarget = zoomTargetMarker(t, s, instruction.renderEditOverlays);

    // The textures laid over the sources.
    Layers layers { screen, drawsCamera ? camera : PixelBuffer(), drawsCamera ? mask : PixelBuffer(), {} };
    CanvasRenderer::Overlays& overlays = layers.overlays;
    // Held in a local because the overlays keep only the plain pointer; the texture has to live
    // until draw returns. The cursor is dereferenced on the strength of cursorPlaced, so
    // cursorPlacement must return a placement only when there is a cursor.
    const std::shared_ptr<const Gpu::Texture> cursorTexture
        = cursorPlaced ? cursorImages().texture(cursor->type, canvas.context()) : nullptr;
    overlays.cursor = cursorTexture.get();
    overlays.background = backgroundImage(canvas, s.background);
    overlays.textAnnotations = renderTextAnnotations(canvas, annotations, s, size);
    // This object owns the subtitle's texture for the rest of the frame, as `keystrokes` does
    // below. Passing a temporary instead would leave the overlay's pointer dangling.
    const OverlayImage subtitle = renderSubtitle(canvas, t, s, size);
    overlays.subtitle = subtitle.texture.get();
    overlays.ink.subtitle = subtitle.inkRect();
    const OverlayImage keystrokes = renderKeystrokes(canvas, t, s, size);
    overlays.keystrokes = keystrokes.texture.get();
    overlays.ink.keystrokes = keystrokes.inkRect();

    CompositorUniforms u;
    recordScreen(u, s, size, zoom);
    // Uses the texture found above, so the UV values and the image drawn come from the same
    // lookup.
    recordBackground(u, s.background, size, overlays.background);
    recordClickIndicator(u, s.clickIndicatorStyle, click, size);
    recordCursor(u, cursorPlaced, size);
    recordCamera(u, s, drawsCamera ? bubble : std::nullopt, m_carried.smoothedCropCenter, size);
    recordAnnotations(u, annotations.records);
    recordZoomTarget(u, zoomTarget);
    u.hasTextAnnotations = overlays.textAnnotations ? 1 : 0;
    subtitle.record(u.hasSubtitle, u.subtitleRect);
    keystrokes.record(u.hasKeystrokes, u.keystrokeRect);

    draw(canvas, current, layers, u, annotations.records, *output);
    // A rehearsal stops before this, so the config neither counts the frame nor receives its
    // geometry.
    if (drawing == Drawing::Frame)
        deliver(t, u, config.get());
    return std::move(*output);
}

std::shared_ptr<ZoomClickCompositorConfig> ZoomClickCompositor::takeFrameSettings(
    const VideoCompositionRequest& request)
{
    std::shared_ptr<void> configHandle;
    if (m_renderContext)
        configHandle = m_renderContext->config;
    else if (request.renderContext)
        configHandle = request.renderContext->config;
    // An unchecked cast from a void handle: whoever fills the render context's config must store a
    // ZoomClickCompositorConfig there. Without a handle the frame uses a default snapshot.
    auto config = std::static_pointer_cast<ZoomClickCompositorConfig>(configHandle);
    CompositorSnapshot snapshot = config ? config->snapshot() : CompositorSnapshot {};
    if (m_renderContext) {
        // The snapshot is scaled to the size being rendered, so the later steps can use its
        // rectangles as pixels of this frame.
        CompositorSnapshot scaled
            = snapshot.scaled(Size { double(m_renderContext->size.width()), double(m_renderContext->size.height()) });
        // The editor's own preview drawn smaller (the pictures a scrub
        // passes by) keeps what the editor marks on it, as its pictures at
        // the render size do.
        const auto* instruction = dynamic_cast<const ZoomClickCompositorInstruction*>(request.instruction);
        if (instruction && instruction->renderEditOverlays) {
            scaled.selectedAnnotationId = snapshot.selectedAnnotationId;
            scaled.selectedZoomRangeId = snapshot.selectedZoomRangeId;
            scaled.zoomTargetLiveOverride = snapshot.zoomTargetLiveOverride;
        }
        snapshot = std::move(scaled);
    }
    // Must be set before renderFrame dereferences m_snap. The config is returned separately
    // because deliver needs it after drawing.
    m_snap = snapshot;
    return config;
}

std::expected<CanvasRenderer*, VideoCompositionError> ZoomClickCompositor::requireCanvasRenderer()
{
    CanvasRenderer* canvas = ensureCanvasRenderer();
    if (!canvas) {
        qCCritical(Log::compositor(), "Metal renderer not available at frame %ld", long(m_carried.frameCount));
        return fail(-1, "Metal renderer not available");
    }
    return canvas;
}

std::expected<PixelBuffer, VideoCompositionError> ZoomClickCompositor::outputBuffer(
    const VideoCompositionRequest& request) const
{
    // The buffer comes from the request's own context. A request without one gives a null buffer
    // and so the same error as a failed allocation.
    PixelBuffer output = request.renderContext ? request.renderContext->newPixelBuffer() : PixelBuffer();
    if (output.isNull()) {
        qCCritical(Log::compositor(), "Failed to create output buffer at frame %ld", long(m_carried.frameCount));
        return fail(-1, "Failed to create output buffer");
    }
    return output;
}

std::expected<const ZoomClickCompositorInstruction*, VideoCompositionError> ZoomClickCompositor::frameInstruction(
    const VideoCompositionRequest& request) const
{
    // A null instruction also casts to null, so a missing one and one of another type both end in
    // error -2.
    const auto* instruction = dynamic_cast<const ZoomClickCompositorInstruction*>(request.instruction);
    if (!instruction) {
        qCCritical(Log::compositor(), "Invalid instruction type at frame %ld", long(m_carried.frameCount));
        return fail(-2, "Invalid instruction type");
    }
    return instruction;
}

PixelBuffer ZoomClickCompositor::blackFrame(PixelBuffer output, double t) const
{
    // Logged for the first five frames only, so a long gap in the source does not flood the log.
    if (m_carried.frameCount < 6)
        qCCritical(Log::compositor(), "No screen frame at time %f (frame %ld) — rendering black frame", t,
            long(m_carried.frameCount));
    output.fill(0, 0, 0, 255);
    return output;
}

std::expected<FrameSize, VideoCompositionError> ZoomClickCompositor::renderSize(const CompositorSnapshot& s) const
{
    if (!m_renderContext || m_renderContext->size.width() <= 0 || m_renderContext->size.height() <= 0) {
        qCCritical(Log::compositor(), "Invalid render context size");
        return fail(-4, "Invalid render context");
    }
    // A render scale of zero or less, or NaN, becomes 1, so lengths multiplied by it later do not
    // vanish or turn negative.
    return FrameSize { double(m_renderContext->size.width()), double(m_renderContext->size.height()),
        s.renderScale > 0 ? s.renderScale : 1.0 };
}

const Gpu::Texture* ZoomClickCompositor::backgroundImage(CanvasRenderer& canvas, const ScreenBackground& background)
{
    // Colour and gradient backgrounds return null, since the record alone describes them.
    if (const auto* image = std::get_if<ScreenBackground::Image>(&background.value))
        return canvas.backgroundImageTexture(image->path);
    return nullptr;
}

const Gpu::Texture* ZoomClickCompositor::renderTextAnnotations(
    CanvasRenderer& canvas, const FrameAnnotations& annotations, const CompositorSnapshot& s, const FrameSize& size)
{
    const std::vector<TextAnnotationRenderer::Entry>& textBoxes = annotations.textBoxes;
    if (!m_textAnnotationRendererMade) {
        // The renderer is made before the list is tested, so even a frame without text boxes makes
        // it. The returned pointer refers to the renderer's one overlay texture, which is good for
        // this frame only.
        m_textAnnotationRendererMade = true;
        m_textAnnotationRenderer = std::make_unique<TextAnnotationRenderer>(canvas.context());
    }
    if (!m_textAnnotationRenderer || textBoxes.empty())
        return nullptr;
    return m_textAnnotationRenderer->render(
        textBoxes, s.screenRect, Size { size.width, size.height }, size.renderScale);
}

ZoomClickCompositor::OverlayImage ZoomClickCompositor::renderSubtitle(
    CanvasRenderer& canvas, double t, const CompositorSnapshot& s, const FrameSize& size)
{
    if (!m_subtitleRendererMade) {
        // create can return null. The flag is set first, so that failure is final and later frames
        // go without subtitles instead of trying again.
        m_subtitleRendererMade = true;
        m_subtitleRenderer = SubtitleRenderer::create(canvas.context());
    }
    if (!m_subtitleRenderer || s.sortedSubtitles.empty())
        return {};
    SubtitleRenderer::Result subtitle = m_subtitleRenderer->render(
        s.sortedSubtitles, t, Size { size.width, size.height }, size.renderScale, s.screenRect);
    // The texture's ownership moves to the caller. With no subtitle at this time the texture is
    // null, and the caller then records nothing.
    return { std::move(subtitle.texture), subtitle.rect, subtitle.ink };
}

ZoomClickCompositor::OverlayImage ZoomClickCompositor::renderKeystrokes(
    CanvasRenderer& canvas, double t, const CompositorSnapshot& s, const FrameSize& size)
{
    if (!m_keystrokeOverlayRendererMade) {
        m_keystrokeOverlayRendererMade = true;
        m_keystrokeOverlayRenderer = std::make_unique<KeystrokeOverlayRenderer>(canvas.context());
    }
    // Tested after the renderer is made, so a first frame with the keystroke overlay switched off
    // still makes it.
    if (!s.keystrokeOverlayEnabled || !m_keystrokeOverlayRenderer || s.sortedKeystrokeEvents.empty())
        return {};
    KeystrokeOverlayRenderer::Result keys
        = m_keystrokeOverlayRenderer->render(s.sortedKeystrokeEvents, t, s.keystrokeOverlayPosition,
            Size { size.width, size.height }, size.renderScale, s.keystrokeOverlayScale, s.keystrokeOverlayStyling);
    return { std::move(keys.texture), keys.rect, keys.ink };
}

void ZoomClickCompositor::draw(CanvasRenderer& canvas, bool current, const Layers& layers, const CompositorUniforms& u,
    const std::vector<AnnotationData>& records, PixelBuffer& output)
{
    // Stored before drawing, so m_carried describes the last frame attempted, even one that then
    // goes out black.
    m_carried.lastUniforms = u;
    m_carried.lastAnnotations = records;
    // The short circuit keeps the canvas from drawing when its context is not current.
    const bool drawn = current
        && canvas.render(
            layers.screen, layers.camera, layers.mask, layers.overlays, u.hasBlurAnnotations != 0, u, records, output);
    // A frame that could not be drawn goes out black rather than with
    // whatever a recycled buffer last held.
    if (!drawn) {
        if (m_carried.frameCount <= 5)
            qCCritical(Log::compositor(), "Metal render failed at frame %ld", long(m_carried.frameCount));
        output.fill(0, 0, 0, 255);
    }
}

void ZoomClickCompositor::deliver(double t, const CompositorUniforms& u, ZoomClickCompositorConfig* config)
{
    m_carried.lastSuccessfulTime = t;
    if (config) {
        config->recordFrame();
        // The lock handle lives to the end of this block, so it is still held while
        // publishFrameGeometry runs. The geometry comes from the same uniforms the frame was drawn
        // with, so the two agree.
        auto fields = config->lock();
        publishFrameGeometry(u, *fields);
    }
}
