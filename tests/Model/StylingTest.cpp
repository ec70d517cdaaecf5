/*
 * Checks how styling values travel to and from JSON, and the rules for calling them styled or
 * equal. Two reading policies are held apart: ScreenStyling fills in a default for a missing key,
 * while CameraStyling and KeystrokeOverlayStyling refuse an object that lacks a required one. The
 * helpers decode(), decodes() and encode() wrap the from_json() and to_json() overloads, so most
 * tests compare a decoded value with one built in code, or write a value and read it back.
 */
#include <gtest/gtest.h>

#include "Model/CameraPiPCorner.h"
#include "Model/CameraStyling.h"
#include "Model/KeystrokeOverlayStyling.h"
#include "Model/ScreenBackground.h"
#include "Model/ScreenStyling.h"

namespace {
template <class T> T decode(const char* text)
{
    T value {};
    from_json(Json::parse(text), value);
    return value;
}

// Turns a JsonDecodeError into false. An exception of another type is not caught here and fails
// the test, so a rejection has to be reported with that one type.
template <class T> bool decodes(const char* text)
{
    try {
        decode<T>(text);
        return true;
    } catch (const JsonDecodeError&) {
        return false;
    }
}

Json encode(const auto& value)
{
    Json json;
    to_json(json, value);
    return json;
}

// Holds the 13 keys a camera styling is read from here and leaves out autoFrameFace, which is
// optional. Tests that need a variant parse it afresh and change one key.
const char* kFullCameraStyling = R"({"sizePercent": 30, "paddingPercent": 2, "cornerRadius": 4,
    "backgroundMode": "blur", "backgroundBlurAmount": 10, "fillType": "gradient",
    "solidColor": {"red": 0, "green": 0, "blue": 0}, "gradientStart": {"red": 1, "green": 0, "blue": 0},
    "gradientEnd": {"red": 0, "green": 0, "blue": 1}, "gradientAngle": 90, "maskShape": "circle",
    "shadowRadius": 5, "shadowOpacity": 0.3})";
} // namespace

TEST(StylingTest, EmptyScreenStylingReadsAsTheDefaults)
{
    const auto styling = decode<ScreenStyling>("{}");
    EXPECT_EQ(styling, ScreenStyling {});
    EXPECT_EQ(styling.paddingPercent, 0);
    EXPECT_EQ(styling.fillType, FillType::none);
    EXPECT_EQ(styling.solidColor, (CodableColor { 0, 0, 0 }));
    EXPECT_EQ(styling.gradientStart, (CodableColor { 0.2, 0.4, 0.8 }));
    EXPECT_EQ(styling.gradientEnd, (CodableColor { 0.6, 0.2, 0.7 }));
    EXPECT_EQ(styling.gradientAngle, 45);
    EXPECT_FALSE(styling.fillImagePath);
    EXPECT_EQ(styling.shadowOpacity, 0.5);
    EXPECT_EQ(styling.cropRect, (Rect { { 0, 0 }, { 1, 1 } }));
}

TEST(StylingTest, ScreenStylingDefaultsPerKeyButPresentValuesMustDecode)
{
    // An image fill without a path still decodes: the keys are read independently, with no check
    // that they fit together.
    const auto image = decode<ScreenStyling>(R"({"fillType": "image"})");
    EXPECT_EQ(image.fillType, FillType::image);
    EXPECT_FALSE(image.fillImagePath);
    // An explicit null counts as a missing key and gives the default colour.
    EXPECT_EQ(decode<ScreenStyling>(R"({"gradientStart": null})").gradientStart, (CodableColor { 0.2, 0.4, 0.8 }));
    EXPECT_EQ(decode<ScreenStyling>(R"({"cropRect": [[0.1, 0.2], [0.5, 0.6]]})").cropRect,
        (Rect { { 0.1, 0.2 }, { 0.5, 0.6 } }));

    // A key that is present gets no default when its value is wrong. The rows cover a raw value in
    // the wrong case, an unknown one, a colour without blue, a flat and a short crop rectangle,
    // numbers given as a string and as a boolean, a path that is a number, and a top level that is
    // no object.
    for (const char* bad :
        { R"({"fillType": "Image"})", R"({"fillType": "pattern"})", R"({"gradientEnd": {"red": 0.6, "green": 0.2}})",
            R"({"cropRect": [0, 0, 1, 1]})", R"({"cropRect": [[0, 0], [1]]})", R"({"paddingPercent": "4"})",
            R"({"paddingPercent": true})", R"({"fillImagePath": 3})", "[]" })
        EXPECT_FALSE(decodes<ScreenStyling>(bad)) << bad;
}

TEST(StylingTest, StrictStylingsNeedEveryKey)
{
    EXPECT_FALSE(decodes<CameraStyling>("{}"));
    EXPECT_FALSE(decodes<KeystrokeOverlayStyling>("{}"));
    const auto camera = decode<CameraStyling>(kFullCameraStyling);
    EXPECT_FALSE(camera.autoFrameFace);
    EXPECT_EQ(camera.maskShape, CameraMaskShape::circle);
    EXPECT_EQ(camera.backgroundMode, CameraBackgroundMode::blur);

    Json withFace = Json::parse(kFullCameraStyling);
    withFace["autoFrameFace"] = true;
    CameraStyling framed;
    from_json(withFace, framed);
    EXPECT_EQ(framed.autoFrameFace, true);

    Json withoutShape = Json::parse(kFullCameraStyling);
    withoutShape.erase("maskShape");
    EXPECT_THROW(from_json(withoutShape, framed), JsonDecodeError);

    const KeystrokeOverlayStyling overlay;
    KeystrokeOverlayStyling back;
    // Reading back what was written shows that the writer puts out every key this strict reader
    // needs.
    from_json(encode(overlay), back);
    EXPECT_EQ(back, overlay);
    Json badDirection = encode(overlay);
    badDirection["layoutDirection"] = "diagonal";
    EXPECT_THROW(from_json(badDirection, back), JsonDecodeError);
}

TEST(StylingTest, WritingLeavesUnsetOptionalsOut)
{
    const Json screen = encode(ScreenStyling {});
    // The optional fillImagePath is left out rather than written as null, so 11 keys remain.
    EXPECT_EQ(screen.size(), 11u);
    EXPECT_FALSE(screen.contains("fillImagePath"));
    EXPECT_EQ(screen["cropRect"], Json::parse("[[0, 0], [1, 1]]"));
    EXPECT_EQ(screen["fillType"], "none");
    const Json camera = encode(CameraStyling {});
    EXPECT_EQ(camera.size(), 13u);
    EXPECT_FALSE(camera.contains("autoFrameFace"));
    EXPECT_EQ(camera["maskShape"], "roundedRect");

    ScreenStyling styled;
    styled.fillImagePath = "/tmp/bg.png";
    styled.fillType = FillType::solidColor;
    ScreenStyling back;
    from_json(encode(styled), back);
    EXPECT_EQ(back, styled);
}

TEST(StylingTest, IsStyledAndEquality)
{
    ScreenStyling styling;
    EXPECT_FALSE(styling.isStyled());
    styling.shadowRadius = 10;
    EXPECT_FALSE(styling.isStyled());
    // shadowRadius is still 10 here: neither a shadow alone nor a shadow with negative padding
    // counts as styled.
    styling.paddingPercent = -4;
    EXPECT_FALSE(styling.isStyled());
    // Each reset leaves the next check with a single change from the defaults.
    styling = {};
    // The crop is compared closely: a height of 0.999 instead of 1 already counts as styled.
    styling.cropRect = { { 0, 0 }, { 1, 0.999 } };
    EXPECT_TRUE(styling.isStyled());
    styling = {};
    styling.fillType = FillType::gradient;
    EXPECT_TRUE(styling.isStyled());
    styling = {};
    styling.cornerRadius = 1;
    EXPECT_TRUE(styling.isStyled());

    ScreenStyling emptyPath;
    emptyPath.fillImagePath = "";
    EXPECT_NE(emptyPath, ScreenStyling {});
}

TEST(StylingTest, RawValuesAreExact)
{
    EXPECT_EQ(fromRawValue<CameraPiPCorner>("bottom_right"), CameraPiPCorner::bottomRight);
    EXPECT_EQ(fromRawValue<CameraPiPCorner>("top_left"), CameraPiPCorner::topLeft);
    // Raw values match exactly, case included, so neither the enumerator's own name nor one
    // differing in a single letter is accepted.
    EXPECT_FALSE(fromRawValue<CameraPiPCorner>("bottomRight"));
    EXPECT_FALSE(fromRawValue<CameraPiPCorner>("Bottom_right"));
    EXPECT_FALSE(fromRawValue<CameraPiPCorner>("bottom_righT"));
    EXPECT_EQ(rawValue(CameraPiPCorner::topRight), "top_right");
    EXPECT_EQ(allCases<CameraPiPCorner>().size(), 4u);
    EXPECT_EQ(allCases<CameraMaskShape>().front(), CameraMaskShape::roundedRect);
    EXPECT_EQ(rawValue(FillType::solidColor), "solidColor");
    EXPECT_EQ(allCases<KeystrokeVerticalAlignment>().size(), 2u);
}

TEST(StylingTest, ScreenBackgroundTaggedForm)
{
    const ScreenBackground gradient { ScreenBackground::Gradient { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 45 } };
    const Json json = encode(gradient);
    EXPECT_EQ(json["type"], "gradient");
    // The tag and the payload lie side by side in one object: type, six colour components and the
    // angle make 8 keys.
    EXPECT_EQ(json.size(), 8u);
    ScreenBackground back;
    from_json(json, back);
    EXPECT_EQ(back, gradient);

    // An unknown type string reads as the default background instead of failing. A missing type or
    // one that is not a string is still an error, as the last two checks show.
    EXPECT_EQ(decode<ScreenBackground>(R"({"type": "sparkles"})"), ScreenBackground {});
    EXPECT_EQ(decode<ScreenBackground>(R"({"type": "image", "path": "/a.png"})"),
        (ScreenBackground { ScreenBackground::Image { "/a.png" } }));
    EXPECT_EQ(encode(ScreenBackground {}), Json::parse(R"({"type": "none"})"));
    // Seven of the eight keys: a known type has no default for the angle it lacks.
    EXPECT_FALSE(decodes<ScreenBackground>(R"({"type": "gradient", "startRed": 0, "startGreen": 0,
        "startBlue": 0, "endRed": 0, "endGreen": 0, "endBlue": 0})"));
    EXPECT_FALSE(decodes<ScreenBackground>(R"({"red": 1})"));
    EXPECT_FALSE(decodes<ScreenBackground>(R"({"type": 3})"));
}
