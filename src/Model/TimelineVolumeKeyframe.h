// Editing form of a volume keyframe, in timeline seconds.
#pragma once

#include <optional>

#include "Model/EasingCurve.h"
#include "Model/Uuid.h"

struct TimelineVolumeKeyframe {
    Uuid id;
    double time = 0;
    float volume = 1;
    std::optional<EasingCurve> outCurve;
    friend bool operator==(const TimelineVolumeKeyframe&, const TimelineVolumeKeyframe&) = default;
};
