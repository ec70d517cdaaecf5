// The on-screen keystroke display's look. Every key is required when reading.
#pragma once

#include "Model/AnnotationColor.h"
#include "Model/StylingEnums.h"

// A field added here also needs a line in the hand-written writer, at its key's sorted place.
struct KeystrokeOverlayStyling {
    AnnotationColor textColor { 1, 1, 1, 1 };
    AnnotationColor backgroundColor { 0, 0, 0, 0.65 };
    double fontSize = 14;
    double cornerRadius = 6;
    KeystrokeLayoutDirection layoutDirection = KeystrokeLayoutDirection::horizontal;
    KeystrokeVerticalAlignment verticalAlignment = KeystrokeVerticalAlignment::bottom;
    KeystrokeHorizontalAlignment horizontalAlignment = KeystrokeHorizontalAlignment::left;

    // Compares field by field with exact doubles, so font sizes 14 and 14.001 make two stylings
    // unequal.
    friend bool operator==(const KeystrokeOverlayStyling&, const KeystrokeOverlayStyling&) = default;
};

void to_json(Json& json, const KeystrokeOverlayStyling& styling);
void from_json(const Json& json, KeystrokeOverlayStyling& styling);
