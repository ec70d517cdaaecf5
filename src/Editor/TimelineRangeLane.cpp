/*
 * Lays out, paints and handles the mouse for one lane of range blocks. The free functions turn a
 * range into a drawn block and a finished drag into a clamped time, leaving the shared arithmetic
 * to SpanLaneGeometry. Painting and hit-testing both go through blockRect, so they agree even
 * while a block is being dragged. A press records an item's id and geometry, moves change just the
 * preview in m_drag, and the release reports through a callback. The stored ranges change only in
 * setItems, so a new span shows once the owner passes it back.
 */
#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Editor/TimelinePaint.h"
#include "Editor/TimelineRangeLane.h"
#include "Platform/Ui/Icons.h"

namespace RangeLaneGeometry {

Block block(double start, double end, const TimelineViewport& viewport, double laneWidth,
    const std::optional<DragState>& drag, const Uuid& id)
{
    return SpanLaneGeometry::span(start, end, viewport, laneWidth, drag, id, minimumWidth);
}

DragKind dragKindAt(double p, double drawnWidth)
{
    return SpanLaneGeometry::dragKindAt(p, drawnWidth, zoneWidth);
}

std::optional<Report> released(
    DragKind kind, double start, double end, double translation, double laneWidth, const TimelineViewport& viewport)
{
    // Written as negated comparisons so that a NaN width or duration is turned away along with
    // zero and negative ones.
    if (!(laneWidth > 0) || !(viewport.visibleDuration > 0))
        return std::nullopt;
    const double time = SpanLaneGeometry::released(kind, start, end, translation, laneWidth, viewport);
    // An end is held to the timeline's length: with a total of 60 s, an end dragged to 63 s
    // reports 60. The other kinds report a start, which is held at 0 instead.
    if (kind == DragKind::resizingEnd)
        return Report { kind, std::min(time, viewport.totalDuration) };
    return Report { kind, std::max(0.0, time) };
}

QString formatSpeed(double speed)
{
    const double whole = std::round(speed);
    // Close to a whole number the speed prints without decimals, so 2.996 reads "3×". Otherwise %g
    // drops trailing zeros, giving "1.5×" and not "1.50×".
    if (std::abs(speed - whole) < 0.01)
        return QString::asprintf("%.0f×", whole);
    return QString::asprintf("%.2g×", speed);
}

} // namespace RangeLaneGeometry

using namespace RangeLaneGeometry;

TimelineRangeLane::TimelineRangeLane(Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    // Without tracking, Qt sends moves only while a button is down, and the hover cursor would not
    // follow the pointer.
    setMouseTracking(true);
}

// Replaces what the lane shows, repainting only when something differs. A drag in progress is left
// alone: m_drag names its block by id, so it survives a new list.
void TimelineRangeLane::setItems(
    const std::vector<Item>& items, const TimelineViewport& viewport, const std::optional<Uuid>& selectedId)
{
    if (items == m_items && viewport == m_viewport && selectedId == m_selectedId)
        return;
    m_items = items;
    m_viewport = viewport;
    m_selectedId = selectedId;
    update();
}

QRectF TimelineRangeLane::blockRect(const Item& item) const
{
    // Passing m_drag adds the preview to the dragged block; the offset is kept apart from x and
    // added here. The 2 pt inset above and below leaves room for the outline.
    const Block b = RangeLaneGeometry::block(item.start, item.end, m_viewport, width(), m_drag, item.id);
    return QRectF(b.x + b.offset, 2, b.width, height() - 4);
}

QString TimelineRangeLane::label(const Item& item) const
{
    return m_kind == Kind::zoom ? QString::asprintf("%.1fx", item.value) : formatSpeed(item.value);
}

// Returns a pointer into m_items, or null over the empty lane. It is good only until the next
// setItems, which is why the press keeps the id and not the pointer.
const TimelineRangeLane::Item* TimelineRangeLane::itemAt(QPointF at) const
{
    const auto index
        = SpanLaneGeometry::blockAt(m_items.size(), at, [this](std::size_t i) { return blockRect(m_items[i]); });
    return index ? &m_items[*index] : nullptr;
}

const TimelineRangeLane::Item* TimelineRangeLane::itemById(const Uuid& id) const
{
    for (const Item& item : m_items)
        if (item.id == id)
            return &item;
    return nullptr;
}

void TimelineRangeLane::refreshHover(QPointF at)
{
    if (itemAt(at))
        m_hoverCursor.show(Qt::OpenHandCursor);
    else
        m_hoverCursor.clear();
}

void TimelineRangeLane::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored so that Qt offers the press to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_recognizer.press(event->position());
    const Item* item = itemAt(event->position());
    m_pressedId = item ? std::optional<Uuid>(item->id) : std::nullopt;
    // The geometry is frozen at the press, so the drag kind chosen later still refers to the block
    // as the user grabbed it, even if the viewport changes in between.
    if (item)
        m_pressBlock = RangeLaneGeometry::block(item->start, item->end, m_viewport, width(), m_drag, item->id);
}

void TimelineRangeLane::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    if (!m_recognizer.isPressed()) {
        refreshHover(at);
        return;
    }
    // A press on the empty lane never starts a drag, however far the pointer goes, so its release
    // still counts as a click. On a block, nothing happens until the recognizer accepts the
    // movement as a drag.
    if (!m_pressedId || !m_recognizer.move(at))
        return;
    const double tx = m_recognizer.translation(at).x();
    if (!m_drag) {
        m_dragCursor.show(Qt::ClosedHandCursor);
        // The kind is decided once, from where the press landed and not from where the pointer is
        // now, as it has already travelled past the threshold. A press 5 pt into a 100 pt block
        // lies in the 12 pt zone and resizes the start; one at 50 pt moves the block.
        m_drag = DragState { RangeLaneGeometry::dragKindAt(
                                 m_recognizer.pressPoint().x() - m_pressBlock.x, m_pressBlock.width),
            *m_pressedId, tx };
    } else {
        m_drag->offsetPx = tx;
    }
    update();
}

void TimelineRangeLane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_recognizer.isPressed())
        return;
    // The translation is read before the recognizer is released, and from the release point
    // itself, which may lie beyond the last move event.
    const double translation = m_recognizer.translation(event->position()).x();
    m_recognizer.release();
    // m_drag is emptied before any callback runs, so an owner that calls setItems from one finds
    // the preview already gone.
    const std::optional<DragState> drag = std::exchange(m_drag, std::nullopt);
    // No drag began, so this was a click. The callback gets no id when the press was on the empty
    // lane.
    if (!drag) {
        if (onSelect)
            onSelect(m_pressedId);
        refreshHover(event->position());
        return;
    }
    m_dragCursor.clear();
    update();
    // Looked up again by id because the list may have been replaced during the drag; if the range
    // has gone, nothing is reported.
    const Item* item = itemById(drag->id);
    if (!item)
        return;
    const auto report
        = RangeLaneGeometry::released(drag->kind, item->start, item->end, translation, width(), m_viewport);
    if (!report)
        return;
    SpanLaneGeometry::reportDrag(*drag, report->time, onMove, onResize);
}

void TimelineRangeLane::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The second press of a double click also counts as a press (it selects
    // on release); on a block it opens the block's editor.
    mousePressEvent(event);
    // Relies on the press handler above having just set m_pressedId for this position.
    if (m_pressedId && onOpenEditor)
        onOpenEditor(*m_pressedId);
}

void TimelineRangeLane::leaveEvent(QEvent*)
{
    if (!m_recognizer.isPressed())
        m_hoverCursor.clear();
}

// Ends any press or drag without reporting it, since a hidden lane may not get the release, and
// gives back both cursors.
void TimelineRangeLane::hideEvent(QHideEvent*)
{
    m_hoverCursor.clear();
    m_dragCursor.clear();
    m_recognizer.release();
    m_drag.reset();
}

void TimelineRangeLane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = TimelinePaint::isDark(this);
    const double h = height();
    if (m_kind == Kind::zoom && !m_items.empty()) {
        // What is not zoomed is darkened; each range is a lighter window.
        // The windows follow the stored ranges, not a drag's preview. With no
        // range the lane stays as empty as the speed lane: a shade over all
        // of it would look like one long range.
        QPainterPath shade;
        // With the odd-even rule, each block rectangle added inside the lane's rectangle becomes a
        // hole in the shade.
        shade.setFillRule(Qt::OddEvenFill);
        shade.addRect(rect());
        for (const Item& item : m_items) {
            // Passing no drag state keeps the window at the stored range while the block itself
            // moves.
            const Block b = RangeLaneGeometry::block(item.start, item.end, m_viewport, width(), std::nullopt, item.id);
            shade.addRect(QRectF(b.x, 2, b.width, h - 4));
        }
        painter.fillPath(shade, TimelinePaint::withOpacity(Qt::black, dark ? 0.35 : 0.15));
    }
    const QColor gray = TimelinePaint::color(this, "systemGray");
    const QColor orange = TimelinePaint::color(this, "systemOrange");
    const QColor yellow = TimelinePaint::color(this, "systemYellow");
    const QColor primary = TimelinePaint::color(this, "labelColor");
    const QColor secondary = TimelinePaint::color(this, "secondaryLabelColor");
    const QFont font = TimelinePaint::monoFont(9, m_kind == Kind::zoom ? QFont::Medium : QFont::DemiBold);
    const QFontMetricsF metrics(font);
    for (const Item& item : m_items) {
        const QRectF box = blockRect(item);
        const double d = box.width();
        const bool selected = m_selectedId && *m_selectedId == item.id;
        QColor outline;
        QColor handle;
        if (!item.enabled) {
            outline = TimelinePaint::withOpacity(gray, 0.2);
            handle = TimelinePaint::withOpacity(gray, 0.3);
        } else if (m_kind == Kind::zoom) {
            outline = selected ? yellow : TimelinePaint::withOpacity(gray, 0.6);
            handle = selected ? yellow : gray;
        } else {
            outline = selected ? orange : TimelinePaint::withOpacity(orange, 0.5);
            handle = selected ? orange : TimelinePaint::withOpacity(orange, 0.7);
        }
        painter.save();
        painter.setOpacity(selected ? 1.0 : 0.9);
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        if (m_kind == Kind::speed)
            painter.fillPath(shape,
                item.enabled ? TimelinePaint::withOpacity(orange, dark ? 0.22 : 0.18)
                             : TimelinePaint::withOpacity(gray, 0.08));
        double lineWidth = 2;
        if (item.enabled && d > 60)
            lineWidth = m_kind == Kind::zoom ? 3 : 2.5;
        QPen pen(outline, lineWidth, item.enabled ? Qt::SolidLine : Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Qt measures dashes in pen widths, so dividing by the width gives 4 pt on and 3 pt off.
        // At the 2 pt width used here the pattern is 2 and 1.5.
        if (!item.enabled)
            pen.setDashPattern({ 4 / lineWidth, 3 / lineWidth });
        painter.strokePath(shape, pen);

        const double hw = handleWidth(d);
        for (bool left : { true, false }) {
            const QRectF bar = left ? QRectF(box.left(), box.top(), hw, box.height())
                                    : QRectF(box.right() - hw, box.top(), hw, box.height());
            QPainterPath handlePath;
            handlePath.addRoundedRect(bar, 4, 4);
            QPainterPath square;
            // Squares off the half of the handle facing the block's middle: a 12 pt left bar gets
            // a square right half. United with the rounded bar, only the outer corners stay round.
            square.addRect(left ? bar.adjusted(bar.width() / 2, 0, 0, 0) : bar.adjusted(0, 0, -bar.width() / 2, 0));
            painter.fillPath(handlePath.united(square), handle);
            if (d > 60) {
                const double cx = bar.center().x();
                // Three grip lines, 3 pt apart around the handle's centre, drawn only on blocks
                // wide enough for the 12 pt handles.
                for (int i = -1; i <= 1; ++i) {
                    QPainterPath grip;
                    grip.addRoundedRect(QRectF(cx + i * 3 - 0.5, bar.center().y() - 6, 1, 12), 0.5, 0.5);
                    painter.fillPath(grip, TimelinePaint::withOpacity(primary, 0.4));
                }
            }
        }
        if (!item.enabled) {
            // One path of diagonal lines, clipped to the block.
            const double b = box.height();
            QPainterPath hatch;
            // Each line rises at 45 degrees, going as far right as the block is high. Starting a
            // full height to the left makes the lines cover the top left corner too; the clip cuts
            // off what sticks out.
            for (double x = -b; x <= d; x += 6) {
                hatch.moveTo(box.left() + x, box.bottom());
                hatch.lineTo(box.left() + x + b, box.top());
            }
            painter.save();
            painter.setClipPath(shape);
            painter.strokePath(hatch, QPen(TimelinePaint::withOpacity(gray, 0.2), 1));
            painter.restore();
        }
        if (d > labelMinimumWidth()) {
            const QString text = label(item);
            const double textWidth = metrics.horizontalAdvance(text);
            const double symbolWidth = item.enabled ? 0 : 10;
            // The symbol and text are centred as one group. A disabled block adds 12 pt: 10 for
            // the symbol's slot, 2 for the gap.
            const double total = textWidth + (item.enabled ? 0 : symbolWidth + 2);
            double x = box.center().x() - total / 2;
            if (!item.enabled) {
                painter.drawImage(QRectF(x, box.center().y() - 4.5, 9, 9),
                    Icons::symbolImage(QStringLiteral("eye.slash"), 18, secondary));
                x += symbolWidth + 2;
            }
            // Words a person reads: the secondary label colour keeps 4.5:1 on
            // the lane's tint and on the speed chip's fill in either
            // appearance, drawn whole, not through the unselected chip's
            // fading.
            painter.setOpacity(1.0);
            const QColor textColor = item.enabled && selected ? primary : secondary;
            painter.setFont(font);
            painter.setPen(textColor);
            painter.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        painter.restore();
    }
}
