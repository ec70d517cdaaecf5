// The plot of the easing-curve editor as plain arithmetic: where a curve point
// is drawn, which handle a press takes, and where a dragged handle goes.
//
// For a canvas of w x h with W = w - 2 padding and H = h - 2 padding, a curve
// point (x, y) sits at X = padding + W x and Y = padding + H (yMax - y) /
// (yMax - yMin): curve values grow upwards, 0...1 filling the middle half.
#pragma once

#include <optional>

#include <QPointF>

#include "Model/EasingCurve.h"
#include "Model/Geometry.h"

struct EasingCurveGeometry {
    static constexpr double kYMin = -0.5;
    static constexpr double kYMax = 1.5;
    static constexpr double kPadding = 16;
    static constexpr double kHandleRadius = 6;
    static constexpr double kHandleHitRadius = 14;

    double width = 0;
    double height = 0;

    double plotWidth() const { return width - 2 * kPadding; }
    double plotHeight() const { return height - 2 * kPadding; }
    // A plot with no room (W or H at 0 or below) takes no drags.
    bool canDrag() const { return plotWidth() > 0 && plotHeight() > 0; }

    QPointF toView(Point curvePoint) const;
    // 2 when the press lies in handle 2's area (it is drawn last and wins an
    // overlap), else 1 in handle 1's, else 0.
    int handleAt(QPointF press, Point cp1, Point cp2) const;
    // Handle start `start` dragged by the pointer translation (tx, ty): x moves
    // by tx / W clamped to 0...1, y by -ty / H x (yMax - yMin) clamped to
    // yMin...yMax. None when the plot has no room, so no point that is not a
    // finite number ever leaves the editor.
    std::optional<Point> dragged(Point start, double tx, double ty) const;
};

// The curve of two control points, unrounded.
inline EasingCurve curveFromControlPoints(Point cp1, Point cp2)
{
    return { cp1.x, cp1.y, cp2.x, cp2.y };
}
