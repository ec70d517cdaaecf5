// A camera bubble position keyframe: source time and the normalised position of
// the bubble's centre (0...1 from the screen's left and top edges). The camera
// position tracker records the same record. It has no id.
#pragma once

#include <optional>

#include "Model/EasingCurve.h"
#include "Model/JsonSupport.h"

struct CameraPiPEvent {
    double t = 0;
    double x = 0;
    double y = 0;
    std::optional<EasingCurve> outCurve;
    friend bool operator==(const CameraPiPEvent&, const CameraPiPEvent&) = default;
};

// {"t", "x", "y"} required, "outCurve" when set. "session.json"'s
// "camera_pip_events" entries are the same object without "outCurve".
void to_json(Json& json, const CameraPiPEvent& event);
void from_json(const Json& json, CameraPiPEvent& event);
