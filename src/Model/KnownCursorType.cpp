/*
 * Answers name lookups from one constant table with a row per cursor shape. Going from a shape to
 * its names indexes the table by the enum's integer value, so the rows must stand in the enum's
 * declaration order; going from a name to a shape scans the rows. A new shape needs its case and
 * its row at the same position, and a larger count in the array types.
 */
#include "Model/KnownCursorType.h"

namespace {

// Theme names are packed from the front: the first empty slot ends the list, and a name after a
// gap would be missed by themeCursorNames.
struct Names {
    KnownCursorType type;
    std::string_view raw;
    std::array<std::string_view, 6> theme; // unused slots stay empty
};

// clang-format off
constexpr std::array<Names, 17> kNames = {{
    {KnownCursorType::arrow, "arrow", {"default", "left_ptr", "arrow", "top_left_arrow"}},
    {KnownCursorType::iBeam, "iBeam", {"text", "xterm", "ibeam"}},
    {KnownCursorType::pointingHand, "pointingHand", {"pointer", "hand2", "pointing_hand", "hand1", "hand"}},
    {KnownCursorType::openHand, "openHand", {"grab", "openhand"}},
    {KnownCursorType::closedHand, "closedHand", {"grabbing", "closedhand", "dnd-none"}},
    {KnownCursorType::crosshair, "crosshair", {"crosshair", "cross", "tcross"}},
    {KnownCursorType::resizeLeft, "resizeLeft", {"w-resize", "left_side"}},
    {KnownCursorType::resizeRight, "resizeRight", {"e-resize", "right_side"}},
    {KnownCursorType::resizeLeftRight, "resizeLeftRight", {"ew-resize", "col-resize", "sb_h_double_arrow", "h_double_arrow", "size_hor"}},
    {KnownCursorType::resizeUp, "resizeUp", {"n-resize", "top_side"}},
    {KnownCursorType::resizeDown, "resizeDown", {"s-resize", "bottom_side"}},
    {KnownCursorType::resizeUpDown, "resizeUpDown", {"ns-resize", "row-resize", "sb_v_double_arrow", "v_double_arrow", "size_ver"}},
    {KnownCursorType::disappearingItem, "disappearingItem", {"pirate"}},
    {KnownCursorType::operationNotAllowed, "operationNotAllowed", {"not-allowed", "no-drop", "dnd-no-drop", "crossed_circle", "forbidden", "circle"}},
    {KnownCursorType::dragLink, "dragLink", {"alias", "dnd-link", "link"}},
    {KnownCursorType::dragCopy, "dragCopy", {"copy", "dnd-copy"}},
    {KnownCursorType::contextualMenu, "contextualMenu", {"context-menu"}},
}};
// clang-format on

} // namespace

const std::array<KnownCursorType, 17>& allKnownCursorTypes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<KnownCursorType, 17> all = [] {
        std::array<KnownCursorType, 17> types {};
        for (size_t i = 0; i < kNames.size(); ++i)
            types[i] = kNames[i].type;
        return types;
    }();
    return all;
}

std::string_view rawValue(KnownCursorType type)
{
    // No range check: the value must be a declared case, as it is the row number.
    return kNames[static_cast<size_t>(type)].raw;
}

std::optional<KnownCursorType> knownCursorTypeFromRawValue(std::string_view raw)
{
    for (const Names& names : kNames) {
        if (names.raw == raw)
            return names.type;
    }
    return std::nullopt;
}

std::span<const std::string_view> themeCursorNames(KnownCursorType type)
{
    const auto& theme = kNames[static_cast<size_t>(type)].theme;
    size_t count = 0;
    // The size test must come first: operationNotAllowed fills all six slots and has no empty one
    // to stop at, while arrow stops at 4.
    while (count < theme.size() && !theme[count].empty())
        ++count;
    return std::span<const std::string_view>(theme.data(), count);
}

std::optional<KnownCursorType> knownCursorTypeForThemeName(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    for (const Names& names : kNames) {
        for (std::string_view themeName : names.theme) {
            if (!themeName.empty() && themeName == name)
                return names.type;
        }
    }
    return std::nullopt;
}
