// Every formula of the editor's preview canvas: where the compositor drew the
// camera bubble, the keystroke overlay, the subtitle, the zoom target, the
// annotations and the crop, and how pointer positions map back into the
// spaces those are stored in.
//
// Spaces (points and sizes of doubles):
//  - view space: the preview widget's bounds, origin at the bottom-left, y up.
//    toView()/toQt() are the one place that flips Qt's y-down positions;
//  - F: the video aspect-fitted into the bounds (aspectFitRect);
//  - video-normalised: (0, 0) top-left, (1, 1) bottom-right of the video;
//  - output pixels: pixels of the rendered frame, top-left origin, y down;
//  - crop space: relative to the screen content rectangle R (video-normalised);
//  - annotation space: the stored annotation coordinates: relative to the
//    uncropped screen content, shown through the crop and the last frame's zoom;
//  - screen-normalised: the zoom target's space, relative to the uncropped
//    screen too, shown through the crop inside the frame's screen rectangle and
//    its zoom.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Model/Annotation.h"
#include "Model/AnnotationShape.h"
#include "Model/CameraPiPCenter.h"
#include "Model/Geometry.h"
#include "Model/ScreenStyling.h"
#include "Model/StylingEnums.h"
#include "Model/TimelineAnnotation.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/TimelineSubtitle.h"

namespace PreviewGeometry {

// ---- Spaces ------------------------------------------------------------------

// A Qt widget position (y down) in the view space of a widget `height` high.
inline Point toView(double qtX, double qtY, double height)
{
    return { qtX, height - qtY };
}
// A view-space rectangle as a Qt widget rectangle (top-left origin).
inline Rect toQt(const Rect& view, double height)
{
    return { { view.origin.x, height - view.origin.y - view.size.height }, view.size };
}

// The largest rectangle of `content`'s aspect inside `bounds`, centred (the
// bounds' own origin is not added); zero when either size is empty.
Rect aspectFitRect(Size content, Size bounds);
// `p` as a video-normalised point; none outside the video (edges included)
// or when the fitted rectangle is empty.
std::optional<Point> normalizedPoint(Point p, Size content, Size bounds);
// Video-normalised <-> view space through the fitted rectangle F (unchecked).
Point viewPointFromNormalized(Point n, const Rect& F);
Point normalizedFromViewPoint(Point p, const Rect& F);

// What the compositor recorded for the last frame it rendered, copied under
// its settings' lock.
struct LastFrame {
    Size outputSize; // OW x OH
    Rect screenRect; // output pixels, top-left origin
    bool zoomEnabled = false;
    double zoomScale = 1.0;
    Point zoomCenter; // output pixels, top-left origin
};
// The compositor records the screen rectangle with a bottom-left origin, as
// it packs it for its shader; the preview works top-left.
Rect screenRectTopLeft(const Rect& bottomLeft, double outputHeight);

// ---- Camera bubble and keystroke overlay --------------------------------------

struct CameraBubble {
    Point center; // video-normalised
    double sizePercent = 20;
    CameraMaskShape shape = CameraMaskShape::roundedRect;
    double sourceAspect = 0.75; // camera height / width
};
// Where the compositor drew the bubble (20 output pixels from every edge).
std::optional<Rect> cameraPiPViewRect(const CameraBubble& bubble, Size videoSize, Size bounds);

struct KeystrokeOverlay {
    Point position { 0.1, 0.9 }; // centre, video-normalised
    double scale = 5.0;
    KeystrokeLayoutDirection direction = KeystrokeLayoutDirection::horizontal;
    KeystrokeHorizontalAlignment horizontalAlignment = KeystrokeHorizontalAlignment::left;
    KeystrokeVerticalAlignment verticalAlignment = KeystrokeVerticalAlignment::bottom;
};
// Where the compositor drew the overlay: kept inside the video as it is there.
std::optional<Rect> keystrokeOverlayViewRect(const KeystrokeOverlay& overlay, Size videoSize, Size bounds);

// The centre a drag reports: `p` less the press offset, video-normalised and
// clamped to 0...1; none when the fitted rectangle is empty.
std::optional<Point> draggedCenter(Point p, Point pressOffset, Size videoSize, Size bounds);

// ---- Subtitles ---------------------------------------------------------------

// The first subtitle with start <= t < end of a start-sorted list.
const TimelineSubtitle* subtitleAt(const std::vector<TimelineSubtitle>& sorted, double t);
// The band's height over the output height for a font size.
double subtitleBandHeightFraction(double fontSize);
// 2 for output wider than 2000 pixels, else 1.
double subtitleTextScale(double outputWidth);
// The band's centre (output pixels, y down) for a vertical position.
double subtitleBandCenterY(double verticalPosition, const Rect& screenRect, double outputHeight);

struct SubtitleBand {
    Rect rect; // output pixels, y down
    double textScale = 1;
    double measureWidth = 0; // the width its lines wrap at
    double outputHeight = 0;
    double screenTop = 0, screenBottom = 0; // the screen image's rows, output pixels
};
std::optional<SubtitleBand> subtitleBand(const TimelineSubtitle& subtitle, const LastFrame& frame);
// The text of a subtitle as laid out in its band: the size of all its lines
// and the height of the first.
struct SubtitleTextSize {
    Size all;
    double firstLineHeight = 0;
};
// The box around the measured text (output pixels): centred in the band, or,
// when its lines need more than the band, laid out as the compositor lays out
// a box of wrapped lines (SubtitleRenderer::boxRows).
Rect subtitleBox(const SubtitleBand& band, const SubtitleTextSize& text);
// An output-pixel rectangle of a frame `outputSize` in view space.
std::optional<Rect> outputRectToView(const Rect& outputRect, Size outputSize, Size videoSize, Size bounds);
// The vertical position a drag at view y reports (-0.5...1.5; 1 when unknown).
double subtitleVerticalPosition(double viewY, const LastFrame& frame, Size videoSize, Size bounds);

// ---- Annotations and the zoom target ----------------------------------------

// How stored annotation and zoom-target points reach the view.
struct ContentMapping {
    Rect contentRect { { 0, 0 }, { 1, 1 } }; // R: screen content, video-normalised
    Rect crop { { 0, 0 }, { 1, 1 } }; // the crop the frame shows (unit while editing it)
    LastFrame frame;
    Size videoSize;
    Size bounds;
};
// A stored point as the cropped frame shows it, and back.
Point croppedFromStored(Point p, const Rect& crop);
Point storedFromCropped(Point q, const Rect& crop);

Point viewPointFromAnnotation(Point a, const ContentMapping& m);
std::optional<Point> annotationPointFromView(Point p, const ContentMapping& m);

std::optional<Point> zoomTargetViewPoint(Point offset, const ContentMapping& m);
// Unclamped.
std::optional<Point> zoomTargetOffset(Point p, const ContentMapping& m);
// Each component limited to 0...1.
Point clampedUnit(Point p);

enum class AnnotationEditHandle {
    arrowFrom,
    arrowTo,
    rectTopLeft,
    rectTopRight,
    rectBottomLeft,
    rectBottomRight,
    body
};
constexpr double kAnnotationHandleTolerance = 10;
std::optional<AnnotationEditHandle> annotationHandleAt(Point p, const AnnotationShape& shape, const ContentMapping& m);
// The shape a handle drag from `start` to `q` gives (annotation space).
std::optional<AnnotationShape> annotationShapeForDrag(
    const AnnotationShape& original, AnnotationEditHandle handle, Point start, Point q);
// The shape a drawing from `a` to `b` gives; none for 0.02 or less.
std::optional<AnnotationShape> drawnShape(std::optional<AnnotationTool> tool, Point a, Point b);
// The preview path of a drawing, in view space: a line with an optional head
// (two strokes) for arrows, a rectangle otherwise.
struct DrawingPreview {
    bool isRect = false;
    bool dashed = false;
    Rect rect;
    std::vector<std::array<Point, 2>> strokes;
};
DrawingPreview drawingPreview(std::optional<AnnotationTool> tool, Point a, Point b);

// ---- Crop --------------------------------------------------------------------

enum class CropEditHandle { topLeft, topRight, bottomLeft, bottomRight, top, bottom, left, right, body };
constexpr double kCropMinimumSize = 0.05;
constexpr double kCropHandleTolerance = 10;

Point viewPointFromCrop(Point c, const Rect& R, const Rect& F);
std::optional<Point> cropPointFromView(Point p, const Rect& R, const Rect& F);
Rect cropViewRect(const Rect& crop, const Rect& R, const Rect& F);
// (minX, minY), (maxX, minY), (minX, maxY), (maxX, maxY), (midX, minY),
// (midX, maxY), (minX, midY), (maxX, midY).
std::array<Point, 8> cropHandlePoints(const Rect& V);
std::optional<CropEditHandle> cropHandleAt(Point p, const Rect& V);
Rect cropRectForDrag(CropEditHandle handle, const Rect& startRect, Point startPoint, Point q);

// ---- The preview column's derived values --------------------------------------

// The screen content inside the padded canvas, from the styling and the
// recorded (or cropped) screen size.
Rect screenContentRect(const ScreenStyling& styling, std::optional<Size> screenSize);
// The last frame's screen rectangle over its output size; `before` until the
// compositor has recorded a frame.
Rect frameContentRect(const LastFrame& frame, const Rect& before);
// What annotations and the crop are laid over: while the crop is edited the
// uncropped formula; otherwise where the last frame put the screen, or, before
// the first frame, the formula on the cropped size.
Rect previewContentRect(
    bool editingCrop, const ScreenStyling& styling, std::optional<Size> screenSize, const LastFrame& frame);
double previewAspectRatio(std::optional<Size> renderSize, std::optional<Size> screenSize);
std::optional<TimelineAnnotation> selectedAnnotationAtPlayhead(
    const std::vector<TimelineAnnotation>& annotations, const std::optional<Uuid>& selectedId, double t);
// The annotations the frame at `t` shows, in the order the compositor draws
// them (by start, later ones on top; equal starts in list order).
std::vector<TimelineAnnotation> annotationsAtPlayhead(const std::vector<TimelineAnnotation>& annotations, double t);
// Of `shown` (in drawing order), the ids of those whose shape lies under view
// point `p`, grabbed as the selected one's handles are: topmost first.
std::vector<Uuid> annotationsUnder(Point p, const std::vector<TimelineAnnotation>& shown, const ContentMapping& m);
// Which of `under` (topmost first) a click selects: the topmost, or, when the
// selected one is among them, the next one below it (from the bottom one back
// to the topmost). None when that is the selected one already.
std::optional<Uuid> annotationToSelect(const std::vector<Uuid>& under, const std::optional<Uuid>& selected);

// ---- The frame-rate badge ----------------------------------------------------

enum class FpsLevel { low, medium, high };
std::string fpsText(double fps);
FpsLevel fpsLevel(double fps);

} // namespace PreviewGeometry
