/*
 * Converts between curve values and canvas positions for drawing, hit testing and dragging.
 */
#include <algorithm>

#include <QLineF>

#include "Inspector/EasingCurveGeometry.h"

QPointF EasingCurveGeometry::toView(Point p) const
{
    return { kPadding + plotWidth() * p.x, kPadding + plotHeight() * (kYMax - p.y) / (kYMax - kYMin) };
}

int EasingCurveGeometry::handleAt(QPointF press, Point cp1, Point cp2) const
{
    if (QLineF(toView(cp2), press).length() <= kHandleHitRadius)
        return 2;
    if (QLineF(toView(cp1), press).length() <= kHandleHitRadius)
        return 1;
    return 0;
}

std::optional<Point> EasingCurveGeometry::dragged(Point start, double tx, double ty) const
{
    if (!canDrag())
        return std::nullopt;
    // With W = H = 168, a pointer move of (84, 42) adds 84 / 168 = 0.5 to x and takes 42 / 168 x 2
    // = 0.5 from y.
    const double x = std::min(std::max(start.x + tx / plotWidth(), 0.0), 1.0);
    const double y = std::min(std::max(start.y - ty / plotHeight() * (kYMax - kYMin), kYMin), kYMax);
    return Point { x, y };
}
