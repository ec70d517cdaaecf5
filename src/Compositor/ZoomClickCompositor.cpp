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
    if (!m_services.cursorImages) {
        m_noCursorImages = std::make_unique<CursorImageCache>(nullptr);
        m_services.cursorImages = m_noCursorImages.get();
    }
}

VideoCompositorFactory ZoomClickCompositor::factory(CursorImageCache* cursorImages)
{
    return [cursorImages] { return std::make_unique<ZoomClickCompositor>(Services { cursorImages, {} }); };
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
    return *m_services.cursorImages;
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

// What the steps of one frame hand on to the later ones.
struct ZoomClickCompositor::Frame {
    Frame(const VideoCompositionRequest& frameRequest, const CompositorSnapshot& snapshot)
        : request(frameRequest)
        , s(snapshot)
    {
    }

    const VideoCompositionRequest& request;
    const CompositorSnapshot& s;
    double t = 0;
    CanvasRenderer* canvas = nullptr;
    const ZoomClickCompositorInstruction* instruction = nullptr;
    double W = 0;
    double H = 0;
    // Sizes given in pixels of the composition's own frame are multiplied by
    // this to keep their share of the frame at any render size.
    double renderScale = 1.0;
    bool hasCursorSpace = false;
    std::optional<Point> cursorPoint;
    std::string cursorType;
    ZoomFocus::Frame zoom;
    double zoomProgress = 0;
    FrameMapping mapping;
    CompositorUniforms u;
    std::shared_ptr<const Gpu::Texture> cursorTexture;
    bool cameraOn = false;
    bool drawCamera = false;
    PixelBuffer camera;
    PixelBuffer mask;
    CameraPiPLayout layout;
    const Gpu::Texture* backgroundTexture = nullptr;
    std::vector<AnnotationData> records;
    std::vector<TextAnnotationRenderer::Entry> textEntries;
    const Gpu::Texture* textTexture = nullptr;
    std::shared_ptr<const Gpu::Texture> subtitleTexture;
    std::optional<Float4> subtitleInk;
    std::shared_ptr<const Gpu::Texture> keystrokeTexture;
    std::optional<Float4> keystrokeInk;
};

std::expected<PixelBuffer, VideoCompositionError> ZoomClickCompositor::renderFrame(
    const VideoCompositionRequest& request)
{
    const std::shared_ptr<ZoomClickCompositorConfig> config = takeFrameSettings(request);
    ++m_frameCount;
    Frame f { request, *m_snap };
    f.t = request.compositionTime.seconds();

    auto canvas = requireCanvasRenderer();
    if (!canvas)
        return std::unexpected(canvas.error());
    f.canvas = *canvas;
    // The canvas renderer's context is current for this frame only, so the
    // next request may come on another thread.
    const bool current = f.canvas->makeCurrent();
    struct Release {
        CanvasRenderer* canvas;
        ~Release() { canvas->doneCurrent(); }
    } release { f.canvas };

    auto output = outputBuffer(request);
    if (!output)
        return std::unexpected(output.error());
    auto instruction = frameInstruction(request);
    if (!instruction)
        return std::unexpected(instruction.error());
    f.instruction = *instruction;
    const PixelBuffer screen = request.sourceFrame(f.instruction->screenTrackID);
    if (screen.isNull())
        return blackFrame(std::move(*output), f.t);
    if (auto sized = takeRenderSize(f); !sized)
        return std::unexpected(sized.error());

    findCursor(f);
    setZoom(f);
    setClickIndicator(f);
    setCursor(f);
    layOutCamera(f);
    setBackground(f);
    setCameraBubble(f);
    gatherAnnotations(f);
    setZoomTarget(f);
    renderTextAnnotations(f);
    renderSubtitle(f);
    renderKeystrokes(f);
    draw(f, screen, current, *output);
    deliver(f, config.get());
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
    auto config = std::static_pointer_cast<ZoomClickCompositorConfig>(configHandle);
    CompositorSnapshot snapshot = config ? config->snapshot() : CompositorSnapshot {};
    if (m_renderContext)
        snapshot
            = snapshot.scaled(Size { double(m_renderContext->size.width()), double(m_renderContext->size.height()) });
    m_snap = snapshot;
    return config;
}

std::expected<CanvasRenderer*, VideoCompositionError> ZoomClickCompositor::requireCanvasRenderer()
{
    CanvasRenderer* canvas = ensureCanvasRenderer();
    if (!canvas) {
        qCCritical(Log::compositor(), "Metal renderer not available at frame %ld", long(m_frameCount));
        return fail(-1, "Metal renderer not available");
    }
    return canvas;
}

std::expected<PixelBuffer, VideoCompositionError> ZoomClickCompositor::outputBuffer(
    const VideoCompositionRequest& request) const
{
    PixelBuffer output = request.renderContext ? request.renderContext->newPixelBuffer() : PixelBuffer();
    if (output.isNull()) {
        qCCritical(Log::compositor(), "Failed to create output buffer at frame %ld", long(m_frameCount));
        return fail(-1, "Failed to create output buffer");
    }
    return output;
}

std::expected<const ZoomClickCompositorInstruction*, VideoCompositionError> ZoomClickCompositor::frameInstruction(
    const VideoCompositionRequest& request) const
{
    const auto* instruction = dynamic_cast<const ZoomClickCompositorInstruction*>(request.instruction);
    if (!instruction) {
        qCCritical(Log::compositor(), "Invalid instruction type at frame %ld", long(m_frameCount));
        return fail(-2, "Invalid instruction type");
    }
    return instruction;
}

PixelBuffer ZoomClickCompositor::blackFrame(PixelBuffer output, double t) const
{
    if (m_frameCount < 6)
        qCCritical(
            Log::compositor(), "No screen frame at time %f (frame %ld) — rendering black frame", t, long(m_frameCount));
    output.fill(0, 0, 0, 255);
    return output;
}

std::expected<void, VideoCompositionError> ZoomClickCompositor::takeRenderSize(Frame& f) const
{
    if (!m_renderContext || m_renderContext->size.width() <= 0 || m_renderContext->size.height() <= 0) {
        qCCritical(Log::compositor(), "Invalid render context size");
        return fail(-4, "Invalid render context");
    }
    const CompositorSnapshot& s = f.s;
    f.W = m_renderContext->size.width();
    f.H = m_renderContext->size.height();
    f.renderScale = s.renderScale > 0 ? s.renderScale : 1.0;
    f.hasCursorSpace = s.cursorSpaceSize.width > 0 && s.cursorSpaceSize.height > 0;
    return {};
}

void ZoomClickCompositor::findCursor(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    if (s.showCursor || s.applyZoom) {
        const ClickEffects::CursorSample sample = ClickEffects::interpolatedCursor(f.t, s.moveEvents);
        if (sample.cursorType) {
            f.cursorPoint = sample.position;
            f.cursorType = *sample.cursorType;
        }
    }
}

void ZoomClickCompositor::setZoom(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    const double W = f.W;
    const double H = f.H;
    f.zoom = m_zoomFocus.update(f.t, s, f.cursorPoint);
    const ZoomFocus::Frame& zoom = f.zoom;
    const double k = zoom.isActive ? zoom.zoomScale : 1.0;
    f.zoomProgress = zoom.isActive && zoom.fullScale > 1 ? (k - 1) / (zoom.fullScale - 1) : 0.0;
    FrameMapping& mapping = f.mapping;
    mapping.cursorSpaceSize = s.cursorSpaceSize;
    mapping.screenRect = s.screenRect;
    mapping.cropRect = s.cropRect;
    mapping.zoomScale = k;
    mapping.zoomCenter = zoom.isActive ? zoom.springCenter : std::nullopt;
    mapping.zoomEnabled = s.applyZoom;
    mapping.slack = ZoomFocus::edgeSlack(s);

    CompositorUniforms& u = f.u;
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
}

void ZoomClickCompositor::setClickIndicator(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    const double t = f.t;
    CompositorUniforms& u = f.u;
    u.clickStyle = s.clickIndicatorStyle;
    if (s.applyClickIndicators && !s.clickEvents.empty() && f.hasCursorSpace) {
        if (const auto click = recentClick(t, s)) {
            const double p = std::max(0.0, 1.0 - (t - click->time) / kClickWindow);
            if (p > 0) {
                const double base = (f.W / 1920.0) * s.clickIndicatorScale * clickIndicatorSize;
                const ClickIndicatorGeometry g
                    = clickIndicatorGeometry(Point { double(click->x), double(click->y) }, p, base, f.mapping);
                u.clickActive = 1;
                u.clickInnerRadius = float(g.innerRadius);
                u.clickOuterRadius = float(g.outerRadius);
                u.clickProgress = float(g.progress);
                u.clickPosition = { float(g.center.x), float(f.H - g.center.y) };
            }
        }
    }
}

void ZoomClickCompositor::setCursor(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    const double t = f.t;
    CompositorUniforms& u = f.u;
    if (s.showCursor && !s.cursorEvents.empty() && f.cursorPoint && f.hasCursorSpace) {
        if (const auto cached = cursorImages().cursor(f.cursorType)) {
            const Point position = framePoint(*f.cursorPoint, f.mapping);
            const double press = ClickEffects::clickPressScale(t, s.clickEvents);
            const double z = s.applyZoom ? 1 + 0.5 * f.zoomProgress * (f.zoom.fullScale - 1) : 1.0;
            const double ratio = s.screenSize.width / s.cursorSpaceSize.width;
            const double drawnWidth = s.cursorScale * z * press * cached->size.width() * ratio;
            const double drawnHeight = s.cursorScale * z * press * cached->size.height() * ratio;
            f.cursorTexture = cursorImages().texture(f.cursorType, f.canvas->context());
            u.cursorEnabled = 1;
            u.cursorPosition = { float(position.x), float(f.H - position.y) };
            u.cursorSize = { float(drawnWidth), float(drawnHeight) };
            u.cursorHotspot = { float(cached->hotSpot.x() * drawnWidth), float(cached->hotSpot.y() * drawnHeight) };
        }
    }
}

void ZoomClickCompositor::layOutCamera(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    f.cameraOn = s.hasCamera && !s.isCameraMuted;
    if (f.cameraOn && f.instruction->cameraTrackID) {
        f.camera = f.request.sourceFrame(*f.instruction->cameraTrackID);
        if (f.instruction->maskTrackID)
            f.mask = f.request.sourceFrame(*f.instruction->maskTrackID);
        const double aspect = s.cameraSize.height / (s.cameraSize.width > 1 ? s.cameraSize.width : 1.0);
        f.layout = cameraPiPLayout(cameraPosition(f.t, s), s.cameraPiPCorner, s.cameraStyling.maskShape,
            Size { f.W, f.H }, aspect, s.cameraStyling.sizePercent, kCameraMargin * f.renderScale,
            s.cameraStyling.paddingPercent, s.cameraStyling.cornerRadius);
    }
    f.drawCamera = f.cameraOn && !f.camera.isNull();
}

void ZoomClickCompositor::setBackground(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    const double W = f.W;
    const double H = f.H;
    CompositorUniforms& u = f.u;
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
        f.backgroundTexture = f.canvas->backgroundImageTexture(image->path);
        if (f.backgroundTexture) {
            const double tw = f.backgroundTexture->width();
            const double th = f.backgroundTexture->height();
            const double scale = std::max(W / tw, H / th);
            const double fw = tw * scale;
            const double fh = th * scale;
            u.backgroundUVScale = { float(W / fw), float(H / fh) };
            u.backgroundUVOffset = { float((fw - W) / (2 * fw)), float((fh - H) / (2 * fh)) };
        }
    }
}

void ZoomClickCompositor::setCameraBubble(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    CompositorUniforms& u = f.u;
    const bool backgroundActive = f.cameraOn && s.cameraStyling.backgroundMode != CameraBackgroundMode::none;
    if (!f.mask.isNull() && backgroundActive && s.cameraStyling.autoFrameFace.value_or(true)) {
        const Point m = maskCentroid(viewOf(f.mask), 4);
        m_smoothedCropCenter.x += 0.15 * (m.x - m_smoothedCropCenter.x);
        m_smoothedCropCenter.y += 0.15 * (m.y - m_smoothedCropCenter.y);
    } else {
        m_smoothedCropCenter = { 0.5, 0.5 };
    }
    if (f.drawCamera) {
        const CameraStyling& cs = s.cameraStyling;
        u.cameraEnabled = 1;
        u.cameraRect = topLeft(f.layout.bubbleRect, f.H);
        u.cameraInnerRect = topLeft(f.layout.innerRect, f.H);
        u.cameraCornerRadius = float(f.layout.innerCornerRadius);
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
        u.cameraShadow = { float(cs.shadowRadius * f.renderScale), float(cs.shadowOpacity) };
    }
    u.cameraBackgroundActive = backgroundActive ? 1 : 0;
    u.cameraBackgroundTransparent
        = backgroundActive && s.cameraStyling.backgroundMode == CameraBackgroundMode::transparent ? 1 : 0;
    u.cameraBackgroundBlur = backgroundActive ? float(s.cameraStyling.backgroundBlurAmount) : 0.0f;
}

void ZoomClickCompositor::gatherAnnotations(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    const double t = f.t;
    const double renderScale = f.renderScale;
    const double cropX = s.cropRect.origin.x;
    const double cropY = s.cropRect.origin.y;
    const double cropW = std::max(s.cropRect.size.width, 0.0001);
    const double cropH = std::max(s.cropRect.size.height, 0.0001);
    std::vector<AnnotationData>& records = f.records;
    for (const TimelineAnnotation& annotation : s.sortedAnnotations) {
        if (!(annotation.start <= t && t <= annotation.end))
            continue;
        const double opacity = annotationOpacity(annotation, t);
        if (!(opacity > 0))
            continue;

        // Every visible text box goes to the text overlay
        // (renderTextAnnotations), in the crop's coordinates, whatever the
        // record limit.
        if (const auto* text = std::get_if<AnnotationShape::Text>(&annotation.shape.value)) {
            TimelineAnnotation cropped = annotation;
            if (!isUnitRect(s.cropRect)) {
                cropped.shape = AnnotationShape::text(
                    Point { (text->origin.x - cropX) / cropW, (text->origin.y - cropY) / cropH },
                    Size { text->size.width / cropW, text->size.height / cropH });
            }
            f.textEntries.emplace_back(std::move(cropped), float(opacity));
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
    f.u.annotationCount = int(records.size());
}

void ZoomClickCompositor::setZoomTarget(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    const double t = f.t;
    if (f.instruction->renderEditOverlays && s.selectedZoomRangeId) {
        const auto& ranges = s.zoomRanges.items();
        const auto range = std::find_if(
            ranges.begin(), ranges.end(), [&](const TimelineZoomRange& r) { return r.id == *s.selectedZoomRangeId; });
        if (range != ranges.end() && range->enabled && range->targetOffset && range->start <= t && t <= range->end) {
            const Point target = s.zoomTargetLiveOverride.value_or(*range->targetOffset);
            f.u.showZoomTarget = 1;
            f.u.zoomTarget = { float(target.x), float(target.y) };
        }
    }
}

void ZoomClickCompositor::renderTextAnnotations(Frame& f)
{
    if (!m_textAnnotationRendererMade) {
        m_textAnnotationRendererMade = true;
        m_textAnnotationRenderer = std::make_unique<TextAnnotationRenderer>(f.canvas->context());
    }
    if (m_textAnnotationRenderer && !f.textEntries.empty()) {
        f.textTexture
            = m_textAnnotationRenderer->render(f.textEntries, f.s.screenRect, Size { f.W, f.H }, f.renderScale);
        f.u.hasTextAnnotations = f.textTexture ? 1 : 0;
    }
}

void ZoomClickCompositor::renderSubtitle(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    if (!m_subtitleRendererMade) {
        m_subtitleRendererMade = true;
        m_subtitleRenderer = SubtitleRenderer::create(f.canvas->context());
    }
    if (m_subtitleRenderer && !s.sortedSubtitles.empty()) {
        const SubtitleRenderer::Result subtitle
            = m_subtitleRenderer->render(s.sortedSubtitles, f.t, Size { f.W, f.H }, f.renderScale, s.screenRect);
        if (subtitle.texture) {
            f.subtitleTexture = subtitle.texture;
            f.u.hasSubtitle = 1;
            f.u.subtitleRect = { float(subtitle.rect.origin.x), float(subtitle.rect.origin.y),
                float(subtitle.rect.size.width), float(subtitle.rect.size.height) };
            f.subtitleInk = Float4 { float(subtitle.ink.origin.x), float(subtitle.ink.origin.y),
                float(subtitle.ink.size.width), float(subtitle.ink.size.height) };
        }
    }
}

void ZoomClickCompositor::renderKeystrokes(Frame& f)
{
    const CompositorSnapshot& s = f.s;
    if (!m_keystrokeOverlayRendererMade) {
        m_keystrokeOverlayRendererMade = true;
        m_keystrokeOverlayRenderer = std::make_unique<KeystrokeOverlayRenderer>(f.canvas->context());
    }
    if (s.keystrokeOverlayEnabled && m_keystrokeOverlayRenderer && !s.sortedKeystrokeEvents.empty()) {
        const KeystrokeOverlayRenderer::Result keys
            = m_keystrokeOverlayRenderer->render(s.sortedKeystrokeEvents, f.t, s.keystrokeOverlayPosition,
                Size { f.W, f.H }, f.renderScale, s.keystrokeOverlayScale, s.keystrokeOverlayStyling);
        if (keys.texture) {
            f.keystrokeTexture = keys.texture;
            f.u.hasKeystrokes = 1;
            f.u.keystrokeRect = { float(keys.rect.origin.x), float(keys.rect.origin.y), float(keys.rect.size.width),
                float(keys.rect.size.height) };
            f.keystrokeInk = Float4 { float(keys.ink.origin.x), float(keys.ink.origin.y), float(keys.ink.size.width),
                float(keys.ink.size.height) };
        }
    }
}

void ZoomClickCompositor::draw(Frame& f, const PixelBuffer& screen, bool current, PixelBuffer& output)
{
    CompositorUniforms& u = f.u;
    const std::vector<AnnotationData>& records = f.records;
    u.hasBlurAnnotations
        = std::any_of(records.begin(), records.end(), [](const AnnotationData& r) { return r.fillType == 2; }) ? 1 : 0;

    CanvasRenderer::Overlays overlays;
    overlays.cursor = f.cursorTexture.get();
    overlays.background = f.backgroundTexture;
    overlays.textAnnotations = f.textTexture;
    overlays.subtitle = f.subtitleTexture.get();
    overlays.keystrokes = f.keystrokeTexture.get();
    overlays.ink.subtitle = f.subtitleInk;
    overlays.ink.keystrokes = f.keystrokeInk;
    m_lastUniforms = u;
    m_lastAnnotations = records;
    const bool drawn = current
        && f.canvas->render(screen, f.drawCamera ? f.camera : PixelBuffer(), f.drawCamera ? f.mask : PixelBuffer(),
            overlays, u.hasBlurAnnotations != 0, u, records, output);
    // A frame that could not be drawn goes out black rather than with
    // whatever a recycled buffer last held.
    if (!drawn) {
        if (m_frameCount <= 5)
            qCCritical(Log::compositor(), "Metal render failed at frame %ld", long(m_frameCount));
        output.fill(0, 0, 0, 255);
    }
}

void ZoomClickCompositor::deliver(const Frame& f, ZoomClickCompositorConfig* config)
{
    m_lastSuccessfulTime = f.t;
    if (config) {
        config->recordFrame();
        auto fields = config->lock();
        publishFrameGeometry(f.u, *fields);
    }
}
