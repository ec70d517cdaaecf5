// The preview canvas: one widget that paints the player's newest frame
// aspect-fitted on black and, over it, the outlines of what the compositor drew
// (camera bubble, keystroke overlay, subtitle), the preview of an annotation
// being drawn and the crop editor (mask, dashed outline, handles). It lets the
// user grab those things with the mouse: every change leaves through a
// callback of its inputs; it never edits the session.
//
// Positions are worked out by PreviewGeometry in y-up view space from the
// inputs and from what the compositor recorded for its last frame (copied
// under the settings' lock once per event or paint). The widget converts Qt
// events and paints; an event it does not handle is ignored and goes on to the
// parent. It repaints when the surface presents a frame and when an outline
// changes, not when an input changes without changing what it shows.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "Editor/PreviewGeometry.h"
#include "Model/Geometry.h"
#include "Model/TimelineAnnotation.h"
#include "Platform/Media/PlayerSurface.h"

class ZoomClickCompositorConfig;

class PlayerLayerView : public QWidget {
    Q_OBJECT
public:
    using CropEditHandle = PreviewGeometry::CropEditHandle;
    using AnnotationEditHandle = PreviewGeometry::AnnotationEditHandle;

    // Everything the bridge assigns on each update. Callbacks may be empty
    // (their action then does nothing).
    struct Inputs {
        Size videoSize;
        std::optional<Point> cameraPiPNormalizedCenter;
        double cameraPiPSizePercent = 20;
        CameraMaskShape cameraMaskShape = CameraMaskShape::roundedRect;
        double cameraSourceAspect = 0.75;
        bool hasCameraPiP = false;
        std::function<void(Point)> onPiPDragChanged;
        std::function<void(Point)> onPiPDragEnded;

        bool keystrokeOverlayEnabled = false;
        double keystrokeOverlayScale = 5.0;
        KeystrokeLayoutDirection keystrokeLayoutDirection = KeystrokeLayoutDirection::horizontal;
        KeystrokeHorizontalAlignment keystrokeHorizontalAlignment = KeystrokeHorizontalAlignment::left;
        KeystrokeVerticalAlignment keystrokeVerticalAlignment = KeystrokeVerticalAlignment::bottom;
        std::function<void(Point)> onKeystrokeOverlayDragChanged;
        std::function<void(Point)> onKeystrokeOverlayDragEnded;

        // The composition time whose subtitle is outlined (the compositor's
        // lists are on the played axis).
        double subtitleTime = 0;
        std::function<void(double)> onSubtitleDragChanged;
        std::function<void(double)> onSubtitleDragEnded;

        std::optional<AnnotationTool> activeAnnotationTool;
        std::function<void(const AnnotationShape&)> onAnnotationDrawn;
        std::optional<TimelineAnnotation> selectedAnnotation;
        std::function<void(const Uuid&, const AnnotationShape&)> onAnnotationShapeChanged;
        std::function<void(const Uuid&, const AnnotationShape&)> onAnnotationShapeCommitted;
        // The annotations the frame shows, in drawing order, and the selection
        // of one of them by a click on its shape: the topmost under the
        // pointer, or, clicking the selected one again without moving, the
        // next one below it. A click is no edit: a grab of the selected one
        // released where it was pressed commits no shape.
        std::vector<TimelineAnnotation> shownAnnotations;
        std::function<void(const Uuid&)> onAnnotationSelected;

        // The screen content inside the video (video-normalised). With
        // contentFromLastFrame it applies only until the compositor has
        // recorded a frame; then the frame's screen rectangle over its output
        // size is used, read afresh at each event.
        Rect screenContentRect { { 0, 0 }, { 1, 1 } };
        bool contentFromLastFrame = false;
        // The crop the frame shows: stored annotation and zoom-target points are
        // drawn in the cropped content (the unit rectangle while editing it).
        Rect shownCrop { { 0, 0 }, { 1, 1 } };
        std::optional<Rect> cropEditRect;
        std::function<void(const Rect&)> onCropDragChanged;
        std::function<void(const Rect&)> onCropDragEnded;

        std::optional<Point> zoomTargetOffset;
        std::function<void(Point)> onZoomTargetDragChanged;
        std::function<void(Point)> onZoomTargetDragEnded;
    };

    explicit PlayerLayerView(QWidget* parent = nullptr);
    ~PlayerLayerView() override;

    // The surface whose frames are shown (none: black, no overlays). Replacing
    // it with the same surface does nothing.
    void setPlayerSurface(PlayerSurface* surface);
    PlayerSurface* playerSurface() const { return m_surface; }
    // The render settings the last-frame values, subtitles and keystroke
    // overlay position are read from (and snapZoomCenter written to).
    void setCompositorConfig(std::shared_ptr<ZoomClickCompositorConfig> config);

    // Plain assignment; the bridge then calls updateHighlight() and
    // updateCropOverlay().
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_in; }

    // ---- Geometry in view space (y up) ---------------------------------------
    Rect fittedRect() const;
    std::optional<Rect> cameraPiPViewRect() const;
    std::optional<Rect> keystrokeOverlayViewRect() const;
    std::optional<Rect> subtitleViewRect() const;
    std::optional<Point> zoomTargetViewPoint() const;
    std::optional<Rect> cropViewRect() const;
    Point viewPointFromAnnotation(Point a) const;
    // A view point as Qt widget coordinates, and back.
    QPointF toQt(Point view) const;
    Point toView(QPointF qt) const;

    // ---- Overlays: recompute one outline, repaint when it changed -------------
    void updateHighlight();
    void updateKeystrokeHighlight();
    void updateSubtitleHighlight();
    void updateDrawingOverlay();
    void updateCropOverlay();

    // ---- Pointer, in view space: true when the event was the preview's --------
    void handleMouseMoved(Point p);
    bool handleMouseDown(Point p);
    bool handleMouseDragged(Point p);
    bool handleMouseUp(Point p);

    // ---- State (tests, tools) --------------------------------------------------
    bool isDragging() const { return m_isDragging; }
    bool isDraggingKeystrokeOverlay() const { return m_isDraggingKeystrokeOverlay; }
    bool isDraggingSubtitle() const { return m_isDraggingSubtitle; }
    bool isDraggingZoomTarget() const { return m_isDraggingZoomTarget; }
    bool isDrawingAnnotation() const { return m_isDrawingAnnotation; }
    bool isEditingAnnotation() const { return m_isEditingAnnotation; }
    // The annotation a click at `p` selects (see Inputs::shownAnnotations).
    std::optional<Uuid> annotationToSelectAt(Point p) const;
    bool isDraggingCrop() const { return m_isDraggingCrop; }
    bool isHovering() const { return m_isHovering; }
    bool isHoveringSubtitle() const { return m_isHoveringSubtitle; }
    // The outlines as painted (empty when cleared).
    const QPainterPath& highlightPath() const { return m_highlight.path; }
    const QPainterPath& keystrokeHighlightPath() const { return m_keystrokeHighlight.path; }
    const QPainterPath& subtitleHighlightPath() const { return m_subtitleHighlight.path; }
    const QPainterPath& drawingPath() const { return m_drawing.path; }
    const QPainterPath& cropMaskPath() const { return m_cropMask.path; }
    // Paints everything into `painter` as paintEvent does (benchmarks, tools).
    void paintPreview(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Outline {
        QPainterPath path;
        QColor fill = Qt::transparent;
        QColor stroke = Qt::transparent;
        double width = 0;
        bool dashed = false;
        // Axis-aligned rectangles are drawn without antialiasing (much cheaper
        // over a whole frame, and no softer on screen).
        bool antialiased = true;
        bool operator==(const Outline&) const = default;
    };
    // What the compositor recorded, read under its lock.
    struct FrameValues {
        PreviewGeometry::LastFrame frame;
        std::vector<TimelineSubtitle> sortedSubtitles;
        Point keystrokeOverlayPosition { 0.1, 0.9 };
    };
    FrameValues readFrame() const;
    PreviewGeometry::ContentMapping contentMapping(const FrameValues& values) const;
    std::optional<Rect> keystrokeRect(const FrameValues& values) const;
    std::optional<Rect> subtitleRect(const FrameValues& values) const;
    std::optional<Point> zoomTargetPoint(const FrameValues& values) const;
    Size boundsSize() const;
    bool inBounds(Point p) const;
    void setOutline(Outline& outline, Outline value);
    // Clears the path only, so clearing a cleared outline repaints nothing.
    void clearOutline(Outline& outline);
    // A mark's hover outline, 2 points outside it (a rounded rectangle or an
    // ellipse), brighter and wider while the mark is dragged.
    enum class MarkShape { roundedRect, ellipse };
    Outline markOutline(const Rect& mark, bool dragging, MarkShape shape) const;
    void setSnapZoomCenter(bool snap);
    void setPointerCursor(Qt::CursorShape shape);
    void paintFrame(QPainter& painter, const QImage& frame, const QRectF& target);
    // A drag's value at `p`, applied and passed to one callback of the inputs.
    void reportCropDrag(Point p, std::function<void(const Rect&)> Inputs::*callback);
    void reportAnnotationEdit(Point p, std::function<void(const Uuid&, const AnnotationShape&)> Inputs::*callback);
    void reportZoomTargetDrag(Point p, std::function<void(Point)> Inputs::*callback);
    double subtitleDragPosition(Point p) const;
    // The keystroke overlay's or the subtitle's hover as the pointer is `over`
    // it or not: the cursor, the flag and the outline; returns `over`.
    bool hoverMark(bool& hovering, bool over, void (PlayerLayerView::*updateOutline)());

    QPointer<PlayerSurface> m_surface;
    QMetaObject::Connection m_frameConnection;
    std::shared_ptr<ZoomClickCompositorConfig> m_config;
    Inputs m_in;

    bool m_isDragging = false;
    Point m_dragOffset;
    bool m_isHovering = false;
    bool m_isDraggingKeystrokeOverlay = false;
    Point m_keystrokeDragOffset;
    bool m_isHoveringKeystroke = false;
    bool m_isDraggingSubtitle = false;
    double m_subtitleDragOffsetY = 0;
    bool m_isHoveringSubtitle = false;
    bool m_isDrawingAnnotation = false;
    Point m_drawStart;
    Point m_drawCurrent;
    bool m_isEditingAnnotation = false;
    std::optional<AnnotationEditHandle> m_editingHandle;
    std::optional<AnnotationShape> m_editOriginalShape;
    Point m_dragStartNormalized;
    // Where a grab of the selected annotation was pressed, and whether the
    // pointer has left that point since.
    Point m_annotationPressPoint;
    bool m_annotationGrabMoved = false;
    // A press that selected an annotation: its release is the preview's too.
    bool m_isSelectingAnnotation = false;
    bool m_isDraggingCrop = false;
    std::optional<CropEditHandle> m_cropDragHandle;
    Rect m_cropDragStartRect;
    Point m_cropDragStartPoint;
    bool m_isDraggingZoomTarget = false;
    Point m_zoomTargetDragOffset;

    Outline m_highlight;
    Outline m_keystrokeHighlight;
    Outline m_subtitleHighlight;
    Outline m_drawing;
    Outline m_cropMask;
    // The mask's two rectangles (the video, the crop), painted as the bands
    // between them.
    QRectF m_cropMaskOuter;
    QRectF m_cropMaskInner;
    Outline m_cropOutline;
    Outline m_cropHandles;

    // The frame over black as painted, in device pixels, for repaints of a
    // paused frame; empty deviceTarget: not built for this frame.
    struct ScaledFrame {
        qint64 frameKey = 0;
        QRectF deviceTarget;
        QImage image;
    };
    ScaledFrame m_scaledFrame;
};
