// A stored zoom range (source seconds). The optional durations take their
// defaults when the range is converted to its editing form.
#pragma once

#include <optional>

#include "Model/EasingCurve.h"
#include "Model/Geometry.h"
#include "Model/JsonSupport.h"
#include "Model/Uuid.h"

struct ZoomRange {
    Uuid id;
    double sourceStart = 0;
    double sourceEnd = 0;
    double scale = 1;
    bool enabled = true;
    std::optional<EasingCurve> fadeInCurve;
    std::optional<EasingCurve> fadeOutCurve;
    std::optional<double> fadeInDuration;
    std::optional<double> fadeOutDuration;
    std::optional<double> panDuration;
    std::optional<Point> targetOffset; // fixed zoom target, normalised; JSON [x, y]

    friend bool operator==(const ZoomRange&, const ZoomRange&) = default;
};

void to_json(Json& json, const ZoomRange& range);
void from_json(const Json& json, ZoomRange& range);
