// The diamonds of camera position keyframes: the collapsed camera strip draws
// them as marks, and the camera lane draws them with its selection and drag.
#pragma once

#include <optional>
#include <vector>

#include <QPainter>
#include <QRectF>

#include "Editor/TimelineViewport.h"
#include "Model/TimelineCameraPiPEvent.h"
#include "Model/Uuid.h"

namespace TrackKeyframeMarks {
struct CameraMarksState {
    std::optional<Uuid> selectedKeyframeId;
    std::optional<Uuid> dragKeyframeId;
    double dragKeyframeOffset = 0; // points
};
// One diamond per keyframe at x(time) (plus the drag offset for the dragged
// one) and half the height: 13 pt selected or dragged, else 10 pt.
void paintCameraKeyframes(QPainter& painter, const QRectF& frame, const std::vector<TimelineCameraPiPEvent>& keyframes,
    const TimelineViewport& viewport, const CameraMarksState& state = {});
// A diamond of `size` points centred on `centre`.
void paintDiamond(
    QPainter& painter, QPointF centre, double size, const QColor& fill, const QColor& outline, double outlineWidth);
} // namespace TrackKeyframeMarks
