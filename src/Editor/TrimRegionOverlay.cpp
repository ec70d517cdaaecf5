/*
 * Draws the trim box and turns presses on it into a move, a resize or a delete. place() maps the
 * region through the viewport to pixels and adds the offset of a running drag; painting, hit tests
 * and the mask all use its result, so they agree on where the box is. A drag changes only m_drag,
 * never m_region: the release clears it and passes the new time to a callback, and the box takes
 * its new place when the owner calls setRegion(). Whatever changes the box while it is shown must
 * also call updateMask(), or the pointer would be taken at the old place.
 */
#include <algorithm>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "Editor/AppShortcuts.h"
#include "Editor/TimelinePaint.h"
#include "Editor/TrimRegionOverlay.h"
#include "Platform/Ui/Icons.h"

// startX and width describe the stored region without the drag, while box is what is drawn. A
// region from x 100 to 110 has width 10 but a box 28 wide starting at 100; a body drag of 15 px
// puts the box at 115 and leaves startX at 100.
TrimRegionOverlay::Placement TrimRegionOverlay::place(const TrimRegion& region, const TimelineViewport& viewport,
    double w, double h, double leftOffset, const std::optional<DragState>& drag)
{
    Placement placement;
    const double startX = viewport.xForTime(region.start, w, leftOffset);
    const double endX = viewport.xForTime(region.end, w, leftOffset);
    placement.startX = startX;
    placement.width = endX - startX;
    double shown = std::max(placement.width, minimumBoxWidth);
    double shift = 0;
    if (drag) {
        const double o = drag->offsetPx;
        switch (drag->kind) {
        case DragKind::movingBody:
            shift = o;
            break;
        case DragKind::resizingStart:
            // The left edge moves by the offset and the width shrinks by the same amount, which
            // holds the right edge still: a 100 px box dragged by 30 becomes 70 px wide, starting
            // 30 px further right.
            shown = std::max(placement.width - o, minimumBoxWidth);
            shift = o;
            break;
        case DragKind::resizingEnd:
            shown = std::max(placement.width + o, minimumBoxWidth);
            break;
        }
    }
    placement.box = QRectF(startX + shift, 2, shown, h - 4);
    return placement;
}

// The start handle is tested first and a press exactly on a handle's inner edge counts as the
// body. At the minimum width of 28, offsets below 12 resize the start, above 16 the end, and 12 to
// 16 still move the box.
TrimRegionOverlay::DragKind TrimRegionOverlay::dragKindAt(double pressX, double startX, double shownWidth)
{
    const double p = pressX - startX;
    if (p < handleWidth)
        return DragKind::resizingStart;
    if (p > shownWidth - handleWidth)
        return DragKind::resizingEnd;
    return DragKind::movingBody;
}

std::optional<double> TrimRegionOverlay::releasedTime(const TrimRegion& region, const TimelineViewport& viewport,
    double w, double leftOffset, DragKind kind, double translationX)
{
    const double lane = TimelineViewport::laneSpan(w, leftOffset);
    // Written as negated comparisons so that NaN is turned away as well as zero and negative
    // spans.
    if (!(lane > 0) || !(viewport.visibleDuration > 0))
        return std::nullopt;
    // Pixels to seconds: with 10 s visible over an 800 px lane, 80 px is 1 s. A region from 2 to 4
    // s then reports 4 for a move (its centre), 3 for the start or 5 for the end. The result isn't
    // clamped here, so the callback can get a time outside the recording.
    const double d = viewport.visibleDuration * translationX / lane;
    switch (kind) {
    case DragKind::movingBody:
        return (region.start + region.end) / 2 + d;
    case DragKind::resizingStart:
        return region.start + d;
    case DragKind::resizingEnd:
        return region.end + d;
    }
    return std::nullopt;
}

TrimRegionOverlay::TrimRegionOverlay(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, move events would come only while a button is held and the hover cursor
    // could not follow the box.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

TrimRegionOverlay::~TrimRegionOverlay() = default;

void TrimRegionOverlay::setRegion(const TrimRegion& region, const TimelineViewport& viewport, double leftOffset)
{
    // A repeated call with equal values costs no new mask and no repaint. A running drag is left
    // alone: its offset then applies to the new region.
    if (region == m_region && viewport == m_viewport && leftOffset == m_leftOffset)
        return;
    m_region = region;
    m_viewport = viewport;
    m_leftOffset = leftOffset;
    updateMask();
    update();
}

QRectF TrimRegionOverlay::boxRect() const
{
    return place(m_region, m_viewport, width(), height(), m_leftOffset, m_drag).box;
}

QRectF TrimRegionOverlay::deleteButtonRect() const
{
    const QRectF box = boxRect();
    // An 11 px symbol with 4 px around it on each side; paintEvent() takes the same 4 px off
    // again. The button follows the box's centre, also during a drag.
    const double side = 11 + 8;
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

void TrimRegionOverlay::updateMask()
{
    // Only the box takes the pointer, and nothing reaches the header column.
    const QRectF lanes(m_leftOffset, 0, std::max(0.0, TimelineViewport::laneSpan(width(), m_leftOffset)), height());
    const QRect masked = boxRect().intersected(lanes).toAlignedRect();
    // Qt reads an empty region as no mask at all, which would let the overlay take the pointer
    // everywhere. One pixel outside the widget stands in for a box that is out of sight.
    setMask(masked.isEmpty() ? QRegion(QRect(-1, -1, 1, 1)) : QRegion(masked));
}

void TrimRegionOverlay::resizeEvent(QResizeEvent*)
{
    updateMask();
}

void TrimRegionOverlay::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !boxRect().contains(event->position())) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    m_recognizer.press(event->position());
    // Kept from the moment of the press, so the kind of drag is decided by the box the user aimed
    // at, even if setRegion() is called before the drag begins.
    m_pressPlacement = place(m_region, m_viewport, width(), height(), m_leftOffset, m_drag);
}

void TrimRegionOverlay::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_recognizer.isPressed()) {
        if (boxRect().contains(event->position()))
            m_hoverCursor.show(Qt::OpenHandCursor);
        else
            m_hoverCursor.clear();
        return;
    }
    if (!m_recognizer.move(event->position()))
        return;
    const double tx = m_recognizer.translation(event->position()).x();
    // The kind is chosen once, from the press point and not from the current position. Later moves
    // change only the offset, so a resize can't turn into a move when the pointer leaves the
    // handle.
    if (!m_drag) {
        m_dragCursor.show(Qt::ClosedHandCursor);
        m_drag = DragState {
            dragKindAt(m_recognizer.pressPoint().x(), m_pressPlacement.startX, m_pressPlacement.box.width()), tx
        };
    } else {
        m_drag->offsetPx = tx;
    }
    updateMask();
    update();
}

void TrimRegionOverlay::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_recognizer.isPressed())
        return;
    // Press point and translation are read before release() ends the press they belong to.
    const QPointF pressPoint = m_recognizer.pressPoint();
    const double tx = m_recognizer.translation(event->position()).x();
    m_recognizer.release();
    m_dragCursor.clear();
    // The drag is copied and cleared before a callback runs, so an owner that calls setRegion()
    // from it gets the box placed without the old offset.
    const std::optional<DragState> drag = m_drag;
    m_drag.reset();
    updateMask();
    update();
    if (drag) {
        const auto t = releasedTime(m_region, m_viewport, width(), m_leftOffset, drag->kind, tx);
        if (!t)
            return;
        switch (drag->kind) {
        case DragKind::movingBody:
            if (m_onMove)
                m_onMove(*t);
            break;
        case DragKind::resizingStart:
            if (m_onResizeStart)
                m_onResizeStart(*t);
            break;
        case DragKind::resizingEnd:
            if (m_onResizeEnd)
                m_onResizeEnd(*t);
            break;
        }
        // A drag that ends over the trash button must not count as a click on it.
        return;
    }
    // A click without a drag: the trash button's.
    if (deleteButtonRect().contains(pressPoint) && deleteButtonRect().contains(event->position()) && m_onDelete)
        m_onDelete();
}

void TrimRegionOverlay::enterEvent(QEnterEvent* event)
{
    if (boxRect().contains(event->position()))
        m_hoverCursor.show(Qt::OpenHandCursor);
}

void TrimRegionOverlay::leaveEvent(QEvent*)
{
    // During a press the cursor is left as it is, since the drag goes on outside the box.
    if (!m_recognizer.isPressed())
        m_hoverCursor.clear();
}

// Hiding in mid-drag cancels it: the press and the offset are dropped and no callback is called.
// Both cursors are given back, since an overlay that is hidden may get no further leave or release
// event.
void TrimRegionOverlay::hideEvent(QHideEvent*)
{
    m_hoverCursor.clear();
    m_dragCursor.clear();
    m_recognizer.release();
    m_drag.reset();
}

bool TrimRegionOverlay::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (deleteButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(),
                QStringLiteral("Delete this section (%1)")
                    .arg(AppShortcuts::confirmTrim().toString(QKeySequence::NativeText)),
                this);
        else
            QToolTip::hideText();
        // The event counts as handled off the button too, after any tooltip left there has been
        // hidden.
        return true;
    }
    return QWidget::event(event);
}

void TrimRegionOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(
        QRectF(m_leftOffset, 0, std::max(0.0, TimelineViewport::laneSpan(width(), m_leftOffset)), height()));
    const QRectF box = boxRect();
    const QColor red = TimelinePaint::color(this, "systemRed");
    QPainterPath shape;
    shape.addRoundedRect(box, 4, 4);
    painter.fillPath(shape, TimelinePaint::withOpacity(red, 0.15));
    QPainterPath border;
    // Inset by half the 3 px pen so the stroke's outer edge lies on the box's edge; the radius
    // shrinks with it, from 4 to 2.5.
    border.addRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 2.5, 2.5);
    painter.strokePath(border, QPen(TimelinePaint::withOpacity(red, 0.8), 3));

    auto handle = [&](const QRectF& bar, bool left) {
        QPainterPath path;
        path.addRoundedRect(bar, 4, 4);
        // Square the inner corners.
        QPainterPath inner;
        // A plain rectangle over the inner half, joined to the rounded bar, leaves only the
        // corners at the box's outer edge round.
        inner.addRect(left ? bar.adjusted(bar.width() / 2, 0, 0, 0) : bar.adjusted(0, 0, -bar.width() / 2, 0));
        painter.fillPath(path.united(inner), TimelinePaint::withOpacity(red, 0.9));
        const QColor grip = TimelinePaint::withOpacity(Qt::white, 0.6);
        // Three grip lines, 1 px wide and 12 px high, centred 3 px apart: in a 12 px bar they
        // start at 2.5, 5.5 and 8.5.
        for (int i = -1; i <= 1; ++i) {
            QPainterPath line;
            line.addRoundedRect(QRectF(bar.center().x() + i * 3 - 0.5, bar.center().y() - 6, 1, 12), 0.5, 0.5);
            painter.fillPath(line, grip);
        }
    };
    handle(QRectF(box.left(), box.top(), handleWidth, box.height()), true);
    handle(QRectF(box.right() - handleWidth, box.top(), handleWidth, box.height()), false);

    const QRectF button = deleteButtonRect();
    QPainterPath buttonShape;
    buttonShape.addRoundedRect(button, 4, 4);
    painter.fillPath(buttonShape, TimelinePaint::withOpacity(red, 0.85));
    painter.drawImage(button.adjusted(4, 4, -4, -4), Icons::symbolImage(QStringLiteral("trash.fill"), 22, Qt::white));
}
