// The annotation lane: one block per annotation from its start to its end
// (at least 20 pt), with its shape's icon and, on wider blocks, edge bars.
// Blocks that overlap stack in rows sharing the lane's height, so that each
// shows and takes clicks of its own however many are made at one playhead.
// A press that moves 4 pt horizontally drags: from the outer 8 pt of either
// end it resizes, elsewhere it moves; a press released sooner selects. Each
// edit is reported once, on release, with the open hand shown over a block
// and the closed hand while dragging.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <QRectF>

#include "Editor/SpanLaneGeometry.h"
#include "Editor/TimelinePointer.h"
#include "Editor/TrackRowView.h"

namespace AnnotationLaneGeometry {
inline constexpr double dragThreshold = 4;
inline constexpr double edgeWidth = 8;
// The drag a press `localX` points from the block's start begins, in a
// block drawn `drawnWidth` wide.
SpanLaneGeometry::DragKind dragKindAt(double localX, double drawnWidth);
// What a drag released after `translation` points reports: a start not
// before -0.2 s, an end not after the timeline's end + 0.2 s; none in an
// empty lane or window.
std::optional<double> released(SpanLaneGeometry::DragKind kind, double start, double end, double translation,
    double width, const TimelineViewport& viewport);
// "arrow.up.right", "rectangle" or "textformat".
QString shapeSymbol(const AnnotationShape& shape);
// The row of each of the blocks spanning [left, right] (list order): the
// first row holding no block before it that overlaps it (blocks that only
// touch share a row). One row, 0, for blocks that never overlap.
std::vector<int> stackedRows(const std::vector<std::pair<double, double>>& spans);
// The top and height of `row` of `rows` sharing a lane `height` high, 1 pt
// apart.
std::pair<double, double> rowBand(int row, int rows, double height);
} // namespace AnnotationLaneGeometry

class AnnotationLaneContent : public TrackLaneContentView {
    Q_OBJECT
public:
    explicit AnnotationLaneContent(QWidget* parent);

    void setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport) override;
    const std::optional<SpanLaneGeometry::DragState>& dragState() const { return m_drag; }
    QRectF blockRect(std::size_t index) const;
    std::optional<std::size_t> blockAt(QPointF point) const;
    bool holdsCursor() const { return m_hoverCursor.isShown() || m_dragCursor.isShown(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Recomputes the blocks' rows from their spans without a drag's preview,
    // so that a dragged block keeps its row.
    void stackRows();

    AnnotationAutomationLane m_record;
    std::vector<int> m_rows;
    int m_rowCount = 1;
    TimelineViewport m_viewport;
    std::optional<SpanLaneGeometry::DragState> m_drag;
    TimelinePointer::DragRecognizer m_recognizer { AnnotationLaneGeometry::dragThreshold,
        TimelinePointer::DragRecognizer::Axis::horizontal };
    std::optional<Uuid> m_pressedId;
    QRectF m_pressBlock;
    TimelinePointer::CursorSlot m_hoverCursor;
    TimelinePointer::CursorSlot m_dragCursor;
};
