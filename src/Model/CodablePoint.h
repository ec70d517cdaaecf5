// A stored point as an object {"x", "y"} (both required): the keystroke
// overlay position of the edit document. Other stored points are [x, y] arrays.
#pragma once

#include "Model/JsonSupport.h"

struct CodablePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const CodablePoint&, const CodablePoint&) = default;
};

void to_json(Json& json, const CodablePoint& point);
void from_json(const Json& json, CodablePoint& point);
