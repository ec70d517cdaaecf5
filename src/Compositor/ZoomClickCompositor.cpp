#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>

#include "Compositor/CanvasRenderer.h"
#include "Compositor/ClickEffects.h"
#include "Compositor/CursorImageCache.h"
#include "Compositor/FrameGeometry.h"
#include "Compositor/KeystrokeOverlayRenderer.h"
#include "Compositor/SubtitleRenderer.h"
#include "Compositor/TextAnnotationRenderer.h"
#include "Compositor/ZoomClickCompositor.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Compositor/ZoomClickCompositorInstruction.h"
#include "Model/EasedProgress.h"
#include "Platform/System/Log.h"

namespace {

using Shaders::AnnotationData;
using Shaders::CompositorUniforms;
using Shaders::Float4;

// The margin that keeps the camera bubble off the frame's edges, in pixels of
// the composition's own output size.
constexpr double kCameraMargin = 20.0;
constexpr double kAnnotationFade = 0.15;
constexpr double kClickWindow = 0.3;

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

Float4 rgba(const AnnotationColor& colour)
{
    return { float(colour.red), float(colour.green), float(colour.blue), float(colour.alpha) };
}

// A rectangle of frame coordinates (bottom-left origin) as top-left pixels.
Float4 topLeft(const Rect& rect, double frameHeight)
{
    const Rect r = standardized(rect);
    return { float(r.origin.x), float(frameHeight - (r.origin.y + r.size.height)), float(r.size.width),
        float(r.size.height) };
}

// The fade of an annotation shown from start to end, at t inside that span.
double annotationOpacity(const TimelineAnnotation& annotation, double t)
{
    return std::min(
        std::min((t - annotation.start) / kAnnotationFade, 1.0), std::min((annotation.end - t) / kAnnotationFade, 1.0));
}

bool isUnitRect(const Rect& rect)
{
    return rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 1 && rect.size.height == 1;
}

PixelBufferView viewOf(const PixelBuffer& buffer)
{
    return { buffer.data(), buffer.width(), buffer.height(), std::size_t(buffer.bytesPerRow()) };
}

} // namespace

ZoomClickCompositor::ZoomClickCompositor()
    : ZoomClickCompositor(Services {})
{
}

ZoomClickCompositor::ZoomClickCompositor(Services services)
    : m_services(std::move(services))
{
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
    m_renderContext = context;
}

void ZoomClickCompositor::cancelAllPendingRequests()
{
    if (m_frameCount >= 1)
        qCDebug(Log::compositor(), "Compositor cancelled after %ld frames, last time: %.*fs", long(m_frameCount), 3,
            m_lastSuccessfulTime);
}

CursorImageCache& ZoomClickCompositor::cursorImages()
{
    return m_services.cursorImages ? *m_services.cursorImages : CursorImageCache::shared();
}

CanvasRenderer* ZoomClickCompositor::ensureCanvasRenderer()
{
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

std::optional<TimelineCursorEvent> ZoomClickCompositor::recentClick(double t, const CompositorSnapshot& snapshot)
{
    const std::vector<TimelineCursorEvent> recent = ClickEffects::clicks(snapshot.clickEvents, t - kClickWindow, t);
    if (recent.empty())
        return std::nullopt;
    return recent.back();
}

std::optional<Point> ZoomClickCompositor::cameraPosition(double t, const CompositorSnapshot& snapshot)
{
    const std::vector<TimelineCameraPiPEvent>& events = snapshot.sortedCameraPiPEvents;
    if (events.empty())
        return std::nullopt;
    const auto next = std::upper_bound(
        events.begin(), events.end(), t, [](double time, const TimelineCameraPiPEvent& e) { return time < e.time; });
    if (next == events.begin())
        return Point { events.front().x, events.front().y };
    if (next == events.end())
        return Point { events.back().x, events.back().y };
    const TimelineCameraPiPEvent& a = *(next - 1);
    const TimelineCameraPiPEvent& b = *next;
    const double e = easedProgress((t - a.time) / (b.time - a.time), a.outCurve);
    return Point { a.x + e * (b.x - a.x), a.y + e * (b.y - a.y) };
}

std::expected<PixelBuffer, VideoCompositionError> ZoomClickCompositor::render(const VideoCompositionRequest& request)
{
    auto result = renderFrame(request);
    m_snap.reset();
    return result;
}

std::expected<PixelBuffer, VideoCompositionError> ZoomClickCompositor::renderFrame(
    const VideoCompositionRequest& request)
{
    // 1. The settings of this frame, at the render size.
    std::shared_ptr<void> configHandle;
    if (m_renderContext)
        configHandle = m_renderContext->config;
    else if (request.renderContext)
        configHandle = request.renderContext->config;
    const auto config = std::static_pointer_cast<ZoomClickCompositorConfig>(configHandle);
    CompositorSnapshot snapshot = config ? config->snapshot() : CompositorSnapshot {};
    if (m_renderContext)
        snapshot
            = snapshot.scaled(Size { double(m_renderContext->size.width()), double(m_renderContext->size.height()) });
    m_snap = snapshot;
    const CompositorSnapshot& s = *m_snap;

    // 2.
    ++m_frameCount;
    const double t = request.compositionTime.seconds();

    // 3. The canvas renderer.
    CanvasRenderer* canvas = ensureCanvasRenderer();
    if (!canvas) {
        qCCritical(Log::compositor(), "Metal renderer not available at frame %ld", long(m_frameCount));
        return fail(-1, "Metal renderer not available");
    }
    // The canvas renderer's context is current for this frame only, so the
    // next request may come on another thread.
    const bool current = canvas->makeCurrent();
    struct Release {
        CanvasRenderer* canvas;
        ~Release() { canvas->doneCurrent(); }
    } release { canvas };

    // 4. The output buffer.
    PixelBuffer output = request.renderContext ? request.renderContext->newPixelBuffer() : PixelBuffer();
    if (output.isNull()) {
        qCCritical(Log::compositor(), "Failed to create output buffer at frame %ld", long(m_frameCount));
        return fail(-1, "Failed to create output buffer");
    }
    // 5. The instruction.
    const auto* instruction = dynamic_cast<const ZoomClickCompositorInstruction*>(request.instruction);
    if (!instruction) {
        qCCritical(Log::compositor(), "Invalid instruction type at frame %ld", long(m_frameCount));
        return fail(-2, "Invalid instruction type");
    }
    // 6. No screen frame: an opaque black frame, and the composition goes on.
    const PixelBuffer screen = request.sourceFrame(instruction->screenTrackID);
    if (screen.isNull()) {
        if (m_frameCount < 6)
            qCCritical(Log::compositor(), "No screen frame at time %f (frame %ld) — rendering black frame", t,
                long(m_frameCount));
        output.fill(0, 0, 0, 255);
        return output;
    }
    // 7. The render size.
    if (!m_renderContext || m_renderContext->size.width() <= 0 || m_renderContext->size.height() <= 0) {
        qCCritical(Log::compositor(), "Invalid render context size");
        return fail(-4, "Invalid render context");
    }
    const double W = m_renderContext->size.width();
    const double H = m_renderContext->size.height();
    // Sizes given in pixels of the composition's own frame are multiplied by
    // this to keep their share of the frame at any render size.
    const double renderScale = s.renderScale > 0 ? s.renderScale : 1.0;
    const bool hasCursorSpace = s.cursorSpaceSize.width > 0 && s.cursorSpaceSize.height > 0;

    // 8. The cursor position in cursor space.
    std::optional<Point> cursorPoint;
    std::string cursorType;
    if (s.showCursor || s.applyZoom) {
        const ClickEffects::CursorSample sample = ClickEffects::interpolatedCursor(t, s.moveEvents);
        if (sample.cursorType) {
            cursorPoint = sample.position;
            cursorType = *sample.cursorType;
        }
    }

    // 9. The zoom.
    const ZoomFocus::Frame zoom = m_zoomFocus.update(t, s, cursorPoint);
    const double k = zoom.isActive ? zoom.zoomScale : 1.0;
    const double zoomProgress = zoom.isActive && zoom.fullScale > 1 ? (k - 1) / (zoom.fullScale - 1) : 0.0;
    FrameMapping mapping;
    mapping.cursorSpaceSize = s.cursorSpaceSize;
    mapping.screenRect = s.screenRect;
    mapping.cropRect = s.cropRect;
    mapping.zoomScale = k;
    mapping.zoomCenter = zoom.isActive ? zoom.springCenter : std::nullopt;
    mapping.zoomEnabled = s.applyZoom;
    mapping.slack = ZoomFocus::edgeSlack(s);

    CompositorUniforms u;
    u.outputSize = { float(W), float(H) };
    u.screenSize = { float(s.screenRect.size.width), float(s.screenRect.size.height) };
    u.screenRect = { float(s.screenRect.origin.x), float(s.screenRect.origin.y), float(s.screenRect.size.width),
        float(s.screenRect.size.height) };
    u.cropRect = { float(s.cropRect.origin.x), float(s.cropRect.origin.y), float(s.cropRect.size.width),
        float(s.cropRect.size.height) };
    u.screenCornerRadius = float(s.screenCornerRadius);
    u.screenShadowRadius = float(s.screenShadowRadius);
    u.screenShadowOpacity = float(s.screenShadowOpacity);

    if (zoom.isActive && zoom.focus) {
        u.zoomEnabled = 1;
        u.zoomScale = float(k);
        u.zoomCenter = { float(zoom.focus->x), float(H - zoom.focus->y) };
    } else {
        u.zoomEnabled = 0;
        u.zoomScale = 1.0f;
        u.zoomCenter = {};
    }

    // 10. The click indicator. Its base size follows the frame's width alone:
    // 20 pixels at 1920 wide, at every render size (the render scale is
    // already in the width, so it is not applied again).
    u.clickStyle = s.clickIndicatorStyle;
    if (s.applyClickIndicators && !s.clickEvents.empty() && hasCursorSpace) {
        if (const auto click = recentClick(t, s)) {
            const double p = std::max(0.0, 1.0 - (t - click->time) / kClickWindow);
            if (p > 0) {
                const double base = (W / 1920.0) * s.clickIndicatorScale * clickIndicatorSize;
                const ClickIndicatorGeometry g
                    = clickIndicatorGeometry(Point { double(click->x), double(click->y) }, p, base, mapping);
                u.clickActive = 1;
                u.clickInnerRadius = float(g.innerRadius);
                u.clickOuterRadius = float(g.outerRadius);
                u.clickProgress = float(g.progress);
                u.clickPosition = { float(g.center.x), float(H - g.center.y) };
            }
        }
    }

    // 11. The cursor.
    std::shared_ptr<const Gpu::Texture> cursorTexture;
    if (s.showCursor && !s.cursorEvents.empty() && cursorPoint && hasCursorSpace) {
        if (const auto cached = cursorImages().cursor(cursorType)) {
            const Point position = framePoint(*cursorPoint, mapping);
            const double press = ClickEffects::clickPressScale(t, s.clickEvents);
            const double z = s.applyZoom ? 1 + 0.5 * zoomProgress * (zoom.fullScale - 1) : 1.0;
            const double ratio = s.screenSize.width / s.cursorSpaceSize.width;
            const double drawnWidth = s.cursorScale * z * press * cached->size.width() * ratio;
            const double drawnHeight = s.cursorScale * z * press * cached->size.height() * ratio;
            cursorTexture = cursorImages().texture(cursorType, canvas->context());
            u.cursorEnabled = 1;
            u.cursorPosition = { float(position.x), float(H - position.y) };
            u.cursorSize = { float(drawnWidth), float(drawnHeight) };
            u.cursorHotspot = { float(cached->hotSpot.x() * drawnWidth), float(cached->hotSpot.y() * drawnHeight) };
        }
    }

    // 12. The camera bubble.
    const bool cameraOn = s.hasCamera && !s.isCameraMuted;
    PixelBuffer camera;
    PixelBuffer mask;
    CameraPiPLayout layout;
    if (cameraOn && instruction->cameraTrackID) {
        camera = request.sourceFrame(*instruction->cameraTrackID);
        if (instruction->maskTrackID)
            mask = request.sourceFrame(*instruction->maskTrackID);
        const double aspect = s.cameraSize.height / (s.cameraSize.width > 1 ? s.cameraSize.width : 1.0);
        layout = cameraPiPLayout(cameraPosition(t, s), s.cameraPiPCorner, s.cameraStyling.maskShape, Size { W, H },
            aspect, s.cameraStyling.sizePercent, kCameraMargin * renderScale, s.cameraStyling.paddingPercent,
            s.cameraStyling.cornerRadius);
    }
    const bool drawCamera = cameraOn && !camera.isNull();

    // 13. The background.
    const Gpu::Texture* backgroundTexture = nullptr;
    if (const auto* solid = std::get_if<ScreenBackground::SolidColor>(&s.background.value)) {
        u.backgroundType = 1;
        u.solidColor = opaque(solid->red, solid->green, solid->blue);
    } else if (const auto* gradient = std::get_if<ScreenBackground::Gradient>(&s.background.value)) {
        u.backgroundType = 2;
        u.gradientStart = opaque(gradient->startRed, gradient->startGreen, gradient->startBlue);
        u.gradientEnd = opaque(gradient->endRed, gradient->endGreen, gradient->endBlue);
        u.gradientAngle = radians(gradient->angle);
    } else if (const auto* image = std::get_if<ScreenBackground::Image>(&s.background.value)) {
        u.backgroundType = 3;
        backgroundTexture = canvas->backgroundImageTexture(image->path);
        if (backgroundTexture) {
            const double tw = backgroundTexture->width();
            const double th = backgroundTexture->height();
            const double scale = std::max(W / tw, H / th);
            const double fw = tw * scale;
            const double fh = th * scale;
            u.backgroundUVScale = { float(W / fw), float(H / fh) };
            u.backgroundUVOffset = { float((fw - W) / (2 * fw)), float((fh - H) / (2 * fh)) };
        }
    }

    // 14. The camera background and the face the bubble follows.
    const bool backgroundActive = cameraOn && s.cameraStyling.backgroundMode != CameraBackgroundMode::none;
    if (!mask.isNull() && backgroundActive && s.cameraStyling.autoFrameFace.value_or(true)) {
        const Point m = maskCentroid(viewOf(mask), 4);
        m_smoothedCropCenter.x += 0.15 * (m.x - m_smoothedCropCenter.x);
        m_smoothedCropCenter.y += 0.15 * (m.y - m_smoothedCropCenter.y);
    } else {
        m_smoothedCropCenter = { 0.5, 0.5 };
    }
    if (drawCamera) {
        const CameraStyling& cs = s.cameraStyling;
        u.cameraEnabled = 1;
        u.cameraRect = topLeft(layout.bubbleRect, H);
        u.cameraInnerRect = topLeft(layout.innerRect, H);
        u.cameraCornerRadius = float(layout.innerCornerRadius);
        u.cameraMaskShape = int(cs.maskShape);
        if (cs.fillType == FillType::solidColor) {
            u.cameraFillType = 1;
            u.cameraSolidColor = opaque(cs.solidColor);
        } else if (cs.fillType == FillType::gradient) {
            u.cameraFillType = 2;
            u.cameraGradientStart = opaque(cs.gradientStart);
            u.cameraGradientEnd = opaque(cs.gradientEnd);
            u.cameraGradientAngle = radians(cs.gradientAngle);
        }
        u.cameraFaceCenter = { float(m_smoothedCropCenter.x), float(m_smoothedCropCenter.y) };
        // The shadow radius is in pixels of the composition's frame.
        u.cameraShadow = { float(cs.shadowRadius * renderScale), float(cs.shadowOpacity) };
    }
    u.cameraBackgroundActive = backgroundActive ? 1 : 0;
    u.cameraBackgroundTransparent
        = backgroundActive && s.cameraStyling.backgroundMode == CameraBackgroundMode::transparent ? 1 : 0;
    u.cameraBackgroundBlur = backgroundActive ? float(s.cameraStyling.backgroundBlurAmount) : 0.0f;

    // 15. Arrows, rectangles and text boxes as records (at most 32).
    const double cropX = s.cropRect.origin.x;
    const double cropY = s.cropRect.origin.y;
    const double cropW = std::max(s.cropRect.size.width, 0.0001);
    const double cropH = std::max(s.cropRect.size.height, 0.0001);
    std::vector<AnnotationData> records;
    std::vector<TextAnnotationRenderer::Entry> textEntries;
    for (const TimelineAnnotation& annotation : s.sortedAnnotations) {
        if (!(annotation.start <= t && t <= annotation.end))
            continue;
        const double opacity = annotationOpacity(annotation, t);
        if (!(opacity > 0))
            continue;

        // 18 (gathered here): every visible text box goes to the text overlay,
        // in the crop's coordinates, whatever the record limit.
        if (const auto* text = std::get_if<AnnotationShape::Text>(&annotation.shape.value)) {
            TimelineAnnotation cropped = annotation;
            if (!isUnitRect(s.cropRect)) {
                cropped.shape = AnnotationShape::text(
                    Point { (text->origin.x - cropX) / cropW, (text->origin.y - cropY) / cropH },
                    Size { text->size.width / cropW, text->size.height / cropH });
            }
            textEntries.emplace_back(std::move(cropped), float(opacity));
        }

        if (records.size() >= std::size_t(Shaders::kMaxAnnotations))
            continue;
        AnnotationData record;
        record.selected = s.selectedAnnotationId && *s.selectedAnnotationId == annotation.id ? 1 : 0;
        record.opacity = float(opacity);
        std::visit(
            [&](const auto& shape) {
                using Shape = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<Shape, AnnotationShape::Arrow>) {
                    record.shapeType = 0;
                    record.p0 = { float((shape.from.x - cropX) / cropW), float((shape.from.y - cropY) / cropH) };
                    record.p1 = { float((shape.to.x - cropX) / cropW), float((shape.to.y - cropY) / cropH) };
                } else {
                    record.shapeType = std::is_same_v<Shape, AnnotationShape::Rectangle> ? 1 : 2;
                    record.p0 = { float((shape.origin.x - cropX) / cropW), float((shape.origin.y - cropY) / cropH) };
                    record.p1 = { float(shape.size.width / cropW), float(shape.size.height / cropH) };
                }
            },
            annotation.shape.value);
        record.color = rgba(annotation.color);
        record.strokeWidth = float(annotation.strokeWidth * renderScale);
        if (annotation.blurFill) {
            record.fillType = 2;
            record.fillColor = { 0, 0, 0, 1 };
        } else if (annotation.backgroundColor) {
            record.fillType = 1;
            record.fillColor = rgba(*annotation.backgroundColor);
        }
        record.fillCornerRadius = float(annotation.textCornerRadius * renderScale);
        records.push_back(record);
    }
    u.annotationCount = int(records.size());

    // 17. The selected zoom range's target marker, in the editor only.
    if (instruction->renderEditOverlays && s.selectedZoomRangeId) {
        const auto& ranges = s.zoomRanges.items();
        const auto range = std::find_if(
            ranges.begin(), ranges.end(), [&](const TimelineZoomRange& r) { return r.id == *s.selectedZoomRangeId; });
        if (range != ranges.end() && range->enabled && range->targetOffset && range->start <= t && t <= range->end) {
            const Point target = s.zoomTargetLiveOverride.value_or(*range->targetOffset);
            u.showZoomTarget = 1;
            u.zoomTarget = { float(target.x), float(target.y) };
        }
    }

    // 18. Text annotations.
    const Gpu::Texture* textTexture = nullptr;
    if (!m_textAnnotationRendererMade) {
        m_textAnnotationRendererMade = true;
        m_textAnnotationRenderer = std::make_unique<TextAnnotationRenderer>(canvas->context());
    }
    if (m_textAnnotationRenderer && !textEntries.empty()) {
        textTexture = m_textAnnotationRenderer->render(textEntries, s.screenRect, Size { W, H }, renderScale);
        u.hasTextAnnotations = textTexture ? 1 : 0;
    }

    // 19. Subtitles.
    std::shared_ptr<const Gpu::Texture> subtitleTexture;
    std::optional<Float4> subtitleInk;
    if (!m_subtitleRendererMade) {
        m_subtitleRendererMade = true;
        m_subtitleRenderer = SubtitleRenderer::create(canvas->context());
    }
    if (m_subtitleRenderer && !s.sortedSubtitles.empty()) {
        const SubtitleRenderer::Result subtitle
            = m_subtitleRenderer->render(s.sortedSubtitles, t, Size { W, H }, renderScale, s.screenRect);
        if (subtitle.texture) {
            subtitleTexture = subtitle.texture;
            u.hasSubtitle = 1;
            u.subtitleRect = { float(subtitle.rect.origin.x), float(subtitle.rect.origin.y),
                float(subtitle.rect.size.width), float(subtitle.rect.size.height) };
            subtitleInk = Float4 { float(subtitle.ink.origin.x), float(subtitle.ink.origin.y),
                float(subtitle.ink.size.width), float(subtitle.ink.size.height) };
        }
    }

    // 20. Keystrokes.
    std::shared_ptr<const Gpu::Texture> keystrokeTexture;
    std::optional<Float4> keystrokeInk;
    if (!m_keystrokeOverlayRendererMade) {
        m_keystrokeOverlayRendererMade = true;
        m_keystrokeOverlayRenderer = std::make_unique<KeystrokeOverlayRenderer>(canvas->context());
    }
    if (s.keystrokeOverlayEnabled && m_keystrokeOverlayRenderer && !s.sortedKeystrokeEvents.empty()) {
        const KeystrokeOverlayRenderer::Result keys = m_keystrokeOverlayRenderer->render(s.sortedKeystrokeEvents, t,
            s.keystrokeOverlayPosition, Size { W, H }, renderScale, s.keystrokeOverlayScale, s.keystrokeOverlayStyling);
        if (keys.texture) {
            keystrokeTexture = keys.texture;
            u.hasKeystrokes = 1;
            u.keystrokeRect = { float(keys.rect.origin.x), float(keys.rect.origin.y), float(keys.rect.size.width),
                float(keys.rect.size.height) };
            keystrokeInk = Float4 { float(keys.ink.origin.x), float(keys.ink.origin.y), float(keys.ink.size.width),
                float(keys.ink.size.height) };
        }
    }

    // 21.
    u.hasBlurAnnotations
        = std::any_of(records.begin(), records.end(), [](const AnnotationData& r) { return r.fillType == 2; }) ? 1 : 0;

    // 22. Draw.
    CanvasRenderer::Overlays overlays;
    overlays.cursor = cursorTexture.get();
    overlays.background = backgroundTexture;
    overlays.textAnnotations = textTexture;
    overlays.subtitle = subtitleTexture.get();
    overlays.keystrokes = keystrokeTexture.get();
    overlays.ink.subtitle = subtitleInk;
    overlays.ink.keystrokes = keystrokeInk;
    m_lastUniforms = u;
    m_lastAnnotations = records;
    const bool drawn = current
        && canvas->render(screen, drawCamera ? camera : PixelBuffer(), drawCamera ? mask : PixelBuffer(), overlays,
            u.hasBlurAnnotations != 0, u, records, output);
    // 23. A frame that could not be drawn goes out black rather than with
    // whatever a recycled buffer last held.
    if (!drawn) {
        if (m_frameCount <= 5)
            qCCritical(Log::compositor(), "Metal render failed at frame %ld", long(m_frameCount));
        output.fill(0, 0, 0, 255);
    }

    // 24. Deliver, count and report the geometry.
    m_lastSuccessfulTime = t;
    if (config) {
        config->recordFrame();
        auto fields = config->lock();
        publishFrameGeometry(u, *fields);
    }
    return output;
}
