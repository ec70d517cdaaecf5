// The fixed catalogue of 26 named easing curves. A preset is never stored:
// documents hold only the curve, and a preset is "selected" when its curve
// equals the stored one exactly.
#pragma once

#include <string_view>

#include "Model/EasingCurve.h"
#include "Model/RawValueEnum.h"

enum class EasingPreset {
    linear,
    ease,
    easeIn,
    easeOut,
    easeInOut,
    quadIn,
    quadOut,
    quad,
    cubicIn,
    cubicOut,
    cubic,
    quartIn,
    quartOut,
    quart,
    quintIn,
    quintOut,
    quint,
    expoIn,
    expoOut,
    expo,
    circIn,
    circOut,
    circ,
    backIn,
    backOut,
    back,
};

template <> struct RawValues<EasingPreset> {
    static constexpr std::array<std::pair<EasingPreset, std::string_view>, 26> table { {
        { EasingPreset::linear, "linear" },
        { EasingPreset::ease, "ease" },
        { EasingPreset::easeIn, "easeIn" },
        { EasingPreset::easeOut, "easeOut" },
        { EasingPreset::easeInOut, "easeInOut" },
        { EasingPreset::quadIn, "quadIn" },
        { EasingPreset::quadOut, "quadOut" },
        { EasingPreset::quad, "quad" },
        { EasingPreset::cubicIn, "cubicIn" },
        { EasingPreset::cubicOut, "cubicOut" },
        { EasingPreset::cubic, "cubic" },
        { EasingPreset::quartIn, "quartIn" },
        { EasingPreset::quartOut, "quartOut" },
        { EasingPreset::quart, "quart" },
        { EasingPreset::quintIn, "quintIn" },
        { EasingPreset::quintOut, "quintOut" },
        { EasingPreset::quint, "quint" },
        { EasingPreset::expoIn, "expoIn" },
        { EasingPreset::expoOut, "expoOut" },
        { EasingPreset::expo, "expo" },
        { EasingPreset::circIn, "circIn" },
        { EasingPreset::circOut, "circOut" },
        { EasingPreset::circ, "circ" },
        { EasingPreset::backIn, "backIn" },
        { EasingPreset::backOut, "backOut" },
        { EasingPreset::back, "back" },
    } };
};

// The preset's control points, used exactly as catalogued (unclamped).
EasingCurve easingCurve(EasingPreset preset);
// "Ease In Out", "Quad", "Back Out"...
std::string_view displayName(EasingPreset preset);
// The preset whose curve equals `curve` exactly, if any (first in catalogue order).
std::optional<EasingPreset> matchingEasingPreset(const EasingCurve& curve);
