// The pending trim span as a red box over the track lanes: drag its body to
// move it, a 12-pt handle at either end to resize it, and the trash button in
// the middle to cut the span out. The widget covers the whole track area but
// is masked to the box (and never reaches into the header column), so every
// other press reaches the rows under it. It reports once, on release, in
// seconds; the box shows what the owner stores.
#pragma once

#include <functional>
#include <optional>

#include <QRectF>
#include <QWidget>

#include "Editor/TimelinePointer.h"
#include "Editor/TimelineViewport.h"
#include "Model/TrimRegion.h"

class TrimRegionOverlay : public QWidget {
    Q_OBJECT
public:
    enum class DragKind { movingBody, resizingStart, resizingEnd };
    struct DragState {
        DragKind kind;
        double offsetPx;
        friend bool operator==(const DragState&, const DragState&) = default;
    };
    struct Placement {
        double startX = 0; // where the region starts, from the overlay's left edge
        double width = 0; // endX − startX
        QRectF box; // as drawn, at least 28 pt wide
    };
    static constexpr double handleWidth = 12;
    static constexpr double minimumBoxWidth = 28;
    static constexpr double dragThreshold = 4;

    // Pure geometry over an overlay `w` × `h` whose lanes start at `leftOffset`.
    static Placement place(const TrimRegion& region, const TimelineViewport& viewport, double w, double h,
        double leftOffset, const std::optional<DragState>& drag);
    // The drag a press `pressX` (overlay coordinates) starts.
    static DragKind dragKindAt(double pressX, double startX, double shownWidth);
    // The time a finished drag reports (centre, start or end), none when the
    // lane span or the window is empty.
    static std::optional<double> releasedTime(const TrimRegion& region, const TimelineViewport& viewport, double w,
        double leftOffset, DragKind kind, double translationX);

    explicit TrimRegionOverlay(QWidget* parent = nullptr);
    ~TrimRegionOverlay() override;

    void setRegion(const TrimRegion& region, const TimelineViewport& viewport, double leftOffset);
    void setOnDelete(std::function<void()> callback) { m_onDelete = std::move(callback); }
    void setOnMove(std::function<void(double)> callback) { m_onMove = std::move(callback); }
    void setOnResizeStart(std::function<void(double)> callback) { m_onResizeStart = std::move(callback); }
    void setOnResizeEnd(std::function<void(double)> callback) { m_onResizeEnd = std::move(callback); }

    QRectF boxRect() const;
    QRectF deleteButtonRect() const;
    const std::optional<DragState>& dragState() const { return m_drag; }
    bool holdsCursor() const { return m_hoverCursor.isShown() || m_dragCursor.isShown(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateMask();

    TrimRegion m_region;
    TimelineViewport m_viewport;
    double m_leftOffset = TimelineGeometry::laneOffset;
    std::optional<DragState> m_drag;
    // A mostly vertical movement starts no drag.
    TimelinePointer::DragRecognizer m_recognizer { dragThreshold, TimelinePointer::DragRecognizer::Axis::horizontal };
    Placement m_pressPlacement;
    std::function<void()> m_onDelete;
    std::function<void(double)> m_onMove;
    std::function<void(double)> m_onResizeStart;
    std::function<void(double)> m_onResizeEnd;
    TimelinePointer::CursorSlot m_hoverCursor;
    TimelinePointer::CursorSlot m_dragCursor;
};
