/*
 * Paints keyframes as diamonds on a time axis that spans the given frame. Times become positions
 * through the viewport, and the state passed in decides which diamonds stand out or are shifted by
 * a drag; nothing is kept between calls.
 */
#include <QPainterPath>

#include "Editor/TrackKeyframeMarks.h"
#include "Platform/Ui/Theme.h"

namespace TrackKeyframeMarks {

void paintDiamond(
    QPainter& painter, QPointF centre, double size, const QColor& fill, const QColor& outline, double outlineWidth)
{
    const double h = size / 2;
    QPainterPath diamond;
    diamond.moveTo(centre.x(), centre.y() - h);
    diamond.lineTo(centre.x() + h, centre.y());
    diamond.lineTo(centre.x(), centre.y() + h);
    diamond.lineTo(centre.x() - h, centre.y());
    diamond.closeSubpath();
    painter.fillPath(diamond, fill);
    painter.strokePath(diamond, QPen(outline, outlineWidth));
}

void paintCameraKeyframes(QPainter& painter, const QRectF& frame, const std::vector<TimelineCameraPiPEvent>& keyframes,
    const TimelineViewport& viewport, const CameraMarksState& state)
{
    const Appearance appearance = Appearance::dark; // the marks' colours are the same in both appearances
    QColor purple = Theme::color(QStringLiteral("systemPurple"), appearance);
    purple.setAlphaF(0.9);
    const QColor yellow = Theme::color(QStringLiteral("systemYellow"), appearance);
    QColor faint(Qt::white);
    faint.setAlphaF(0.6);
    for (const TimelineCameraPiPEvent& keyframe : keyframes) {
        const bool dragged = state.dragKeyframeId && *state.dragKeyframeId == keyframe.id;
        const bool selected = state.selectedKeyframeId && *state.selectedKeyframeId == keyframe.id;
        // With a 400-pt frame showing 10 s from second 2, a keyframe at 7 s lands 200 pt from the
        // frame's left edge. Times outside the window give positions outside the frame, and
        // nothing here skips or clips them.
        double x = frame.left() + viewport.xForTime(keyframe.time, frame.width());
        if (dragged)
            x += state.dragKeyframeOffset;
        const bool emphasised = selected || dragged;
        // Selection changes size and outline but leaves the purple fill; only the dragged diamond
        // is filled yellow.
        paintDiamond(painter, QPointF(x, frame.center().y()), emphasised ? 13 : 10, dragged ? yellow : purple,
            emphasised ? yellow : faint, emphasised ? 2 : 0.5);
    }
}

} // namespace TrackKeyframeMarks
