/*
 * Converts between the y-up view and the y-down spaces behind it (video-normalised, output pixels,
 * cropped content), and uses those conversions to place overlays, hit-test them and turn drags
 * into new values. Nothing is kept between calls: sizes, crop and last-frame values come in as
 * arguments. Mapping to the view starts from F, the video's aspect-fitted rectangle. A stored
 * annotation point goes through the crop, the content rectangle and the frame's zoom before F, and
 * the way back undoes those steps in reverse. Where a size or scale makes a step impossible to
 * undo, the functions returning an optional give none.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "Compositor/KeystrokeOverlayRenderer.h"
#include "Compositor/SubtitleRenderer.h"
#include "Editor/PreviewGeometry.h"

namespace PreviewGeometry {

namespace {

// The negated comparisons make a NaN dimension count as empty, which `<= 0` would not.
bool isEmpty(Size s)
{
    return !(s.width > 0) || !(s.height > 0);
}

double distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool containsInclusive(const Rect& r, Point p)
{
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y
        && p.y <= r.origin.y + r.size.height;
}

// The argument order matters for NaN: min passes it on and max then returns 0.0, so the result
// stays within 0 to 1.
double clamp01(double v)
{
    return std::max(0.0, std::min(v, 1.0));
}

// A point shown through the last frame's zoom, and back (output pixels).
Point zoomed(Point t, const LastFrame& f)
{
    // The zoom centre lands in the middle of the screen rectangle and other points move away from
    // it by the scale. With a screen 0 to 1920 wide, centre 500 and scale 2, x = 600 goes to 960 +
    // 200 = 1160.
    const Rect& s = f.screenRect;
    return { s.origin.x + s.size.width / 2 + (t.x - f.zoomCenter.x) * f.zoomScale,
        s.origin.y + s.size.height / 2 + (t.y - f.zoomCenter.y) * f.zoomScale };
}

// Exact inverse of zoomed(). It divides by the scale, so callers check that zoomScale is above 0
// first.
Point unzoomed(Point t, const LastFrame& f)
{
    const Rect& s = f.screenRect;
    return { (t.x - (s.origin.x + s.size.width / 2)) / f.zoomScale + f.zoomCenter.x,
        (t.y - (s.origin.y + s.size.height / 2)) / f.zoomScale + f.zoomCenter.y };
}

// A crop without area cannot be divided by; the callers then work as if there were no crop.
bool usableCrop(const Rect& crop)
{
    return crop.size.width > 0 && crop.size.height > 0;
}

double segmentDistance(Point p, Point a, Point b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    // Both ends coincide, as in an arrow of no length: the projection below would divide by zero.
    if (!(lengthSquared > 0))
        return distance(p, a);
    // The projection of p is held to the segment, so beyond an end the distance is to that end.
    // From (0,0) to (10,0), the point (13,4) gives 1.3, clamped to 1, and a distance of 5.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    return distance(p, { a.x + t * dx, a.y + t * dy });
}

// The corners may come in any order; the size is never negative. Callers rely on this because the
// y flip swaps top and bottom, and because a drag may cross its starting point.
Rect spanned(Point a, Point b)
{
    return { { std::min(a.x, b.x), std::min(a.y, b.y) }, { std::abs(b.x - a.x), std::abs(b.y - a.y) } };
}

// F, or none when nothing shows (no video size, no bounds).
std::optional<Rect> shownFittedRect(Size videoSize, Size bounds)
{
    const Rect F = aspectFitRect(videoSize, bounds);
    // Checking the width is enough: aspectFitRect returns either an empty rectangle or one with
    // both sides positive.
    if (!(F.size.width > 0))
        return std::nullopt;
    return F;
}

} // namespace

Rect aspectFitRect(Size content, Size bounds)
{
    if (isEmpty(content) || isEmpty(bounds))
        return {};
    // The smaller ratio makes both sides fit. 1920x1080 in 800x600 takes 800 / 1920, giving
    // 800x450 with 75 left over above and below.
    const double scale = std::min(bounds.width / content.width, bounds.height / content.height);
    const Size size { content.width * scale, content.height * scale };
    return { { (bounds.width - size.width) / 2, (bounds.height - size.height) / 2 }, size };
}

std::optional<Point> normalizedPoint(Point p, Size content, Size bounds)
{
    const Rect F = aspectFitRect(content, bounds);
    if (isEmpty(F.size))
        return std::nullopt;
    const Point n = normalizedFromViewPoint(p, F);
    // A point on the black bars is rejected here, not clamped, so a press beside the video yields
    // no point. draggedCenter clamps instead.
    if (n.x < 0 || n.x > 1 || n.y < 0 || n.y > 1)
        return std::nullopt;
    return n;
}

// Normalised y runs down and view y runs up: n.y = 0 is the top edge, F's largest y.
Point viewPointFromNormalized(Point n, const Rect& F)
{
    return { F.origin.x + n.x * F.size.width, F.origin.y + (1 - n.y) * F.size.height };
}

// F must not be empty, since both sides are divisors. The result is not limited to 0 to 1; callers
// reject or clamp it as they need.
Point normalizedFromViewPoint(Point p, const Rect& F)
{
    return { (p.x - F.origin.x) / F.size.width, 1 - (p.y - F.origin.y) / F.size.height };
}

Rect screenRectTopLeft(const Rect& bottomLeft, double outputHeight)
{
    // The top-left origin is what remains above the rectangle: at output height 1080, a rectangle
    // 200 high standing at y = 100 gets y = 780.
    return { { bottomLeft.origin.x, outputHeight - bottomLeft.origin.y - bottomLeft.size.height }, bottomLeft.size };
}

// ---- Camera bubble and keystroke overlay --------------------------------------

std::optional<Rect> cameraPiPViewRect(const CameraBubble& bubble, Size videoSize, Size bounds)
{
    const auto fitted = shownFittedRect(videoSize, bounds);
    if (!fitted)
        return std::nullopt;
    const Rect& F = *fitted;
    const double W = videoSize.width;
    const double H = videoSize.height;
    // The size is a percentage of the video's width, and the height follows from k, height over
    // width. 20 percent of 1920 with a source aspect of 0.75 gives 384x288. Circle, square and
    // portrait ignore the source aspect.
    const double w = bubble.sizePercent / 100 * W;
    double k = bubble.sourceAspect;
    if (bubble.shape == CameraMaskShape::circle || bubble.shape == CameraMaskShape::square)
        k = 1.0;
    else if (bubble.shape == CameraMaskShape::portrait)
        k = 1.5;
    const double h = w * k;
    // Keeps 20 video pixels free at the edges: with w = 384 in a width of 1920, a centre at 1.0
    // asks for x = 1728 and gets 1516. The lower limit is applied last, so a bubble too large for
    // the video sits at 20 and overflows on the far side.
    const double x = std::max(20.0, std::min(bubble.center.x * W - w / 2, W - 20 - w));
    // Computed y up, unlike the stored centre, so that it can be added to F's origin without
    // another flip.
    const double y = std::max(20.0, std::min((1 - bubble.center.y) * H - h / 2, H - 20 - h));
    const double sx = F.size.width / W;
    const double sy = F.size.height / H;
    return Rect { { F.origin.x + x * sx, F.origin.y + y * sy }, { w * sx, h * sy } };
}

std::optional<Rect> keystrokeOverlayViewRect(const KeystrokeOverlay& overlay, Size videoSize, Size bounds)
{
    const auto fitted = shownFittedRect(videoSize, bounds);
    if (!fitted)
        return std::nullopt;
    const Rect& F = *fitted;
    KeystrokeOverlayStyling layout;
    layout.layoutDirection = overlay.direction;
    layout.horizontalAlignment = overlay.horizontalAlignment;
    layout.verticalAlignment = overlay.verticalAlignment;
    // Video pixels, y down, as the compositor places it at a render scale of 1.
    const Rect r = KeystrokeOverlayRenderer::overlayRect(overlay.position, videoSize, 1.0, overlay.scale, layout);
    const double sx = F.size.width / videoSize.width;
    const double sy = F.size.height / videoSize.height;
    // The overlay's bottom edge in y-down pixels, origin plus height, becomes the lower edge of
    // the view rectangle, which is its origin in y-up space.
    return Rect { { F.origin.x + r.origin.x * sx, F.origin.y + F.size.height - (r.origin.y + r.size.height) * sy },
        { r.size.width * sx, r.size.height * sy } };
}

std::optional<Point> draggedCenter(Point p, Point pressOffset, Size videoSize, Size bounds)
{
    const auto F = shownFittedRect(videoSize, bounds);
    if (!F)
        return std::nullopt;
    // Taking off the press offset keeps the grabbed spot under the pointer instead of jumping the
    // centre to it. The clamp lets a drag continue past the video's edge with the value held
    // there.
    return clampedUnit(normalizedFromViewPoint({ p.x - pressOffset.x, p.y - pressOffset.y }, *F));
}

// ---- Subtitles ---------------------------------------------------------------

const TimelineSubtitle* subtitleAt(const std::vector<TimelineSubtitle>& sorted, double t)
{
    for (const TimelineSubtitle& s : sorted) {
        // The end is exclusive, so where one subtitle ends as the next starts, the next is found.
        // If several overlap, the first in the list wins.
        if (s.start <= t && t < s.end)
            return &s;
    }
    return nullptr;
}

double subtitleBandHeightFraction(double fontSize)
{
    // Up to size 32 the band keeps 8 percent of the output height, then grows in proportion: 64
    // gives 0.16, and from 100 on the cap of 0.25 holds.
    const double r = fontSize / 32;
    return r < 1 ? 0.08 : std::min(0.08 * r, 0.25);
}

double subtitleTextScale(double outputWidth)
{
    return outputWidth > 2000 ? 2.0 : 1.0;
}

double subtitleBandCenterY(double v, const Rect& S, double OH)
{
    const double top = S.origin.y + 0.04 * S.size.height + 0.04 * OH;
    const double bottom = S.origin.y + S.size.height - 0.04 * S.size.height - 0.04 * OH;
    if (v < 0)
        return top * (1 + 2 * v);
    if (v <= 1)
        return top + v * (bottom - top);
    return bottom + 2 * (v - 1) * (OH - bottom);
}

std::optional<SubtitleBand> subtitleBand(const TimelineSubtitle& subtitle, const LastFrame& frame)
{
    const double OW = frame.outputSize.width;
    const double OH = frame.outputSize.height;
    if (!(OW > 0) || !(OH > 0))
        return std::nullopt;
    SubtitleBand band;
    const double width = 0.8 * OW;
    const double height = OH * subtitleBandHeightFraction(subtitle.fontSize);
    const double centre = subtitleBandCenterY(subtitle.verticalPosition, frame.screenRect, OH);
    // Only the centre is placed here. At positions near -0.5 or 1.5 part of the band lies outside
    // the output; the output height and screen edges are passed on for boxRows to use.
    band.rect = { { 0.1 * OW, centre - height / 2 }, { width, height } };
    band.textScale = subtitleTextScale(OW);
    // Leaves 16 scaled pixels on each side for the box's padding, the same 32 that subtitleBox
    // adds back. An output 1920 wide has a band of 1536 and 1504 for text.
    band.measureWidth = width - 32 * band.textScale;
    band.outputHeight = OH;
    band.screenTop = frame.screenRect.origin.y;
    band.screenBottom = frame.screenRect.origin.y + frame.screenRect.size.height;
    return band;
}

Rect subtitleBox(const SubtitleBand& band, const SubtitleTextSize& text)
{
    const double k = band.textScale;
    // The box hugs the text plus its padding but is never wider than the band, and is centred in
    // it.
    const double w = std::min(32 * k + text.all.width, band.rect.size.width);
    const double x = band.rect.origin.x + (band.rect.size.width - w) / 2;
    // Both the height of the first line alone and that of the whole text are passed, each with 8
    // scaled pixels of padding above and below, 16 together.
    const SubtitleRenderer::Rows rows = SubtitleRenderer::boxRows(band.rect, 16 * k + text.firstLineHeight,
        16 * k + text.all.height, band.outputHeight, { band.screenTop, band.screenBottom });
    return { { x, rows.top }, { w, rows.bottom - rows.top } };
}

std::optional<Rect> outputRectToView(const Rect& r, Size outputSize, Size videoSize, Size bounds)
{
    const Rect F = aspectFitRect(videoSize, bounds);
    if (!(F.size.width > 0) || isEmpty(outputSize))
        return std::nullopt;
    const double OW = outputSize.width;
    const double OH = outputSize.height;
    // The term in brackets is the distance from the rectangle's bottom edge to the output's
    // bottom, which is the view rectangle's height above F's lower edge.
    return Rect { { F.origin.x + r.origin.x * F.size.width / OW,
                      F.origin.y + F.size.height / OH * (OH - r.origin.y - r.size.height) },
        { r.size.width * F.size.width / OW, r.size.height * F.size.height / OH } };
}

double subtitleVerticalPosition(double viewY, const LastFrame& frame, Size videoSize, Size bounds)
{
    const double OW = frame.outputSize.width;
    const double OH = frame.outputSize.height;
    const Rect F = aspectFitRect(videoSize, bounds);
    // Without a recorded frame or a visible video there is no scale to convert with, so the
    // position falls back to 1.0, the bottom of the normal range.
    if (!(OW > 0) || !(OH > 0) || !(F.size.height > 0))
        return 1.0;
    const Rect& S = frame.screenRect;
    // Back from y-up view points to y-down output pixels.
    const double y = (F.origin.y + F.size.height - viewY) / (F.size.height / OH);
    // These two limits repeat the formulas in subtitleBandCenterY. Change them together, or a
    // dragged subtitle will not stay under the pointer.
    const double top = S.origin.y + 0.04 * S.size.height + 0.04 * OH;
    const double bottom = S.origin.y + S.size.height - 0.04 * S.size.height - 0.04 * OH;
    // For y between the limits this undoes the middle piece of subtitleBandCenterY: with limits
    // 172 and 828, y = 500 gives 0.5. Requiring top < bottom keeps the divisor positive when the
    // screen rectangle is too small for its margins.
    if (top < bottom && y <= bottom)
        return std::max(std::min((y - top) / (bottom - top), 1.0), -0.5);
    // No room below the limit: the division by OH - bottom would fail or change sign.
    if (bottom >= OH)
        return 1.0;
    // Undoes the piece beyond 1, with the same limits as above: y = 914 gives 1 + 86 / 344 = 1.25.
    // The result stays within 1 to 1.5.
    return std::max(std::min(1 + (y - bottom) / (2 * (OH - bottom)), 1.5), 1.0);
}

// ---- Annotations and the zoom target ----------------------------------------

Point croppedFromStored(Point p, const Rect& crop)
{
    if (!usableCrop(crop))
        return p;
    // Not clamped: with a crop starting at 0.25 and 0.5 wide, stored 0.5 stays 0.5 while stored
    // 0.1 becomes -0.3, outside the shown content.
    return { (p.x - crop.origin.x) / crop.size.width, (p.y - crop.origin.y) / crop.size.height };
}

Point storedFromCropped(Point q, const Rect& crop)
{
    if (!usableCrop(crop))
        return q;
    return { crop.origin.x + q.x * crop.size.width, crop.origin.y + q.y * crop.size.height };
}

Point viewPointFromAnnotation(Point a, const ContentMapping& m)
{
    const Rect& R = m.contentRect;
    const Point q = croppedFromStored(a, m.crop);
    Point n { R.origin.x + q.x * R.size.width, R.origin.y + q.y * R.size.height };
    const Size out = m.frame.outputSize;
    // The zoom works in output pixels, so the point is scaled up for it and back down after.
    // Without an output size the zoom is skipped and the point is still placed, whereas
    // annotationPointFromView gives none.
    if (m.frame.zoomEnabled && !isEmpty(out)) {
        const Point t = zoomed({ n.x * out.width, n.y * out.height }, m.frame);
        n = { t.x / out.width, t.y / out.height };
    }
    return viewPointFromNormalized(n, aspectFitRect(m.videoSize, m.bounds));
}

std::optional<Point> annotationPointFromView(Point p, const ContentMapping& m)
{
    std::optional<Point> n = normalizedPoint(p, m.videoSize, m.bounds);
    const Rect& R = m.contentRect;
    if (!n || isEmpty(R.size))
        return std::nullopt;
    if (m.frame.zoomEnabled) {
        const Size out = m.frame.outputSize;
        // Dividing by an empty size or a zero scale would produce meaningless coordinates, so the
        // point is refused.
        if (isEmpty(out) || !(m.frame.zoomScale > 0))
            return std::nullopt;
        const Point t = unzoomed({ out.width * n->x, out.height * n->y }, m.frame);
        n = Point { t.x / out.width, t.y / out.height };
    }
    // May lie outside 0 to 1: a pointer on the padding is inside the video but beyond the screen
    // content.
    return storedFromCropped({ (n->x - R.origin.x) / R.size.width, (n->y - R.origin.y) / R.size.height }, m.crop);
}

std::optional<Point> zoomTargetViewPoint(Point offset, const ContentMapping& m)
{
    const Rect F = aspectFitRect(m.videoSize, m.bounds);
    const LastFrame& f = m.frame;
    // Unlike the annotation functions, the zoom target is placed by the frame's own screen
    // rectangle, not by contentRect, so nothing is shown until a frame has been recorded.
    const Rect& S = f.screenRect;
    if (!(F.size.width > 0) || isEmpty(f.outputSize) || !(S.size.width > 0))
        return std::nullopt;
    const Point o = croppedFromStored(offset, m.crop);
    Point t { S.origin.x + S.size.width * o.x, S.origin.y + S.size.height * o.y };
    if (f.zoomEnabled)
        t = zoomed(t, f);
    return Point { F.origin.x + t.x / f.outputSize.width * F.size.width,
        F.origin.y + (1 - t.y / f.outputSize.height) * F.size.height };
}

std::optional<Point> zoomTargetOffset(Point p, const ContentMapping& m)
{
    const Rect F = aspectFitRect(m.videoSize, m.bounds);
    const LastFrame& f = m.frame;
    const Rect& S = f.screenRect;
    // Also requires a screen height, which zoomTargetViewPoint can do without because it only
    // multiplies by it.
    if (!(F.size.width > 0) || isEmpty(f.outputSize) || !(S.size.width > 0) || !(S.size.height > 0))
        return std::nullopt;
    // Points outside the video are accepted, so a drag may leave it. The returned offset is not
    // clamped.
    Point t { f.outputSize.width * (p.x - F.origin.x) / F.size.width,
        f.outputSize.height * (1 - (p.y - F.origin.y) / F.size.height) };
    if (f.zoomEnabled) {
        if (!(f.zoomScale > 0))
            return std::nullopt;
        t = unzoomed(t, f);
    }
    return storedFromCropped({ (t.x - S.origin.x) / S.size.width, (t.y - S.origin.y) / S.size.height }, m.crop);
}

Point clampedUnit(Point p)
{
    return { clamp01(p.x), clamp01(p.y) };
}

std::optional<AnnotationEditHandle> annotationHandleAt(Point p, const AnnotationShape& shape, const ContentMapping& m)
{
    // Distances are measured in view space after the full mapping, so a handle is equally easy to
    // grab at any zoom or crop.
    const auto near = [&](Point a) { return distance(p, viewPointFromAnnotation(a, m)) < kAnnotationHandleTolerance; };
    if (const auto* arrow = std::get_if<AnnotationShape::Arrow>(&shape.value)) {
        // The ends are tested before the line because a point near an end is also near the line;
        // the other order would make them impossible to grab.
        if (near(arrow->from))
            return AnnotationEditHandle::arrowFrom;
        if (near(arrow->to))
            return AnnotationEditHandle::arrowTo;
        if (segmentDistance(p, viewPointFromAnnotation(arrow->from, m), viewPointFromAnnotation(arrow->to, m))
            < kAnnotationHandleTolerance)
            return AnnotationEditHandle::body;
        return std::nullopt;
    }
    Point o;
    Size z;
    if (const auto* rect = std::get_if<AnnotationShape::Rectangle>(&shape.value)) {
        o = rect->origin;
        z = rect->size;
    } else {
        // Whatever is neither an arrow nor a rectangle must be a text, otherwise std::get throws.
        // A new kind of shape needs its own branch here and in annotationShapeForDrag.
        const auto& text = std::get<AnnotationShape::Text>(shape.value);
        o = text.origin;
        z = text.size;
    }
    const std::array<std::pair<Point, AnnotationEditHandle>, 4> corners { {
        { o, AnnotationEditHandle::rectTopLeft },
        { { o.x + z.width, o.y }, AnnotationEditHandle::rectTopRight },
        { { o.x, o.y + z.height }, AnnotationEditHandle::rectBottomLeft },
        { { o.x + z.width, o.y + z.height }, AnnotationEditHandle::rectBottomRight },
    } };
    // Corners come before the body, and on a shape so small that several are in reach the first in
    // the list wins, starting with the top left.
    for (const auto& [corner, handle] : corners) {
        if (near(corner))
            return handle;
    }
    // The body reaches the tolerance beyond the shape's edges, so a thin or flat box can still be
    // grabbed.
    Rect box = spanned(viewPointFromAnnotation(o, m), viewPointFromAnnotation({ o.x + z.width, o.y + z.height }, m));
    box.origin.x -= kAnnotationHandleTolerance;
    box.origin.y -= kAnnotationHandleTolerance;
    box.size.width += 2 * kAnnotationHandleTolerance;
    box.size.height += 2 * kAnnotationHandleTolerance;
    if (containsInclusive(box, p))
        return AnnotationEditHandle::body;
    return std::nullopt;
}

std::optional<AnnotationShape> annotationShapeForDrag(
    const AnnotationShape& original, AnnotationEditHandle handle, Point start, Point q)
{
    // The shape is always rebuilt from the original and the total movement, so repeated calls
    // during a drag add up no error. start and q must be in the same space as the shape's points.
    const Point d { q.x - start.x, q.y - start.y };
    if (const auto* arrow = std::get_if<AnnotationShape::Arrow>(&original.value)) {
        switch (handle) {
        case AnnotationEditHandle::arrowFrom:
            return AnnotationShape::arrow(q, arrow->to);
        case AnnotationEditHandle::arrowTo:
            return AnnotationShape::arrow(arrow->from, q);
        case AnnotationEditHandle::body:
            return AnnotationShape::arrow(
                { arrow->from.x + d.x, arrow->from.y + d.y }, { arrow->to.x + d.x, arrow->to.y + d.y });
        // A rectangle's handle does not fit an arrow; the default further down refuses arrow
        // handles for boxes in the same way.
        default:
            return std::nullopt;
        }
    }
    const bool isText = std::holds_alternative<AnnotationShape::Text>(original.value);
    const Point o = isText ? std::get<AnnotationShape::Text>(original.value).origin
                           : std::get<AnnotationShape::Rectangle>(original.value).origin;
    const Size z = isText ? std::get<AnnotationShape::Text>(original.value).size
                          : std::get<AnnotationShape::Rectangle>(original.value).size;
    const auto make = [isText](Point origin, Size size) {
        return isText ? AnnotationShape::text(origin, size) : AnnotationShape::rectangle(origin, size);
    };
    // The corner opposite the grabbed one stays where it is, and the grabbed one goes straight to
    // q; start counts only for moving the body.
    Point fixed;
    switch (handle) {
    case AnnotationEditHandle::body:
        return make({ o.x + d.x, o.y + d.y }, z);
    case AnnotationEditHandle::rectTopLeft:
        fixed = { o.x + z.width, o.y + z.height };
        break;
    case AnnotationEditHandle::rectTopRight:
        fixed = { o.x, o.y + z.height };
        break;
    case AnnotationEditHandle::rectBottomLeft:
        fixed = { o.x + z.width, o.y };
        break;
    case AnnotationEditHandle::rectBottomRight:
        fixed = o;
        break;
    default:
        return std::nullopt;
    }
    // Dragging past the fixed corner turns the box over instead of giving a negative size: a top
    // left dragged to (0.6, 0.6) past a fixed (0.5, 0.5) gives origin (0.5, 0.5) and size 0.1.
    const Rect r = spanned(q, fixed);
    return make(r.origin, r.size);
}

std::optional<AnnotationShape> drawnShape(std::optional<AnnotationTool> tool, Point a, Point b)
{
    // A movement this short counts as a click and draws nothing: (0.1, 0.1) to (0.11, 0.11) is
    // about 0.014. Only the distance is tested, so a long, exactly horizontal drag gives a box of
    // height 0.
    if (distance(a, b) <= 0.02)
        return std::nullopt;
    if (tool == AnnotationTool::arrow)
        return AnnotationShape::arrow(a, b);
    const Rect r = spanned(a, b);
    if (tool == AnnotationTool::text)
        return AnnotationShape::text(r.origin, r.size);
    // Also the result when no tool is set.
    return AnnotationShape::rectangle(r.origin, r.size);
}

DrawingPreview drawingPreview(std::optional<AnnotationTool> tool, Point a, Point b)
{
    DrawingPreview preview;
    if (tool == AnnotationTool::arrow) {
        preview.strokes.push_back({ a, b });
        const double length = distance(a, b);
        // A short arrow gets no head, which also keeps the division by length away from zero.
        if (length > 10) {
            const Point u { (b.x - a.x) / length, (b.y - a.y) / length };
            // Each barb ends 12 back along the line and 6 to one side: for (0,0) to (20,0) they
            // end at (8,-6) and (8,6).
            preview.strokes.push_back({ b, Point { b.x - 12 * u.x + 6 * u.y, b.y - 12 * u.y - 6 * u.x } });
            preview.strokes.push_back({ b, Point { b.x - 12 * u.x - 6 * u.y, b.y - 12 * u.y + 6 * u.x } });
        }
        return preview;
    }
    preview.isRect = true;
    preview.dashed = tool == AnnotationTool::text;
    preview.rect = spanned(a, b);
    return preview;
}

// ---- Crop --------------------------------------------------------------------

Point viewPointFromCrop(Point c, const Rect& R, const Rect& F)
{
    // The crop is relative to the screen content, so it passes through R into the video and then
    // through F into the view. No zoom is applied.
    return viewPointFromNormalized({ R.origin.x + c.x * R.size.width, R.origin.y + c.y * R.size.height }, F);
}

std::optional<Point> cropPointFromView(Point p, const Rect& R, const Rect& F)
{
    if (isEmpty(F.size) || isEmpty(R.size))
        return std::nullopt;
    const Point n = normalizedFromViewPoint(p, F);
    // Not clamped, so a drag may run past the content; cropRectForDrag limits the resulting
    // rectangle.
    return Point { (n.x - R.origin.x) / R.size.width, (n.y - R.origin.y) / R.size.height };
}

Rect cropViewRect(const Rect& crop, const Rect& R, const Rect& F)
{
    return spanned(viewPointFromCrop(crop.origin, R, F),
        viewPointFromCrop({ crop.origin.x + crop.size.width, crop.origin.y + crop.size.height }, R, F));
}

std::array<Point, 8> cropHandlePoints(const Rect& V)
{
    const double minX = V.origin.x;
    const double minY = V.origin.y;
    const double maxX = minX + V.size.width;
    const double maxY = minY + V.size.height;
    const double midX = minX + V.size.width / 2;
    const double midY = minY + V.size.height / 2;
    // The order is corners first, then the middles of the lower, upper, left and right edges as
    // seen in the view. cropHandleAt picks points by index, so change both together.
    return { { { minX, minY }, { maxX, minY }, { minX, maxY }, { maxX, maxY }, { midX, minY }, { midX, maxY },
        { minX, midY }, { maxX, midY } } };
}

std::optional<CropEditHandle> cropHandleAt(Point p, const Rect& V)
{
    const std::array<Point, 8> at = cropHandlePoints(V);
    // The crop's top edge is the view's maximum y (view space points up).
    const std::array<std::pair<Point, CropEditHandle>, 8> handles { {
        { at[2], CropEditHandle::topLeft },
        { at[3], CropEditHandle::topRight },
        { at[0], CropEditHandle::bottomLeft },
        { at[1], CropEditHandle::bottomRight },
        { at[5], CropEditHandle::top },
        { at[4], CropEditHandle::bottom },
        { at[6], CropEditHandle::left },
        { at[7], CropEditHandle::right },
    } };
    // Corners are listed before edges and so win where a small crop brings them within reach of
    // each other. The body comes last and has no margin outside the crop.
    for (const auto& [point, handle] : handles) {
        if (distance(p, point) < kCropHandleTolerance)
            return handle;
    }
    if (containsInclusive(V, p))
        return CropEditHandle::body;
    return std::nullopt;
}

Rect cropRectForDrag(CropEditHandle handle, const Rect& start, Point startPoint, Point q)
{
    const double x = start.origin.x;
    const double y = start.origin.y;
    const double w = start.size.width;
    const double h = start.size.height;
    const double dx = q.x - startPoint.x;
    const double dy = q.y - startPoint.y;
    const double right = x + w;
    const double bottom = y + h;
    const double m = kCropMinimumSize;
    // Left and top edges move between 0 and the minimum size before the opposite edge, which stays
    // put. From x = 0.2 and w = 0.5, dx = -0.3 gives x = 0 and width 0.7.
    const double leadX = std::max(0.0, std::min(x + dx, right - m));
    const double leadY = std::max(0.0, std::min(y + dy, bottom - m));
    // Right and bottom edges stop at 1: from x = 0.2 and w = 0.5, dx = 0.4 gives 0.8, not 0.9. The
    // minimum size is applied last and wins if less than that is left.
    const double trailW = std::max(m, std::min(w + dx, 1 - x));
    const double trailH = std::max(m, std::min(h + dy, 1 - y));
    switch (handle) {
    case CropEditHandle::topLeft:
        return { { leadX, leadY }, { right - leadX, bottom - leadY } };
    case CropEditHandle::topRight:
        return { { x, leadY }, { trailW, bottom - leadY } };
    case CropEditHandle::bottomLeft:
        return { { leadX, y }, { right - leadX, trailH } };
    case CropEditHandle::bottomRight:
        return { { x, y }, { trailW, trailH } };
    case CropEditHandle::top:
        return { { x, leadY }, { w, bottom - leadY } };
    case CropEditHandle::bottom:
        return { { x, y }, { w, trailH } };
    case CropEditHandle::left:
        return { { leadX, y }, { right - leadX, h } };
    case CropEditHandle::right:
        return { { x, y }, { trailW, h } };
    case CropEditHandle::body:
        // Limiting the origin rather than the edges keeps the size unchanged: with w = 0.5, the
        // crop stops at x = 0.5.
        return { { std::max(0.0, std::min(x + dx, 1 - w)), std::max(0.0, std::min(y + dy, 1 - h)) }, { w, h } };
    }
    return start;
}

// ---- The preview column's derived values --------------------------------------

Rect screenContentRect(const ScreenStyling& styling, std::optional<Size> screenSize)
{
    const Rect unit { { 0, 0 }, { 1, 1 } };
    if (styling.paddingPercent <= 0 && styling.cornerRadius <= 0 && styling.fillType == FillType::none
        && styling.cropRect == unit)
        return unit;
    if (!screenSize || isEmpty(*screenSize))
        return unit;
    const double W = screenSize->width;
    const double H = screenSize->height;
    // The padding is whole pixels taken from the width and used on all four sides, so its share
    // differs by axis. At 5 percent of 1920x1080 it is 96, or 96 / 2112 across and 96 / 1272 down.
    const double pad = std::round(W * styling.paddingPercent / 100);
    return { { pad / (W + 2 * pad), pad / (H + 2 * pad) }, { W / (W + 2 * pad), H / (H + 2 * pad) } };
}

Rect frameContentRect(const LastFrame& frame, const Rect& before)
{
    const Size out = frame.outputSize;
    const Rect& S = frame.screenRect;
    // Until a frame has been recorded its sizes give nothing to divide by, so the caller's
    // estimate stands.
    if (isEmpty(out) || isEmpty(S.size))
        return before;
    return { { S.origin.x / out.width, S.origin.y / out.height },
        { S.size.width / out.width, S.size.height / out.height } };
}

Rect previewContentRect(
    bool editingCrop, const ScreenStyling& styling, std::optional<Size> screenSize, const LastFrame& frame)
{
    // While the crop is edited, the rectangle comes from the uncropped screen size, and the last
    // frame is not consulted.
    if (editingCrop)
        return screenContentRect(styling, screenSize);
    std::optional<Size> cropped = screenSize;
    // Padding is a percentage of the cropped width, so the estimate needs the cropped size: half
    // the width of 1920 gives 960, and 5 percent of it is 48.
    if (cropped && usableCrop(styling.cropRect))
        cropped = Size { std::round(cropped->width * styling.cropRect.size.width),
            std::round(cropped->height * styling.cropRect.size.height) };
    return frameContentRect(frame, screenContentRect(styling, cropped));
}

double previewAspectRatio(std::optional<Size> renderSize, std::optional<Size> screenSize)
{
    if (renderSize && !isEmpty(*renderSize))
        return renderSize->width / renderSize->height;
    if (screenSize && !isEmpty(*screenSize))
        return screenSize->width / screenSize->height;
    return 16.0 / 9.0;
}

std::optional<TimelineAnnotation> selectedAnnotationAtPlayhead(
    const std::vector<TimelineAnnotation>& annotations, const std::optional<Uuid>& selectedId, double t)
{
    if (!selectedId)
        return std::nullopt;
    const auto found = std::find_if(
        annotations.begin(), annotations.end(), [&](const TimelineAnnotation& a) { return a.id == *selectedId; });
    // Both ends are inclusive, as in annotationsAtPlayhead, so an annotation is still selected
    // with the playhead exactly on its end.
    if (found == annotations.end() || !(found->start <= t && t <= found->end))
        return std::nullopt;
    return *found;
}

std::vector<TimelineAnnotation> annotationsAtPlayhead(const std::vector<TimelineAnnotation>& annotations, double t)
{
    std::vector<TimelineAnnotation> shown;
    std::copy_if(annotations.begin(), annotations.end(), std::back_inserter(shown),
        [t](const TimelineAnnotation& a) { return a.start <= t && t <= a.end; });
    // Later starts come last and so lie on top. The stable sort keeps list order among equal
    // starts, so their stacking is predictable.
    std::stable_sort(shown.begin(), shown.end(),
        [](const TimelineAnnotation& a, const TimelineAnnotation& b) { return a.start < b.start; });
    return shown;
}

std::vector<Uuid> annotationsUnder(Point p, const std::vector<TimelineAnnotation>& shown, const ContentMapping& m)
{
    std::vector<Uuid> under;
    // Walks the drawing order backwards so that the topmost annotation comes first, the order
    // annotationToSelect expects.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (annotationHandleAt(p, it->shape, m))
            under.push_back(it->id);
    return under;
}

std::optional<Uuid> annotationToSelect(const std::vector<Uuid>& under, const std::optional<Uuid>& selected)
{
    if (under.empty())
        return std::nullopt;
    const auto at = selected ? std::find(under.begin(), under.end(), *selected) : under.end();
    // Steps to the next one below the selected and wraps round: under A, B, C, a selected B leads
    // to C and C to A. If the selected one is not under the pointer, the topmost is taken.
    const Uuid next
        = at == under.end() ? under.front() : *(std::next(at) == under.end() ? under.begin() : std::next(at));
    // The selected one is alone under the pointer, so there is nothing to change.
    if (selected && next == *selected)
        return std::nullopt;
    return next;
}

// ---- The frame-rate badge ----------------------------------------------------

std::string fpsText(double fps)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.0f fps", fps);
    return text;
}

FpsLevel fpsLevel(double fps)
{
    // Compares the unrounded rate, while fpsText rounds: 29.97 reads "30 fps" but is still low.
    if (fps < 30)
        return FpsLevel::low;
    if (fps < 50)
        return FpsLevel::medium;
    return FpsLevel::high;
}

} // namespace PreviewGeometry
