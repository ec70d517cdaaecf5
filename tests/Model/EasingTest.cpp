/*
 * Pins the easing presets, the JSON form of a curve and the function that turns linear progress
 * into eased progress. A preset can be reached by position, by raw value or by matching a stored
 * curve, and the tests check that these routes agree. Curves are four numbers, x1, y1, x2, y2, and
 * are compared exactly; a tolerance is used just for eased values where rounding can enter.
 */
#include <gtest/gtest.h>

#include "Model/EasedProgress.h"
#include "Model/EasingPreset.h"

TEST(EasingTest, CatalogueHasTwentySixPresetsInOrder)
{
    struct Row {
        const char* raw;
        const char* name;
        EasingCurve curve;
    };
    const Row rows[] = {
        { "linear", "Linear", { 0, 0, 1, 1 } },
        { "ease", "Ease", { 0.25, 0.1, 0.25, 1 } },
        { "easeIn", "Ease In", { 0.42, 0, 1, 1 } },
        { "easeOut", "Ease Out", { 0, 0, 0.58, 1 } },
        { "easeInOut", "Ease In Out", { 0.42, 0, 0.58, 1 } },
        { "quadIn", "Quad In", { 0.55, 0.085, 0.68, 0.53 } },
        { "quadOut", "Quad Out", { 0.25, 0.46, 0.45, 0.94 } },
        { "quad", "Quad", { 0.455, 0.03, 0.515, 0.955 } },
        { "cubicIn", "Cubic In", { 0.55, 0.055, 0.675, 0.19 } },
        { "cubicOut", "Cubic Out", { 0.215, 0.61, 0.355, 1 } },
        { "cubic", "Cubic", { 0.645, 0.045, 0.355, 1 } },
        { "quartIn", "Quart In", { 0.895, 0.03, 0.685, 0.22 } },
        { "quartOut", "Quart Out", { 0.165, 0.84, 0.44, 1 } },
        { "quart", "Quart", { 0.77, 0, 0.175, 1 } },
        { "quintIn", "Quint In", { 0.755, 0.05, 0.855, 0.06 } },
        { "quintOut", "Quint Out", { 0.23, 1, 0.32, 1 } },
        { "quint", "Quint", { 0.86, 0, 0.07, 1 } },
        { "expoIn", "Expo In", { 0.95, 0.05, 0.795, 0.035 } },
        { "expoOut", "Expo Out", { 0.19, 1, 0.22, 1 } },
        { "expo", "Expo", { 1, 0, 0, 1 } },
        { "circIn", "Circ In", { 0.6, 0.04, 0.98, 0.335 } },
        { "circOut", "Circ Out", { 0.075, 0.82, 0.165, 1 } },
        { "circ", "Circ", { 0.785, 0.135, 0.15, 0.86 } },
        { "backIn", "Back In", { 0.6, -0.28, 0.735, 0.045 } },
        { "backOut", "Back Out", { 0.175, 0.885, 0.32, 1.275 } },
        { "back", "Back", { 0.68, -0.55, 0.265, 1.55 } },
    };
    const auto cases = allCases<EasingPreset>();
    // Stops here on a wrong count, because the loop uses the same index for rows and would read
    // past its 26 entries if the catalogue grew.
    ASSERT_EQ(cases.size(), 26u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        // The numeric value of a preset equals its place in the list, so inserting one in the
        // middle shifts those after it and fails here.
        EXPECT_EQ(static_cast<std::size_t>(cases[i]), i);
        EXPECT_EQ(rawValue(cases[i]), rows[i].raw);
        EXPECT_EQ(displayName(cases[i]), rows[i].name);
        EXPECT_EQ(easingCurve(cases[i]), rows[i].curve);
        EXPECT_EQ(fromRawValue<EasingPreset>(rows[i].raw), cases[i]);
    }
}

TEST(EasingTest, PresetLookupIsExact)
{
    EXPECT_EQ(fromRawValue<EasingPreset>("easeInOut"), EasingPreset::easeInOut);
    EXPECT_FALSE(fromRawValue<EasingPreset>("EaseInOut"));
    EXPECT_FALSE(fromRawValue<EasingPreset>("ease-in-out"));
    EXPECT_FALSE(fromRawValue<EasingPreset>(""));

    EasingCurve stored;
    from_json(Json::parse(R"({"x1": 0.42, "y1": 0, "x2": 0.58, "y2": 1})"), stored);
    EXPECT_EQ(stored, easingCurve(EasingPreset::easeInOut));
    EXPECT_EQ(matchingEasingPreset(stored), EasingPreset::easeInOut);
    // Matching has no tolerance: a y2 of 0.999 instead of 1 gives no preset.
    EXPECT_FALSE(matchingEasingPreset({ 0.42, 0, 0.58, 0.999 }));
}

TEST(EasingTest, CurveCodingNeedsAllFourKeys)
{
    EasingCurve curve;
    EXPECT_THROW(from_json(Json::parse(R"({"x1": 0.25, "y1": 0.1, "x2": 0.25})"), curve), JsonDecodeError);
    // An extra key is ignored, while the missing y2 above throws.
    from_json(Json::parse(R"({"x1": 0.25, "y1": 0.1, "x2": 0.25, "y2": 1, "name": "ease"})"), curve);
    EXPECT_EQ(curve, easingCurve(EasingPreset::ease));
    Json json;
    // Control y values may leave the range 0 to 1, here -0.55 and 1.55, and are written without
    // clamping.
    to_json(json, easingCurve(EasingPreset::back));
    EXPECT_EQ(json, Json::parse(R"({"x1": 0.68, "y1": -0.55, "x2": 0.265, "y2": 1.55})"));
}

TEST(EasingTest, EasedProgress)
{
    EXPECT_NEAR(easedProgress(0.5), 0.80240, 0.000005);
    EXPECT_NEAR(easedProgress(0.25), 0.40851, 0.000005);
    // Input at or beyond the ends comes back unchanged instead of being clamped: 1.2 stays 1.2.
    for (const double outside : { 1.2, -0.1, 0.0, 1.0 })
        EXPECT_EQ(easedProgress(outside), outside);
    for (const double t : { -0.5, 0.1, 0.33, 0.9, 1.7 })
        EXPECT_EQ(easedProgress(t, EasingCurve { 0, 0, 1, 1 }), t);
    // The curve is symmetric: at parameter 0.5, x is 0.375 * (0.42 + 0.58) + 0.125 = 0.5 and y is
    // 0.375 * (0 + 1) + 0.125 = 0.5.
    EXPECT_NEAR(easedProgress(0.5, EasingCurve { 0.42, 0, 0.58, 1 }), 0.5, 1e-9);
    // Monotonic through the default curve.
    double previous = 0;
    for (int i = 1; i < 100; ++i) {
        const double value = easedProgress(i / 100.0);
        EXPECT_GT(value, previous);
        previous = value;
    }
}
