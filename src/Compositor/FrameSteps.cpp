/*
 * Works out one frame's values from the snapshot and the time, with an empty optional meaning
 * there is nothing to draw. The cursor from frameCursor can steer the zoom focus; frameZoom turns
 * that focus into a FrameMapping, and clickIndicator and cursorPlacement both place their points
 * through it, so they stay aligned with the zoomed screen. The camera steps share cameraShown as
 * their gate. Annotations do not use the mapping: frameAnnotations converts them to crop
 * coordinates itself.
 */
#include <algorithm>
#include <type_traits>
#include <variant>

#include "Compositor/ClickEffects.h"
#include "Compositor/FrameSteps.h"
#include "Model/CameraPiPCenter.h"

namespace {

using Shaders::AnnotationData;
using Shaders::Float4;

// The margin that keeps the camera bubble off the frame's edges, in pixels of
// the composition's own output size.
constexpr double kCameraMargin = 20.0;
// Seconds of fade at each end of an annotation.
constexpr double kAnnotationFade = 0.15;
// Used both to look up clicks and to compute their progress, so a click leaves the window just as
// its indicator reaches 0.
constexpr double kClickWindow = 0.3;

// Guards the divisions by the cursor space's size in framePoint and cursorPlacement; check it
// before calling either.
bool hasCursorSpace(const CompositorSnapshot& s)
{
    return s.cursorSpaceSize.width > 0 && s.cursorSpaceSize.height > 0;
}

Float4 rgba(const AnnotationColor& colour)
{
    return { float(colour.red), float(colour.green), float(colour.blue), float(colour.alpha) };
}

// The fade of an annotation shown from start to end, at t inside that span.
double annotationOpacity(const TimelineAnnotation& annotation, double t)
{
    // The nearer end decides. For a span from 2 to 4, t = 2.075 gives 0.5 and t = 3.97 gives 0.2.
    // A span shorter than 0.3 s never reaches full opacity: from 1 to 1.2 it peaks at about 0.67.
    return std::min(
        std::min((t - annotation.start) / kAnnotationFade, 1.0), std::min((annotation.end - t) / kAnnotationFade, 1.0));
}

bool isUnitRect(const Rect& rect)
{
    return rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 1 && rect.size.height == 1;
}

} // namespace

std::optional<FrameCursor> frameCursor(double t, const CompositorSnapshot& s)
{
    // A hidden cursor is still sampled while zooming is on, so a result here does not mean that
    // the cursor is drawn; drawsCursor decides that.
    if (!s.showCursor && !s.applyZoom)
        return std::nullopt;
    const ClickEffects::CursorSample sample = ClickEffects::interpolatedCursor(t, s.moveEvents);
    if (!sample.cursorType)
        return std::nullopt;
    return FrameCursor { sample.position, *sample.cursorType };
}

FrameZoom frameZoom(const ZoomFocus::Frame& focus, const CompositorSnapshot& s)
{
    FrameZoom zoom;
    zoom.focus = focus;
    const double k = focus.isActive ? focus.zoomScale : 1.0;
    zoom.scale = k;
    // With a full scale of 2, a current scale of 1.5 gives 0.5. A full scale of 1 would divide by
    // zero, so it counts as no progress.
    zoom.progress = focus.isActive && focus.fullScale > 1 ? (k - 1) / (focus.fullScale - 1) : 0.0;
    FrameMapping& mapping = zoom.mapping;
    mapping.cursorSpaceSize = s.cursorSpaceSize;
    mapping.screenRect = s.screenRect;
    mapping.cropRect = s.cropRect;
    mapping.zoomScale = k;
    // Without a centre framePoint leaves out the zoom, so an inactive focus maps points through
    // the crop and screen rectangle alone.
    mapping.zoomCenter = focus.isActive ? focus.springCenter : std::nullopt;
    mapping.zoomEnabled = s.applyZoom;
    mapping.slack = ZoomFocus::edgeSlack(s);
    return zoom;
}

std::optional<TimelineCursorEvent> recentClick(double t, const CompositorSnapshot& s)
{
    const std::vector<TimelineCursorEvent> recent = ClickEffects::clicks(s.clickEvents, t - kClickWindow, t);
    if (recent.empty())
        return std::nullopt;
    // Taking the last element relies on clicks() returning them in time order.
    return recent.back();
}

std::optional<ClickIndicatorGeometry> clickIndicator(
    double t, const CompositorSnapshot& s, double frameWidth, const FrameMapping& mapping)
{
    if (!s.applyClickIndicators || s.clickEvents.empty() || !hasCursorSpace(s))
        return std::nullopt;
    const auto click = recentClick(t, s);
    if (!click)
        return std::nullopt;
    // A click at 5.0 seen at 5.15 has progress 0.5. At exactly 0.3 s the progress is 0 and nothing
    // is drawn.
    const double p = std::max(0.0, 1.0 - (t - click->time) / kClickWindow);
    if (!(p > 0))
        return std::nullopt;
    const double base = (frameWidth / 1920.0) * s.clickIndicatorScale * clickIndicatorSize;
    return clickIndicatorGeometry(Point { double(click->x), double(click->y) }, p, base, mapping);
}

bool drawsCursor(const CompositorSnapshot& s, const std::optional<FrameCursor>& cursor)
{
    return s.showCursor && !s.cursorEvents.empty() && cursor && hasCursorSpace(s);
}

std::optional<CursorPlacement> cursorPlacement(double t, const CompositorSnapshot& s,
    const std::optional<FrameCursor>& cursor, const FrameZoom& zoom,
    const std::optional<CursorImageCache::CachedCursor>& image)
{
    if (!drawsCursor(s, cursor) || !image)
        return std::nullopt;
    const Point position = framePoint(cursor->position, zoom.mapping);
    const double press = ClickEffects::clickPressScale(t, s.clickEvents);
    // The cursor grows half as much as the picture: at full scale 3 and progress 0.5 the picture
    // is at 2 and the cursor at 1.5.
    const double z = s.applyZoom ? 1 + 0.5 * zoom.progress * (zoom.focus.fullScale - 1) : 1.0;
    // The width's ratio serves both axes, so the image keeps its proportions.
    const double ratio = s.screenSize.width / s.cursorSpaceSize.width;
    const double drawnWidth = s.cursorScale * z * press * image->size.width() * ratio;
    const double drawnHeight = s.cursorScale * z * press * image->size.height() * ratio;
    // The hot spot is stored as fractions, so it scales with the drawn size: 0.25 of a 64-pixel
    // width is 16 pixels.
    return CursorPlacement { position, { drawnWidth, drawnHeight },
        { image->hotSpot.x() * drawnWidth, image->hotSpot.y() * drawnHeight } };
}

std::optional<Point> cameraPosition(double t, const CompositorSnapshot& s)
{
    return cameraPiPCenter(s.sortedCameraPiPEvents, t);
}

bool cameraShown(const CompositorSnapshot& s)
{
    return s.hasCamera && !s.isCameraMuted;
}

bool cameraBackgroundActive(const CompositorSnapshot& s)
{
    return cameraShown(s) && s.cameraStyling.backgroundMode != CameraBackgroundMode::none;
}

std::optional<CameraPiPLayout> cameraBubble(double t, const CompositorSnapshot& s, const FrameSize& size)
{
    if (!cameraShown(s))
        return std::nullopt;
    // Height over width, as cameraPiPLayout expects: 1920 × 1080 gives 0.5625. A missing width is
    // replaced by 1 to avoid dividing by zero.
    const double aspect = s.cameraSize.height / (s.cameraSize.width > 1 ? s.cameraSize.width : 1.0);
    // The margin is in composition pixels and needs the render scale, so at scale 0.5 it is 10
    // pixels; the bubble's size and padding are percentages and follow the frame by themselves.
    return cameraPiPLayout(cameraPosition(t, s), s.cameraPiPCorner, s.cameraStyling.maskShape,
        Size { size.width, size.height }, aspect, s.cameraStyling.sizePercent, kCameraMargin * size.renderScale,
        s.cameraStyling.paddingPercent, s.cameraStyling.cornerRadius);
}

Point followedFace(Point previous, const CompositorSnapshot& s, const std::optional<PixelBufferView>& mask)
{
    // An unset autoFrameFace counts as on.
    if (!mask || !cameraBackgroundActive(s) || !s.cameraStyling.autoFrameFace.value_or(true))
        return { 0.5, 0.5 };
    const Point m = maskCentroid(*mask, 4);
    // Each call moves the point again, so call this once per frame. From 0.5 towards a steady 0.7
    // it gives 0.53, then 0.5555.
    return { previous.x + 0.15 * (m.x - previous.x), previous.y + 0.15 * (m.y - previous.y) };
}

FrameAnnotations frameAnnotations(double t, const CompositorSnapshot& s, double renderScale)
{
    const double cropX = s.cropRect.origin.x;
    const double cropY = s.cropRect.origin.y;
    // The floor keeps an empty crop from causing a division by zero below.
    const double cropW = std::max(s.cropRect.size.width, 0.0001);
    const double cropH = std::max(s.cropRect.size.height, 0.0001);
    FrameAnnotations result;
    std::vector<AnnotationData>& records = result.records;
    for (const TimelineAnnotation& annotation : s.sortedAnnotations) {
        if (!(annotation.start <= t && t <= annotation.end))
            continue;
        // Opacity is exactly 0 at the first and last instant of the span, so such an annotation is
        // skipped.
        const double opacity = annotationOpacity(annotation, t);
        if (!(opacity > 0))
            continue;

        if (const auto* text = std::get_if<AnnotationShape::Text>(&annotation.shape.value)) {
            TimelineAnnotation cropped = annotation;
            // The overlay gets a copy with its box moved into the crop; the snapshot stays
            // untouched, and the text pointer into it stays valid. With a crop starting at 0.25
            // and 0.5 wide, a box at 0.5 that is 0.25 wide lands at 0.5 and becomes 0.5 wide.
            if (!isUnitRect(s.cropRect)) {
                cropped.shape = AnnotationShape::text(
                    Point { (text->origin.x - cropX) / cropW, (text->origin.y - cropY) / cropH },
                    Size { text->size.width / cropW, text->size.height / cropH });
            }
            result.textBoxes.emplace_back(std::move(cropped), float(opacity));
        }

        // This check comes after the text boxes are collected, and it continues rather than
        // breaks, so that text boxes beyond the record limit still reach the overlay.
        if (records.size() >= std::size_t(Shaders::kMaxAnnotations))
            continue;
        AnnotationData record;
        record.selected = s.selectedAnnotationId && *s.selectedAnnotationId == annotation.id ? 1 : 0;
        record.opacity = float(opacity);
        std::visit(
            [&](const auto& shape) {
                using Shape = std::decay_t<decltype(shape)>;
                // For an arrow p0 and p1 are its two ends; for the other shapes p1 is a size, so
                // it is divided by the crop's size without subtracting the crop's origin.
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
        // Blur wins over a background colour when both are set; with neither, the record keeps its
        // default fill.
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
    return result;
}

std::optional<Point> zoomTargetMarker(double t, const CompositorSnapshot& s, bool editOverlays)
{
    if (!editOverlays || !s.selectedZoomRangeId)
        return std::nullopt;
    const auto& ranges = s.zoomRanges.items();
    const auto range = std::find_if(
        ranges.begin(), ranges.end(), [&](const TimelineZoomRange& r) { return r.id == *s.selectedZoomRangeId; });
    // The selected id may match no range. A range that is disabled or has no target shows no
    // marker, even while a live override is set.
    if (range == ranges.end() || !range->enabled || !range->targetOffset || !(range->start <= t && t <= range->end))
        return std::nullopt;
    return s.zoomTargetLiveOverride.value_or(*range->targetOffset);
}
