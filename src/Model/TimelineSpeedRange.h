// Editing form of a speed range, in timeline seconds. The played-time mappings
// (PlayedTime.h) take lists of these.
#pragma once

#include "Model/Uuid.h"

struct TimelineSpeedRange {
    Uuid id;
    double start = 0;
    double end = 0;
    double speed = 1;
    bool enabled = true;
    friend bool operator==(const TimelineSpeedRange&, const TimelineSpeedRange&) = default;
};
