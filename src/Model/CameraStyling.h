// The camera bubble's look. Every key is required when reading except
// "autoFrameFace", which stays unset when absent.
#pragma once

#include <optional>

#include "Model/CodableColor.h"
#include "Model/StylingEnums.h"

// The initial values serve stylings built in code; reading cannot lean on them for a missing
// required key. Blur, colours and angle hold values even while the background mode and fill type
// are none.
struct CameraStyling {
    double sizePercent = 20;
    double paddingPercent = 0;
    double cornerRadius = 8;
    CameraBackgroundMode backgroundMode = CameraBackgroundMode::none;
    double backgroundBlurAmount = 12;
    FillType fillType = FillType::none;
    CodableColor solidColor { 0.1, 0.1, 0.1 };
    CodableColor gradientStart { 0.2, 0.4, 0.8 };
    CodableColor gradientEnd { 0.6, 0.2, 0.7 };
    double gradientAngle = 45;
    CameraMaskShape maskShape = CameraMaskShape::roundedRect;
    double shadowRadius = 0;
    double shadowOpacity = 0.5;
    std::optional<bool> autoFrameFace;

    // Compares each field, doubles exactly; an unset autoFrameFace differs from one set to false.
    friend bool operator==(const CameraStyling&, const CameraStyling&) = default;
};

void to_json(Json& json, const CameraStyling& styling);
void from_json(const Json& json, CameraStyling& styling);
