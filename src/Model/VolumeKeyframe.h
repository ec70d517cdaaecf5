// A stored volume automation point of one track (source seconds). `outCurve`
// eases towards the next keyframe. A stored keyframe without "id" is given a
// fresh random id when read.
#pragma once

#include <optional>

#include "Model/EasingCurve.h"
#include "Model/JsonSupport.h"
#include "Model/Uuid.h"

struct VolumeKeyframe {
    Uuid id;
    double t = 0;
    float volume = 1;
    std::optional<EasingCurve> outCurve;
    friend bool operator==(const VolumeKeyframe&, const VolumeKeyframe&) = default;
};

void to_json(Json& json, const VolumeKeyframe& keyframe);
void from_json(const Json& json, VolumeKeyframe& keyframe);
