/*
 * Shows the player surface's current frame with editing overlays on top, and turns mouse gestures
 * on those overlays into callbacks. Positions are worked out on demand from the assigned inputs
 * and the compositor's last-frame values, in view coordinates whose y grows upwards, and flipped
 * to Qt's for painting. A press picks one gesture and sets its flag; drag steps and the release
 * are then routed by that flag. The update methods rebuild stored outlines and ask for a repaint
 * if one changed, and painting draws them in a fixed order over the frame. Assigning inputs
 * neither rebuilds outlines nor repaints, so the update methods have to run afterwards for a
 * change to show.
 */
#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "Compositor/CanvasRendererText.h"
#include "Compositor/ZoomClickCompositorConfig.h"
#include "Editor/PlayerLayerView.h"
#include "Platform/Media/PlayerSurface.h"
#include "Platform/Ui/Fonts.h"

using namespace PreviewGeometry;

namespace {

// In view units, tested with a strict less-than: a press 10 across and 14 up from the target is
// about 17.2 away and grabs it, one 13 across and 13 up is about 18.4 away and does not.
constexpr double kZoomTargetGrabRadius = 18;

double distance(Point a, Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// All four edges count as inside, so a rectangle of zero size still contains its own origin.
bool contains(const Rect& r, Point p)
{
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y
        && p.y <= r.origin.y + r.size.height;
}

// Keeps the centre: x 5 and width 10 grown by 2 give x 3 and width 14.
Rect grown(const Rect& r, double by)
{
    return { { r.origin.x - by, r.origin.y - by }, { r.size.width + 2 * by, r.size.height + 2 * by } };
}

// The result holds for this widget height only; a path built from it has to be rebuilt when the
// height changes.
QRectF qtRect(const Rect& view, double height)
{
    const Rect r = PreviewGeometry::toQt(view, height);
    return { r.origin.x, r.origin.y, r.size.width, r.size.height };
}

QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

// The subtitle's text laid out as the subtitle renderer lays it out: the
// subtitle's font at its medium weight, wrapped at word boundaries, on the kind
// of image the renderer draws into (its resolution sets the font's pixel size).
SubtitleTextSize measureSubtitle(const TimelineSubtitle& subtitle, const SubtitleBand& band)
{
    const QFont font
        = CanvasText::withPixelSize(Fonts::fontForId(QString::fromStdString(subtitle.fontFamily), 12, QFont::Medium),
            band.textScale * subtitle.fontSize);
    // A negative measuring width is passed to the layout as 0.
    const CanvasText::Paragraph paragraph(
        QString::fromStdString(subtitle.text), font, Qt::AlignHCenter, std::max(band.measureWidth, 0.0));
    return { { paragraph.size().width(), paragraph.size().height() }, paragraph.heightOfLines(1) };
}

// A translucent fill in slices of a few rows: the raster engine hands a fill
// of many rows to its thread pool, and waking the pool costs several times
// more than blending one of these bands. Slices share their edges, so the
// same pixels are covered.
void fillInSlices(QPainter& painter, const QRectF& r, const QColor& colour)
{
    // A band 150 rows high is filled as 64, 64 and 22 rows. With a height of zero the loop does
    // not run, so callers may pass empty bands.
    constexpr double kRows = 64;
    for (double top = r.top(); top < r.bottom(); top += kRows)
        painter.fillRect(QRectF(r.left(), top, r.width(), std::min(kRows, r.bottom() - top)), colour);
}

// Dims `outer` outside `inner` (the even-odd fill of both) with four solid
// bands, which the raster engine blends far faster than a path.
void paintMask(QPainter& painter, const QRectF& outer, const QRectF& inner, const QColor& colour)
{
    // Clipping the hole to the outer rectangle keeps the four bands below from getting a negative
    // size. With no overlap the whole outer rectangle is dimmed.
    const QRectF hole = inner.intersected(outer);
    if (hole.isEmpty()) {
        fillInSlices(painter, outer, colour);
        return;
    }
    // The top and bottom bands take the full width and the side bands only the hole's rows, so no
    // area is blended twice and turns darker. With an outer 100 x 60 and a hole of 50 x 30 at (20,
    // 10), the bands cover 1000 + 2000 + 600 + 900 = 4500, which is 6000 less the hole's 1500.
    fillInSlices(painter, QRectF(outer.left(), outer.top(), outer.width(), hole.top() - outer.top()), colour);
    fillInSlices(painter, QRectF(outer.left(), hole.bottom(), outer.width(), outer.bottom() - hole.bottom()), colour);
    fillInSlices(painter, QRectF(outer.left(), hole.top(), hole.left() - outer.left(), hole.height()), colour);
    fillInSlices(painter, QRectF(hole.right(), hole.top(), outer.right() - hole.right(), hole.height()), colour);
}

// An opaque image's pixels read as RGB32, sharing them: a blit then copies
// them instead of blending them.
QImage opaqueView(const QImage& opaque)
{
    // The returned image does not own its pixels, so the argument must outlive it. The source
    // needs 32-bit pixels with full alpha, because RGB32 ignores the alpha byte.
    return QImage(opaque.constBits(), opaque.width(), opaque.height(), opaque.bytesPerLine(), QImage::Format_RGB32);
}

// Calls a callback of the inputs through a copy, with copied arguments: the
// call may lead the bridge to assign new inputs, which replaces the callback
// (and what the arguments referred to) while it runs.
template <class Callback, class... Args> void notify(const Callback& callback, Args... args)
{
    // A callback that was not set drops the report without a sign to the caller.
    if (!callback)
        return;
    const Callback copy = callback;
    copy(args...);
}

} // namespace

PlayerLayerView::PlayerLayerView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would never
    // be noticed.
    setMouseTracking(true);
    // This promises Qt that painting covers every pixel of the widget, so nothing is erased
    // beforehand; paintPreview keeps the promise by filling black wherever the frame does not
    // reach.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

PlayerLayerView::~PlayerLayerView() = default;

void PlayerLayerView::setPlayerSurface(PlayerSurface* surface)
{
    // Assigning the same surface again must not add a second connection, nor drop the current one.
    if (m_surface == surface)
        return;
    // Otherwise the former surface would go on triggering repaints here. On the first call the
    // stored connection is still empty, and disconnecting it does nothing.
    disconnect(m_frameConnection);
    m_surface = surface;
    if (surface)
        m_frameConnection = connect(surface, &PlayerSurface::frameChanged, this, [this] { update(); });
    update();
}

// Null is allowed: readFrame then yields default values and setSnapZoomCenter does nothing.
void PlayerLayerView::setCompositorConfig(std::shared_ptr<ZoomClickCompositorConfig> config)
{
    m_config = std::move(config);
}

// Replaces everything at once, including the crop rectangle and zoom target offset that a running
// drag writes into the inputs itself. The gesture flags and the values saved at the press are
// separate members and survive, so a drag can go on across an assignment.
void PlayerLayerView::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
}

// ---- Geometry -------------------------------------------------------------------

Size PlayerLayerView::boundsSize() const
{
    return { double(width()), double(height()) };
}

// A hidden widget contains no point. The far edges are inclusive: x equal to the width is still
// inside.
bool PlayerLayerView::inBounds(Point p) const
{
    return isVisible() && p.x >= 0 && p.y >= 0 && p.x <= width() && p.y <= height();
}

// With a height of 400, a view y of 100 becomes a Qt y of 300.
QPointF PlayerLayerView::toQt(Point view) const
{
    return { view.x, height() - view.y };
}

Point PlayerLayerView::toView(QPointF qt) const
{
    return PreviewGeometry::toView(qt.x(), qt.y(), height());
}

Rect PlayerLayerView::fittedRect() const
{
    return aspectFitRect(m_in.videoSize, boundsSize());
}

PlayerLayerView::FrameValues PlayerLayerView::readFrame() const
{
    FrameValues values;
    if (!m_config)
        return values;
    // The lock is held until the return, so all values are taken together; the geometry and text
    // layout that use them run after it is released. The screen rectangle is converted with the
    // output height read under this same lock.
    const auto fields = m_config->lock();
    values.frame.outputSize = fields->lastOutputSize;
    values.frame.screenRect = screenRectTopLeft(fields->lastScreenRect, fields->lastOutputSize.height);
    values.frame.zoomEnabled = fields->lastZoomEnabled;
    values.frame.zoomScale = fields->lastZoomScale;
    values.frame.zoomCenter = fields->lastZoomCenter;
    values.sortedSubtitles = fields->sortedSubtitles();
    values.keystrokeOverlayPosition = { fields->keystrokeOverlayPosition.x, fields->keystrokeOverlayPosition.y };
    return values;
}

// The content rectangle comes straight from the inputs unless contentFromLastFrame asks for it to
// be derived from the frame values. The mapping depends on zoom and widget size, so the callers
// build a new one for each event instead of keeping it.
ContentMapping PlayerLayerView::contentMapping(const FrameValues& values) const
{
    Rect content = m_in.screenContentRect;
    if (m_in.contentFromLastFrame)
        content = frameContentRect(values.frame, content);
    return { content, m_in.shownCrop, values.frame, m_in.videoSize, boundsSize() };
}

std::optional<Rect> PlayerLayerView::cameraPiPViewRect() const
{
    // Both the flag and a centre are needed. An empty result makes the press test, the hover test
    // and the outline treat the picture as absent.
    if (!m_in.hasCameraPiP || !m_in.cameraPiPNormalizedCenter)
        return std::nullopt;
    return PreviewGeometry::cameraPiPViewRect(
        { *m_in.cameraPiPNormalizedCenter, m_in.cameraPiPSizePercent, m_in.cameraMaskShape, m_in.cameraSourceAspect },
        m_in.videoSize, boundsSize());
}

// The position comes from the compositor's values and the rest from the inputs. A drag of the
// overlay only reports new centres, so this rectangle moves once the config holds the new
// position.
std::optional<Rect> PlayerLayerView::keystrokeRect(const FrameValues& values) const
{
    if (!m_in.keystrokeOverlayEnabled)
        return std::nullopt;
    return PreviewGeometry::keystrokeOverlayViewRect(
        { values.keystrokeOverlayPosition, m_in.keystrokeOverlayScale, m_in.keystrokeLayoutDirection,
            m_in.keystrokeHorizontalAlignment, m_in.keystrokeVerticalAlignment },
        m_in.videoSize, boundsSize());
}

// Takes its own lock through readFrame; code that already holds frame values calls keystrokeRect
// with them instead, so that one event works on one set of values.
std::optional<Rect> PlayerLayerView::keystrokeOverlayViewRect() const
{
    return keystrokeRect(readFrame());
}

// Finds the subtitle shown at the input's time, gets its band in output coordinates, lays the text
// out to size the box, and maps that box to the view. The text layout is repeated on each call.
// Empty when no subtitle is showing or it has no band.
std::optional<Rect> PlayerLayerView::subtitleRect(const FrameValues& values) const
{
    const TimelineSubtitle* subtitle = subtitleAt(values.sortedSubtitles, m_in.subtitleTime);
    if (!subtitle)
        return std::nullopt;
    const std::optional<SubtitleBand> band = subtitleBand(*subtitle, values.frame);
    if (!band)
        return std::nullopt;
    const Rect box = subtitleBox(*band, measureSubtitle(*subtitle, *band));
    return outputRectToView(box, values.frame.outputSize, m_in.videoSize, boundsSize());
}

std::optional<Rect> PlayerLayerView::subtitleViewRect() const
{
    return subtitleRect(readFrame());
}

std::optional<Point> PlayerLayerView::zoomTargetPoint(const FrameValues& values) const
{
    if (!m_in.zoomTargetOffset)
        return std::nullopt;
    return PreviewGeometry::zoomTargetViewPoint(*m_in.zoomTargetOffset, contentMapping(values));
}

std::optional<Point> PlayerLayerView::zoomTargetViewPoint() const
{
    return zoomTargetPoint(readFrame());
}

// handleMouseMoved, handleMouseDown and updateCropOverlay dereference the result after checking
// only that cropEditRect is set, so a new empty case here would need a check in each of them.
std::optional<Rect> PlayerLayerView::cropViewRect() const
{
    if (!m_in.cropEditRect)
        return std::nullopt;
    return PreviewGeometry::cropViewRect(*m_in.cropEditRect, m_in.screenContentRect, fittedRect());
}

Point PlayerLayerView::viewPointFromAnnotation(Point a) const
{
    return PreviewGeometry::viewPointFromAnnotation(a, contentMapping(readFrame()));
}

// ---- Overlays -------------------------------------------------------------------

void PlayerLayerView::setOutline(Outline& outline, Outline value)
{
    // Hover and drag steps rebuild outlines often; comparing first keeps an unchanged one from
    // costing a repaint.
    if (outline == value)
        return;
    outline = std::move(value);
    update();
}

void PlayerLayerView::clearOutline(Outline& outline)
{
    // Only the path is emptied, which is what paintPreview tests. Colour and width stay, so
    // clearing an outline that is already cleared compares equal and does not repaint.
    Outline cleared = outline;
    cleared.path = {};
    setOutline(outline, std::move(cleared));
}

PlayerLayerView::Outline PlayerLayerView::markOutline(const Rect& mark, bool dragging, MarkShape shape) const
{
    Outline o;
    // Two units outside the mark: a stroke 2 wide is centred on the path and so leaves 1 unit
    // between itself and the mark.
    const QRectF rect = qtRect(grown(mark, 2), height());
    if (shape == MarkShape::ellipse)
        o.path.addEllipse(rect);
    else
        o.path.addRoundedRect(rect, 6, 6);
    o.stroke = white(dragging ? 0.8 : 0.5);
    o.width = dragging ? 2.0 : 1.5;
    return o;
}

void PlayerLayerView::updateHighlight()
{
    const std::optional<Rect> r = cameraPiPViewRect();
    if (!r || !(m_isHovering || m_isDragging))
        return clearOutline(m_highlight);
    setOutline(m_highlight,
        markOutline(*r, m_isDragging,
            m_in.cameraMaskShape == CameraMaskShape::circle ? MarkShape::ellipse : MarkShape::roundedRect));
}

void PlayerLayerView::updateKeystrokeHighlight()
{
    const std::optional<Rect> r = keystrokeOverlayViewRect();
    if (!m_in.keystrokeOverlayEnabled || !r || !(m_isHoveringKeystroke || m_isDraggingKeystrokeOverlay))
        return clearOutline(m_keystrokeHighlight);
    Outline o = markOutline(*r, m_isDraggingKeystrokeOverlay, MarkShape::roundedRect);
    o.fill = white(0.05);
    o.dashed = true;
    setOutline(m_keystrokeHighlight, o);
}

void PlayerLayerView::updateSubtitleHighlight()
{
    const std::optional<Rect> r = subtitleViewRect();
    if (!r || !(m_isHoveringSubtitle || m_isDraggingSubtitle))
        return clearOutline(m_subtitleHighlight);
    setOutline(m_subtitleHighlight, markOutline(*r, m_isDraggingSubtitle, MarkShape::roundedRect));
}

void PlayerLayerView::updateDrawingOverlay()
{
    // The two drawing points are stored in annotation coordinates and mapped anew here, both
    // through the same mapping, so the preview stays on the content when the zoom changes during
    // the drawing.
    const ContentMapping m = contentMapping(readFrame());
    const DrawingPreview preview
        = drawingPreview(m_in.activeAnnotationTool, PreviewGeometry::viewPointFromAnnotation(m_drawStart, m),
            PreviewGeometry::viewPointFromAnnotation(m_drawCurrent, m));
    Outline o;
    if (preview.isRect) {
        o.path.addRect(qtRect(preview.rect, height()));
    } else {
        for (const auto& stroke : preview.strokes) {
            // Each stroke starts with its own moveTo, so separate strokes are not joined by a
            // line.
            o.path.moveTo(toQt(stroke[0]));
            o.path.lineTo(toQt(stroke[1]));
        }
    }
    o.stroke = QColor(255, 128, 0);
    o.width = 2;
    o.dashed = preview.dashed;
    setOutline(m_drawing, o);
}

void PlayerLayerView::updateCropOverlay()
{
    const Rect F = fittedRect();
    // The negated comparison also catches a width that is not a number. All three outlines are
    // cleared together, so no handles are left without their mask.
    if (!m_in.cropEditRect || !(F.size.width > 0)) {
        for (Outline* o : { &m_cropMask, &m_cropOutline, &m_cropHandles })
            clearOutline(*o);
        return;
    }
    const Rect V = *cropViewRect();
    Outline mask;
    mask.path.setFillRule(Qt::OddEvenFill);
    // paintPreview fills the mask from these two stored rectangles and not from the path. The path
    // holds the same two so that setOutline notices a change and an emptied path means there is no
    // mask to draw; the rectangles and the path must therefore be set together.
    m_cropMaskOuter = qtRect(F, height());
    m_cropMaskInner = qtRect(V, height());
    mask.path.addRect(m_cropMaskOuter);
    mask.path.addRect(m_cropMaskInner);
    mask.fill = QColor::fromRgbF(0, 0, 0, 0.55f);
    mask.antialiased = false;
    setOutline(m_cropMask, mask);

    Outline outline;
    // The same rectangle as m_cropMaskInner, from which paintPreview draws the four dashed edges;
    // the path serves to detect changes and emptiness.
    outline.path.addRect(qtRect(V, height()));
    outline.stroke = Qt::white;
    outline.width = 1.5;
    outline.dashed = true;
    outline.antialiased = false;
    setOutline(m_cropOutline, outline);

    Outline handles;
    // Circles 10 across, centred on the handle points: in a widget 300 high, a handle at view
    // (100, 50) is centred at Qt (100, 250) and fills the square from (95, 245). What a press
    // catches is decided separately by cropHandleAt.
    for (const Point& point : cropHandlePoints(V)) {
        const QPointF c = toQt(point);
        handles.path.addEllipse(QRectF(c.x() - 5, c.y() - 5, 10, 10));
    }
    handles.fill = Qt::white;
    handles.stroke = QColor::fromRgbF(0, 0, 0, 0.75f);
    handles.width = 1;
    setOutline(m_cropHandles, handles);
}

// ---- Pointer ----------------------------------------------------------------------

void PlayerLayerView::setPointerCursor(Qt::CursorShape shape)
{
    // Runs on every hover move, so the cursor is assigned only when its shape changes.
    if (cursor().shape() != shape)
        setCursor(shape);
}

void PlayerLayerView::setSnapZoomCenter(bool snap)
{
    if (!m_config)
        return;
    // Writes into the config shared with the compositor, under its lock, which lasts for this
    // statement only. The flag is raised when the zoom target is grabbed and lowered at the
    // release, before the final position is reported.
    m_config->lock()->snapZoomCenter = snap;
}

// Shared hover step for the keystroke overlay and the subtitle. The outline is rebuilt only when
// the pointer enters or leaves; the result tells the caller to stop, so that the first mark under
// the pointer decides the cursor.
bool PlayerLayerView::hoverMark(bool& hovering, bool over, void (PlayerLayerView::*updateOutline)())
{
    const bool was = hovering;
    hovering = over;
    if (over)
        setPointerCursor(Qt::OpenHandCursor);
    if (was != over)
        (this->*updateOutline)();
    return over;
}

// Handles moves without the left button, and the pointer leaving. A point out of bounds is not
// turned away at the top, because it has to reach the marks below as "not over" for their outlines
// to clear.
void PlayerLayerView::handleMouseMoved(Point p)
{
    const bool valid = inBounds(p);
    const FrameValues values = readFrame();

    if (m_in.cropEditRect && !m_isDraggingCrop && valid) {
        if (const auto handle = cropHandleAt(p, *cropViewRect())) {
            switch (*handle) {
            case CropEditHandle::top:
            case CropEditHandle::bottom:
                setPointerCursor(Qt::SizeVerCursor);
                break;
            case CropEditHandle::left:
            case CropEditHandle::right:
                setPointerCursor(Qt::SizeHorCursor);
                break;
            case CropEditHandle::body:
                setPointerCursor(Qt::OpenHandCursor);
                break;
            default:
                setPointerCursor(Qt::CrossCursor);
            }
            return;
        }
    }

    if (m_in.activeAnnotationTool) {
        if (!m_isDrawingAnnotation) {
            // The converted point itself is not used, only whether there is one. Returning here in
            // either case means that no mark reacts to hovering while a drawing tool is active.
            const bool overVideo = valid && normalizedPoint(p, m_in.videoSize, boundsSize());
            setPointerCursor(overVideo ? Qt::CrossCursor : Qt::ArrowCursor);
            return;
        }
    } else if (m_in.selectedAnnotation && !m_isEditingAnnotation && valid) {
        if (const auto handle = annotationHandleAt(p, m_in.selectedAnnotation->shape, contentMapping(values))) {
            setPointerCursor(*handle == AnnotationEditHandle::body ? Qt::OpenHandCursor : Qt::CrossCursor);
            return;
        }
    }

    if (m_in.keystrokeOverlayEnabled && !m_isDraggingKeystrokeOverlay && !m_isDragging) {
        const std::optional<Rect> r = keystrokeRect(values);
        if (hoverMark(m_isHoveringKeystroke, valid && r && contains(*r, p), &PlayerLayerView::updateKeystrokeHighlight))
            return;
    }

    if (!m_isDraggingSubtitle && !m_isDragging && !m_isDraggingKeystrokeOverlay) {
        const std::optional<Rect> r = subtitleRect(values);
        if (hoverMark(m_isHoveringSubtitle, valid && r && contains(*r, p), &PlayerLayerView::updateSubtitleHighlight))
            return;
    }

    if (m_in.hasCameraPiP && !m_isDragging) {
        const bool was = m_isHovering;
        if (valid) {
            const std::optional<Rect> r = cameraPiPViewRect();
            if (r && contains(*r, p)) {
                m_isHovering = true;
                setPointerCursor(Qt::OpenHandCursor);
                if (!was)
                    updateHighlight();
            } else {
                m_isHovering = false;
                // The arrow is restored on the one move that leaves the picture; if it was not
                // hovered before, the cursor is left as it is.
                if (was) {
                    setPointerCursor(Qt::ArrowCursor);
                    updateHighlight();
                }
            }
        } else if (m_isHovering) {
            m_isHovering = false;
            setPointerCursor(Qt::ArrowCursor);
            updateHighlight();
        }
    }
}

// Starts at most one gesture. The tests run in order of priority, so where marks overlap the
// earlier one takes the press. False means nothing was grabbed, and the event goes on to the
// parent widget.
bool PlayerLayerView::handleMouseDown(Point p)
{
    if (!inBounds(p))
        return false;
    // One read of the frame values serves all the hit tests below, so they agree on where things
    // are.
    const FrameValues values = readFrame();
    const ContentMapping mapping = contentMapping(values);

    if (m_in.cropEditRect) {
        const auto handle = cropHandleAt(p, *cropViewRect());
        const auto q = cropPointFromView(p, m_in.screenContentRect, fittedRect());
        // Without a handle or a mapped point the press is still free for what lies below the crop
        // controls.
        if (handle && q) {
            m_isDraggingCrop = true;
            m_cropDragHandle = handle;
            // The rectangle and point of the press are kept for the whole drag. Each step is
            // computed from them and not from the previous step, so clamping or rounding on the
            // way does not add up.
            m_cropDragStartRect = *m_in.cropEditRect;
            m_cropDragStartPoint = *q;
            setPointerCursor(Qt::ClosedHandCursor);
            return true;
        }
    }

    if (m_in.selectedAnnotation) {
        if (const auto handle = annotationHandleAt(p, m_in.selectedAnnotation->shape, mapping)) {
            const auto q = annotationPointFromView(p, mapping);
            if (!q)
                return false;
            m_isEditingAnnotation = true;
            m_editingHandle = handle;
            // A copy from the press, since the inputs may bring an already changed shape while the
            // drag is still running.
            m_editOriginalShape = m_in.selectedAnnotation->shape;
            m_dragStartNormalized = *q;
            // Kept in view coordinates, next to the annotation point, so that the release can tell
            // a plain click from a drag.
            m_annotationPressPoint = p;
            m_annotationGrabMoved = false;
            setPointerCursor(*handle == AnnotationEditHandle::body ? Qt::ClosedHandCursor : Qt::CrossCursor);
            return true;
        }
    }

    if (m_in.activeAnnotationTool) {
        const auto q = annotationPointFromView(p, mapping);
        if (!q)
            return false;
        m_isDrawingAnnotation = true;
        // Both ends start at the press. Nothing is outlined until the first drag step calls
        // updateDrawingOverlay.
        m_drawStart = m_drawCurrent = *q;
        setPointerCursor(Qt::CrossCursor);
        return true;
    }

    if (const auto t = zoomTargetPoint(values); t && distance(p, *t) < kZoomTargetGrabRadius) {
        m_isDraggingZoomTarget = true;
        // Remembers where the target was grabbed so that it does not jump under the pointer. A
        // press at (205, 98) on a target at (200, 100) stores (5, -2); with the pointer later at
        // (255, 98), the target is reported from (250, 100).
        m_zoomTargetDragOffset = { p.x - t->x, p.y - t->y };
        setSnapZoomCenter(true);
        setPointerCursor(Qt::ClosedHandCursor);
        return true;
    }
    if (const auto r = keystrokeRect(values); r && contains(*r, p)) {
        m_isDraggingKeystrokeOverlay = true;
        // Measured from the centre, because the drag reports centres. For a rectangle at (100, 40)
        // sized 60 x 20 the centre is (130, 50), and a press at (140, 45) stores (10, -5).
        m_keystrokeDragOffset = { p.x - (r->origin.x + r->size.width / 2), p.y - (r->origin.y + r->size.height / 2) };
        setPointerCursor(Qt::ClosedHandCursor);
        updateKeystrokeHighlight();
        return true;
    }
    if (const auto r = subtitleRect(values); r && contains(*r, p)) {
        m_isDraggingSubtitle = true;
        // Only the vertical distance is needed, as a subtitle drag reports just a vertical
        // position.
        m_subtitleDragOffsetY = p.y - (r->origin.y + r->size.height / 2);
        setPointerCursor(Qt::ClosedHandCursor);
        updateSubtitleHighlight();
        return true;
    }
    if (const auto r = cameraPiPViewRect(); r && contains(*r, p)) {
        m_isDragging = true;
        m_dragOffset = { p.x - (r->origin.x + r->size.width / 2), p.y - (r->origin.y + r->size.height / 2) };
        setPointerCursor(Qt::ClosedHandCursor);
        updateHighlight();
        return true;
    }
    // Last, under everything drawn over the screen content: the shape of an
    // annotation that is not (or not the only one) selected.
    if (!annotationsUnder(p, m_in.shownAnnotations, mapping).empty()) {
        // Selection happens at the press. The flag makes handleMouseUp claim the matching release;
        // drag steps do not look at it and are passed on as unhandled.
        m_isSelectingAnnotation = true;
        if (const auto id = annotationToSelectAt(p))
            notify(m_in.onAnnotationSelected, *id);
        return true;
    }
    return false;
}

std::optional<Uuid> PlayerLayerView::annotationToSelectAt(Point p) const
{
    const std::optional<Uuid> selected
        = m_in.selectedAnnotation ? std::optional<Uuid>(m_in.selectedAnnotation->id) : std::nullopt;
    // The current selection goes along so that a click can move on from it to another annotation
    // under the point. Frame and inputs are read at the time of the call, since earlier callbacks
    // may have replaced them.
    return annotationToSelect(annotationsUnder(p, m_in.shownAnnotations, contentMapping(readFrame())), selected);
}

// ---- What a gesture reports at a point: the same for its steps and its end -----

void PlayerLayerView::reportCropDrag(Point p, std::function<void(const Rect&)> Inputs::*callback)
{
    const auto q = cropPointFromView(p, m_in.screenContentRect, fittedRect());
    if (!q || !m_cropDragHandle)
        return;
    const Rect r = cropRectForDrag(*m_cropDragHandle, m_cropDragStartRect, m_cropDragStartPoint, *q);
    // Stored in the view's own inputs so that the overlay follows the pointer without waiting for
    // new ones. The overlay is rebuilt before the callback, which may replace the inputs.
    m_in.cropEditRect = r;
    updateCropOverlay();
    notify(m_in.*callback, r);
}

void PlayerLayerView::reportAnnotationEdit(
    Point p, std::function<void(const Uuid&, const AnnotationShape&)> Inputs::*callback)
{
    const auto q = annotationPointFromView(p, contentMapping(readFrame()));
    if (!q || !m_editOriginalShape || !m_editingHandle)
        return;
    // m_in.selectedAnnotation must be set here; both callers test it first. The new shape is
    // derived from the one saved at the press and the two points.
    if (const auto shape = annotationShapeForDrag(*m_editOriginalShape, *m_editingHandle, m_dragStartNormalized, *q))
        notify(m_in.*callback, m_in.selectedAnnotation->id, *shape);
}

void PlayerLayerView::reportZoomTargetDrag(Point p, std::function<void(Point)> Inputs::*callback)
{
    const Point at { p.x - m_zoomTargetDragOffset.x, p.y - m_zoomTargetDragOffset.y };
    if (const auto o = zoomTargetOffset(at, contentMapping(readFrame()))) {
        // The clamped offset is stored before it is reported, so zoomTargetPoint already gives the
        // new place for the next hit test.
        m_in.zoomTargetOffset = clampedUnit(*o);
        notify(m_in.*callback, *m_in.zoomTargetOffset);
    }
}

double PlayerLayerView::subtitleDragPosition(Point p) const
{
    // Taking off the grab offset gives the box's centre: grabbed at y 55 with the centre at 50,
    // the offset is 5, and a pointer at y 85 puts the centre at 80.
    return subtitleVerticalPosition(p.y - m_subtitleDragOffsetY, readFrame().frame, m_in.videoSize, boundsSize());
}

// Qt keeps sending moves to the pressed widget when the pointer is outside it, so the point is not
// checked against the bounds; the conversions in each branch deal with it.
bool PlayerLayerView::handleMouseDragged(Point p)
{
    if (m_isDraggingCrop) {
        reportCropDrag(p, &Inputs::onCropDragChanged);
        return true;
    }
    if (m_isEditingAnnotation && m_in.selectedAnnotation) {
        // Once set, the flag stays set: dragging back to the exact press point still reports,
        // which lets the shape return to where it was.
        if (p.x != m_annotationPressPoint.x || p.y != m_annotationPressPoint.y)
            m_annotationGrabMoved = true;
        if (m_annotationGrabMoved)
            reportAnnotationEdit(p, &Inputs::onAnnotationShapeChanged);
        return true;
    }
    if (m_isDrawingAnnotation) {
        if (const auto q = annotationPointFromView(p, contentMapping(readFrame())))
            m_drawCurrent = *q;
        updateDrawingOverlay();
        return true;
    }
    if (m_isDraggingZoomTarget) {
        reportZoomTargetDrag(p, &Inputs::onZoomTargetDragChanged);
        return true;
    }
    if (m_isDraggingKeystrokeOverlay) {
        if (const auto n = draggedCenter(p, m_keystrokeDragOffset, m_in.videoSize, boundsSize()); n)
            notify(m_in.onKeystrokeOverlayDragChanged, *n);
        return true;
    }
    if (m_isDraggingSubtitle) {
        notify(m_in.onSubtitleDragChanged, subtitleDragPosition(p));
        // Runs after the callback, so the outline is built from whatever position the callback has
        // put into the config.
        updateSubtitleHighlight();
        return true;
    }
    if (m_isDragging) {
        if (const auto n = draggedCenter(p, m_dragOffset, m_in.videoSize, boundsSize()); n)
            notify(m_in.onPiPDragChanged, *n);
        return true;
    }
    return false;
}

bool PlayerLayerView::handleMouseUp(Point p)
{
    if (m_isDraggingCrop) {
        // Must come before the reset, since reportCropDrag does nothing without m_cropDragHandle.
        reportCropDrag(p, &Inputs::onCropDragEnded);
        m_isDraggingCrop = false;
        m_cropDragHandle.reset();
        setPointerCursor(Qt::ArrowCursor);
        return true;
    }
    if (m_isEditingAnnotation && m_in.selectedAnnotation) {
        // The release point is compared as well, for a release elsewhere that had no move event
        // before it.
        const bool moved = m_annotationGrabMoved || p.x != m_annotationPressPoint.x || p.y != m_annotationPressPoint.y;
        // Committed before the handle and original shape are reset, as reportAnnotationEdit needs
        // both. A click without movement commits nothing.
        if (moved)
            reportAnnotationEdit(p, &Inputs::onAnnotationShapeCommitted);
        m_isEditingAnnotation = false;
        m_editingHandle.reset();
        m_editOriginalShape.reset();
        setPointerCursor(Qt::ArrowCursor);
        // A click on the selected one reaches the one under it.
        if (!moved)
            if (const auto id = annotationToSelectAt(p))
                notify(m_in.onAnnotationSelected, *id);
        return true;
    }
    if (m_isSelectingAnnotation) {
        m_isSelectingAnnotation = false;
        return true;
    }
    if (m_isDrawingAnnotation) {
        // The release's own position is not read: the drawing ends at the last
        // point that lay inside the video.
        m_isDrawingAnnotation = false;
        setOutline(m_drawing, Outline {});
        setPointerCursor(Qt::ArrowCursor);
        // When the two points do not make a shape, the drawing ends without a report.
        if (const auto shape = drawnShape(m_in.activeAnnotationTool, m_drawStart, m_drawCurrent); shape)
            notify(m_in.onAnnotationDrawn, *shape);
        return true;
    }
    if (m_isDraggingZoomTarget) {
        m_isDraggingZoomTarget = false;
        setSnapZoomCenter(false);
        setPointerCursor(Qt::ArrowCursor);
        reportZoomTargetDrag(p, &Inputs::onZoomTargetDragEnded);
        return true;
    }
    if (m_isDraggingKeystrokeOverlay) {
        m_isDraggingKeystrokeOverlay = false;
        // Clearing the hover flag too removes the outline now. If the pointer is still over the
        // overlay, the next move counts as entering and builds the outline in its hover style;
        // with the flag left set, hoverMark would see no change and not rebuild it.
        m_isHoveringKeystroke = false;
        setPointerCursor(Qt::ArrowCursor);
        updateKeystrokeHighlight();
        if (const auto n = draggedCenter(p, m_keystrokeDragOffset, m_in.videoSize, boundsSize()); n)
            notify(m_in.onKeystrokeOverlayDragEnded, *n);
        return true;
    }
    if (m_isDraggingSubtitle) {
        m_isDraggingSubtitle = false;
        // Cleared for the same reason as the keystroke flag above: the next move then re-enters
        // and rebuilds the outline.
        m_isHoveringSubtitle = false;
        setPointerCursor(Qt::ArrowCursor);
        updateSubtitleHighlight();
        notify(m_in.onSubtitleDragEnded, subtitleDragPosition(p));
        return true;
    }
    if (m_isDragging) {
        m_isDragging = false;
        setPointerCursor(Qt::OpenHandCursor);
        if (const auto n = draggedCenter(p, m_dragOffset, m_in.videoSize, boundsSize()); n)
            notify(m_in.onPiPDragEnded, *n);
        // After the callback, so that the outline uses the inputs it may have changed. The hover
        // flag is kept here, and the outline falls back from its drag style to its hover style.
        updateHighlight();
        return true;
    }
    return false;
}

// ---- Qt events ----------------------------------------------------------------------

void PlayerLayerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && handleMouseDown(toView(event->position())))
        event->accept();
    else
        event->ignore();
}

void PlayerLayerView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button, so the held ones are asked for with buttons().
    if (event->buttons() & Qt::LeftButton) {
        if (handleMouseDragged(toView(event->position())))
            event->accept();
        else
            event->ignore();
        return;
    }
    handleMouseMoved(toView(event->position()));
    // Hover moves are always passed on, so the parent can follow the pointer as well.
    event->ignore();
}

void PlayerLayerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && handleMouseUp(toView(event->position())))
        event->accept();
    else
        event->ignore();
}

void PlayerLayerView::leaveEvent(QEvent* event)
{
    // The pointer left the preview: hover outlines clear as for a move outside.
    handleMouseMoved({ -1, -1 });
    QWidget::leaveEvent(event);
}

void PlayerLayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both outlines are stored in Qt coordinates for the previous size; the fitted video and the
    // vertical flip have changed with it.
    updateHighlight();
    updateCropOverlay();
}

void PlayerLayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPreview(painter);
}

void PlayerLayerView::paintPreview(QPainter& painter)
{
    // Points at the surface's own image without copying it, for use within this call. Null stands
    // for both no surface and no picture yet.
    const QImage* frame = m_surface && !m_surface->currentFrame().isNull() ? &m_surface->currentFrame() : nullptr;
    QRectF frameRect;
    if (frame) {
        // Until the inputs bring a video size, the frame's own size sets the proportions.
        const Size content = m_in.videoSize.width > 0 && m_in.videoSize.height > 0
            ? m_in.videoSize
            : Size { double(frame->width()), double(frame->height()) };
        frameRect = qtRect(aspectFitRect(content, boundsSize()), height());
    }
    // The player draws a scrub's passing pictures no larger than the
    // device pixels they cover here.
    if (m_surface && !frameRect.isEmpty())
        m_surface->setShownSize(painter.deviceTransform().mapRect(frameRect).toAlignedRect().size());
    // Black only around the frame: the frame covers the rest.
    const QRectF all = rect();
    if (frameRect.isEmpty()) {
        painter.fillRect(all, Qt::black);
    } else {
        // The bands take the rows above and below, then the sides between them. In an 800 x 600
        // widget, a frame 800 x 450 starts at y 75 and ends at 525, so the lower band is 76 high:
        // the rectangle's bottom is already 600, and the extra 1 falls outside the widget and is
        // clipped.
        painter.fillRect(QRectF(all.left(), all.top(), all.width(), frameRect.top() - all.top()), Qt::black);
        painter.fillRect(
            QRectF(all.left(), frameRect.bottom(), all.width(), all.bottom() - frameRect.bottom() + 1), Qt::black);
        painter.fillRect(
            QRectF(all.left(), frameRect.top(), frameRect.left() - all.left(), frameRect.height()), Qt::black);
        painter.fillRect(
            QRectF(frameRect.right(), frameRect.top(), all.right() - frameRect.right() + 1, frameRect.height()),
            Qt::black);
        paintFrame(painter, *frame, frameRect);
    }
    // With no picture there is nothing to repeat, so the scaled copy is released.
    if (!frame)
        m_scaledFrame = {};
    if (!m_surface)
        return;
    // Later outlines cover earlier ones: the crop mask dims the highlights and the drawing, while
    // the crop's edges and handles are drawn after it and stay bright.
    for (const Outline* o : { &m_highlight, &m_keystrokeHighlight, &m_subtitleHighlight, &m_drawing, &m_cropMask,
             &m_cropOutline, &m_cropHandles }) {
        if (o->path.isEmpty())
            continue;
        painter.setRenderHint(QPainter::Antialiasing, o->antialiased);
        if (o == &m_cropMask) {
            paintMask(painter, m_cropMaskOuter, m_cropMaskInner, o->fill);
            continue;
        }
        if (o->width > 0) {
            QPen pen(o->stroke, o->width);
            // Qt measures dashes in pen widths, so dividing by the width keeps them 4 units long:
            // a width of 2 gives 2 x 2, a width of 1.5 gives about 2.67 x 1.5.
            if (o->dashed)
                pen.setDashPattern({ 4 / o->width, 4 / o->width });
            painter.setPen(pen);
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.setBrush(o->fill.alpha() > 0 ? QBrush(o->fill) : QBrush(Qt::NoBrush));
        if (o == &m_cropOutline) {
            // The crop's rectangle as four lines: the raster engine dashes
            // lines several times faster than a path.
            const QRectF& v = m_cropMaskInner;
            const QLineF edges[4] = { { v.topLeft(), v.topRight() }, { v.topRight(), v.bottomRight() },
                { v.bottomRight(), v.bottomLeft() }, { v.bottomLeft(), v.topLeft() } };
            painter.drawLines(edges, 4);
            continue;
        }
        painter.drawPath(o->path);
    }
}

void PlayerLayerView::paintFrame(QPainter& painter, const QImage& frame, const QRectF& target)
{
    // Playback paints each frame once, and a direct draw is the cheapest way
    // to do that. A frame painted again is most likely paused under a hover or
    // a drag: it is then scaled once into an image of the device pixels it
    // covers and blitted from there on. Both paint the frame over black.
    ScaledFrame& cache = m_scaledFrame;
    const QTransform device = painter.deviceTransform();
    // The cache key changes with the image's contents, so an equal key means the same picture was
    // painted last time too.
    const bool paintedBefore = cache.frameKey == frame.cacheKey();
    if (!paintedBefore) {
        cache.frameKey = frame.cacheKey();
        // An empty target equals no real one, so the second paint of this frame is sure to scale
        // it afresh.
        cache.deviceTarget = {};
    }
    // The scaled copy stands for translation and scaling only; a rotated or sheared painter has to
    // draw the frame directly.
    if (!paintedBefore || device.type() > QTransform::TxScale) {
        painter.fillRect(target, Qt::black);
        painter.drawImage(target, frame);
        return;
    }
    // Shifted by whole device pixels only, so each pixel samples the frame as
    // the direct draw does.
    const QRectF deviceTarget = device.mapRect(target);
    // The smallest whole-pixel rectangle around the target: from x 10.5 to 90.25 it runs from 10
    // to 91 and is 81 wide. Shifting by -10 then draws the frame from 0.5, with its fraction kept.
    const QRect covered = deviceTarget.toAlignedRect();
    if (cache.deviceTarget != deviceTarget) {
        // The image is reused while the size matches, so it may hold the previous picture and must
        // be filled. Black also makes every pixel opaque, which opaqueView relies on, and shows in
        // edge pixels that the frame does not cover.
        if (cache.image.size() != covered.size())
            cache.image = QImage(covered.size(), QImage::Format_ARGB32_Premultiplied);
        cache.image.fill(Qt::black);
        QPainter scaler(&cache.image);
        scaler.translate(-covered.topLeft());
        scaler.drawImage(deviceTarget, frame);
        scaler.end();
        cache.deviceTarget = deviceTarget;
    }
    // Drawn 1:1 in device pixels: the world transform undoes what the painter
    // adds beyond it (device pixel ratio, the widget's offset in its window).
    painter.save();
    // The device transform is the world transform followed by the rest, so removing the world part
    // leaves that rest. Using its inverse as the world transform makes the total identity: at a
    // device pixel ratio of 2 the rest scales by 2 and the world is set to 0.5.
    const QTransform beyondWorld = painter.worldTransform().inverted() * device;
    painter.setWorldTransform(beyondWorld.inverted());
    painter.drawImage(covered.topLeft(), opaqueView(cache.image));
    painter.restore();
}
