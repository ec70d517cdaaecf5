/*
 * Paints the subtitle blocks and turns mouse input into at most one callback per gesture. A press
 * records the block and the kind of drag it could start, a move past the threshold creates m_drag,
 * and blockRect() works that into painting and hit testing as a live preview. The release reports
 * the drag if there is one, otherwise a selection. The mouse handlers leave the record's times
 * untouched, so a new position lasts only once setLane() brings a new record.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Editor/SubtitleLaneContent.h"
#include "Editor/TimelinePaint.h"

using namespace SpanLaneGeometry;

SubtitleLaneContent::SubtitleLaneContent(QWidget* parent)
    : TrackLaneContentView(parent)
    , m_font(TimelinePaint::systemFont(9))
{
}

void SubtitleLaneContent::setLane(const AutomationLaneContent& lane, const TimelineViewport& viewport)
{
    m_viewport = viewport;
    // A record of another kind leaves the old subtitles in place, though the viewport is still
    // taken over.
    if (const auto* subtitles = std::get_if<SubtitleAutomationLane>(&lane))
        m_record = *subtitles;
    update();
}

QRectF SubtitleLaneContent::blockRect(std::size_t index) const
{
    const TimelineSubtitle& subtitle = m_record.subtitles[index];
    return block(subtitle.start, subtitle.end, m_viewport, width(), height(), m_drag, subtitle.id);
}

std::optional<std::size_t> SubtitleLaneContent::blockAt(QPointF point) const
{
    return SpanLaneGeometry::blockAt(m_record.subtitles.size(), point, [this](std::size_t i) { return blockRect(i); });
}

void SubtitleLaneContent::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(m_font);
    const QColor cyan = TimelinePaint::color(this, "systemCyan");
    const QColor text = TimelinePaint::isDark(this) ? QColor(Qt::white) : TimelinePaint::color(this, "labelColor");
    const QFontMetricsF metrics(m_font);
    const auto blockOf = [this](std::size_t i) { return blockRect(i); };
    paintBlocks(painter, QRectF(rect()), m_record.subtitles.size(), blockOf, [&](std::size_t i, const QRectF& box) {
        const TimelineSubtitle& subtitle = m_record.subtitles[i];
        const bool selected = m_record.selectedSubtitleId == subtitle.id;
        QPainterPath body;
        body.addRoundedRect(box, 3, 3);
        painter.fillPath(body, TimelinePaint::withOpacity(cyan, selected ? 0.5 : 0.3));
        const double border = selected ? 1.5 : 0.5;
        QPainterPath edge;
        // A stroke is centred on its path, so an inset of half the border, 0.75 for the selected
        // block, keeps it inside the box.
        edge.addRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), 3, 3);
        painter.strokePath(edge,
            QPen(selected ? cyan : TimelinePaint::withOpacity(cyan, 0.5), border, Qt::SolidLine, Qt::FlatCap,
                Qt::MiterJoin));
        const QRectF textBox = box.adjusted(textPadding, 0, -textPadding, 0);
        if (textBox.width() > 0) {
            painter.setPen(text);
            painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                metrics.elidedText(QString::fromStdString(subtitle.text), Qt::ElideRight, textBox.width()));
        }
    });
}

void SubtitleLaneContent::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_pressPoint = event->position();
    m_pressedId.reset();
    m_pressedKind = DragKind::movingBody;
    if (const auto index = blockAt(event->position())) {
        const TimelineSubtitle& subtitle = m_record.subtitles[*index];
        m_pressedId = subtitle.id;
        // Only the selected block has handles, over its outer 6 pt.
        if (m_record.selectedSubtitleId == subtitle.id) {
            // Blocks are drawn at least 20 wide, so the two 6-wide handles never meet and at least
            // 8 is left for moving.
            const QRectF box = blockRect(*index);
            if (event->position().x() < box.left() + handleWidth)
                m_pressedKind = DragKind::resizingStart;
            else if (event->position().x() >= box.right() - handleWidth)
                m_pressedKind = DragKind::resizingEnd;
        }
    }
}

void SubtitleLaneContent::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !m_pressedId || m_record.isGenerating)
        return;
    const QPointF moved = event->position() - m_pressPoint;
    // The threshold counts only until the drag starts; after that, going back to the press point
    // keeps it a drag, with offset 0.
    if (!m_drag) {
        const double threshold = m_pressedKind == DragKind::movingBody ? bodyDragThreshold : handleDragThreshold;
        if (std::hypot(moved.x(), moved.y()) < threshold)
            return;
    }
    // The offset is the whole distance from the press, not the last step: pressed at 100 and now
    // at 115, it is 15.
    m_drag = DragState { m_pressedKind, *m_pressedId, moved.x() };
    update();
}

void SubtitleLaneContent::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    // Cleared before any callback runs, since a callback may lead to a new record or a repaint,
    // which should find no drag.
    const std::optional<DragState> drag = std::exchange(m_drag, std::nullopt);
    const std::optional<Uuid> pressed = std::exchange(m_pressedId, std::nullopt);
    update();
    if (!drag) {
        // After a press beside the blocks the id is empty, which subtitleLane() turns into
        // selecting the mic track. The callback is copied first because it may replace the record
        // that holds it.
        if (const auto onSelect = m_record.onSelectSubtitle)
            onSelect(pressed);
        return;
    }
    const auto& subtitles = m_record.subtitles;
    const auto it = std::find_if(subtitles.begin(), subtitles.end(), [&](const auto& s) { return s.id == drag->id; });
    // The record may have been replaced during the drag; if the subtitle is gone, the drag ends
    // without a report.
    if (it == subtitles.end())
        return;
    const double translation = event->position().x() - m_pressPoint.x();
    const double time = released(drag->kind, it->start, it->end, translation, width(), m_viewport);
    reportDrag(*drag, time, m_record.onMoveSubtitle, m_record.onResizeSubtitle);
}
