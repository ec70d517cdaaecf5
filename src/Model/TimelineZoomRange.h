// Editing form of a zoom range: timeline seconds, durations filled in.
#pragma once

#include <optional>

#include "Model/EasingCurve.h"
#include "Model/Geometry.h"
#include "Model/Uuid.h"

// A plain value whose curves and target offset may stay empty even after conversion; two ranges
// compare equal only if every field matches, the id included.
struct TimelineZoomRange {
    Uuid id;
    double start = 0;
    double end = 0;
    double scale = 1;
    bool enabled = true;
    std::optional<EasingCurve> fadeInCurve;
    std::optional<EasingCurve> fadeOutCurve;
    double fadeInDuration = 0.5;
    double fadeOutDuration = 0.5;
    double panDuration = 0.25;
    std::optional<Point> targetOffset;
    friend bool operator==(const TimelineZoomRange&, const TimelineZoomRange&) = default;
};
