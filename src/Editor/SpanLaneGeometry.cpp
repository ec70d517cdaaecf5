/*
 * Turns times into block rectangles and drag distances back into times, for lanes made of timed
 * blocks. While a drag runs, the lane's DragState shifts or stretches its block through span(); on
 * release, released() gives the time that reportDrag() hands to the matching callback. Nothing is
 * stored here: the lane passes in its viewport, width and drag at each call.
 */
#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "Editor/SpanLaneGeometry.h"

namespace SpanLaneGeometry {

Span span(double start, double end, const TimelineViewport& viewport, double width,
    const std::optional<DragState>& drag, const Uuid& id, double minimum)
{
    Span span;
    double w = 0;
    if (viewport.visibleDuration > 0) {
        span.x = viewport.xForTime(start, width);
        w = viewport.xForTime(end, width) - span.x;
    }
    if (drag && drag->id == id) {
        switch (drag->kind) {
        case DragKind::movingBody:
            span.offset = drag->offsetPx;
            break;
        case DragKind::resizingStart:
            // With a width of 50 and a minimum of 20, an offset of 40 leaves 20 drawn from x + 40,
            // while an offset of -10 gives 60 and keeps the right edge in place.
            w = std::max(w - drag->offsetPx, minimum);
            span.offset = drag->offsetPx;
            break;
        case DragKind::resizingEnd:
            w = std::max(w + drag->offsetPx, minimum);
            break;
        }
    }
    span.width = std::max(w, minimum);
    return span;
}

QRectF block(double start, double end, const TimelineViewport& viewport, double width, double height,
    const std::optional<DragState>& drag, const Uuid& id)
{
    const Span s = span(start, end, viewport, width, drag, id, minimumWidth);
    return { s.x + s.offset, 2, s.width, std::max(0.0, height - 4) };
}

double released(
    DragKind kind, double start, double end, double translation, double width, const TimelineViewport& viewport)
{
    const double delta = viewport.secondsForDistance(translation, width);
    return (kind == DragKind::resizingEnd ? end : start) + delta;
}

DragKind dragKindAt(double localX, double drawnWidth, double edgeWidth)
{
    // The start is tested first and wins where the edges overlap: in a block 8 wide with edges of
    // 6, a press at 5 resizes the start.
    if (localX < edgeWidth)
        return DragKind::resizingStart;
    if (localX > drawnWidth - edgeWidth)
        return DragKind::resizingEnd;
    return DragKind::movingBody;
}

std::optional<std::size_t> blockAt(
    std::size_t count, QPointF point, const std::function<QRectF(std::size_t)>& blockRect)
{
    // The index is compared before it is decremented, so a count of 3 visits 2, 1 and 0, and a
    // count of 0 visits none.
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
    // The clip and the antialiasing stay set on the painter after the return.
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
