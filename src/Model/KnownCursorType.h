// The system cursor shapes a recording tells apart. Their names are stored in
// "session.json" and key the cursor image cache and installed cursor packs.
// On the desktop each shape is a cursor of the freedesktop cursor theme, known
// by one of several names (the theme names of today and the X core names).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

enum class KnownCursorType {
    arrow,
    iBeam,
    pointingHand,
    openHand,
    closedHand,
    crosshair,
    resizeLeft,
    resizeRight,
    resizeLeftRight,
    resizeUp,
    resizeDown,
    resizeUpDown,
    disappearingItem,
    operationNotAllowed,
    dragLink,
    dragCopy,
    contextualMenu,
};

// Every case, in declaration order.
const std::array<KnownCursorType, 17>& allKnownCursorTypes();

// The raw value: the case name ("pointingHand").
std::string_view rawValue(KnownCursorType type);
// The case with exactly this raw value (case-sensitive).
std::optional<KnownCursorType> knownCursorTypeFromRawValue(std::string_view raw);

// The cursor theme's names for the shape, the preferred one first.
std::span<const std::string_view> themeCursorNames(KnownCursorType type);
// The shape a theme cursor name stands for.
std::optional<KnownCursorType> knownCursorTypeForThemeName(std::string_view name);
