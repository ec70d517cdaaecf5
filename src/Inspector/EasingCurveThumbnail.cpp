/*
 * Paints a small fixed-size picture of an easing curve over a faint diagonal.
 */
#include <QPainter>
#include <QPainterPath>

#include "Inspector/EasingCurveThumbnail.h"
#include "Inspector/InspectorStyle.h"
#include "Model/EasedProgress.h"

EasingCurveThumbnail::EasingCurveThumbnail(const EasingCurve& curve, QWidget* parent)
    : QWidget(parent)
    , m_curve(curve)
{
    setFixedSize(22, 22);
    // Leaves clicks and hover to the widget underneath, so the thumbnail can sit on a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<QPointF> EasingCurveThumbnail::curvePoints(const EasingCurve& curve, double w, double h)
{
    QList<QPointF> points;
    for (int k = 0; k <= 20; ++k) {
        const double t = k / 20.0;
        // Keeps a margin of 2 and flips y. At 22 x 22, progress 0 at t = 0 gives (2, 20) and
        // progress 1 at t = 1 gives (20, 2); progress outside 0...1 runs into the margin or
        // beyond.
        points.append({ 2 + (w - 4) * t, h - 2 - (h - 4) * easedProgress(t, curve) });
    }
    return points;
}

void EasingCurveThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    QPainterPath path;
    const QList<QPointF> points = curvePoints(m_curve, w, h);
    path.addPolygon(QPolygonF(points));
    QPen pen(InspectorStyle::accent(this), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(path);
    pen.setColor(QColor(128, 128, 128, 77));
    pen.setWidthF(0.5);
    painter.setPen(pen);
    // The diagonal is where a linear curve would run, for comparison.
    painter.drawLine(QPointF(2, h - 2), QPointF(w - 2, 2));
}
