// The font choices shared by annotations and subtitles. The ids that begin and
// end with two underscores name designs of the system font; any other id is a
// font name. Turning an id into a font belongs to the UI layer (Fonts::fontForId).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace AnnotationFont {
struct Option {
    std::string_view id;
    std::string_view displayName;
    friend bool operator==(const Option&, const Option&) = default;
};

// The nine choices, in the font picker's order.
inline constexpr std::array<Option, 9> options { {
    { "", "System" },
    { "__system_rounded__", "System Rounded" },
    { "__system_mono__", "SF Mono" },
    { "__system_serif__", "New York" },
    { "Georgia", "Georgia" },
    { "HelveticaNeue-Medium", "Helvetica Neue" },
    { "AvenirNext-Medium", "Avenir Next" },
    { "Menlo-Regular", "Menlo" },
    { "CourierNewPSMT", "Courier New" },
} };

// The display name of an id; none, the empty id and ids outside the list all
// give "System".
std::string_view displayName(const std::optional<std::string>& id);
} // namespace AnnotationFont
