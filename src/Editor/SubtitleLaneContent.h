// The subtitle lane: one cyan block per subtitle from its start to its end
// with its text inside; a click selects, a drag past 3 pt moves the block,
// and the selected block's 6-pt edge handles resize it past 2 pt. Each edit
// is reported once, on release. While subtitles are being generated the lane
// is read-only (blocks draw and clicks select, no drag starts): the run
// replaces the whole list when it ends, so an edit made meanwhile would be
// lost.
#pragma once

#include <optional>

#include <QFont>
#include <QRectF>

#include "Editor/SpanLaneGeometry.h"
#include "Editor/TrackRowView.h"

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
