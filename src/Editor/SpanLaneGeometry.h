// What the subtitle, annotation and range lanes share about their blocks: a
// block's span and drag preview, the time a drag reports, the hit test, the
// painting pass and the report to the lane's callbacks.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <QPointF>
#include <QRectF>

#include "Editor/AutomationLaneContent.h"
#include "Editor/TimelineViewport.h"
#include "Model/Uuid.h"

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
// Where a block lies along its lane.
struct Span {
    double x = 0; // where the block's time starts (without the drag preview)
    double offset = 0; // the drag preview's shift
    double width = 0; // the drawn width, at least the lane's minimum
};
// The span of [start, end] in a lane `width` wide, drawn at least
// `minimum` wide, with the drag preview when `drag` is this block's. A start
// dragged past the end pushes the block by the full offset.
Span span(double start, double end, const TimelineViewport& viewport, double width,
    const std::optional<DragState>& drag, const Uuid& id, double minimum);
// The block of [start, end] (x and drawn width, the drag preview applied
// when `drag` is this block's) in a lane `width` wide.
QRectF block(double start, double end, const TimelineViewport& viewport, double width, double height,
    const std::optional<DragState>& drag, const Uuid& id);
// The new start (move, start resize) or end a drag of `translation` points
// reports; not clamped: the player refuses what it cannot take.
double released(
    DragKind kind, double start, double end, double translation, double width, const TimelineViewport& viewport);

// The drag a press `localX` points from a block's x starts: a resize within
// `edgeWidth` of either end, else a move.
DragKind dragKindAt(double localX, double drawnWidth, double edgeWidth);

// The topmost of `count` blocks (the latest in the list) whose rectangle holds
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
