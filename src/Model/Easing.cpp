/*
 * Holds the catalogue of easing presets, stores curves as JSON and evaluates them. A preset's
 * numeric value indexes the four coordinate tables and the name table, so all five must keep the
 * order of the enum. Matching a curve to a preset goes the other way, by comparing it with each
 * table entry. The evaluator works on any curve, preset or not.
 */
#include <algorithm>
#include <cmath>

#include "Model/EasedProgress.h"
#include "Model/EasingPreset.h"

namespace {
// One table per coordinate, indexed by the preset's position in the catalogue.
constexpr double kX1[26] = { 0, 0.25, 0.42, 0, 0.42, 0.55, 0.25, 0.455, 0.55, 0.215, 0.645, 0.895, 0.165, 0.77, 0.755,
    0.23, 0.86, 0.95, 0.19, 1, 0.6, 0.075, 0.785, 0.6, 0.175, 0.68 };
// Y values may leave 0...1, as the Back entries do, which lets the eased value go below 0 or above
// 1; the x values stay within it.
constexpr double kY1[26] = { 0, 0.1, 0, 0, 0, 0.085, 0.46, 0.03, 0.055, 0.61, 0.045, 0.03, 0.84, 0, 0.05, 1, 0, 0.05, 1,
    0, 0.04, 0.82, 0.135, -0.28, 0.885, -0.55 };
constexpr double kX2[26] = { 1, 0.25, 1, 0.58, 0.58, 0.68, 0.45, 0.515, 0.675, 0.355, 0.355, 0.685, 0.44, 0.175, 0.855,
    0.32, 0.07, 0.795, 0.22, 0, 0.98, 0.165, 0.15, 0.735, 0.32, 0.265 };
constexpr double kY2[26] = { 1, 1, 1, 1, 1, 0.53, 0.94, 0.955, 0.19, 1, 1, 0.22, 1, 1, 0.06, 1, 1, 0.035, 1, 1, 0.335,
    1, 0.86, 0.045, 1.275, 1.55 };

constexpr std::string_view kDisplayNames[26] = {
    "Linear",
    "Ease",
    "Ease In",
    "Ease Out",
    "Ease In Out",
    "Quad In",
    "Quad Out",
    "Quad",
    "Cubic In",
    "Cubic Out",
    "Cubic",
    "Quart In",
    "Quart Out",
    "Quart",
    "Quint In",
    "Quint Out",
    "Quint",
    "Expo In",
    "Expo Out",
    "Expo",
    "Circ In",
    "Circ Out",
    "Circ",
    "Back In",
    "Back Out",
    "Back",
};
} // namespace

void to_json(Json& json, const EasingCurve& curve)
{
    json = Json::object();
    json["x1"] = JsonWrite::number(curve.x1);
    json["y1"] = JsonWrite::number(curve.y1);
    json["x2"] = JsonWrite::number(curve.x2);
    json["y2"] = JsonWrite::number(curve.y2);
}

void from_json(const Json& json, EasingCurve& curve)
{
    const Json& object = JsonRead::object(json);
    JsonRead::required(object, "x1", curve.x1);
    JsonRead::required(object, "y1", curve.y1);
    JsonRead::required(object, "x2", curve.x2);
    JsonRead::required(object, "y2", curve.y2);
}

EasingCurve easingCurve(EasingPreset preset)
{
    const auto i = static_cast<std::size_t>(preset);
    // Index 1, for instance, gives (0.25, 0.1, 0.25, 1), the same curve easedProgress uses when
    // none is given.
    return { kX1[i], kY1[i], kX2[i], kY2[i] };
}

std::string_view displayName(EasingPreset preset)
{
    return kDisplayNames[static_cast<std::size_t>(preset)];
}

// Compares the curves with ==, so a curve slightly off a preset's numbers matches none.
std::optional<EasingPreset> matchingEasingPreset(const EasingCurve& curve)
{
    for (EasingPreset preset : allCases<EasingPreset>())
        if (easingCurve(preset) == curve)
            return preset;
    return std::nullopt;
}

double easedProgress(double t, const std::optional<EasingCurve>& curve)
{
    const EasingCurve c = curve.value_or(EasingCurve { 0.25, 0.1, 0.25, 1.0 });
    if (std::abs(c.x1) < 0.001 && std::abs(c.y1) < 0.001 && std::abs(c.x2 - 1) < 0.001 && std::abs(c.y2 - 1) < 0.001)
        return t;
    // Written as a negation so that NaN also returns here instead of entering the iteration.
    if (!(t > 0 && t < 1))
        return t;

    // Solves x(u) = t, starting from u = t, which is close for curves near the straight line.
    double u = t;
    for (int step = 0; step < 8; ++step) {
        const double v = 1 - u;
        const double x = 3 * v * v * u * c.x1 + 3 * v * u * u * c.x2 + u * u * u;
        const double d = 3 * v * v * c.x1 + 6 * u * v * (c.x2 - c.x1) + 3 * u * u * (1 - c.x2);
        // A nearly flat slope would make the division below blow up, so the current u is kept.
        if (std::abs(d) <= 1e-10)
            break;
        // Clamping keeps a step that overshoots inside the curve's parameter range.
        u = std::clamp(u - (x - t) / d, 0.0, 1.0);
    }
    const double v = 1 - u;
    // The y at the u found. For (0.42, 0, 0.58, 1) and t = 0.5, x(0.5) is already 0.5, so u stays
    // 0.5 and y is 0.375 + 0.125 = 0.5.
    return 3 * v * v * u * c.y1 + 3 * v * u * u * c.y2 + u * u * u;
}
