// A kept piece of the recording, in source seconds. The edit document's list of
// regions, in list order, defines the timeline.
#pragma once

#include "Model/JsonSupport.h"
#include "Model/Uuid.h"

struct TimeRegion {
    Uuid id;
    double sourceStart = 0;
    double sourceEnd = 0;
    friend bool operator==(const TimeRegion&, const TimeRegion&) = default;
};

void to_json(Json& json, const TimeRegion& region);
void from_json(const Json& json, TimeRegion& region);
