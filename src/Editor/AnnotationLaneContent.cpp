/*
 * Lays out, paints and edits the annotation blocks of one timeline lane. setLane() and
 * resizeEvent() assign the rows, and blockRect() combines them with the drag in progress, so
 * painting and hit testing work from the same rectangles. A press remembers the block's id, the
 * first qualifying move creates m_drag, and the release clears both before it calls back through
 * the lane record. The annotations themselves are not changed here: a drag only alters how its
 * block is drawn until the owner supplies a new lane.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Editor/AnnotationLaneContent.h"
#include "Editor/TimelinePaint.h"
#include "Platform/Ui/Icons.h"

using SpanLaneGeometry::DragKind;
using SpanLaneGeometry::DragState;

namespace AnnotationLaneGeometry {

DragKind dragKindAt(double localX, double drawnWidth)
{
    return SpanLaneGeometry::dragKindAt(localX, drawnWidth, edgeWidth);
}

std::optional<double> released(
    DragKind kind, double start, double end, double translation, double width, const TimelineViewport& viewport)
{
    if (width <= 0 || viewport.visibleDuration <= 0)
        return std::nullopt;
    const double time = SpanLaneGeometry::released(kind, start, end, translation, width, viewport);
    // Only the edge being moved is bounded, and on one side. With a 10 s timeline an end dropped
    // at 10.5 s reports 10.2, while a start dropped at -1 s reports -0.2.
    if (kind == DragKind::resizingEnd)
        return std::min(time, viewport.totalDuration + 0.2);
    return std::max(time, -0.2);
}

QString shapeSymbol(const AnnotationShape& shape)
{
    if (std::holds_alternative<AnnotationShape::Arrow>(shape.value))
        return QStringLiteral("arrow.up.right");
    if (std::holds_alternative<AnnotationShape::Rectangle>(shape.value))
        return QStringLiteral("rectangle");
    return QStringLiteral("textformat");
}

std::vector<int> stackedRows(const std::vector<std::pair<double, double>>& spans)
{
    // Spans (0, 10), (5, 15) and (10, 20) get rows 0, 1 and 0: the third only touches the first.
    // The result depends on list order. The row search always ends, because the i earlier blocks
    // can occupy at most i rows.
    std::vector<int> rows(spans.size(), 0);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        for (int row = 0;; ++row) {
            bool free = true;
            for (std::size_t j = 0; j < i && free; ++j)
                free = rows[j] != row || !(spans[j].first < spans[i].second && spans[i].first < spans[j].second);
            if (free) {
                rows[i] = row;
                break;
            }
        }
    }
    return rows;
}

std::pair<double, double> rowBand(int row, int rows, double height)
{
    constexpr double gap = 1;
    if (rows <= 1)
        return { 0, height };
    // Three rows in a height of 20 lose 2 to the gaps and get 6 each, with tops at 0, 7 and 14.
    // The lower bound keeps the height from going negative when the gaps alone exceed the lane.
    const double each = std::max(0.0, (height - gap * (rows - 1)) / rows);
    return { row * (each + gap), each };
}

} // namespace AnnotationLaneGeometry

using namespace AnnotationLaneGeometry;

AnnotationLaneContent::AnnotationLaneContent(QWidget* parent)
    : TrackLaneContentView(parent)
{
    // Without tracking, Qt delivers move events only while a button is held, and the hover cursor
    // would never appear.
    setMouseTracking(true);
}

void AnnotationLaneContent::setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport)
{
    m_viewport = viewport;
    // A lane of another kind leaves the previous record in place; the rows are still recomputed
    // for the new viewport.
    if (const auto* annotations = std::get_if<AnnotationAutomationLane>(&lane))
        m_record = *annotations;
    stackRows();
    update();
}

void AnnotationLaneContent::resizeEvent(QResizeEvent*)
{
    // Spans are measured in widget points, so a new width can make blocks overlap or come apart.
    stackRows();
}

void AnnotationLaneContent::stackRows()
{
    std::vector<std::pair<double, double>> spans;
    for (const TimelineAnnotation& a : m_record.annotations) {
        // The minimum width is included, so two short annotations that are apart in time still
        // stack when their drawn blocks would overlap.
        const SpanLaneGeometry::Span span = SpanLaneGeometry::span(
            a.start, a.end, m_viewport, width(), std::nullopt, a.id, SpanLaneGeometry::minimumWidth);
        spans.push_back({ span.x, span.x + span.width });
    }
    m_rows = stackedRows(spans);
    // An empty list counts as one row, which also avoids dereferencing the end iterator that
    // max_element would return.
    m_rowCount = m_rows.empty() ? 1 : *std::max_element(m_rows.begin(), m_rows.end()) + 1;
}

QRectF AnnotationLaneContent::blockRect(std::size_t index) const
{
    const TimelineAnnotation& annotation = m_record.annotations[index];
    QRectF box = SpanLaneGeometry::block(
        annotation.start, annotation.end, m_viewport, width(), height(), m_drag, annotation.id);
    if (index < m_rows.size() && m_rowCount > 1) {
        // Stacked rows share the lane's whole height, without the inset a
        // lone block keeps above and below.
        const auto [top, bandHeight] = rowBand(m_rows[index], m_rowCount, height());
        // The order matters: setTop() keeps the bottom edge and so changes the height, which
        // setHeight() then sets to the band's.
        box.setTop(top);
        box.setHeight(bandHeight);
    }
    return box;
}

std::optional<std::size_t> AnnotationLaneContent::blockAt(QPointF point) const
{
    return SpanLaneGeometry::blockAt(
        m_record.annotations.size(), point, [this](std::size_t i) { return blockRect(i); });
}

void AnnotationLaneContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto blockOf = [this](std::size_t i) { return blockRect(i); };
    SpanLaneGeometry::paintBlocks(
        painter, QRectF(rect()), m_record.annotations.size(), blockOf, [&](std::size_t i, const QRectF& box) {
            const TimelineAnnotation& annotation = m_record.annotations[i];
            const bool selected = m_record.selectedAnnotationId == annotation.id;
            const QColor color = TimelinePaint::color(this, selected ? "systemOrange" : "systemGray");
            QPainterPath body;
            body.addRoundedRect(box, 3, 3);
            painter.fillPath(body, TimelinePaint::withOpacity(color, selected ? 0.5 : 0.3));
            painter.strokePath(body, QPen(TimelinePaint::withOpacity(color, selected ? 0.9 : 0.6), selected ? 2 : 1));
            if (box.width() > 30) {
                const QColor bar = TimelinePaint::withOpacity(color, selected ? 0.7 : 0.5);
                for (const QRectF& edge : { QRectF(box.left(), box.top(), edgeWidth, box.height()),
                         QRectF(box.right() - edgeWidth, box.top(), edgeWidth, box.height()) }) {
                    QPainterPath path;
                    path.addRoundedRect(edge, 2, 2);
                    painter.fillPath(path, bar);
                }
            }
            // The icon shrinks to fit a block in a stacked row.
            const int size = std::min(10, int(box.height()) - 1);
            // A row 8.5 high gives size 7 and still shows its icon; a row less than 8 high gives 6
            // or less and shows none.
            if (box.width() > 24 && size >= 7) {
                const QColor tint = selected ? TimelinePaint::color(this, "labelColor", 0.7)
                                             : TimelinePaint::color(this, "secondaryLabelColor");
                // The icon is rendered in device pixels and then tagged with the ratio: size 10 at
                // ratio 1.5 makes a 15-pixel image that is drawn 10 points wide.
                const qreal ratio = devicePixelRatioF();
                QImage icon = Icons::symbolImage(shapeSymbol(annotation.shape), int(std::ceil(size * ratio)), tint);
                icon.setDevicePixelRatio(ratio);
                painter.drawImage(QPointF(box.center().x() - size / 2.0, box.center().y() - size / 2.0), icon);
            }
        });
}

void AnnotationLaneContent::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_recognizer.press(event->position());
    // A press on empty lane space leaves the id unset, so it cannot start a drag, yet its release
    // still reports a selection.
    m_pressedId.reset();
    if (const auto index = blockAt(event->position())) {
        m_pressedId = m_record.annotations[*index].id;
        // Keeps the rectangle as it was at the press, from which the first qualifying move decides
        // the kind of drag.
        m_pressBlock = blockRect(*index);
    }
}

void AnnotationLaneContent::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_recognizer.isPressed()) {
        // The open hand over a block, while no button is down.
        if (blockAt(event->position()))
            m_hoverCursor.show(Qt::OpenHandCursor);
        else
            m_hoverCursor.clear();
        return;
    }
    if (!m_pressedId || !m_recognizer.move(event->position()))
        return;
    const double translation = m_recognizer.translation(event->position()).x();
    if (!m_drag) {
        m_dragCursor.show(Qt::ClosedHandCursor);
        // The kind comes from the press point, not the current one. A press 6 points into a wide
        // block resizes its start even though the pointer has left the 8-point edge by the time
        // the drag begins. Later moves change only the offset.
        m_drag = DragState { dragKindAt(m_recognizer.pressPoint().x() - m_pressBlock.x(), m_pressBlock.width()),
            *m_pressedId, translation };
    } else {
        m_drag->offsetPx = translation;
    }
    update();
}

void AnnotationLaneContent::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_recognizer.isPressed())
        return;
    const double translation = m_recognizer.translation(event->position()).x();
    m_recognizer.release();
    // The drag state is emptied before any callback runs, so one that leads back into setLane()
    // finds no drag in progress and the block is drawn from the record again.
    const std::optional<DragState> drag = std::exchange(m_drag, std::nullopt);
    const std::optional<Uuid> pressed = std::exchange(m_pressedId, std::nullopt);
    update();
    if (!drag) {
        // The callback is copied first, so it stays alive if calling it replaces m_record. After a
        // press that hit no block it receives an empty id.
        if (const auto onSelect = m_record.onSelectAnnotation)
            onSelect(pressed);
        return;
    }
    m_dragCursor.clear();
    const auto& annotations = m_record.annotations;
    // Looked up by id because setLane() may have replaced the list during the drag; if the
    // annotation is gone, nothing is reported.
    const auto it
        = std::find_if(annotations.begin(), annotations.end(), [&](const auto& a) { return a.id == drag->id; });
    if (it == annotations.end())
        return;
    // Uses the translation at the release point rather than the last offset stored by a move, and
    // the undragged times from the record.
    const auto time
        = AnnotationLaneGeometry::released(drag->kind, it->start, it->end, translation, width(), m_viewport);
    if (time)
        SpanLaneGeometry::reportDrag(*drag, *time, m_record.onMoveAnnotation, m_record.onResizeAnnotation);
}

void AnnotationLaneContent::leaveEvent(QEvent*)
{
    // Clears only the hover slot, so a closed hand shown for a drag remains when the pointer
    // leaves the lane.
    m_hoverCursor.clear();
}

void AnnotationLaneContent::hideEvent(QHideEvent*)
{
    // A hidden lane gives up both cursors, including one held for a drag whose release has not
    // arrived.
    m_hoverCursor.clear();
    m_dragCursor.clear();
}
