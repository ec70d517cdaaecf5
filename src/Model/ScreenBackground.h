// The compositor's description of what fills the canvas, derived from the
// screen styling. JSON: {"type": case name, payload keys...}; a "type" that
// names no case reads as none.
#pragma once

#include <string>
#include <variant>

#include "Model/JsonSupport.h"

struct ScreenBackground {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct SolidColor {
        double red = 0, green = 0, blue = 0;
        friend bool operator==(const SolidColor&, const SolidColor&) = default;
    };
    struct Gradient {
        double startRed = 0, startGreen = 0, startBlue = 0;
        double endRed = 0, endGreen = 0, endBlue = 0;
        double angle = 0; // degrees
        friend bool operator==(const Gradient&, const Gradient&) = default;
    };
    struct Image {
        std::string path;
        friend bool operator==(const Image&, const Image&) = default;
    };

    std::variant<SolidColor, Gradient, Image, None> value = None {};

    friend bool operator==(const ScreenBackground&, const ScreenBackground&) = default;
};

void to_json(Json& json, const ScreenBackground& background);
void from_json(const Json& json, ScreenBackground& background);
