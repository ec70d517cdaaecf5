// A camera bubble position keyframe with an identity. The axis is the list's:
// a session's recorded keyframes are in source time, converted lists in
// timeline time.
#pragma once

#include <optional>

#include "Model/EasingCurve.h"
#include "Model/Uuid.h"

struct TimelineCameraPiPEvent {
    Uuid id;
    double time = 0;
    double x = 0;
    double y = 0;
    std::optional<EasingCurve> outCurve;
    friend bool operator==(const TimelineCameraPiPEvent&, const TimelineCameraPiPEvent&) = default;
};
