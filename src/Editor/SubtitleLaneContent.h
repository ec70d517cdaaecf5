// The subtitle lane: one cyan block per subtitle from its start to its end
// with its text inside; a click selects, a drag past 3 pt moves the block,
// and the selected block's 6-pt edge handles resize it past 2 pt. Each edit
// is reported once, on release. While subtitles are being generated the lane
// is read-only (blocks draw and clicks select, no drag starts): the run
// replaces the whole list when it ends, so an edit made meanwhile would be
// lost.
#pragma once

#include <functional>
#include <optional>

#include <QFont>
#include <QRectF>

#include "Editor/TimelinePointer.h"
#include "Editor/TrackRowView.h"

class QPainter;

namespace SpanLaneGeometry {
enum class DragKind { movingBody, resizingStart, resizingEnd };
struct DragState {
    DragKind kind;
    Uuid id;
    double offsetPx = 0;
    friend bool operator==(const DragState&, const DragState&) = default;
};
inline constexpr double minimumWidth = 20;
inline constexpr double handleWidth = 6;
inline constexpr double bodyDragThreshold = 3;
inline constexpr double handleDragThreshold = 2;
inline constexpr double textPadding = 4;
// The block of [start, end] (x and drawn width, the drag preview applied
// when `drag` is this subtitle's) in a lane `width` wide.
QRectF block(double start, double end, const TimelineViewport& viewport, double width, double height,
    const std::optional<DragState>& drag, const Uuid& id);
// The new start (move, start resize) or end a drag of `translation` points
// reports; not clamped: the player refuses what it cannot take.
double released(
    DragKind kind, double start, double end, double translation, double width, const TimelineViewport& viewport);

// What the subtitle and annotation lanes share about their blocks. The
// topmost of `count` blocks (the latest in the list) whose rectangle holds
// `point`.
std::optional<std::size_t> blockAt(
    std::size_t count, QPointF point, const std::function<QRectF(std::size_t)>& blockRect);
// Paints, antialiased and clipped to the lane's rounded shape, each of
// `count` blocks that shows in `lane`, in list order (later ones on top).
void paintBlocks(QPainter& painter, const QRectF& lane, std::size_t count,
    const std::function<QRectF(std::size_t)>& blockRect,
    const std::function<void(std::size_t, const QRectF&)>& paintBlock);
// Reports a drag released at `time` (the new start, or the new end of an end
// resize) to the move or resize callback. The callbacks are copies: one may
// rebuild the lane's record, which holds the originals.
void reportDrag(const DragState& drag, double time, LaneCallback<Uuid, double> onMove,
    LaneCallback<Uuid, std::optional<double>, std::optional<double>> onResize);
} // namespace SpanLaneGeometry

class SubtitleLaneContent : public TrackLaneContentView {
    Q_OBJECT
public:
    explicit SubtitleLaneContent(QWidget* parent);

    void setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport) override;
    const SubtitleAutomationLane& record() const { return m_record; }
    const std::optional<SpanLaneGeometry::DragState>& dragState() const { return m_drag; }
    QRectF blockRect(std::size_t index) const;
    // The subtitle under `point`, the latest drawn first.
    std::optional<std::size_t> blockAt(QPointF point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SubtitleAutomationLane m_record;
    TimelineViewport m_viewport;
    QFont m_font;
    std::optional<SpanLaneGeometry::DragState> m_drag;
    // The press: the block and the drag it would start.
    std::optional<Uuid> m_pressedId;
    SpanLaneGeometry::DragKind m_pressedKind = SpanLaneGeometry::DragKind::movingBody;
    bool m_pressed = false;
    QPointF m_pressPoint;
};
