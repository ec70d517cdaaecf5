// An opaque RGB colour of stored stylings; components are 0...1 by convention
// and never clamped by the model. JSON: {"red", "green", "blue"}, all required.
#pragma once

#include "Model/JsonSupport.h"

struct CodableColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const CodableColor&, const CodableColor&) = default;
};

void to_json(Json& json, const CodableColor& color);
void from_json(const Json& json, CodableColor& color);
