// Which track rows of the timeline show their automation lanes. JSON keys:
// "screen", "camera", "mic", "systemAudio" (not the track id "system_audio").
#pragma once

#include "Model/JsonSupport.h"

struct ExpandedLanes {
    bool screen = false;
    bool camera = false;
    bool mic = false;
    bool systemAudio = false;
    friend bool operator==(const ExpandedLanes&, const ExpandedLanes&) = default;
};

void to_json(Json& json, const ExpandedLanes& lanes);
void from_json(const Json& json, ExpandedLanes& lanes);
