#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "Editor/SpanLaneGeometry.h"

namespace SpanLaneGeometry {

QRectF block(double start, double end, const TimelineViewport& viewport, double width, double height,
    const std::optional<DragState>& drag, const Uuid& id)
{
    double x = 0;
    double w = 0;
    if (viewport.visibleDuration > 0) {
        x = viewport.xForTime(start, width);
        w = viewport.xForTime(end, width) - x;
    }
    double offset = 0;
    if (drag && drag->id == id) {
        switch (drag->kind) {
        case DragKind::movingBody:
            offset = drag->offsetPx;
            break;
        case DragKind::resizingStart:
            // Applied in full: a start dragged past the end pushes the block.
            w = std::max(w - drag->offsetPx, minimumWidth);
            offset = drag->offsetPx;
            break;
        case DragKind::resizingEnd:
            w = std::max(w + drag->offsetPx, minimumWidth);
            break;
        }
    }
    return { x + offset, 2, std::max(w, minimumWidth), std::max(0.0, height - 4) };
}

double released(
    DragKind kind, double start, double end, double translation, double width, const TimelineViewport& viewport)
{
    const double delta = viewport.secondsForDistance(translation, width);
    return (kind == DragKind::resizingEnd ? end : start) + delta;
}

std::optional<std::size_t> blockAt(
    std::size_t count, QPointF point, const std::function<QRectF(std::size_t)>& blockRect)
{
    for (std::size_t i = count; i-- > 0;)
        if (blockRect(i).contains(point))
            return i;
    return std::nullopt;
}

void paintBlocks(QPainter& painter, const QRectF& lane, std::size_t count,
    const std::function<QRectF(std::size_t)>& blockRect,
    const std::function<void(std::size_t, const QRectF&)>& paintBlock)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(lane, 3, 3);
    painter.setClipPath(clip);
    for (std::size_t i = 0; i < count; ++i) {
        const QRectF box = blockRect(i);
        if (box.intersects(lane))
            paintBlock(i, box);
    }
}

void reportDrag(const DragState& drag, double time, LaneCallback<Uuid, double> onMove,
    LaneCallback<Uuid, std::optional<double>, std::optional<double>> onResize)
{
    if (drag.kind == DragKind::movingBody) {
        if (onMove)
            onMove(drag.id, time);
    } else if (onResize) {
        if (drag.kind == DragKind::resizingStart)
            onResize(drag.id, time, std::nullopt);
        else
            onResize(drag.id, std::nullopt, time);
    }
}

} // namespace SpanLaneGeometry
