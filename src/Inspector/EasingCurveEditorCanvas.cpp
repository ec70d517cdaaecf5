/*
 * Edits an easing curve by dragging its two control points and paints the result. A press stores
 * the handle's starting point in one of two optionals, and a filled optional is what marks a drag
 * as running; moves update the control point from there, and the release clears the optional and
 * reports. Painting reads only the canvas's own points, so a drag shows at once without the
 * owner's help.
 */
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Inspector/EasingCurveEditorCanvas.h"
#include "Inspector/InspectorStyle.h"
#include "Model/EasedProgress.h"

EasingCurveEditorCanvas::EasingCurveEditorCanvas(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_cp1 { m_inputs.currentCurve.x1, m_inputs.currentCurve.y1 }
    , m_cp2 { m_inputs.currentCurve.x2, m_inputs.currentCurve.y2 }
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Needed for layouts to consult heightForWidth(), which keeps the plot square.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void EasingCurveEditorCanvas::setInputs(Inputs inputs)
{
    // Compared with the curve given last, not with the handles: passing the same curve again after
    // a drag leaves the handles where they were dropped.
    const bool changed = !(inputs.currentCurve == m_inputs.currentCurve);
    m_inputs = std::move(inputs);
    if (changed && !m_dragStart1 && !m_dragStart2) {
        m_cp1 = { m_inputs.currentCurve.x1, m_inputs.currentCurve.y1 };
        m_cp2 = { m_inputs.currentCurve.x2, m_inputs.currentCurve.y2 };
        update();
    }
}

void EasingCurveEditorCanvas::mousePressEvent(QMouseEvent* event)
{
    // While a handle is held, further presses are refused, so at most one of the two start points
    // is set at a time.
    if (event->button() != Qt::LeftButton || draggedHandle() != 0) {
        event->ignore();
        return;
    }
    const int handle = geometry().handleAt(event->position(), m_cp1, m_cp2);
    if (handle == 0) {
        event->ignore();
        return;
    }
    event->accept();
    // Press position and handle start stay fixed for the whole drag. Each move is worked out from
    // them, so clamping at an edge does not build up an offset: the handle picks up the pointer
    // again when it comes back inside.
    m_pressPoint = event->position();
    if (handle == 1)
        m_dragStart1 = m_cp1;
    else
        m_dragStart2 = m_cp2;
}

void EasingCurveEditorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (draggedHandle() == 0) {
        event->ignore();
        return;
    }
    const QPointF t = event->position() - m_pressPoint;
    const Point start = m_dragStart1 ? *m_dragStart1 : *m_dragStart2;
    const auto moved = geometry().dragged(start, t.x(), t.y());
    if (!moved)
        return;
    (m_dragStart1 ? m_cp1 : m_cp2) = *moved;
    update();
}

void EasingCurveEditorCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (draggedHandle() == 0 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The drag ends before the report, so a setInputs call made from inside onSelect finds the
    // canvas idle and its curve is taken.
    m_dragStart1.reset();
    m_dragStart2.reset();
    if (m_inputs.onSelect) {
        // The copy keeps the callback alive if that same setInputs call replaces m_inputs.
        const auto onSelect = m_inputs.onSelect;
        onSelect(curveFromControlPoints(m_cp1, m_cp2));
    }
}

void EasingCurveEditorCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const EasingCurveGeometry g = geometry();
    const double w = width();
    auto pen = [](QColor color, double width) {
        QPen p(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        p.setMiterLimit(10);
        return p;
    };
    const QColor secondary = InspectorStyle::label(this, 2);
    // Scales the colour's own alpha instead of replacing it, so an already translucent label
    // colour stays lighter.
    auto withAlpha = [](QColor c, double a) {
        c.setAlphaF(c.alphaF() * a);
        return c;
    };

    // Guides at 0 and 1.
    QPen guide = pen(QColor(128, 128, 128, 51), 0.5);
    // Qt counts dash lengths in pen widths, so dividing by the 0.5 width gives dashes of 4 and
    // gaps of 3 units on screen.
    guide.setDashPattern({ 4 / 0.5, 3 / 0.5 });
    painter.setPen(guide);
    for (double y : { 0.0, 1.0 }) {
        // On a 200 x 200 canvas the plot is 168 high, so value 0 lies at 16 + 168 x 1.5 / 2 = 142
        // and value 1 at 16 + 168 x 0.5 / 2 = 58.
        const double vy = g.toView({ 0, y }).y();
        painter.drawLine(QPointF(EasingCurveGeometry::kPadding, vy), QPointF(w - EasingCurveGeometry::kPadding, vy));
    }
    painter.setPen(pen(QColor(128, 128, 128, 64), 0.5));
    painter.drawLine(g.toView({ 0, 0 }), g.toView({ 1, 1 }));

    const EasingCurve shown = curveFromControlPoints(m_cp1, m_cp2);
    QPainterPath curve;
    // 51 samples joined by 50 straight segments, both ends included.
    for (int i = 0; i <= 50; ++i) {
        const double t = i / 50.0;
        const QPointF p = g.toView({ t, easedProgress(t, shown) });
        if (i == 0)
            curve.moveTo(p);
        else
            curve.lineTo(p);
    }
    painter.setPen(pen(InspectorStyle::accent(this), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);

    painter.setPen(pen(withAlpha(secondary, 0.5), 1));
    painter.drawLine(g.toView({ 0, 0 }), g.toView(m_cp1));
    painter.drawLine(g.toView({ 1, 1 }), g.toView(m_cp2));

    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(secondary, 0.6));
    for (const Point end : { Point { 0, 0 }, Point { 1, 1 } })
        painter.drawEllipse(g.toView(end), 2.5, 2.5);

    // Handles are painted last and in order, so the second covers the first, matching the order in
    // which handleAt tests them.
    painter.setPen(pen(Qt::white, 1.5));
    painter.setBrush(InspectorStyle::accent(this));
    for (const Point cp : { m_cp1, m_cp2 })
        painter.drawEllipse(g.toView(cp), EasingCurveGeometry::kHandleRadius, EasingCurveGeometry::kHandleRadius);
}
