// An RGBA colour of annotations, subtitles and the keystroke overlay;
// components are 0...1 by convention. JSON: {"red", "green", "blue", "alpha"},
// all required.
#pragma once

#include "Model/JsonSupport.h"

struct AnnotationColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    friend bool operator==(const AnnotationColor&, const AnnotationColor&) = default;
};

void to_json(Json& json, const AnnotationColor& color);
void from_json(const Json& json, AnnotationColor& color);
