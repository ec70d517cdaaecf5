// The string enumerations of the stylings: canvas and bubble fills, the bubble
// outline and background treatment, and the keystroke overlay's layout.
#pragma once

#include "Model/RawValueEnum.h"

// What fills the area behind the screen video or inside the camera bubble.
enum class FillType { none, solidColor, gradient, image };
template <> struct RawValues<FillType> {
    static constexpr std::array<std::pair<FillType, std::string_view>, 4> table { {
        { FillType::none, "none" },
        { FillType::solidColor, "solidColor" },
        { FillType::gradient, "gradient" },
        { FillType::image, "image" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(FillType)

// Outline of the camera bubble.
enum class CameraMaskShape { roundedRect, circle, square, portrait };
template <> struct RawValues<CameraMaskShape> {
    static constexpr std::array<std::pair<CameraMaskShape, std::string_view>, 4> table { {
        { CameraMaskShape::roundedRect, "roundedRect" },
        { CameraMaskShape::circle, "circle" },
        { CameraMaskShape::square, "square" },
        { CameraMaskShape::portrait, "portrait" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(CameraMaskShape)

// Treatment of the background behind the person in the camera picture; blur
// and transparent need the person mask of the camera video.
enum class CameraBackgroundMode { none, blur, transparent };
template <> struct RawValues<CameraBackgroundMode> {
    static constexpr std::array<std::pair<CameraBackgroundMode, std::string_view>, 3> table { {
        { CameraBackgroundMode::none, "none" },
        { CameraBackgroundMode::blur, "blur" },
        { CameraBackgroundMode::transparent, "transparent" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(CameraBackgroundMode)

// Whether the overlay's keys stack or run side by side.
enum class KeystrokeLayoutDirection { vertical, horizontal };
template <> struct RawValues<KeystrokeLayoutDirection> {
    static constexpr std::array<std::pair<KeystrokeLayoutDirection, std::string_view>, 2> table { {
        { KeystrokeLayoutDirection::vertical, "vertical" },
        { KeystrokeLayoutDirection::horizontal, "horizontal" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(KeystrokeLayoutDirection)

// Vertical placement of the keystroke overlay (no centre).
enum class KeystrokeVerticalAlignment { top, bottom };
template <> struct RawValues<KeystrokeVerticalAlignment> {
    static constexpr std::array<std::pair<KeystrokeVerticalAlignment, std::string_view>, 2> table { {
        { KeystrokeVerticalAlignment::top, "top" },
        { KeystrokeVerticalAlignment::bottom, "bottom" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(KeystrokeVerticalAlignment)

// Horizontal placement of the keystroke overlay (no centre).
enum class KeystrokeHorizontalAlignment { left, right };
template <> struct RawValues<KeystrokeHorizontalAlignment> {
    static constexpr std::array<std::pair<KeystrokeHorizontalAlignment, std::string_view>, 2> table { {
        { KeystrokeHorizontalAlignment::left, "left" },
        { KeystrokeHorizontalAlignment::right, "right" },
    } };
};
NORVELLA_RAW_VALUE_ENUM_JSON(KeystrokeHorizontalAlignment)
