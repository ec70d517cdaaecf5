// The canvas around the screen video: padding, corners, fill behind the video,
// shadow and crop. A default-made styling is unstyled. Reading fills every
// absent (or null) key with its default, but a present value must decode.
#pragma once

#include <optional>
#include <string>

#include "Model/CodableColor.h"
#include "Model/Geometry.h"
#include "Model/StylingEnums.h"

struct ScreenStyling {
    double paddingPercent = 0;
    double cornerRadius = 0;
    FillType fillType = FillType::none;
    CodableColor solidColor { 0, 0, 0 };
    CodableColor gradientStart { 0.2, 0.4, 0.8 };
    CodableColor gradientEnd { 0.6, 0.2, 0.7 };
    double gradientAngle = 45;
    std::optional<std::string> fillImagePath;
    double imageBlurRadius = 0;
    double shadowRadius = 0;
    double shadowOpacity = 0.5;
    Rect cropRect { { 0, 0 }, { 1, 1 } }; // in units of the recorded frame

    // Whether the screen needs any styling: padding or corner radius above 0,
    // a fill, or a crop other than the whole frame. Shadow alone does not count.
    bool isStyled() const;

    friend bool operator==(const ScreenStyling& a, const ScreenStyling& b);
};

void to_json(Json& json, const ScreenStyling& styling);
void from_json(const Json& json, ScreenStyling& styling);
