// A cubic Bézier easing from (0, 0) through (x1, y1) and (x2, y2) to (1, 1),
// as CSS cubic-bezier(). Values outside 0...1 are legal ("back" curves
// overshoot). JSON: {"x1", "y1", "x2", "y2"}, all required.
#pragma once

#include "Model/JsonSupport.h"

struct EasingCurve {
    double x1 = 0;
    double y1 = 0;
    double x2 = 1;
    double y2 = 1;
    friend bool operator==(const EasingCurve&, const EasingCurve&) = default;
};

void to_json(Json& json, const EasingCurve& curve);
void from_json(const Json& json, EasingCurve& curve);
