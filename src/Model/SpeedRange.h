// A stored speed range (source seconds): playback rate `speed` inside it.
#pragma once

#include "Model/JsonSupport.h"
#include "Model/Uuid.h"

struct SpeedRange {
    Uuid id;
    double sourceStart = 0;
    double sourceEnd = 0;
    double speed = 1;
    bool enabled = true;
    friend bool operator==(const SpeedRange&, const SpeedRange&) = default;
};

void to_json(Json& json, const SpeedRange& range);
void from_json(const Json& json, SpeedRange& range);
